/*
 * Carries out the commands on the account's media and folders: each opens the store under app_data
 * and turns its result into JSON or a sentence. Importing a file into the library has the engine
 * look at it first, while importing into a project hands the stored file to add_media; both hold
 * the processing guard until they return. Preview and thumbnail also pass the file through the
 * page's scope before they give out its path.
 */
#include "media/library_commands.hpp"

#include <fstream>

#include "account_sync/sync_error.hpp"
#include "json/arguments.hpp"
#include "logging/log.hpp"
#include "media/add.hpp"
#include "media/project_media.hpp"
#include "repository/local.hpp"
#include "repository/media_kind.hpp"
#include "engine/engine_log.hpp"
#include "source/inspect.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/whole_file.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
using repository::local::LocalRepository;

std::string refused(const std::string& reason) { return account_sync::SyncError::refused(reason).display(); }

// The store's answer, a refusal wrapped for the page.
json::Answer passed(const repository::local::Result<json::Value>& answer) {
  // Only the store's refusal of a request is wrapped. When the store cannot be opened at all, the
  // commands return that error in its own words before they get here.
  if (!answer) return std::unexpected(refused(answer.error()));
  return *answer;
}

}  // namespace

json::Answer offline_import_library(const LibraryContext& c, const std::string& path, std::optional<bool> again) {
  // Kept in a named local so that it lasts to the end of the function, across the engine's look
  // and the save.
  auto guard = c.gate.processing();
  if (!guard) return std::unexpected(guard.error());
  if (json::path_fault(path)) return std::unexpected(std::string("Choose a media file."));
  std::error_code ec;
  // The error code form does not throw for a missing file. The checks then go from folder, to
  // something else that exists, such as a pipe, to nothing there.
  const auto status = fs::status(path, ec);
  if (fs::is_directory(status))
    return std::unexpected(std::string("That is a folder. Choose a picture, a sound or a video file inside it."));
  if (fs::exists(status) && !fs::is_regular_file(status)) return std::unexpected(std::string(source::kNotAFile));
  if (!fs::is_regular_file(status)) return std::unexpected(std::string(util::kMovedAway));
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  // The same file imported again is offered back as the item already there, marked "already",
  // unless asked for a second entry.
  if (const auto canonical = fs::canonical(path, ec); !ec && !again.value_or(false)) {
    // Asked by canonical path, so a link and its target count as one file. If the canonical path
    // cannot be found, the lookup is skipped and the import goes on.
    auto existing = store->media_at(canonical);
    if (!existing) return std::unexpected(existing.error());
    // The first star opens the expected, the second the optional: a lookup can succeed and still
    // find no item. An item found is returned here without running the engine.
    if (*existing) {
      json::Value item = std::move(**existing);
      item["already"] = true;
      return item;
    }
  }
  // Listed only whole: the file holds still before, and across, the engine's look at it.
  auto reading = source::inspect_whole(c.paths, path);
  // A changed file is reported in its own words and not logged. Other failures are logged; of
  // those a stopped engine keeps its sentence and the rest become kNotMedia.
  if (!reading && util::is_change(reading.error())) return std::unexpected(reading.error());
  if (!reading) {
    logging::warn("tolvo::media", "a file to import could not be read", {{"path", path}, {"error", reading.error()}});
    if (reading.error() == engine::kProcessingStopped) return std::unexpected(reading.error());
    return std::unexpected(std::string(kNotMedia));
  }
  // A look that succeeded can still carry a refusal. kUnreadable is replaced by kNotMedia; another
  // refusal ends the import only if refused_outright says so, and otherwise the file is still
  // imported.
  if (reading->refused == source::kUnreadable) return std::unexpected(std::string(kNotMedia));
  if (source::refused_outright(*reading)) return std::unexpected(*reading->refused);
  auto item = store->import_media(path, reading->duration_ms, reading->frame_rate, reading->seen);
  if (!item) return std::unexpected(item.error());
  return *item;
}

json::Answer offline_remove_library_media(const LibraryContext& c, const std::string& id) {
  // Parsed and then written out again, so the request holds the id in its standard form and not
  // the caller's text.
  auto uuid = util::Uuid::parse(id);
  if (!uuid) return std::unexpected(std::string("Choose a valid file."));
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->remove("media/" + uuid->to_string()));
}


json::Answer save_media_folder(const LibraryContext& c, const std::string& name, const std::optional<std::string>& id) {
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  // Without an id the request stays "media-folders"; with one, a slash and the id are added to it.
  std::string request = "media-folders";
  if (id) {
    auto uuid = util::Uuid::parse(*id);
    if (!uuid) return std::unexpected(std::string("Choose a valid folder."));
    request += "/" + uuid->to_string();
  }
  return passed(store->save(request, json::Value{{"name", name}}));
}

json::Answer delete_media_folder(const LibraryContext& c, const std::string& id) {
  auto uuid = util::Uuid::parse(id);
  if (!uuid) return std::unexpected(std::string("Choose a valid folder."));
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->remove("media-folders/" + uuid->to_string()));
}

json::Answer move_library_media(const LibraryContext& c, const std::string& id, const std::optional<std::string>& folder) {
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  // No folder is sent as an explicit null, so the body has the same three keys in both cases.
  json::Value body{{"folder", folder ? json::Value(*folder) : json::Value(nullptr)}, {"id", id}, {"source", "upload"}};
  return passed(store->save("media-folder", body));
}

json::Answer favorite_library_media(const LibraryContext& c, const std::string& id, bool favorited) {
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  json::Value body{{"favorited", favorited}, {"id", id}, {"source", "upload"}};
  return passed(store->save("media/favorite", body));
}

json::Answer list_media_folders(const LibraryContext& c) {
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->get("media-folders", {}));
}

json::Answer list_account_media(const LibraryContext& c, const AccountMediaAsk& asked) {
  repository::local::Query query;
  // The purpose is sent every time, as "timeline" unless another is asked for; the other keys go
  // along only when they hold text.
  query.emplace_back("purpose", asked.purpose.value_or("timeline"));
  for (const auto& [value, key] : {std::pair{&asked.cursor, "cursor"}, std::pair{&asked.query, "q"},
                                   std::pair{&asked.filter, "filter"}, std::pair{&asked.folder, "folder"},
                                   std::pair{&asked.sort, "sort"}}) {
    // value points to an optional: one star reaches the optional to test it, two reach its text.
    if (!*value) continue;
    // The address comparison picks out the search text, which alone is trimmed: " cat " is sent as
    // "cat", and a search of spaces becomes empty and is left out.
    std::string text = value == &asked.query ? std::string(util::trim(**value)) : **value;
    if (!text.empty()) query.emplace_back(key, std::move(text));
  }
  auto store = repository::local::account_client(c.app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->get("media", query));
}

// The lookup shared by the commands below. Its error is the store's own text, not wrapped by
// refused().
std::expected<fs::path, std::string> cache_account_media(const fs::path& app_data, std::string_view asset) {
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  return store->media_path(asset);
}

json::Answer library_media_thumbnail(const LibraryContext& c, const std::string& id) {
  // A picture is its own thumbnail; other kinds have none here, nor has a file that is gone.
  auto path = cache_account_media(c.app_data, id);
  // Each failure in this function answers null rather than an error, so the caller learns that
  // there is no thumbnail but not why.
  if (!path) return json::Value(nullptr);
  std::ifstream in(*path, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  // The view is bounded by the bytes read, not by the buffer: a file of 5 bytes is judged on 5,
  // and one that cannot be opened on none.
  if (!repository::is_picture(std::string_view(head, static_cast<std::size_t>(in.gcount())))) return json::Value(nullptr);
  std::error_code ec;
  auto canonical = fs::canonical(*path, ec);
  if (ec || !c.scope) return json::Value(nullptr);
  // This call alone does not settle it: allows_canonical is asked afterwards and has the last
  // word.
  c.scope->allow_file(canonical);
  // A kept secret is never served, not even as a thumbnail.
  if (!c.scope->allows_canonical(canonical)) return json::Value(nullptr);
  return json::Value(canonical.string());
}

// Gives the path as the store has it, without the canonical and scope steps of
// preview_account_media.
json::Answer fetch_account_media(const LibraryContext& c, const std::string& asset) {
  auto path = cache_account_media(c.app_data, asset);
  if (!path) return std::unexpected(path.error());
  return json::Value(path->string());
}

json::Answer preview_account_media(const LibraryContext& c, const std::string& asset) {
  auto path = cache_account_media(c.app_data, asset);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Links are resolved first, so the scope is asked about the file itself and not about the name
  // it was reached by.
  auto canonical = fs::canonical(*path, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  // Unlike the thumbnail, a preview without a scope is an error with a sentence, not null.
  if (!c.scope) return std::unexpected(std::string("the page cannot load local files"));
  c.scope->allow_file(canonical);
  // A kept secret (the cookies, the session, the store) is never served.
  if (!c.scope->allows_canonical(canonical)) {
    logging::warn("tolvo::media", "the page was refused a file to preview", {{"path", canonical}});
    return std::unexpected(std::string(kKeptSecret));
  }
  return json::Value(canonical.string());
}

json::Answer import_account_media(const LibraryContext& c, const util::Uuid& project, const std::string& asset) {
  auto guard = c.gate.processing();
  if (!guard) return std::unexpected(guard.error());
  auto path = cache_account_media(c.app_data, asset);
  if (!path) return std::unexpected(path.error());
  // No earlier mark is passed, so add_media takes its own once the file has settled. The item gets
  // no source URL.
  auto added = add_media(c.library, c.paths, project, *path, std::nullopt);
  if (!added) return std::unexpected(added.error());
  // Reached only once the item is saved in the project; a refused import returns before it.
  grant(c.scope, added->path);
  return json::to_value(*added);
}

}  // namespace media
