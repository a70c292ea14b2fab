#pragma once
// A project's media items as the page manages them: adding a file from this
// machine, listing the items (and letting the page load their files), and
// taking one out with what was made for it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "asset/scope.hpp"
#include "engine/invocation.hpp"
#include "json/answer.hpp"
#include "library/store.hpp"
#include "work/work_state.hpp"

namespace media {

inline constexpr std::string_view kNotOnThisMachine = "That file is not on this machine.";
inline constexpr std::string_view kKeptSecret =
    "That file holds what TolvoClip keeps private (sign-in or cookies), so it can't be shown.";

// True when the item carries facts the engine read from its file; an item
// stored without any (a file it could not read) is never granted to the page.
bool read_by_engine(const library::ProjectMedia& item);

// Lets the page load one of the user's files: its canonical form, when that
// is a regular file, joins the scope. Does nothing otherwise; a kept secret
// the scope refuses is logged.
void grant(asset::Scope* scope, std::string_view path);

json::Answer import_media_file(const work::WorkState& gate, const library::Library& library,
                               const engine::EnginePaths& paths, const util::Uuid& id, const std::string& path);

json::Answer list_project_media(const library::Library& library, asset::Scope* scope, const util::Uuid& id);

// The items left once the record was saved, and the folders to delete now.
struct Removal {
  json::Value remaining;
  std::vector<std::filesystem::path> folders;
};

// Takes the item out of the saved record; deletes nothing itself.
std::expected<Removal, std::string> remove_project_media(const library::Library& library,
                                                         const std::filesystem::path& media_dir,
                                                         const util::Uuid& id, const util::Uuid& media);

// What removing `item` of `project` may delete: its prepared folder and, for
// a linked file fetched into a folder of its own strictly inside the
// project's media folder, that folder. Judged on canonical paths; a stored
// path with a ".." step, or a file lying directly in the project's media
// folder, gives no such folder.
std::vector<std::filesystem::path> folders_of(const std::filesystem::path& media_dir, const util::Uuid& project,
                                              const library::ProjectMedia& item);

// Deletes the folders on a thread of its own; failures are ignored.
void delete_elsewhere(std::vector<std::filesystem::path> folders);

}  // namespace media
