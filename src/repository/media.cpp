// Media library files: importing a file where it lies, finding an item's
// file again, and reading a brand kit's stored copy.
#include <sys/stat.h>

#include <cmath>

#include "repository/local.hpp"
#include "repository/readings.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace repository::local {
namespace {

// The media library's kinds, by extension (ASCII case ignored).
std::string library_kind(const std::string& name) {
  // Only the last dot counts, and it needs text on both sides: "song.live.mp3" is judged by "mp3",
  // while ".png" and "clip." have no extension and give "video".
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "video";
  std::string ext = name.substr(dot + 1);
  if (!util::is_valid_utf8(ext)) return "video";
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // gif and ogg are not in these two lists, so "anim.gif" and "voice.ogg" fall through to "video"
  // here, although kind_of answers "image" and "audio" for them.
  for (std::string_view image : {"png", "jpg", "jpeg", "webp"})
    if (ext == image) return "image";
  for (std::string_view audio : {"wav", "mp3", "aac", "m4a", "flac"})
    if (ext == audio) return "audio";
  return "video";
}

}  // namespace

// The file is checked before the database is opened, so a bad path never reaches the write lock.
// Nothing here looks for an earlier item with the same path; media_at is the way to ask for one.
Result<json::Value> LocalRepository::import_media(const std::filesystem::path& file, std::uint64_t duration_ms,
                                                  std::optional<double> frame_rate,
                                                  const std::optional<Sighting>& seen) const {
  std::error_code ec;
  // Resolves links and relative parts and fails when the file does not exist. The stored path is
  // therefore absolute, in the one form media_at can match by plain text.
  auto canonical = std::filesystem::canonical(file, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0)
    return std::unexpected(util::os_error_text({errno, std::generic_category()}));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("Choose a media file."));
  // The path is stored inside JSON text. It is refused rather than repaired as the name is below,
  // because a repaired path would no longer lead to the file.
  if (!util::is_valid_utf8(canonical.string()))
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));

  const std::string id = util::Uuid::random_v4().to_string();
  const std::string name = last_component(canonical).value_or(std::string());
  // A missing frame rate is stored as null, and so are NaN and infinity, which JSON has no number
  // for. The extension gives only a first kind: "clip.mp4" seen to hold no picture is stored as
  // "audio".
  json::Value doc{
      {"added_at_ms", clock_->now_ms()},
      {"durationMs", duration_ms},
      {"favorited", false},
      {"frame_rate", frame_rate && std::isfinite(*frame_rate) ? json::Value(*frame_rate) : json::Value()},
      {"height", nullptr},
      {"id", id},
      {"kind", kind_seen(library_kind(name), seen)},
      {"local_path", canonical.string()},
      {"name", util::to_valid_utf8(name)},
      {"sizeBytes", static_cast<std::uint64_t>(st.st_size)},
      {"state", "ready"},
      {"width", nullptr},
  };
  auto db = open();
  if (!db) return std::unexpected(db.error());
  // The write lock is taken before Following notes the store's mark, so no other process can write
  // between that mark and the insert.
  auto tx = sqlite::Transaction::immediate(*db);
  if (!tx) return std::unexpected(tx.error());
  readings::Following following(*db, database_path().string(), "media");
  // The same text goes into the row and into the kept reading, so the two cannot differ.
  const auto stored = stored_text(doc);
  auto insert = db->prepare("INSERT INTO documents(collection,slug,body) VALUES ('media',?1,?2)");
  if (!insert) return std::unexpected(insert.error());
  if (auto ok = insert->bind(1, id); !ok) return std::unexpected(ok.error());
  if (auto ok = insert->bind(2, stored); !ok) return std::unexpected(ok.error());
  if (auto ok = insert->run(); !ok) return std::unexpected(ok.error());
  following.add({id, stored});
  // Belongs after the insert and before the commit, while the lock still keeps other writers from
  // moving the mark.
  following.mark_end();
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  // Every failure above returns before this line, so the kept reading does not gain a row that was
  // not committed.
  following.committed();
  return doc;
}

// Compares the text exactly with the path as stored, before placed is applied, so the caller must
// pass a canonical path: "/a/../b.mp4" does not find "/b.mp4". With several matches the lowest id
// wins, and no match is an empty optional, not an error.
Result<std::optional<json::Value>> LocalRepository::media_at(const std::filesystem::path& canonical) const {
  return reading([&](sqlite::Connection& db) -> Result<std::optional<json::Value>> {
    auto select = db.prepare(
        "SELECT body FROM documents WHERE collection='media' AND json_extract(body,'$.local_path')=?1 ORDER BY id "
        "LIMIT 1");
    if (!select) return std::unexpected(select.error());
    if (auto ok = select->bind(1, canonical.string()); !ok) return std::unexpected(ok.error());
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<json::Value>();
    auto doc = read_document("media", select->text(0));
    if (!doc) return std::unexpected(doc.error());
    return std::optional<json::Value>(placed(std::move(*doc)));
  });
}

Result<std::filesystem::path> LocalRepository::media_path(std::string_view id) const {
  auto doc = reading([&](sqlite::Connection& db) { return document(db, "media", id); });
  if (!doc) return std::unexpected(doc.error());
  if (!*doc) return std::unexpected(std::string("The media was not found."));
  const auto& local = json::member(**doc, "local_path");
  if (!local.is_string()) return std::unexpected(std::string("This media has no local file."));
  const std::filesystem::path path = placed(std::filesystem::path(local.get<std::string>()));
  std::error_code ec;
  // Checked on each call because the file stays where the user keeps it and can go at any time.
  // With the error code passed, a failed lookup answers false instead of throwing and gets the
  // same message.
  if (!std::filesystem::is_regular_file(path, ec))
    return std::unexpected(std::string("This file was moved or removed. Import it again from its current location."));
  return path;
}

Result<StoredAsset> LocalRepository::stored_file(std::string_view path) const {
  std::vector<std::string_view> pieces;
  // Empty pieces are kept, so "/brand-kits/k/file/logo" splits into five and is refused below. An
  // empty path gives one empty piece.
  for (std::size_t start = 0;;) {
    auto slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return reading([&](sqlite::Connection& db) -> Result<StoredAsset> {
    // The count is tested first, which keeps the indexing after it within bounds. The one accepted
    // shape is "brand-kits/k/file/logo", or the same ending in "music".
    if (pieces.size() != 4 || pieces[0] != "brand-kits" || pieces[2] != "file" ||
        (pieces[3] != "logo" && pieces[3] != "music"))
      return std::unexpected(std::string("Unknown local asset."));
    auto kit = document(db, "brand-kits", pieces[1]);
    if (!kit) return std::unexpected(kit.error());
    if (!*kit) return std::unexpected(std::string("The brand kit was not found."));
    // The last piece picks the field: "logo" reads "logo_uuid" and "music" reads "music_uuid". Its
    // value is the key into the files table.
    const auto& uuid = json::member(**kit, std::string(pieces[3]) + "_uuid");
    if (!uuid.is_string()) return std::unexpected(std::string(kFileUnavailable));
    auto lookup = db.prepare("SELECT path FROM files WHERE id=?1");
    if (!lookup) return std::unexpected(lookup.error());
    if (auto ok = lookup->bind(1, uuid.get_ref<const std::string&>()); !ok) return std::unexpected(ok.error());
    auto stored = db.one_text(*lookup, "path");
    if (!stored) return std::unexpected(stored.error());
    return StoredAsset{uuid.get<std::string>(), placed(std::filesystem::path(*stored))};
  });
}

Result<std::string> LocalRepository::bytes(std::string_view path) const {
  auto stored = stored_file(path);
  if (!stored) return std::unexpected(stored.error());
  // The database gives only the path. A file that has since gone from disk fails here, with the
  // system's error text.
  auto content = util::read_file(stored->path);
  if (!content) return std::unexpected(util::os_error_text(content.error()));
  return std::move(*content);
}

}  // namespace repository::local
