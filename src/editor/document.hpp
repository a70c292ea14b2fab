#pragma once
// The editor's whole view of one clip (`EditorView`): the clip's texts, the
// project, the recording's geometry and the clip's span in it, the cut
// list, the media on its timeline, every section, the render state, what
// the editor may offer and the markers. Built afresh on every call; reads
// only "media.json", the render record and whether files exist.
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/readers.hpp"
#include "library/project.hpp"

namespace editor {

// `audio`: the parsed "audio.json", or nothing. `base`: the URL base of
// local files. The view's compact text.
std::string document(const library::Project& project, std::uint64_t rank, const library::ReadOnlyClipDocument& doc,
                     const Json* audio, std::string_view base);

// The media items of the string elements of "/source/media".
Json library(const std::vector<std::optional<std::string>>& elements, const std::vector<library::ProjectMedia>& media,
             std::string_view base);

// The notes of one marker.
Json notes(const std::vector<clip_model::Note>& notes);

}  // namespace editor
