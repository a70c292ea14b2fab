/*
 * Runs the document store against real SQLite files: schema and seeding, path splitting, refused
 * bodies, filtered and paged listings, reuse of kept readings, and saves from several threads. The
 * fixture supplies the store as `repo`; `sql` puts rows into states chosen by the test, and `make`
 * sets the store up again so that seeding can be observed. Listing tests check names, counts and
 * cursors in the answers. The tests of kept readings go further and list again after every change,
 * against expected names or against a copy of the database, so that a stale reading shows.
 */
#include "repository/local.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "json/parse.hpp"
#include "repository/templates.hpp"
#include "testing/store_fixture.hpp"

namespace repository::local {
namespace {

using testing::kNow;
using testing::StoreTest;

// Reads the rows directly and not through get, so the stored text itself is checked, before any
// reordering an answer might bring.
TEST_F(StoreTest, FreshFolderGetsSchemaAndEightBuiltInTemplates) {
  auto db = repo.open();
  ASSERT_TRUE(db);
  auto stmt = db->prepare("SELECT slug, body FROM documents WHERE collection='templates' ORDER BY id");
  std::vector<std::string> slugs;
  while (*stmt->step()) {
    slugs.push_back(stmt->text(0));
    const std::string text = stmt->text(1);
    auto body = json::parse(text);
    ASSERT_TRUE(body);
    // Parsing, sorting and writing the body again must give the same bytes. The exact text
    // matters, since seed compares stored and built-in bodies as strings.
    EXPECT_EQ(text, json::compact(sorted(*body))) << "members in ascending key order";
    EXPECT_EQ((*body)["built_in"], true);
    EXPECT_EQ((*body)["id"], stmt->text(0));
    EXPECT_EQ((*body)["included"], json::Value::array());
    // The options repeat the template's id, name and flag, but must not nest another "options" or
    // "included" inside themselves.
    const auto& options = (*body)["options"];
    EXPECT_EQ(options["id"], stmt->text(0));
    EXPECT_EQ(options["built_in"], true);
    EXPECT_FALSE(options.contains("options"));
    EXPECT_FALSE(options.contains("included"));
    EXPECT_EQ(options["name"], (*body)["name"]);
  }
  // Row ids rise in the order of insertion, so this also fixes the order in which a template
  // listing shows them.
  EXPECT_EQ(slugs, (std::vector<std::string>{"bold-social", "podcast-highlights", "gaming-moments", "product-showcase",
                                             "motivational", "youtube-shorts", "educational", "cinematic"}));
  auto files = db->prepare("SELECT count(*) FROM files");
  ASSERT_TRUE(files);
  // count(*) gives a row even for an empty table. What is proved here is that the table exists, as
  // the statement could not be prepared without it.
  EXPECT_TRUE(*files->step());
  EXPECT_EQ(json::parse(body_of("templates", "youtube-shorts"))->contains("layout"), false);
}

TEST_F(StoreTest, SeedingRespectsRowsNoLongerBuiltIn) {
  // json('false') stores a JSON boolean; a bare false is the number 0 in SQLite. The changed name
  // shows whether seeding wrote over the row.
  sql("UPDATE documents SET body=json_set(body,'$.built_in',json('false'),'$.name','Mine') "
      "WHERE collection='templates' AND slug='cinematic'");
  make();
  EXPECT_EQ((*json::parse(body_of("templates", "cinematic")))["name"], "Mine");

  // Only the flag goes back, and the name is still "Mine". The body thus differs from the built-in
  // one and is marked as built in, which together make seed replace it.
  sql("UPDATE documents SET body=json_set(body,'$.built_in',json('true')) WHERE slug='cinematic'");
  make();
  EXPECT_EQ((*json::parse(body_of("templates", "cinematic")))["name"], "Cinematic");
}

TEST_F(StoreTest, OpeningAnUpToDateStoreTakesNoWriteLock) {
  // Another connection holds the write lock; a store whose built-in
  // templates are current must still open and read at once.
  auto holder = repo.open();
  ASSERT_TRUE(holder);
  // Takes the write lock at once and holds it until the ROLLBACK, while readers may go on because
  // the journal is write-ahead.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
  (void)holder->busy_timeout(0);
  auto start = std::chrono::steady_clock::now();
  auto again = LocalRepository::create(dir.path() / "local", clock);
  ASSERT_TRUE(again) << again.error();
  auto list = again->get("templates", {});
  ASSERT_TRUE(list) << list.error();
  // A write inside create would wait for the 5000 ms busy time-out and then fail, so 2 seconds
  // clearly separates a store that was only read from one that waited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_TRUE(holder->exec("ROLLBACK"));
}

// parts is static and opens nothing, so no store is set up. A case without a collection stands for
// a refused path.
TEST(StoreParts, SplitsPathsAndRefusesOtherServices) {
  struct Case {
    std::string path;
    std::optional<std::string> collection;
    std::optional<std::string> item;
  };
  const Case cases[] = {
      {"templates", "templates", std::nullopt},
      {"templates/", "templates", ""},  // a trailing slash is an empty item
      {"brand-kits/7/file/logo", "brand-kits", "7"},
      {"media-folder", "media-folder", std::nullopt},
      {"Templates", std::nullopt, std::nullopt},
      {"analytics", std::nullopt, std::nullopt},
      {"credits/quote", std::nullopt, std::nullopt},
      {"intelligence/prompt", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parts = LocalRepository::parts(c.path);
    if (!c.collection) {
      ASSERT_FALSE(parts) << c.path;
      EXPECT_EQ(parts.error(), kUnavailable);
      continue;
    }
    ASSERT_TRUE(parts) << c.path;
    EXPECT_EQ(parts->collection, *c.collection) << c.path;
    // Comparing the optionals tells an absent item from an empty one, which get treats
    // differently: the first lists, the second looks up a document.
    EXPECT_EQ(parts->item, c.item) << c.path;
  }
}

// "[]" is valid JSON but no object. document passes bodies through read_document, which refuses
// it, while folders only parses and so hands the array back.
TEST_F(StoreTest, StoredBodiesThatAreNoObjectsAreRefusedExceptAsFolders) {
  sql("INSERT INTO documents(collection,slug,body) VALUES ('media-folders','x','[]')");
  sql("INSERT INTO documents(collection,slug,body) VALUES ('media','bad','[]')");
  auto db = repo.open();
  auto doc = LocalRepository::document(*db, "media", "bad");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), kInvalidRecord);
  auto folders = LocalRepository::folders(*db);
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0], json::Value::array());
}

// One bad row beside eight good ones must fail the listing; leaving the bad one out without a word
// would hide the damage.
TEST_F(StoreTest, AnyBadBodyFailsTheWholeList) {
  struct Case {
    std::string body;
    std::string expected;  // substring of the answer
  };
  // 200 nested arrays, all properly closed, so nothing but the parser's depth limit can refuse
  // this body.
  const std::string deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
  const Case cases[] = {
      {"[1,2]", std::string(kInvalidRecord)}, {"{} x", "line 1"}, {"{", "line 1"}, {deep, "recursion limit"}};
  for (const auto& c : cases) {
    // Deletes nothing on the first pass. Later it clears the previous case's row, whose slug would
    // otherwise break the UNIQUE rule on insertion.
    sql("DELETE FROM documents WHERE slug='bad'");
    auto db = repo.open();
    auto stmt = db->prepare("INSERT INTO documents(collection,slug,body) VALUES ('templates','bad',?1)");
    (void)stmt->bind(1, c.body);
    ASSERT_TRUE(stmt->run());
    auto list = repo.get("templates", {});
    ASSERT_FALSE(list) << c.body;
    EXPECT_NE(list.error().find(c.expected), std::string::npos) << list.error();
  }
}

TEST_F(StoreTest, FoldersComeInStoredNameOrderThenRowOrder) {
  // "B" comes before "a" in byte order, and "b" after both. Folders a and d share the name "b", so
  // their row order decides and gives b, c, a, d.
  for (auto [slug, name] : {std::pair{"a", "b"}, {"b", "B"}, {"c", "a"}, {"d", "b"}})
    sql(fmt::format("INSERT INTO documents(collection,slug,body) VALUES ('media-folders','{}','{{\"id\":\"{}\",\"name\":\"{}\"}}')",
                    slug, slug, name));
  // The item after "media-folders/" is ignored, so any word there answers all folders.
  auto answer = ok(repo.get("media-folders/anything", {}));
  std::vector<std::string> ids;
  for (const auto& f : answer["folders"]) ids.push_back(f["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a", "d"}));
}

TEST_F(StoreTest, ReadRoutes) {
  // No preferences have been saved yet, so the defaults are answered, and the extra path component
  // changes nothing.
  EXPECT_EQ(ok(repo.get("preferences/whatever", {})), default_preferences());
  // Compared as text, so the order of the members and the explicit null are pinned as well as the
  // values.
  EXPECT_EQ(json::compact(ok(repo.get("preferences", {}))),
            R"({"accent":"violet","auto_delete_source":false,"defaults":{},"locale":"en","notifications_enabled":true,"notifications_seen_at":null,"theme":"system"})");
  // The search is in capitals to show that both sides are lower-cased. A choices answer carries
  // its documents under "kits" and has no pages.
  auto choices = ok(repo.get("templates/choices", {{"q", "SHORTS"}}));
  ASSERT_EQ(choices["kits"].size(), 1u);
  EXPECT_EQ(choices["kits"][0]["slug"], "youtube-shorts");
  auto one = ok(repo.get("templates/educational", {}));
  EXPECT_EQ(one["template"]["name"], "Educational");
  EXPECT_EQ(one["related"], json::Value::array());
  // "templates/" has an empty item, so it asks for one document with an empty slug and is not a
  // listing.
  for (std::string path : {"templates/", "templates/nope", "brand-kits/3"}) {
    auto missing = repo.get(path, {});
    ASSERT_FALSE(missing) << path;
    EXPECT_EQ(missing.error(), kNotFound);
  }
  EXPECT_EQ(repo.get("analytics", {{"days", "30"}}).error(), kUnavailable);
}

TEST_F(StoreTest, TemplateListSearchCountsAndCategory) {
  // Sorting belongs to media listings alone, so the request for name order leaves the templates as
  // stored.
  auto all = ok(repo.get("templates", {{"sort", "name"}}));
  ASSERT_EQ(all["assets"].size(), 8u);
  EXPECT_EQ(all["assets"][0]["slug"], "bold-social") << "oldest first whatever the sort";
  EXPECT_EQ(all["next_cursor"], nullptr);
  EXPECT_EQ(all["counts"]["all"], 8);
  EXPECT_EQ(all["counts"]["social"], 2);
  EXPECT_EQ(all["counts"]["marketing"], 2);
  EXPECT_EQ(all["folders"], json::Value::array());
  EXPECT_EQ(all["caption_styles"].size(), 13u);
  EXPECT_EQ(all["corners"][1], "top_right");
  EXPECT_EQ(all["limits"], (json::Value{{"logo_kb", 4096}, {"music_kb", 40960}}));

  // Of two pairs with one name the first wins, so "podcast" is the filter and "social" is ignored.
  auto podcast = ok(repo.get("templates", {{"category", "podcast"}, {"category", "social"}}));
  ASSERT_EQ(podcast["assets"].size(), 1u);
  EXPECT_EQ(podcast["assets"][0]["name"], "Podcast Highlights");
  EXPECT_EQ(podcast["counts"]["social"], 2) << "counts come before the category filter";

  auto search = ok(repo.get("templates", {{"q", "PODCAST"}}));
  ASSERT_EQ(search["assets"].size(), 1u);
  // Searching comes before counting, so the other categories vanish from the counts instead of
  // staying at their full numbers.
  EXPECT_EQ(search["counts"], (json::Value{{"all", 1}, {"podcast", 1}}));

  // A document without a category counts as "custom" but no filter keeps it.
  ASSERT_TRUE(repo.save("templates/mine", {{"name", "Mine"}}));
  auto custom = ok(repo.get("templates", {{"category", "custom"}}));
  EXPECT_EQ(custom["counts"]["custom"], 1);
  EXPECT_EQ(custom["assets"].size(), 0u);
  // A category literally named "all" adds to `all`.
  ASSERT_TRUE(repo.save("templates/odd", {{"name", "Odd"}, {"category", "all"}}));
  // Ten documents are stored by now: eight built in, "mine" and "odd". The category of "odd" adds
  // one to the total already under "all", which makes 11.
  EXPECT_EQ(ok(repo.get("templates", {}))["counts"]["all"], 11);
}

// Media rows are inserted directly, which leaves the test in charge of their order, times and
// members.
class MediaListTest : public StoreTest {
 protected:
  // Stores `n` media items, oldest first, named "item NN".
  void add_media(int n, std::uint64_t added_at_ms = kNow) {
    // Later items get higher row ids, so the default listing starts with the highest number.
    for (int i = 0; i < n; ++i) {
      json::Value doc{{"name", fmt::format("item {:02}", i)}, {"kind", "video"}, {"added_at_ms", added_at_ms}};
      // The JSON stands inside a quoted SQL literal, so no name used here may contain an
      // apostrophe.
      sql(fmt::format("INSERT INTO documents(collection,slug,body) VALUES ('media','m{}','{}')", i, json::compact(doc)));
    }
  }
  std::vector<std::string> names(const json::Value& answer) {
    std::vector<std::string> out;
    for (const auto& a : answer["assets"]) out.push_back(a["name"]);
    return out;
  }
};

// With 25 items and 24 to a page, page 1 runs from "item 24" down to "item 01", and page 2 holds
// only "item 00".
TEST_F(MediaListTest, PagingByCursor) {
  add_media(25);
  struct Case {
    std::optional<std::string> cursor;
    std::size_t size;
    std::string first;
    json::Value next;
  };
  // The two long cursors overflow at different steps. For the first, the number of items to skip
  // still fits 64 bits and only adding another 24 does not; for the second, the multiplication
  // itself overflows.
  const Case cases[] = {
      {std::nullopt, 24, "item 24", "2"},
      {"0", 24, "item 24", "2"},
      {"1", 24, "item 24", "2"},
      {"abc", 24, "item 24", "2"},
      {"2", 1, "item 00", nullptr},
      {"+2", 1, "item 00", nullptr},  // a leading plus sign is allowed
      {"+", 24, "item 24", "2"},
      {"-2", 24, "item 24", "2"},
      {"3", 0, "", nullptr},
      // Past every 64-bit page size: an empty page, never a wrap-around.
      {"768614336404564651", 0, "", nullptr},
      {"18446744073709551615", 0, "", nullptr},
  };
  for (const auto& c : cases) {
    Query query;
    if (c.cursor) query.emplace_back("cursor", *c.cursor);
    auto answer = ok(repo.get("media", query));
    EXPECT_EQ(answer["assets"].size(), c.size) << c.cursor.value_or("none");
    if (c.size) {
      EXPECT_EQ(answer["assets"][0]["name"], c.first) << c.cursor.value_or("none");
    }
    EXPECT_EQ(answer["next_cursor"], c.next) << c.cursor.value_or("none");
  }
}

TEST_F(MediaListTest, ExactlyTwoPages) {
  // 48 is exactly two pages of 24. The second one is full, yet it must not offer a third, empty
  // page.
  add_media(48);
  auto second = ok(repo.get("media", {{"cursor", "2"}}));
  EXPECT_EQ(second["assets"].size(), 24u);
  EXPECT_EQ(second["next_cursor"], nullptr);
}

TEST_F(MediaListTest, FiltersCountsAndOrders) {
  const std::uint64_t day = 86'400'000;
  auto put = [&](std::string slug, json::Value doc) {
    sql(fmt::format("INSERT INTO documents(collection,slug,body) VALUES ('media','{}','{}')", slug, json::compact(doc)));
  };
  // Each row fails one test by a single trait: "a" is a day too old to be recent, "b" is no video,
  // "c" has the string "yes" for its flag and no time at all, and "d" has a negative time.
  put("a", json::Value{{"name", "beta"}, {"kind", "video"}, {"added_at_ms", kNow - 31 * day}, {"favorited", true}});
  put("b", json::Value{{"name", "Alpha"}, {"kind", "audio"}, {"added_at_ms", kNow - day}, {"folder_id", "f1"}});
  put("c", json::Value{{"name", "gamma"}, {"kind", "video"}, {"favorited", "yes"}, {"folder_id", "f1"}});
  put("d", json::Value{{"name", "alpha"}, {"kind", "video"}, {"added_at_ms", -5}});

  auto all = ok(repo.get("media", {}));
  EXPECT_EQ(names(all), (std::vector<std::string>{"alpha", "gamma", "Alpha", "beta"})) << "newest first";
  // No row has a category, so all four count as "custom". Only "b" is recent and only "a" is a
  // favourite.
  EXPECT_EQ(all["counts"], (json::Value{{"all", 4}, {"custom", 4}, {"favorites", 1}, {"recent", 1}}));

  struct Case {
    Query query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{{"sort", "oldest"}}, {"beta", "Alpha", "gamma", "alpha"}},
      {{{"sort", "name"}}, {"Alpha", "alpha", "beta", "gamma"}},  // stable on equal keys
      {{{"filter", "recent"}}, {"Alpha"}},                         // 31 days is too old
      {{{"filter", "favorites"}}, {"beta"}},                       // only the boolean true
      {{{"folder", "f1"}, {"sort", "oldest"}}, {"Alpha", "gamma"}},
      {{{"purpose", "run"}, {"sort", "oldest"}}, {"beta", "gamma", "alpha"}},
      {{{"q", "ALPHA"}, {"sort", "oldest"}}, {"Alpha", "alpha"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(ok(repo.get("media", c.query))), c.expected);
  auto run = ok(repo.get("media", {{"purpose", "run"}}));
  // The purpose filter removes the audio item before this count is taken, so it drops from 4 to 3.
  EXPECT_EQ(run["counts"]["all"], 3);
  EXPECT_EQ(run["counts"]["custom"], 4) << "category counts come before the purpose filter";
}

TEST_F(MediaListTest, EmptyMediaCountsAndFolders) {
  ASSERT_TRUE(repo.save("media-folders", {{"name", "Clips"}}));
  auto answer = ok(repo.get("media", {}));
  // The three fixed counts are present even at zero, while a category appears only once a document
  // has it, so there is no "custom" here.
  EXPECT_EQ(answer["counts"], (json::Value{{"all", 0}, {"favorites", 0}, {"recent", 0}}));
  ASSERT_EQ(answer["folders"].size(), 1u);
  EXPECT_EQ(answer["folders"][0]["name"], "Clips");
}

// Listings are answered from the last reading while the store is unchanged;
// any change from any connection must show on the next listing, and a
// damaged body must fail it.
TEST_F(MediaListTest, ListingsFollowEveryChangeOfTheStore) {
  add_media(3);
  // An empty `change` lists again without touching the store. Steps build on one another, so each
  // list of names assumes all the changes above it.
  struct Step {
    std::string change;
    std::vector<std::string> names;  // empty: the listing fails
  };
  const Step steps[] = {
      {"", {"item 02", "item 01", "item 00"}},
      // Same length, changed in place.
      {R"(UPDATE documents SET body=replace(body,'item 01','item 91') WHERE slug='m1')",
       {"item 02", "item 91", "item 00"}},
      {"DELETE FROM documents WHERE slug='m0'", {"item 02", "item 91"}},
      {R"(INSERT INTO documents(collection,slug,body) VALUES ('media','m7','{"name":"item 07","kind":"video"}'))",
       {"item 07", "item 02", "item 91"}},
      {"UPDATE documents SET body='{' WHERE slug='m2'", {}},
      {"", {}},
      {R"(UPDATE documents SET body='{"name":"item 02"}' WHERE slug='m2')", {"item 07", "item 02", "item 91"}},
  };
  // The whole sequence runs once with the mark and once without. The answers must be the same, as
  // the mark may save work but never alter a result.
  for (bool marked : {true, false}) {
    if (!marked) {
      // A store from before the mark: read afresh every time.
      sql("DROP TRIGGER documents_added; DROP TRIGGER documents_changed; DROP TRIGGER documents_removed; "
          "DROP TABLE documents_mark");
      // The first round left its own rows behind, "m7" among them. They go, and three new items
      // restore the state the steps start from.
      sql("DELETE FROM documents WHERE collection='media'");
      add_media(3);
    }
    for (const auto& step : steps) {
      if (!step.change.empty()) sql(step.change);
      // The first listing after a change may have to read the rows, and the second may come from
      // the kept reading; both must agree. For the damaged body, the second shows that no older
      // reading takes the place of the error.
      for (int twice = 0; twice < 2; ++twice) {
        auto answer = repo.get("media", {});
        if (step.names.empty()) {
          EXPECT_FALSE(answer) << step.change;
          continue;
        }
        ASSERT_TRUE(answer) << step.change << ": " << answer.error();
        EXPECT_EQ(names(*answer), step.names) << step.change;
      }
    }
  }
}

// The store's own writes are taken into the kept reading row by row; one
// that finds the reading behind another connection's change leaves it to be
// read again. Every listing equals one read from a copy of the store.
TEST_F(MediaListTest, ListingsTakeTheStoresOwnWritesRowByRow) {
  add_media(4);
  // The folder's id is made by the save, so it is taken from the answer for the filter and the
  // moves below.
  const auto folder = ok(repo.save("media-folders", {{"name", "Clips"}}))["folder"]["id"].get<std::string>();
  testing_support::write_text(dir / "clip.mp4", "not really a video");
  auto listings = [&](const LocalRepository& store) {
    std::string out;
    // Four views, so that a wrong flag, folder, name or position in the kept reading shows in at
    // least one of them.
    for (const Query& q : {Query{}, Query{{"filter", "favorites"}}, Query{{"folder", folder}}, Query{{"sort", "name"}}})
      out += json::compact(ok(store.get("media", q))) + "\n";
    return out;
  };
  int copies = 0;
  // A copy has its own database path, and so its own key among the kept readings. The rising
  // number gives each step a new path, so a copy is always listed from its rows.
  auto from_a_copy = [&] {
    const auto copy = dir / fmt::format("copy-{}", ++copies);
    std::filesystem::create_directories(copy);
    // VACUUM INTO writes one complete database, with changes that are still in the write-ahead
    // journal. Copying library.sqlite3 alone could miss those.
    sql(fmt::format("VACUUM INTO '{}'", (copy / "library.sqlite3").string()));
    auto store = LocalRepository::existing(copy, clock);
    if (!store || !*store) return std::string("no copy");
    return listings(**store);
  };
  auto upload = [](std::string id, json::Value more) {
    more["source"] = "upload";
    more["id"] = std::move(id);
    return more;
  };
  // `write` goes through the repository's own methods, which should carry the kept reading
  // forward. `behind`, when given, is run as plain SQL just before it.
  struct Step {
    const char* what;
    std::function<void()> write;
    std::string behind = "";  // a change from another connection first
  };
  // The order matters: "m2" is moved into the folder, made a favourite, and moved out again before
  // the folder itself is deleted.
  const Step steps[] = {
      {"a favourite", [&] { ok(repo.save("media/favorite", upload("m1", {{"favorited", true}}))); }},
      {"a move", [&] { ok(repo.save("media-folder", upload("m2", {{"folder", folder}}))); }},
      {"a rename", [&] { ok(repo.save("media/m0", {{"name", "renamed item"}})); }},
      {"a favourite after another connection's change",
       [&] { ok(repo.save("media/favorite", upload("m2", {{"favorited", true}}))); },
       "UPDATE documents SET body=replace(body,'item 03','item 93') WHERE slug='m3'"},
      {"a delete", [&] { ok(repo.remove("media/m0")); }},
      {"an import", [&] { ok(repo.import_media(dir / "clip.mp4", 1000, 30.0)); }},
      {"a move out of a folder", [&] { ok(repo.save("media-folder", upload("m2", {{"folder", nullptr}}))); }},
      {"a folder deleted", [&] { ok(repo.remove("media-folders/" + folder)); }},
  };
  const auto first = listings(repo);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Fills the kept reading, so the write below has one to update. Without it the next listing
    // would come from the rows and the update would go untested.
    const auto before = listings(repo);  // kept
    // Replaces the mark after the reading was kept. The write then starts from a mark the reading
    // does not have, and must not add its own row to a reading that lacks this change.
    if (!step.behind.empty()) sql(step.behind);
    step.write();
    const auto after = listings(repo);
    // Guards against a step that does nothing, for which the comparison with the copy would hold
    // without proving anything.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, from_a_copy());
  }
  EXPECT_NE(listings(repo), first);
}

// Four threads save at the same time, each through handles and connections of its own, so they
// meet only at the database's locks. Waiting is expected; an error is not.
TEST_F(StoreTest, ConcurrentSavesNeverFailWithALockError) {
  constexpr int kThreads = 4, kSaves = 25;
  // One list for each thread, so none is shared while they run. They are read only after all
  // threads have been joined.
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        // Each use builds its handle afresh, as the commands do.
        auto store = LocalRepository::create(dir.path() / "local", clock);
        if (!store) {
          failures[t].push_back(store.error());
          continue;
        }
        // Read-then-write saves on the same document and on new ones.
        auto a = store->save("preferences", {{"t" + std::to_string(t), i}});
        if (!a) failures[t].push_back(a.error());
        auto b = store->save("templates", {{"name", fmt::format("t{} {}", t, i)}});
        if (!b) failures[t].push_back(b.error());
        auto c = store->save("media-folders", {{"name", fmt::format("f{} {}", t, i)}});
        if (!c) failures[t].push_back(c.error());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], std::vector<std::string>{});
  auto prefs = ok(repo.get("preferences", {}));
  // The rounds run from 0 to 24, so 24 must be the last value that each thread left.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(prefs["t" + std::to_string(t)], kSaves - 1);
  // Each save to plain "templates" adds a new document: 8 built in and 4 times 25 saved give 108,
  // so none was lost or merged.
  EXPECT_EQ(ok(repo.get("templates", {}))["counts"]["all"], 8 + kThreads * kSaves);
}

}  // namespace
}  // namespace repository::local
