#pragma once
// Opening a clip in the editor: `clip_spec` answers the editor's view of one
// clip after granting the page the files its document borrows, and
// `project_source` answers where the recording and its preview are.
#include <string>
#include <vector>

#include "asset/scope.hpp"
#include "editor/readers.hpp"
#include "json/answer.hpp"
#include "library/store.hpp"

namespace editor {

inline constexpr std::string_view kNotGranted = "a borrowed file could not be granted";
inline constexpr std::string_view kSourceGone = "The video this project was made from is not on this machine.";
inline constexpr std::string_view kKeptPrivate = "That file is kept private and cannot be shown.";

// The paths a clip document names: media, overlay files, sound layers, the
// video below and the music bed, in that order, repeats kept.
std::vector<std::string> borrowed(const library::ReadOnlyClipDocument& doc);

// The URL base of local files now: the loopback listener's while it serves.
std::string current_base();

// The body of `clip_spec`: the view of one clip as compact text, or the
// sentence that refuses it.
std::expected<std::string, std::string> clip_view(const library::Library& library, asset::Scope* scope, const util::Uuid& id,
                                           std::uint64_t rank, std::string_view base);

json::Answer clip_spec(const library::Library& library, asset::Scope* scope, const util::Uuid& id, std::uint64_t rank);
json::Answer project_source(const library::Library& library, asset::Scope* scope, const util::Uuid& id);

}  // namespace editor
