#pragma once
// The local document store: account-style documents (preferences, media
// library and folders, templates, brand kits) kept in one SQLite database,
// "library.sqlite3" in the store folder. The handle holds only its folder;
// every operation opens its own connection and answers one value or one
// sentence of text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "repository/document.hpp"
#include "repository/media_kind.hpp"
#include "repository/sqlite.hpp"
#include "util/clock.hpp"

namespace repository::local {

template <class T>
using Result = std::expected<T, std::string>;

// Query pairs of a read; the first pair of a name wins.
using Query = std::vector<std::pair<std::string, std::string>>;

// A file given with a save: its kind ("logo", "music", "file") and path.
struct AssetFile {
  std::string kind;
  std::filesystem::path path;
};

// A kit's stored file: the id the kit names it by and where the copy lies.
struct StoredAsset {
  std::string uuid;
  std::filesystem::path path;
};

struct PathParts {
  std::string collection;
  std::optional<std::string> item;
};

inline constexpr std::string_view kUnavailable = "This account service is unavailable in Offline Edition.";
// The folder under the store's own where saved files are copied, one folder each.
inline constexpr std::string_view kAssetsFolder = "assets";
inline constexpr std::string_view kNotFound = "The local item was not found.";
inline constexpr std::string_view kFileUnavailable = "The file is unavailable.";
inline constexpr std::size_t kPageSize = 24;
// The members of stored documents that name a file by its path.
inline constexpr std::string_view kFileMembers[] = {"local_path", "logo_path", "music_path", "logo_url"};
inline constexpr std::uint64_t kRecentMs = 2'592'000'000;

class LocalRepository {
 public:
  // Creates the folder, opens the database, makes the schema and brings the
  // built-in templates up to date.
  static Result<LocalRepository> create(std::filesystem::path folder,
                                        const util::Clock& clock = util::system_clock());

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path database_path() const { return folder_ / "library.sqlite3"; }

  // A handle on a store made earlier, touching nothing; none when no
  // database is there.
  static Result<std::optional<LocalRepository>> existing(std::filesystem::path folder,
                                                         const util::Clock& clock = util::system_clock());

  // A new connection: read-write, busy time-out 5000 ms, write-ahead journal.
  Result<sqlite::Connection> open() const;

  // Runs `body` on a connection that only reads: nothing is created or set.
  // Readers of a write-ahead journal share an index file beside the database
  // that SQLite grows on first use; when that fails for want of space the
  // read runs again on a connection that keeps the index in memory (holding
  // the database to itself meanwhile), so a read never needs free space.
  template <class F>
  auto reading(F&& body) const -> decltype(body(std::declval<sqlite::Connection&>())) {
    {
      auto db = open_for_reading(false);
      if (!db) return std::unexpected(db.error());
      auto out = body(*db);
      if (out || !db->short_of_space()) return out;
    }  // closed first: the second connection needs the database to itself
    auto alone = open_for_reading(true);
    if (!alone) return std::unexpected(alone.error());
    return body(*alone);
  }

  // Splits "collection[/item[/...]]"; refuses collections this edition lacks.
  static Result<PathParts> parts(std::string_view path);
  // One stored document, read through read_document; none when absent.
  static Result<std::optional<json::Value>> document(sqlite::Connection& db, std::string_view collection,
                                                     std::string_view slug);
  // Every media folder body by stored name, then row id (not checked to be objects).
  static Result<std::vector<json::Value>> folders(sqlite::Connection& db);

  Result<json::Value> get(std::string_view path, const Query& query) const;
  Result<json::Value> save(std::string_view path, const json::Value& body,
                           const std::vector<AssetFile>& files = {}) const;
  Result<json::Value> remove(std::string_view path) const;

  // Removes the copies under "assets" that no document names (as its
  // "logo_uuid", "music_uuid" or "file_uuid"): those of a save killed before
  // it was recorded, or replaced since. For the start, before any save runs.
  // Answers how many went.
  std::size_t remove_unnamed_copies() const;

  // `seen`: what a look inside the file found, correcting the kind its
  // name gives.
  Result<json::Value> import_media(const std::filesystem::path& file, std::uint64_t duration_ms,
                                   std::optional<double> frame_rate,
                                   const std::optional<Sighting>& seen = std::nullopt) const;
  Result<std::filesystem::path> media_path(std::string_view id) const;
  // The first media item that names this file (its canonical path), if any.
  Result<std::optional<json::Value>> media_at(const std::filesystem::path& canonical) const;
  // "brand-kits/{kit}/file/{logo|music}": the kit's current file of that kind.
  Result<StoredAsset> stored_file(std::string_view path) const;
  // The whole content of that file.
  Result<std::string> bytes(std::string_view path) const;

 private:
  LocalRepository(std::filesystem::path folder, const util::Clock& clock)
      : folder_(std::move(folder)), clock_(&clock) {}

  Result<sqlite::Connection> open_for_reading(bool index_in_memory) const;

  // Files are stored by absolute path; the store is read in the data folder
  // it lies in ("local" of it), whatever place that had when they were stored
  // (util::moved_into): a path, and a document's file members.
  std::filesystem::path placed(const std::filesystem::path& path) const;
  json::Value placed(json::Value doc) const;

  Result<json::Value> save_document(const PathParts& parts, const json::Value& body,
                                    const std::vector<AssetFile>& files) const;
  Result<json::Value> save_folder(std::string_view path, const json::Value& body) const;
  Result<json::Value> organize_media(bool move, const json::Value& body) const;
  Result<json::Value> list(sqlite::Connection& db, const PathParts& parts, const Query& query) const;

  std::filesystem::path folder_;
  const util::Clock* clock_;
};

// True when a media folder other than `slug` already has `name`, both
// lower-cased by the Unicode rules.
bool folder_name_taken(const std::vector<json::Value>& folders, std::string_view slug, std::string_view name);

// The store of the application data folder: its folder "local".
Result<LocalRepository> account_client(const std::filesystem::path& app_data);

// The last component of a path as bytes, or none for an empty path, a root,
// "." or "..".
std::optional<std::string> last_component(const std::filesystem::path& path);

}  // namespace repository::local
