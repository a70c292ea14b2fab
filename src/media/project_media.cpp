/*
 * Keeps a project's media list in its library record and works out which folders on disk go with
 * an item. Import checks a path, waits for the file to settle, has the engine inspect it, then
 * passes it with the same mark to add_media. Listing opens the files of engine-read items to the
 * scope. Removal saves the record without the item and only names the folders to delete;
 * delete_elsewhere does the deleting as a separate step.
 */
#include "media/project_media.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "media/add.hpp"
#include "json/arguments.hpp"
#include "logging/log.hpp"
#include "source/inspect.hpp"
#include "util/whole_file.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;

// True when `inner` lies strictly below `outer`, component by component.
bool strictly_below(const fs::path& inner, const fs::path& outer) {
  // Whole components are compared, so with outer /m/p, inner /m/p/f is below it, /m/pq fails at
  // its last part, and /m/p itself has nothing left over and fails too.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return i != inner.end();
}

bool has_parent_step(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// An item that can't be turned into JSON leaves a default value in its place, so positions still
// match project.media.
json::Value items_of(const library::Project& project) {
  json::Value list = json::Value::array();
  for (const auto& item : project.media) {
    auto value = json::to_value(item);
    list.push_back(value ? std::move(*value) : json::Value());
  }
  return list;
}

}  // namespace

bool read_by_engine(const library::ProjectMedia& item) {
  return item.video_codec || item.audio_codec || item.duration_ms || item.width;
}

void grant(asset::Scope* scope, std::string_view path) {
  if (!scope || path.find('\0') != std::string_view::npos) return;
  std::error_code ec;
  // Resolves links and fails on a missing file, so the scope is given the link's target, not the
  // link's own path.
  const auto canonical = fs::canonical(fs::path(path), ec);
  if (ec || !fs::is_regular_file(canonical, ec)) return;
  scope->allow_file(canonical);
  if (!scope->allows_canonical(canonical))
    logging::warn("tolvo::media", "the page was refused a project's media file", {{"path", canonical}});
}

json::Answer import_media_file(const work::WorkState& gate, const library::Library& library,
                               const engine::EnginePaths& paths, const util::Uuid& id, const std::string& path) {
  auto guard = gate.processing();
  if (!guard) return std::unexpected(guard.error());
  // A relative path or one cut short by a NUL would name another file.
  struct stat st {};
  if (json::path_fault(path)) return std::unexpected(std::string(kNotOnThisMachine));
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(std::string(errno == EACCES ? source::kNotAllowed : kNotOnThisMachine));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(source::kNotAFile));
  // A file still arriving is waited for; the item is made from the whole file, the same from the engine's first
  // look to the end of its preparation. Only what the engine can read whole as a picture, sound or video, and is
  // the user's to read, becomes an item.
  auto mark = util::settled(path);
  if (!mark) return std::unexpected(mark.error());
  auto reading = source::inspect(paths, path);
  // Looked at before the reading's own error: a file that changed under the engine may have failed
  // only for that reason.
  if (auto changed = util::changed_since(path, *mark)) return std::unexpected(std::move(*changed));
  if (!reading) return std::unexpected(reading.error());
  if (source::refused_outright(*reading)) return std::unexpected(*reading->refused);
  auto added = add_media(library, paths, id, path, std::nullopt, *mark);
  if (!added) return std::unexpected(added.error());
  return json::to_value(*added);
}

json::Answer list_project_media(const library::Library& library, asset::Scope* scope, const util::Uuid& id) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  for (const auto& item : project->media)
    if (read_by_engine(item)) grant(scope, item.path);
  return items_of(*project);
}

std::expected<Removal, std::string> remove_project_media(const library::Library& library, const fs::path& media_dir,
                                                         const util::Uuid& id, const util::Uuid& wanted) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  auto holds = [&](const library::Project& p) {
    return std::find_if(p.media.begin(), p.media.end(), [&](const auto& m) { return m.id == wanted; });
  };
  if (holds(*project) == project->media.end()) return Removal{items_of(*project), {}};

  // Saved first: a failed save leaves every file in place.
  std::optional<library::ProjectMedia> taken;
  // The record is searched again because it may have changed since the load above. The item is
  // copied out before erase, which invalidates the iterator.
  auto saved = library.update(id, [&](library::Project& record) -> std::expected<void, std::string> {
    auto found = holds(record);
    if (found == record.media.end()) return std::unexpected(std::string());
    taken = *found;
    record.media.erase(found);
    return {};
  });
  if (!saved) {
    // Taken out meanwhile by another call: nothing left to do here.
    if (!saved.error().library_error()) {
      // The first load still holds the item, so the list is read afresh.
      auto now = library.load(id);
      if (!now) return std::unexpected(now.error().text());
      return Removal{items_of(*now), {}};
    }
    return std::unexpected(saved.error().text());
  }
  return Removal{items_of(*saved), folders_of(media_dir, id, *taken)};
}

std::vector<fs::path> folders_of(const fs::path& media_dir, const util::Uuid& project,
                                 const library::ProjectMedia& item) {
  std::vector<fs::path> folders = {prepared_folder(media_dir, project, item.id)};
  // Without a link the file is the user's own, and the folder around it must stay.
  if (!item.source_url) return folders;
  const fs::path stored(item.path);
  // Checked on the stored text, since resolving the path would hide a ".." step.
  if (!stored.is_absolute() || has_parent_step(stored) || item.path.find('\0') != std::string::npos) return folders;
  std::error_code ec;
  const auto base = fs::canonical(media_dir / project.to_string(), ec);
  if (ec) return folders;
  // The weak form lets the file itself be missing already; its folder is still found.
  const auto file = fs::weakly_canonical(stored, ec);
  if (ec) return folders;
  const auto folder = file.parent_path();
  // With base /m/P, /m/P/f/v.mp4 gives /m/P/f, which is added; /m/P/v.mp4 gives /m/P itself, which
  // is not.
  if (strictly_below(folder, base)) folders.push_back(folder);
  return folders;
}

void delete_elsewhere(std::vector<fs::path> folders) {
  if (folders.empty()) return;
  // The thread owns the list, as it can outlive this call. Each folder has its own error code, so
  // one failure doesn't stop the rest.
  std::thread([folders = std::move(folders)] {
    for (const auto& folder : folders) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }).detach();
}

}  // namespace media
