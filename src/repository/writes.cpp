// The writing side of the local store: documents merged from a request body,
// brand-kit asset copies, media folders, moving and favouring media items,
// and deletes. Every save runs in one transaction that takes the write lock
// at its start; the files it attaches are copied before that.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>

#include "repository/local.hpp"
#include "repository/readings.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace repository::local {
namespace {

// Measured in bytes of the compact JSON text, so whitespace in the request does not count. Exactly
// 128,000 is accepted.
constexpr std::size_t kBodyLimit = 128'000;
// Counted in Unicode scalars, not bytes: an "é" stored as two bytes in UTF-8 counts once. Document
// names and folder names share this limit.
constexpr std::size_t kNameLimit = 120;

struct AssetKind {
  std::string_view name;
  std::uint64_t limit;
  std::string_view too_large;
};
// The limits are in bytes and inclusive: 4 x 1024 x 1024 = 4,194,304 and 40 x 1024 x 1024 =
// 41,943,040. The messages repeat them as 4 MB and 40 MB, so a changed limit needs its message
// changed too.
constexpr std::array<AssetKind, 3> kAssetKinds = {{
    {"logo", 4'194'304, "That picture is too large for a kit's logo: it may be at most 4 MB. Choose a smaller one."},
    {"music", 41'943'040, "That sound file is too large for a kit's music: it may be at most 40 MB. Choose a smaller one."},
    {"file", 41'943'040, "That file is too large: it may be at most 40 MB. Choose a smaller one."},
}};

// Binds the texts in list order to ?1, ?2 and so on, then runs the statement to its end. A number
// in the SQL therefore has to match the position in the list, and one number may appear twice in
// the SQL.
Result<void> bind_run(sqlite::Connection& db, std::string_view sql, std::initializer_list<std::string_view> texts) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  for (auto text : texts)
    if (auto ok = stmt->bind(index++, text); !ok) return ok;
  return stmt->run();
}

// The row must exist already: a missing one is the error kNoRows, not an empty result. The save
// inserts its row first for this reason.
Result<std::int64_t> row_id(sqlite::Connection& db, std::string_view collection, std::string_view slug) {
  auto stmt = db.prepare("SELECT id FROM documents WHERE collection=?1 AND slug=?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind(1, collection); !ok) return std::unexpected(ok.error());
  if (auto ok = stmt->bind(2, slug); !ok) return std::unexpected(ok.error());
  return db.one_integer(*stmt, "id");
}

// Only the JSON value true counts; 1, "true" and null do not.
bool is_true(const json::Value& v) { return v.is_boolean() && v.get<bool>(); }

bool usable_name(const json::Value& name) {
  if (!name.is_string()) return false;
  const auto& text = name.get_ref<const std::string&>();
  return util::scalar_count(text) <= kNameLimit && !util::is_blank(text);
}

}  // namespace

// Chooses the operation from the path. The media and folder paths are tested before the general
// split into collection and item, because they have rules of their own. "media-folder" moves an
// item into a folder, while "media-folders" creates or renames a folder. Attached files reach only
// `save_document`.
Result<json::Value> LocalRepository::save(std::string_view path, const json::Value& body,
                                          const std::vector<AssetFile>& files) const {
  if (path == "media-folder") return organize_media(true, body);
  if (path == "media/favorite") return organize_media(false, body);
  if (path == "media-folders" || path.starts_with("media-folders/")) return save_folder(path, body);
  auto split = parts(path);
  if (!split) return std::unexpected(split.error());
  return save_document(*split, body, files);
}

namespace {

// A file copied into the store's folder, not yet recorded.
struct StagedAsset {
  // Refers to the name in kAssetKinds, which lives as long as the program, and not to the caller's
  // AssetFile.
  std::string_view kind;
  std::string uuid;
  std::string name;
  std::string path;
};

// The folders of copies not yet recorded: removed unless the save that made
// them is committed.
class StagedFolders {
 public:
  StagedFolders() = default;
  // Not copyable, since a second owner would remove folders that the first one had been told to
  // keep.
  StagedFolders(const StagedFolders&) = delete;
  StagedFolders& operator=(const StagedFolders&) = delete;
  ~StagedFolders() {
    std::error_code ec;
    // Errors are dropped: a destructor has nobody to report to, and a folder that was never made
    // is no error for remove_all.
    for (const auto& f : folders_) std::filesystem::remove_all(f, ec);
  }
  void add(std::filesystem::path folder) { folders_.push_back(std::move(folder)); }
  // Forgets the folders without touching them. Called once the commit has succeeded, because from
  // then on the stored document names the copies.
  void keep() { folders_.clear(); }

 private:
  std::vector<std::filesystem::path> folders_;
};

// Copies the file and flushes it, then its new folder and the folder that
// holds that one: what is recorded afterwards is on disk whole.
std::error_code copy_flushed(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return ec;
  // The copy is opened again because copy_file leaves no descriptor to flush.
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  // errno is captured before the close, which could overwrite it.
  if (::fsync(fd) != 0) ec = {errno, std::generic_category()};
  ::close(fd);
  // A flushed file can still be lost in a crash if its directory entry is not on disk. For
  // assets/<uuid>/a.png this flushes <uuid>, which lists the file, and then assets, which lists
  // <uuid>.
  if (!ec) ec = util::sync_folder(to.parent_path());
  if (!ec) ec = util::sync_folder(to.parent_path().parent_path());
  return ec;
}

// Copies each file into a new folder of its own under "assets", in order,
// stopping at the first refusal. Each folder made is noted in `made`.
Result<std::vector<StagedAsset>> stage_assets(const std::filesystem::path& folder,
                                              const std::vector<AssetFile>& files, StagedFolders& made) {
  std::vector<StagedAsset> staged;
  for (const auto& file : files) {
    auto kind = std::find_if(kAssetKinds.begin(), kAssetKinds.end(), [&](auto& k) { return k.name == file.kind; });
    if (kind == kAssetKinds.end()) return std::unexpected(std::string("Unsupported local asset."));
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) {
      if (errno == ENOENT) return std::unexpected(std::string("That file isn't there any more. Choose it again."));
      return std::unexpected(util::os_error_text({errno, std::generic_category()}));
    }
    // A file of exactly the limit passes. The cast makes both sides unsigned, as st_size is a
    // signed type.
    if (static_cast<std::uint64_t>(st.st_size) > kind->limit) return std::unexpected(std::string(kind->too_large));
    // A fresh id for each copy gives it a folder to itself, so two files with the same name do not
    // overwrite each other. The same id becomes the key in the files table.
    const std::string uuid = util::Uuid::random_v4().to_string();
    auto name = last_component(file.path);
    if (!name) return std::unexpected(std::string("Choose a file."));
    auto target_folder = std::filesystem::absolute(folder) / kAssetsFolder / uuid;
    std::error_code ec;
    ec = util::make_private_folders(target_folder);
    // Noted before the error is looked at, so folders left by a half-finished creation are removed
    // as well.
    made.add(target_folder);
    if (ec) return std::unexpected(util::os_error_text(ec));
    // The copy is named by the text form of the name, so the stored path
    // is the copy's own path.
    std::string name_text = util::to_valid_utf8(*name);
    auto copy = target_folder / name_text;
    if (auto copied = copy_flushed(file.path, copy)) return std::unexpected(util::os_error_text(copied));
    staged.push_back({kind->name, uuid, std::move(name_text), util::to_valid_utf8(copy.string())});
  }
  return staged;
}

// The stored document (or a new one) with the fields of a save applied,
// refused when it is built in or left without a usable name.
Result<json::Value> merged(sqlite::Connection& db, const std::string& collection, const std::string& slug,
                           const json::Value& body) {
  auto current = LocalRepository::document(db, collection, slug);
  if (!current) return std::unexpected(current.error());
  json::Value doc = *current ? std::move(**current) : skeleton();
  // Tested on the stored document before the body is applied, so the request has no say in the
  // answer.
  if (is_true(json::member(doc, "built_in")))
    return std::unexpected(std::string("Built-in templates cannot be changed. Duplicate it first."));
  // The merge covers the top level only. A stored {"name":"A","pace":"fast"} saved with
  // {"pace":"slow"} keeps its name, but a nested object or array is replaced whole, and a null is
  // stored as null rather than removing the field.
  for (const auto& [key, value] : body.items()) {
    // The id is assigned by the save, and the two paths are set only from copies the store has
    // made, so the values a request gives for these keys are ignored.
    if (key == "id" || key == "built_in" || key == "logo_path" || key == "music_path") continue;
    doc[key] = value;
  }
  // Checked after the merge, so a save that leaves out the name passes on the stored one.
  // Preferences need no name.
  if (collection != "preferences" && !usable_name(json::member(doc, "name")))
    return std::unexpected(std::string("Enter a name of at most 120 characters."));
  return doc;
}

}  // namespace

// Saves one document in a fixed order: check the size, copy the files, take the write lock, merge
// again, make sure the row exists, attach or clear the assets, write the body, commit. An early
// return at any point rolls back the rows and removes the copies.
Result<json::Value> LocalRepository::save_document(const PathParts& parts, const json::Value& body,
                                                   const std::vector<AssetFile>& files) const {
  if (!body.is_object() || json::compact(body).size() > kBodyLimit)
    return std::unexpected(std::string("The local record is invalid or too large."));
  const auto& collection = parts.collection;
  // Preferences are a single document, so an item in the path is ignored there. Elsewhere a path
  // without an item makes a new document under a random slug, and an item that is not stored yet
  // is created under the slug given.
  std::string slug = collection == "preferences" ? std::string("settings")
                     : parts.item               ? *parts.item
                                                : util::Uuid::random_v4().to_string();

  // Files are copied before the write lock is taken, so a long copy holds no
  // other write back; the document's own refusals are answered first, as
  // they would be inside the transaction.
  std::vector<StagedAsset> staged;
  // Declared before the connection and the transaction, so it is destroyed after them: on failure
  // the rows are rolled back first and the copied folders go afterwards.
  StagedFolders made;
  if (!files.empty()) {
    // Only the refusal matters here and the merged document is dropped. It is worked out again
    // below, since another writer may change the stored one while the files are being copied.
    auto checked = reading([&](sqlite::Connection& db) { return merged(db, collection, slug, body); });
    if (!checked) return std::unexpected(checked.error());
    auto copied = stage_assets(folder_, files, made);
    if (!copied) return std::unexpected(copied.error());
    staged = std::move(*copied);
  }

  auto db = open();
  if (!db) return std::unexpected(db.error());
  auto tx = sqlite::Transaction::immediate(*db);
  if (!tx) return std::unexpected(tx.error());

  readings::Following following(*db, database_path().string(), collection);
  auto current = merged(*db, collection, slug, body);
  if (!current) return std::unexpected(current.error());
  json::Value doc = std::move(*current);

  // Makes sure there is a row, and so a row id, before the document is built. An existing row is
  // left alone. The '{}' is replaced by the UPDATE below within the same transaction, so other
  // connections never read it.
  if (auto ok = bind_run(*db, "INSERT OR IGNORE INTO documents (collection,slug,body) VALUES (?1,?2,'{}')",
                         {collection, slug});
      !ok)
    return std::unexpected(ok.error());
  auto id = row_id(*db, collection, slug);
  if (!id) return std::unexpected(id.error());
  // A template is identified by its slug, a string; documents of the other collections carry the
  // integer row id.
  if (collection == "templates")
    doc["id"] = slug;
  else
    doc["id"] = *id;
  if (collection == "templates") {
    // Holds the request body as it was sent, not the merged document.
    doc["options"] = body;
    doc["included"] = json::Value::array();
  }

  // Each copy gets a row in files and three fields in the document; for a logo these are
  // logo_uuid, logo_name and logo_path, with logo_url repeating the path. When two files have the
  // same kind, the document names the later one.
  for (const auto& asset : staged) {
    if (auto ok = bind_run(*db, "INSERT INTO files(id,path) VALUES (?1,?2)", {asset.uuid, asset.path}); !ok)
      return std::unexpected(ok.error());
    const std::string k(asset.kind);
    doc[k + "_uuid"] = asset.uuid;
    doc[k + "_name"] = asset.name;
    doc[k + "_path"] = asset.path;
    if (k == "logo") doc["logo_url"] = asset.path;
    if (k == "music") doc["has_music"] = true;
  }

  // Runs after the attaching, so a request that both attaches and removes a logo ends without one.
  // The fields are set to null rather than erased.
  for (std::string kind : {"logo", "music"}) {
    if (!is_true(json::member(body, "remove_" + kind))) continue;
    for (const char* part : {"uuid", "name", "path", "url"}) doc[kind + "_" + part] = nullptr;
    if (kind == "music") doc["has_music"] = false;
  }

  std::string new_slug = slug;
  if (collection == "brand-kits") {
    normalize_brand_kit(doc);
    // A kit is stored under its row id. A new one is inserted under a random slug and, if its row
    // id is 7, renamed to "7" here; a later save to "7" then leaves the slug unchanged.
    new_slug = std::to_string(*id);
  }
  const auto stored = stored_text(doc);
  // The WHERE clause uses the old slug, because the row is still filed under it until this
  // statement runs.
  if (auto ok = bind_run(*db, "UPDATE documents SET slug=?1,body=?2 WHERE collection=?3 AND slug=?4",
                         {new_slug, stored, collection, slug});
      !ok)
    return std::unexpected(ok.error());
  following.add({slug, stored, new_slug != slug ? std::optional(new_slug) : std::nullopt});
  // One kit at most is the default: a kit made the default takes it from the others.
  if (collection == "brand-kits" && is_true(json::member(doc, "is_default"))) {
    // The kit being saved already has its new slug at this point, so that is the one to leave out.
    // json_extract gives 1 for true, and 0 or NULL for a false or missing flag, which keeps such
    // kits out of the result.
    auto select = db->prepare(
        "SELECT slug, body FROM documents WHERE collection='brand-kits' AND slug<>?1 AND "
        "json_extract(body,'$.is_default')");
    if (!select) return std::unexpected(select.error());
    if (auto ok = select->bind(1, new_slug); !ok) return std::unexpected(ok.error());
    // The rows are collected before any is changed, so the updates do not alter the table while
    // the select is still reading it.
    std::vector<std::pair<std::string, std::string>> others;
    if (auto rows = select->each_row([&] { others.emplace_back(select->text(0), select->text(1)); }); !rows)
      return std::unexpected(rows.error());
    for (const auto& [other_slug, body] : others) {
      auto other = read_document(collection, body);
      if (!other) return std::unexpected(other.error());
      (*other)["is_default"] = false;
      const auto text = stored_text(*other);
      if (auto ok = bind_run(*db, "UPDATE documents SET body=?1 WHERE collection='brand-kits' AND slug=?2", {text, other_slug});
          !ok)
        return std::unexpected(ok.error());
      following.add({other_slug, text});
    }
  }
  // The order matters: `mark_end` comes inside the transaction, while `keep` and `committed` wait
  // for a successful commit. If the commit fails, `made` still removes the copies.
  following.mark_end();
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  made.keep();
  following.committed();
  // Templates are returned inside a "template" field, other documents bare.
  if (collection == "templates") return sorted(json::Value{{"template", std::move(doc)}});
  return sorted(doc);
}

// Deletes asset folders whose id no document holds, and returns how many went. Copies stay behind
// when a document is deleted or given a new file, since neither operation touches the old folder.
std::size_t LocalRepository::remove_unnamed_copies() const {
  // The ids that documents name as their copies ("logo_uuid", ...).
  auto named = reading([&](sqlite::Connection& db) -> Result<std::set<std::string>> {
    // json_each walks the top-level fields of each body. The type test skips the nulls that
    // removing an asset leaves behind.
    auto stmt = db.prepare(
        "SELECT each.value FROM documents, json_each(documents.body) AS each "
        "WHERE each.key IN ('logo_uuid','music_uuid','file_uuid') AND each.type='text'");
    if (!stmt) return std::unexpected(stmt.error());
    std::set<std::string> ids;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      ids.insert(stmt->text(0));
    }
    return ids;
  });
  // Without the full set of ids a copy in use would look unnamed, so a failed read removes
  // nothing.
  if (!named) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  // A missing assets folder sets `ec` and the loop does not start; an error while advancing ends
  // it.
  for (std::filesystem::directory_iterator it(folder_ / kAssetsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Entries whose names are not UUIDs are left alone, as the store names its own folders that
    // way.
    if (!util::Uuid::parse(name) || named->contains(name)) continue;
    std::error_code gone;
    // On failure remove_all returns the largest unsigned value, which is above zero, so the error
    // has to be tested as well.
    if (std::filesystem::remove_all(it->path(), gone) > 0 && !gone) ++removed;
  }
  return removed;
}

// Creates a folder for "media-folders" and renames one for "media-folders/<slug>". The write lock
// is held from the start, so two saves cannot both find a name free and then both take it.
Result<json::Value> LocalRepository::save_folder(std::string_view path, const json::Value& body) const {
  auto db = open();
  if (!db) return std::unexpected(db.error());
  auto tx = sqlite::Transaction::immediate(*db);
  if (!tx) return std::unexpected(tx.error());

  const auto& given = json::member(body, "name");
  // A name that is missing or not a string becomes empty and is refused below. The trimmed text is
  // copied at once, while the string it was taken from still exists.
  std::string name(util::trim(given.is_string() ? given.get_ref<const std::string&>() : std::string()));
  if (name.empty() || util::scalar_count(name) > kNameLimit)
    return std::unexpected(std::string("Enter a folder name of at most 120 characters."));

  std::string slug;
  if (path == "media-folders") {
    slug = util::Uuid::random_v4().to_string();
  } else {
    // Skips the 14 characters of the prefix: "media-folders/abc" gives "abc".
    slug = std::string(path.substr(std::string_view("media-folders/").size()));
    auto existing = document(*db, "media-folders", slug);
    if (!existing) return std::unexpected(existing.error());
    // Without this refusal the upsert below would create a folder under whatever slug the path
    // held.
    if (!*existing) return std::unexpected(std::string("The folder was not found."));
  }
  auto all = folders(*db);
  if (!all) return std::unexpected(all.error());
  if (folder_name_taken(*all, slug, name))
    return std::unexpected(std::string("A folder with that name already exists."));

  json::Value doc{{"id", slug}, {"name", name}};
  // A new slug inserts a row. For a rename the slug conflicts and only the body is replaced, which
  // keeps the row and its id.
  if (auto ok = bind_run(*db,
                         "INSERT INTO documents(collection,slug,body) VALUES ('media-folders',?1,?2) ON "
                         "CONFLICT(collection,slug) DO UPDATE SET body=excluded.body",
                         {slug, stored_text(doc)});
      !ok)
    return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return json::Value{{"folder", std::move(doc)}};
}

// Changes one field of a stored media item: `folder_id` when `move` is true, `favorited`
// otherwise. The rest of the document is written back as it was read, and the lock held since
// before the read keeps another writer's change from being lost.
Result<json::Value> LocalRepository::organize_media(bool move, const json::Value& body) const {
  auto db = open();
  if (!db) return std::unexpected(db.error());
  auto tx = sqlite::Transaction::immediate(*db);
  if (!tx) return std::unexpected(tx.error());

  readings::Following following(*db, database_path().string(), "media");
  const auto& source = json::member(body, "source");
  if (!(source.is_string() && source.get_ref<const std::string&>() == "upload"))
    return std::unexpected(std::string("Choose a library file."));
  const auto& id = json::member(body, "id");
  if (!id.is_string()) return std::unexpected(std::string("Choose a file."));
  const std::string slug = id.get<std::string>();
  auto media = document(*db, "media", slug);
  if (!media) return std::unexpected(media.error());
  if (!*media) return std::unexpected(std::string("The media was not found."));
  json::Value doc = std::move(**media);

  if (move) {
    const auto& folder = json::member(body, "folder");
    if (folder.is_string()) {
      // Looked up inside the same transaction, so the folder cannot be deleted between this check
      // and the update.
      auto found = document(*db, "media-folders", folder.get_ref<const std::string&>());
      if (!found) return std::unexpected(found.error());
      if (!*found) return std::unexpected(std::string("The folder was not found."));
      doc["folder_id"] = folder;
    } else if (body.is_object() && body.contains("folder") && folder.is_null()) {
      // Only an explicit null takes the item out of its folder; a request without the key is
      // refused, so an omission does not move anything.
      doc["folder_id"] = nullptr;
    } else {
      return std::unexpected(std::string("Choose a folder."));
    }
  } else {
    const auto& favorited = json::member(body, "favorited");
    if (!favorited.is_boolean()) return std::unexpected(std::string("Choose a favorite state."));
    doc["favorited"] = favorited;
  }
  const auto stored = stored_text(doc);
  if (auto ok = bind_run(*db, "UPDATE documents SET body=?1 WHERE collection='media' AND slug=?2", {stored, slug});
      !ok)
    return std::unexpected(ok.error());
  following.add({slug, stored});
  following.mark_end();
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  following.committed();
  return json::Value{{"saved", true}};
}

// Deletes one item, and the path must name it. Folders take a branch of their own because media
// items refer to them.
Result<json::Value> LocalRepository::remove(std::string_view path) const {
  auto split = parts(path);
  if (!split) return std::unexpected(split.error());
  if (!split->item) return std::unexpected(std::string("Choose an item."));
  const auto& item = *split->item;
  auto db = open();
  if (!db) return std::unexpected(db.error());
  if (split->collection == "media-folders") {
    auto tx = sqlite::Transaction::immediate(*db);
    if (!tx) return std::unexpected(tx.error());
    auto found = document(*db, "media-folders", item);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(std::string("The folder was not found."));
    // Items in the folder are detached before it is deleted, and both changes commit together, so
    // none is left pointing at a folder that is gone. The null matches what moving an item out of
    // its folder stores.
    if (auto ok = bind_run(*db,
                           "UPDATE documents SET body=json_set(body,'$.folder_id',NULL) WHERE collection='media' "
                           "AND json_extract(body,'$.folder_id')=?1",
                           {item});
        !ok)
      return std::unexpected(ok.error());
    if (auto ok = bind_run(*db, "DELETE FROM documents WHERE collection='media-folders' AND slug=?1", {item}); !ok)
      return std::unexpected(ok.error());
    if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
    return json::Value{{"deleted", true}};
  }
  auto tx = sqlite::Transaction::immediate(*db);
  if (!tx) return std::unexpected(tx.error());
  readings::Following following(*db, database_path().string(), split->collection);
  auto found = document(*db, split->collection, item);
  if (!found) return std::unexpected(found.error());
  if (*found && is_true(json::member(**found, "built_in")))
    return std::unexpected(std::string("Built-in templates cannot be deleted."));
  // A template is deleted by its name, which must name one.
  if (!*found && split->collection == "templates") return std::unexpected(std::string(kNotFound));
  // Outside templates and folders, an item that does not exist matches no row and the call still
  // reports it as deleted.
  if (auto ok = bind_run(*db, "DELETE FROM documents WHERE collection=?1 AND slug=?2", {split->collection, item});
      !ok)
    return std::unexpected(ok.error());
  // An entry without text stands for a deleted document; saves pass the stored text here.
  following.add({item, std::nullopt});
  following.mark_end();
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  following.committed();
  return json::Value{{"deleted", true}};
}

}  // namespace repository::local
