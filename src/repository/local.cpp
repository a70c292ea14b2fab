/*
 * Opens the SQLite document store, brings its schema and built-in templates up to date, and
 * answers reads of single documents, folders and filtered, paged listings. A read goes from get
 * through parts, which settles the collection, to a connection given by reading, and then to
 * document, folders or list. Listings start from read_collection, which reuses parsed documents
 * from one mutex-guarded map shared by the process for as long as the random mark in the database
 * stays the same. Code that changes documents can carry that map forward with a Following: built
 * before the changes, mark_end after the last one, committed once the transaction has gone
 * through.
 */
#include "repository/local.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "json/parse.hpp"
#include "repository/readings.hpp"
#include "repository/templates.hpp"
#include "util/atomic_file.hpp"
#include "util/data_home.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace repository::local {
namespace {

// Each statement is IF NOT EXISTS, so create can run the whole text on a store that already has it
// without changing anything. The triggers update the mark and never insert it, so they do nothing
// until create has put in the first row.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS documents (id INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL, "
    "slug TEXT NOT NULL, body TEXT NOT NULL, UNIQUE(collection, slug)); CREATE TABLE IF NOT EXISTS files (id "
    "TEXT PRIMARY KEY, path TEXT NOT NULL);"
    // A mark that every change of `documents`, by any connection or process,
    // replaces with a fresh random value: equal marks mean equal documents.
    "CREATE TABLE IF NOT EXISTS documents_mark (mark INTEGER NOT NULL);"
    "CREATE TRIGGER IF NOT EXISTS documents_added AFTER INSERT ON documents BEGIN "
    "UPDATE documents_mark SET mark=random(); END;"
    "CREATE TRIGGER IF NOT EXISTS documents_changed AFTER UPDATE ON documents BEGIN "
    "UPDATE documents_mark SET mark=random(); END;"
    "CREATE TRIGGER IF NOT EXISTS documents_removed AFTER DELETE ON documents BEGIN "
    "UPDATE documents_mark SET mark=random(); END;";

// ?1 is the slug, ?2 the body. The WHERE repeats the test of says_built_in inside the statement,
// so a row that another connection made its own between the read in seed and this write keeps its
// body.
constexpr std::string_view kSeed =
    "INSERT INTO documents (collection,slug,body) VALUES ('templates',?1,?2) ON CONFLICT(collection,slug) DO "
    "UPDATE SET body=excluded.body WHERE json_extract(documents.body,'$.built_in')=1";

// What json_extract(body,'$.built_in')=1 says of a stored body.
bool says_built_in(const std::string& body) {
  // A body that does not parse counts as not built in, so seed leaves it alone; the upsert would
  // run json_extract on it and fail.
  auto value = json::parse(body);
  if (!value) return false;
  const auto& flag = json::member(*value, "built_in");
  if (flag.is_boolean()) return flag.get<bool>();
  // SQL compares 1 and 1.0 as equal, so both pass here as they do in kSeed. The string "1" passes
  // in neither.
  return flag.is_number() && flag.get<double>() == 1.0;
}

// Writes a built-in template only where the stored row is missing or is a
// built-in one that differs, so a store already up to date is only read.
Result<void> seed(sqlite::Connection& db) {
  auto templates = builtin_templates(builtin_template_definitions());
  if (!templates) return std::unexpected(templates.error());
  std::map<std::string, std::string> stored;
  {
    // The inner scope destroys this statement before the first upsert, so the connection does not
    // write while its own read is still open.
    auto select = db.prepare("SELECT slug, body FROM documents WHERE collection='templates'");
    if (!select) return std::unexpected(select.error());
    auto rows = select->each_row([&] { stored.emplace(select->text(0), select->text(1)); });
    if (!rows) return std::unexpected(rows.error());
  }
  for (const auto& t : *templates) {
    auto found = stored.find(t.slug);
    // A missing row is written, an identical one is skipped, and a differing one is written only
    // while it still says it is built in. A template with built_in set to false therefore keeps
    // its text.
    if (found != stored.end() && (found->second == t.body || !says_built_in(found->second))) continue;
    auto upsert = db.prepare(kSeed);
    if (!upsert) return std::unexpected(upsert.error());
    if (auto ok = upsert->bind(1, t.slug); !ok) return ok;
    if (auto ok = upsert->bind(2, t.body); !ok) return ok;
    // Only a new store has a transaction around this. Elsewhere each upsert commits alone, and
    // after a failure midway the next create finds the remaining differences and writes those.
    if (auto ok = upsert->run(); !ok) return ok;
  }
  return {};
}

// The reference points into `query`, or to the one static empty string, so it is good only while
// the query lives. A missing name and an empty value look the same to the caller.
const std::string& query_value(const Query& query, std::string_view name) {
  static const std::string empty;
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return empty;
}

// A missing or non-string name gives an empty string, which no search text matches and which comes
// first in name order.
std::string lower_name(const json::Value& doc) {
  const auto& name = json::member(doc, "name");
  return name.is_string() ? util::to_lower(name.get_ref<const std::string&>()) : std::string();
}

// Both integer kinds are taken, since a count set from a signed number stays signed even when
// positive. 5 passes; -5, 5.0 and null do not, and list relies on null failing when it meets a new
// category.
bool is_non_negative_integer(const json::Value& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// Stays at the 64-bit maximum instead of wrapping, so a huge page number skips past the end and
// not back to a low index.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// The sum needs its own check: page 768614336404564651 has a skip of 18446744073709551600, which
// still fits, but 24 more would wrap to 8 and make list announce a further page.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// The cursor's page: decimal digits after an optional "+"; anything else,
// a number past 64 bits, and 0 all mean page 1.
std::uint64_t page_of(std::string_view cursor) {
  // std::from_chars accepts no leading plus, so one is taken off here; "++2" still fails on the
  // second.
  if (cursor.starts_with('+')) cursor.remove_prefix(1);
  std::uint64_t page = 0;
  auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), page);
  // The digits must reach the end of the text, so "2x" is page 1. So is "-2", because from_chars
  // takes no minus sign for an unsigned type.
  if (cursor.empty() || ec != std::errc() || end != cursor.data() + cursor.size() || page == 0) return 1;
  return page;
}

using readings::mark_of;

// A braced list whose elements are all pairs led by a string becomes an object, as "limits" does,
// while the plain lists of strings become arrays. A null next_cursor marks the last page.
json::Value list_answer(json::Value assets, json::Value next_cursor, json::Value counts, json::Value folders) {
  return json::Value{
      {"assets", std::move(assets)},
      {"caption_styles", {"spotlight", "bold_social", "clean", "karaoke", "reveal", "neon", "boxed", "contrast",
                          "headline", "subtitle", "warm", "centred", "ticker"}},
      {"corners", {"top_left", "top_right", "bottom_left", "bottom_right"}},
      {"counts", std::move(counts)},
      {"folders", std::move(folders)},
      {"limits", {{"logo_kb", 4096}, {"music_kb", 40960}}},
      {"next_cursor", std::move(next_cursor)},
  };
}

}  // namespace

Result<LocalRepository> LocalRepository::create(std::filesystem::path folder, const util::Clock& clock) {
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (ec) return std::unexpected(util::os_error_text(ec));
  LocalRepository repo(std::move(folder), clock);
  // Asked before open, which creates the file and would make every store look old. A failed look
  // counts as fresh too; that costs only a write lock, since schema and seed both accept existing
  // rows.
  const bool fresh = !std::filesystem::exists(repo.database_path(), ec);
  auto db = repo.open();
  if (!db) return std::unexpected(db.error());
  // A new store is made in one transaction, committed once rather than
  // statement by statement (each commit a flush).
  std::optional<sqlite::Transaction> making;
  if (fresh) {
    // Immediate takes the write lock at the start, so two processes making the same store queue
    // here. `making` is declared after `db`, so on an early return it is destroyed first, while
    // its connection still exists.
    auto begun = sqlite::Transaction::immediate(*db);
    if (!begun) return std::unexpected(begun.error());
    making.emplace(std::move(*begun));
  }
  if (auto ok = db->exec(kSchema); !ok) return std::unexpected(ok.error());
  // Written only when missing: an up-to-date store is only read.
  if (!mark_of(*db)) {
    // NOT EXISTS is tested again inside the statement because another process may have put the row
    // in since mark_of looked; the table must hold one row.
    if (auto ok = db->exec("INSERT INTO documents_mark SELECT random() WHERE NOT EXISTS (SELECT 1 FROM documents_mark)");
        !ok)
      return std::unexpected(ok.error());
  }
  if (auto ok = seed(*db); !ok) return std::unexpected(ok.error());
  // Schema, mark and templates become visible to other connections together or not at all.
  if (making)
    if (auto ok = making->commit(); !ok) return std::unexpected(ok.error());
  return repo;
}

// O_EXCL makes the first call fail on a database that is already there, and that failure is
// ignored on purpose. It also means no descriptor of a database in use is opened and closed here,
// which under POSIX rules would drop the locks this process holds on it.
Result<sqlite::Connection> LocalRepository::open() const {
  // Made private before SQLite creates it: its journal files take its mode.
  if (const int fd = ::open(database_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  // NOMUTEX leaves out SQLite's own locking of the connection, so one connection must not be used
  // by two threads at once.
  auto db = sqlite::Connection::open(database_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                                          SQLITE_OPEN_NOMUTEX);
  if (!db) return db;
  if (auto ok = db->busy_timeout(5000); !ok) return std::unexpected(ok.error());
  // The mode is recorded in the database file, so open_for_reading need not ask for it, and
  // repeating it on such a file changes nothing.
  if (auto ok = db->exec("PRAGMA journal_mode=WAL"); !ok) return std::unexpected(ok.error());
  return db;
}

Result<std::optional<LocalRepository>> LocalRepository::existing(std::filesystem::path folder, const util::Clock& clock) {
  LocalRepository repo(std::move(folder), clock);
  std::error_code ec;
  if (!std::filesystem::exists(repo.database_path(), ec)) {
    // exists clears ec when the file is plainly absent, so an error here means the look itself
    // failed, for example in a folder that may not be searched.
    if (ec) return std::unexpected(util::os_error_text(ec));
    return std::optional<LocalRepository>();
  }
  return std::optional<LocalRepository>(std::move(repo));
}

Result<sqlite::Connection> LocalRepository::open_for_reading(bool index_in_memory) const {
  // Without SQLITE_OPEN_CREATE a missing database is an error and not a new empty file. It is
  // still opened read-write, because readers of a write-ahead journal update the shared index.
  auto db = sqlite::Connection::open(database_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return db;
  if (auto ok = db->busy_timeout(5000); !ok) return std::unexpected(ok.error());
  // Set before the first read: the journal's index then lives in memory.
  if (index_in_memory)
    if (auto ok = db->exec("PRAGMA locking_mode=EXCLUSIVE"); !ok) return std::unexpected(ok.error());
  return db;
}

// Keeps two components and drops the rest: "brand-kits/7/file/logo" gives "brand-kits" and "7".
// "templates/" gives an empty item, which is not the same as none: get then looks for a document
// instead of listing.
Result<PathParts> LocalRepository::parts(std::string_view path) {
  auto slash = path.find('/');
  PathParts out;
  out.collection = std::string(path.substr(0, slash));
  if (slash != std::string_view::npos) {
    auto rest = path.substr(slash + 1);
    out.item = std::string(rest.substr(0, rest.find('/')));
  }
  static constexpr std::string_view served[] = {"media",       "templates",    "brand-kits",
                                                "preferences", "media-folder", "media-folders"};
  if (std::find(std::begin(served), std::end(served), out.collection) == std::end(served))
    return std::unexpected(std::string(kUnavailable));
  return out;
}

Result<std::optional<json::Value>> LocalRepository::document(sqlite::Connection& db, std::string_view collection,
                                                             std::string_view slug) {
  auto select = db.prepare("SELECT body FROM documents WHERE collection=?1 AND slug=?2");
  if (!select) return std::unexpected(select.error());
  if (auto ok = select->bind(1, collection); !ok) return std::unexpected(ok.error());
  if (auto ok = select->bind(2, slug); !ok) return std::unexpected(ok.error());
  // One step is enough, as UNIQUE(collection, slug) allows at most one row. No row gives an empty
  // optional; a body that read_document refuses gives an error.
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<json::Value>();
  auto doc = read_document(collection, select->text(0));
  if (!doc) return std::unexpected(doc.error());
  return std::optional<json::Value>(std::move(*doc));
}

Result<std::vector<json::Value>> LocalRepository::folders(sqlite::Connection& db) {
  // Names are compared by bytes, so "B" comes before "a", and equal names fall back to the row id.
  auto select = db.prepare(
      "SELECT body FROM documents WHERE collection='media-folders' ORDER BY json_extract(body,'$.name'),id");
  if (!select) return std::unexpected(select.error());
  // Bodies are gathered first and parsed afterwards, since the row callback has no way to return a
  // parse error.
  std::vector<std::string> bodies;
  auto rows = select->each_row([&] { bodies.push_back(select->text(0)); });
  if (!rows) return std::unexpected(rows.error());
  std::vector<json::Value> out;
  out.reserve(bodies.size());
  for (const auto& body : bodies) {
    auto value = json::parse(body);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// The path is judged before any connection is opened. `reading` may run the lambda a second time,
// so it must leave what it captures unchanged.
Result<json::Value> LocalRepository::get(std::string_view path, const Query& query) const {
  auto split = parts(path);
  if (!split) return std::unexpected(split.error());
  return reading([&](sqlite::Connection& db) -> Result<json::Value> {
    const auto& collection = split->collection;
    if (collection == "preferences") {
      auto doc = document(db, "preferences", "settings");
      if (!doc) return std::unexpected(doc.error());
      // Defaults are answered without being stored. Anything after "preferences/" is ignored, as
      // it is after "media-folders/".
      return *doc ? sorted(**doc) : default_preferences();
    }
    if (collection == "media-folders") {
      auto all = folders(db);
      if (!all) return std::unexpected(all.error());
      return sorted(json::Value{{"folders", json::Value(std::move(*all))}});
    }
    if (!split->item || *split->item == "choices") return list(db, *split, query);

    auto doc = document(db, collection, *split->item);
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return std::unexpected(std::string(kNotFound));
    if (collection == "templates")
      return sorted(json::Value{{"related", json::Value::array()}, {"template", std::move(**doc)}});
    // Whatever is not a template is answered under "kit", media items included. Paths are adjusted
    // in the answer only; the row keeps what was stored.
    return sorted(json::Value{{"kit", placed(std::move(**doc))}});
  });
}

namespace {

// A collection's documents as read, in stored order, each with its slug and
// lower-cased name; shared, so that following a change copies no document.
struct Listed {
  std::string slug;
  json::Value doc;
  // Kept so that searching and sorting need not lower-case every name on every listing.
  std::string lower;
};
using Collection = std::vector<std::shared_ptr<const Listed>>;

// The last reading of each store's collections, by database path and
// collection, kept with the store's mark at the time. Only whole, readable
// collections are kept: a damaged body fails every listing until it is
// mended.
struct Readings {
  struct Kept {
    std::int64_t mark = 0;
    std::shared_ptr<const Collection> docs;
  };
  // Guards the map alone. The documents are const and shared, so list goes on using them after the
  // lock is released.
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Kept> kept;
};

Readings& kept_readings() {
  // The language has racing first callers build this only once.
  static Readings r;
  return r;
}

// Answers the kept reading when its mark equals the store's, and otherwise reads and parses the
// rows. The lock is not held during that work, so two threads may both read the same collection,
// and the later one's result is kept. Without a mark nothing is looked up or kept.
Result<std::shared_ptr<const Collection>> read_collection(sqlite::Connection& db, const std::string& key,
                                                          const std::string& collection) {
  // Marked before the bodies are read: a change in between only makes the
  // kept reading look older than it is.
  const auto mark = mark_of(db);
  const auto slot = std::make_pair(key, collection);
  if (mark) {
    std::lock_guard lock(kept_readings().mutex);
    auto hit = kept_readings().kept.find(slot);
    if (hit != kept_readings().kept.end() && hit->second.mark == *mark) return hit->second.docs;
  }
  std::vector<std::pair<std::string, std::string>> bodies;
  {
    // Row id order is insertion order; list reverses it for newest first, and Following::committed
    // appends to preserve it.
    auto select = db.prepare("SELECT slug, body FROM documents WHERE collection=?1 ORDER BY id");
    if (!select) return std::unexpected(select.error());
    if (auto ok = select->bind(1, collection); !ok) return std::unexpected(ok.error());
    auto rows = select->each_row([&] { bodies.emplace_back(select->text(0), select->text(1)); });
    if (!rows) return std::unexpected(rows.error());
  }
  auto docs = std::make_shared<Collection>();
  docs->reserve(bodies.size());
  for (auto& [slug, body] : bodies) {
    auto doc = read_document(collection, body);
    if (!doc) return std::unexpected(doc.error());
    auto lower = lower_name(*doc);
    docs->push_back(std::make_shared<const Listed>(Listed{std::move(slug), std::move(*doc), std::move(lower)}));
  }
  if (mark) {
    std::lock_guard lock(kept_readings().mutex);
    // Suppose mark 7 was read, another process then changed the store to 9, and the bodies came
    // after that. They are kept under 7, so the next listing sees 9, finds no match and reads
    // again.
    kept_readings().kept[slot] = Readings::Kept{*mark, docs};
  }
  return docs;
}

}  // namespace

namespace readings {

// A missing table, an empty one or any SQL error all give none. Readers then go to the rows, and
// create tries to insert the mark.
std::optional<std::int64_t> mark_of(sqlite::Connection& db) {
  auto select = db.prepare("SELECT mark FROM documents_mark");
  if (!select) return std::nullopt;
  auto row = select->step();
  if (!row || !*row) return std::nullopt;
  return select->integer(0);
}

// Build it before the first change, as before_ must be the mark the kept reading may carry. The
// connection is held by pointer and must last until mark_end; `database` must be the same text
// that list uses as its key.
Following::Following(sqlite::Connection& db, std::string database, std::string collection)
    : db_(&db), database_(std::move(database)), collection_(std::move(collection)), before_(mark_of(db)) {}

// Belongs after the last change and before the commit: while the write transaction is open no
// other connection can replace the mark, so after_ stands for these changes alone.
void Following::mark_end() { after_ = mark_of(*db_); }

void Following::committed() const {
  if (!before_ || !after_) return;
  std::lock_guard lock(kept_readings().mutex);
  auto hit = kept_readings().kept.find(std::make_pair(database_, collection_));
  // Suppose the reading was kept at mark 5, another process moved the store to 6, and this write
  // went from 6 to 8. The reading lacks the other change, so it stays at 5, and the next listing
  // finds 8 and reads the rows.
  if (hit == kept_readings().kept.end() || hit->second.mark != *before_) return;
  // Copies the pointers, not the documents. Another thread may still be listing from the old
  // vector, which must not change under it.
  auto docs = std::make_shared<Collection>(*hit->second.docs);
  for (const auto& change : changes_) {
    auto at = std::find_if(docs->begin(), docs->end(), [&](const auto& l) { return l->slug == change.slug; });
    // No body means the row was deleted; a slug that is not listed is passed over.
    if (!change.body) {
      if (at != docs->end()) docs->erase(at);
      continue;
    }
    auto doc = read_document(collection_, *change.body);
    if (!doc) {
      // A body no listing can read: the next one reads the store and says so.
      kept_readings().kept.erase(hit);
      return;
    }
    auto lower = lower_name(*doc);
    auto listed = std::make_shared<const Listed>(
        Listed{change.new_slug.value_or(change.slug), std::move(*doc), std::move(lower)});
    // An updated row keeps its id and so its place, while AUTOINCREMENT gives a new row the
    // highest id and so the last place. This matches the ORDER BY id of read_collection.
    if (at != docs->end())
      *at = std::move(listed);
    else
      docs->push_back(std::move(listed));
  }
  hit->second = Readings::Kept{*after_, std::move(docs)};
}

}  // namespace readings

// The order of the steps decides what the counts mean: search, category counts, category filter,
// then for media the purpose filter, the other counts, the remaining filters and the sort, and
// paging last.
Result<json::Value> LocalRepository::list(sqlite::Connection& db, const PathParts& parts, const Query& query) const {
  const auto& collection = parts.collection;
  // This shared pointer keeps alive the documents that `docs` points into, even if the kept
  // reading is replaced meanwhile.
  auto all_docs = read_collection(db, database_path().string(), collection);
  if (!all_docs) return std::unexpected(all_docs.error());
  std::vector<const Listed*> docs;
  docs.reserve((*all_docs)->size());
  const std::string needle = util::to_lower(query_value(query, "q"));
  for (const auto& listed : **all_docs)
    if (needle.empty() || listed->lower.find(needle) != std::string::npos) docs.push_back(listed.get());

  // Choices leave before counting and paging: every match is answered at once, in stored order.
  if (parts.item == "choices") {
    json::Value kits = json::Value::array();
    for (const auto* listed : docs) kits.push_back(placed(listed->doc));
    return sorted(json::Value{{"kits", std::move(kits)}});
  }

  json::Value counts = json::Value::object();
  counts["all"] = docs.size();
  for (const auto* listed : docs) {
    const auto& category = json::member(listed->doc, "category");
    std::string key = category.is_string() ? category.get<std::string>() : std::string("custom");
    auto& slot = counts[key];
    // A new key starts as null, which is no integer, and so becomes 1. A category named "all"
    // finds the total already there and adds to it.
    slot = is_non_negative_integer(slot) ? slot.get<std::uint64_t>() + 1 : std::uint64_t{1};
  }

  const auto& wanted = query_value(query, "category");
  if (!wanted.empty() && wanted != "all") {
    // A document without a category is counted as "custom" but dropped by every named filter,
    // "custom" included.
    std::erase_if(docs, [&](const Listed* listed) {
      const auto& category = json::member(listed->doc, "category");
      return !(category.is_string() && category.get_ref<const std::string&>() == wanted);
    });
  }

  json::Value folder_list = json::Value::array();
  if (collection == "media") {
    auto is_video = [](const Listed* listed) {
      const auto& kind = json::member(listed->doc, "kind");
      return kind.is_string() && kind.get_ref<const std::string&>() == "video";
    };
    const std::uint64_t now = clock_->now_ms();
    // kRecentMs is 30 days of 86,400,000 ms. A clock below that gives 0, where a plain subtraction
    // would wrap to a threshold that nothing reaches.
    const std::uint64_t threshold = now > kRecentMs ? now - kRecentMs : 0;
    auto is_recent = [&](const Listed* listed) {
      const auto& added = json::member(listed->doc, "added_at_ms");
      return is_non_negative_integer(added) && added.get<std::uint64_t>() >= threshold;
    };
    auto is_favourite = [](const Listed* listed) {
      const auto& f = json::member(listed->doc, "favorited");
      return f.is_boolean() && f.get<bool>();
    };
    if (query_value(query, "purpose") == "run") std::erase_if(docs, [&](const auto* d) { return !is_video(d); });
    // Replaces the earlier total, now that the purpose filter has run. The recent and favourite
    // counts come before their own filters, so choosing one does not change the numbers shown.
    counts["all"] = docs.size();
    counts["recent"] = std::count_if(docs.begin(), docs.end(), is_recent);
    counts["favorites"] = std::count_if(docs.begin(), docs.end(), is_favourite);
    const auto& filter = query_value(query, "filter");
    if (filter == "recent") std::erase_if(docs, [&](const auto* d) { return !is_recent(d); });
    if (filter == "favorites") std::erase_if(docs, [&](const auto* d) { return !is_favourite(d); });
    const auto& folder = query_value(query, "folder");
    if (!folder.empty()) {
      std::erase_if(docs, [&](const Listed* listed) {
        const auto& id = json::member(listed->doc, "folder_id");
        return !(id.is_string() && id.get_ref<const std::string&>() == folder);
      });
    }
    const auto& sort = query_value(query, "sort");
    if (sort == "name") {
      // Stable, so items with equal names stay oldest first.
      std::stable_sort(docs.begin(), docs.end(), [](const Listed* a, const Listed* b) { return a->lower < b->lower; });
    } else if (sort != "oldest") {
      // Newest first means latest stored, not latest added_at_ms. Any sort value other than "name"
      // and "oldest" ends here.
      std::reverse(docs.begin(), docs.end());
    }
    auto all = folders(db);
    if (!all) return std::unexpected(all.error());
    for (auto& f : *all) folder_list.push_back(std::move(f));
  }

  const std::uint64_t page = page_of(query_value(query, "cursor"));
  // With 25 documents, page 2 skips 24 and shows one, and as 48 is not below 25 there is no next
  // page.
  const std::uint64_t skip = saturating_mul(page - 1, kPageSize);
  const std::uint64_t total = docs.size();
  json::Value assets = json::Value::array();
  for (std::uint64_t i = skip; i < total && i < saturating_add(skip, kPageSize); ++i)
    assets.push_back(placed(docs[static_cast<std::size_t>(i)]->doc));
  // page + 1 cannot wrap, because a page that far on already lies past the total.
  json::Value next = saturating_add(skip, kPageSize) < total ? json::Value(std::to_string(page + 1)) : json::Value();
  return sorted(list_answer(std::move(assets), std::move(next), std::move(counts), std::move(folder_list)));
}

// The folder's own entry is passed over, so saving it under its present name is no clash. A folder
// without a string name counts as having an empty one.
bool folder_name_taken(const std::vector<json::Value>& folders, std::string_view slug, std::string_view name) {
  const std::string wanted = util::to_lower(name);
  for (const auto& folder : folders) {
    const auto& id = json::member(folder, "id");
    if (id.is_string() && id.get_ref<const std::string&>() == slug) continue;
    if (lower_name(folder) == wanted) return true;
  }
  return false;
}

// The parent of the store folder is the data folder; a path that moved_into has no answer for is
// returned as it is.
std::filesystem::path LocalRepository::placed(const std::filesystem::path& path) const {
  return util::moved_into(path, folder_.parent_path()).value_or(path);
}

// Takes a copy, which matters in list: the documents there are shared with other threads and must
// not be altered.
json::Value LocalRepository::placed(json::Value doc) const {
  if (!doc.is_object()) return doc;
  for (std::string_view key : kFileMembers) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) continue;
    if (auto moved = util::moved_text(it->get_ref<const std::string&>(), folder_.parent_path())) *it = std::move(*moved);
  }
  return doc;
}

// Goes through create, so this may make the folder and database, unlike existing.
Result<LocalRepository> account_client(const std::filesystem::path& app_data) {
  return LocalRepository::create(app_data / "local");
}

std::optional<std::string> last_component(const std::filesystem::path& path) {
  // Trailing slashes go first: "/a/clips//" gives "clips". A lone "/" is left whole, yields an
  // empty name and so gives none.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  auto slash = text.rfind('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace repository::local
