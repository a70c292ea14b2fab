/*
 * Exercises the write side of the local store: saves, removals, media imports and the files
 * attached to brand kits, together with the reads that must show their result. Calls go through
 * the fixture's `repo` with a path and a JSON body; `ok` unwraps a success, and refusals are
 * compared as whole sentences from `error()`. Within a test the order matters, because rows saved
 * early are the ones that later saves update, collide with or must leave alone. The last two tests
 * need no store: they check the display text of a refusal and the body built for a quote.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "account_sync/sync_error.hpp"
#include "json/parse.hpp"
#include "repository/local.hpp"
#include "testing/store_fixture.hpp"

namespace repository::local {
namespace {

using testing::StoreTest;

// A file of `size` bytes (sparse) for asset limits.
std::filesystem::path sized_file(const std::filesystem::path& path, std::uintmax_t size) {
  // `resize_file` needs a file that already exists, so one is written first; the bytes it is then
  // extended by read as zeros.
  testing_support::write_text(path, "");
  std::filesystem::resize_file(path, size);
  return path;
}

TEST_F(StoreTest, PreferencesMergeMembers) {
  ok(repo.save("preferences", {{"processing", {{"profile", "eco"}}}}));
  // This body names only `theme`, so the profile from the first save survives only if a save
  // merges into the stored record. The extra path part must not select another record: the plain
  // `preferences` read below has to equal this answer.
  auto saved = ok(repo.save("preferences/ignored", {{"theme", "dark"}}));
  EXPECT_EQ(saved["processing"]["profile"], "eco");
  EXPECT_EQ(saved["theme"], "dark");
  EXPECT_EQ(saved["built_in"], false) << "the skeleton's members come along";
  EXPECT_TRUE(saved["id"].is_number_integer());
  EXPECT_EQ(ok(repo.get("preferences", {})), saved);
  // A null in the body replaces the whole object stored under that member; it is not merged into
  // it.
  ok(repo.save("preferences", {{"processing", nullptr}}));
  EXPECT_EQ(ok(repo.get("preferences", {}))["processing"], nullptr);
  // Stored compact with members in ascending order at every depth.
  auto text = body_of("preferences", "settings");
  // Parsing the stored text, sorting it and writing it compactly gives the same bytes only if it
  // was stored in that form.
  EXPECT_EQ(text, json::compact(sorted(*json::parse(text))));
}

TEST_F(StoreTest, SaveRefusals) {
  struct Case {
    std::string path;
    json::Value body;
    std::string expected;
  };
  // Written compactly, the body with this name takes 128,011 bytes: 128,000 for the value and 11
  // for the braces, key, colon and quotes. It also breaks the 120-character rule, so the sentence
  // expected below shows that the size is judged before the name.
  const std::string big(128'000, 'x');
  // The first two paths are refused although their bodies hold a good name, and so is the built-in
  // slug. For names, a space, a tab and a space count as nothing entered, a number is not text,
  // and 121 letters is the first length past the limit.
  const Case cases[] = {
      {"credits/quote", {{"name", "x"}}, std::string(kUnavailable)},
      {"intelligence/translate", {{"name", "x"}}, std::string(kUnavailable)},
      {"templates", json::Value::array(), "The local record is invalid or too large."},
      {"templates", {{"name", big}}, "The local record is invalid or too large."},
      {"templates/bold-social", {{"name", "Mine"}}, "Built-in templates cannot be changed. Duplicate it first."},
      {"templates", {{"category", "x"}}, "Enter a name of at most 120 characters."},
      {"brand-kits", {{"name", " \t "}}, "Enter a name of at most 120 characters."},
      {"brand-kits", {{"name", std::string(121, 'a')}}, "Enter a name of at most 120 characters."},
      {"brand-kits", {{"name", 5}}, "Enter a name of at most 120 characters."},
  };
  for (const auto& c : cases) {
    auto saved = repo.save(c.path, c.body);
    // The test has to stop here if the save succeeded, because `error()` may only be read from a
    // result that holds no value.
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error(), c.expected) << c.path;
  }
  // The listing counts 8 templates with none of the user's stored, so 9 would mean that a refused
  // body was written after all.
  EXPECT_EQ(ok(repo.get("templates", {}))["counts"]["all"], 8) << "a refused save leaves no row";
  auto gone = repo.remove("templates/bold-social");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Built-in templates cannot be deleted.");
  // A collection without a slug does not mean all of its items: nothing is deleted and the caller
  // is asked to choose one.
  EXPECT_EQ(repo.remove("templates").error(), "Choose an item.");
}

TEST_F(StoreTest, NameLengthCountsCharactersNotBytes) {
  std::string name;
  // In UTF-8 each é takes two bytes, so this name is 120 characters in 240 bytes. A limit counted
  // in bytes would refuse it, while one more é has to be refused as character 121.
  for (int i = 0; i < 120; ++i) name += "é";
  ok(repo.save("templates/long", {{"name", name}}));
  EXPECT_FALSE(repo.save("templates/longer", {{"name", name + "é"}}));
}

TEST_F(StoreTest, NewTemplateTakesAUuidSlug) {
  // The body tries to pick its own id and to pass as built in. The record's own members must
  // overrule both, while `options` still repeats them as they were given.
  json::Value body{{"name", "Mine"}, {"id", "ignored"}, {"built_in", true}, {"pace", "fast"}};
  auto saved = ok(repo.save("templates", body))["template"];
  auto slug = saved["id"].get<std::string>();
  EXPECT_TRUE(util::Uuid::parse(slug)) << slug;
  EXPECT_EQ(saved["built_in"], false);
  EXPECT_EQ(saved["options"], sorted(body)) << "options repeat the whole body";
  // The body mentions neither list, so both come out as empty arrays and not as null or missing
  // members.
  EXPECT_EQ(saved["included"], json::Value::array());
  EXPECT_EQ(saved["platforms"], json::Value::array());
  EXPECT_EQ(ok(repo.get("templates/" + slug, {}))["template"], saved);
  EXPECT_EQ(ok(repo.remove("templates/" + slug)), (json::Value{{"deleted", true}}));
  // Removing media that was never stored gives the same answer as a real deletion. Folders differ:
  // removing one that is already gone is refused.
  EXPECT_EQ(ok(repo.remove("media/never-stored")), (json::Value{{"deleted", true}}));
}

// Paths inside the data folder have to follow it when it is copied. The test fills a store, copies
// its folder, opens a second repository on the copy and reads the same records there. Paths that
// lay in the old folder must now lie in the new one, through every read used below, while the
// user's own file elsewhere keeps its path.
TEST_F(StoreTest, AStoreCopiedWithItsDataFolderNamesItsFilesInTheCopy) {
  const auto logo = sized_file(dir / "in/logo.png", 1000);
  testing_support::write_text(dir / "in/song.mp3", "music bytes");
  const auto kit = ok(repo.save("brand-kits", {{"name", "Kit"}}, {{"logo", logo}, {"music", dir / "in/song.mp3"}}));
  const std::string id = std::to_string(kit["id"].get<std::int64_t>());
  // A picture kept in the data folder, and one of the user's elsewhere.
  testing_support::write_text(dir / "pictures/kept.png", "picture");
  // No frame rate is known for a picture, hence the `nullopt`, and its duration is given as 0.
  const auto kept = repo.import_media(dir / "pictures/kept.png", 0, std::nullopt);
  ASSERT_TRUE(kept) << kept.error();
  testing_support::TempDir other;
  testing_support::write_text(other / "theirs.png", "picture");
  const auto theirs = repo.import_media(other / "theirs.png", 0, std::nullopt);
  ASSERT_TRUE(theirs) << theirs.error();

  // The data folder (the fixture's folder) copied to another place of the same name.
  const auto copy = dir / "moved" / dir.path().filename();
  // The copy lies inside the folder it is taken from, so the two parts are copied by name; a
  // recursive copy of the whole folder would run into its own target.
  for (const char* part : {"local", "pictures"}) {
    std::filesystem::create_directories(copy / part);
    std::filesystem::copy(dir / part, copy / part, std::filesystem::copy_options::recursive);
  }
  // The old folder is still in place with the same files, so a stale path would still open. That
  // is why the checks below compare where a path lies, not whether it can be read.
  auto moved = LocalRepository::create(copy / "local", clock);
  ASSERT_TRUE(moved) << moved.error();
  const auto below_copy = [&](const json::Value& path) {
    return path.is_string() && path.get<std::string>().starts_with((copy / "").string());
  };
  const auto read_kit = ok(moved->get("brand-kits/" + id, {}))["kit"];
  for (const char* key : {"logo_path", "music_path", "logo_url"}) EXPECT_TRUE(below_copy(read_kit[key])) << read_kit;
  // The choices listing is a separate read that gives its own `logo_path`, so it is checked apart
  // from the kit itself.
  const auto choices = ok(moved->get("brand-kits/choices", {}))["kits"];
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_TRUE(below_copy(choices[0]["logo_path"])) << choices;
  auto stored = moved->stored_file("brand-kits/" + id + "/file/music");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(below_copy(stored->path.string())) << stored->path;
  const auto media = ok(moved->get("media", {}))["assets"];
  ASSERT_EQ(media.size(), 2u) << media;
  for (const auto& item : media) {
    // Media order is not relied on: the picture from the data folder is told by its id, and only
    // for that one must the path lie below the copy.
    const bool ours = item["id"] == (*kept)["id"];
    EXPECT_EQ(below_copy(item["local_path"]), ours) << item;
    if (!ours) EXPECT_EQ(item["local_path"], (*theirs)["local_path"]) << "a user's own file stays where it is";
  }
  auto path = moved->media_path((*kept)["id"].get<std::string>());
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(below_copy(path->string())) << *path;
}

TEST_F(StoreTest, BrandKitWithFiles) {
  // Exactly 4 × 1024 × 1024 bytes, the largest logo accepted. The file of 4,194,305 bytes further
  // down is the first size refused.
  auto logo = sized_file(dir / "in/logo.png", 4'194'304);
  testing_support::write_text(dir / "in/song.mp3", "music bytes");
  auto kit = ok(repo.save("brand-kits", {{"name", "Kit"}, {"highlight", "  #ff0000 "}, {"logo_path", "/etc/passwd"}},
                          {{"logo", logo}, {"music", dir / "in/song.mp3"}}));
  ASSERT_TRUE(kit["id"].is_number_integer());
  const std::string id = std::to_string(kit["id"].get<std::int64_t>());
  EXPECT_EQ(kit["has_music"], true);
  // The logo's address is the same text as its path, so the two have to change together.
  EXPECT_EQ(kit["logo_url"], kit["logo_path"]);
  EXPECT_NE(kit["logo_path"], "/etc/passwd") << "logo_path never comes from the body";
  EXPECT_EQ(kit["logo_name"], "logo.png");
  EXPECT_EQ(kit["highlight"], "#ff0000");
  // The body names no corner; this is a default filled in for the answer.
  EXPECT_EQ(kit["logo_corner"], "top_right");
  EXPECT_EQ(ok(repo.get("brand-kits/" + id, {}))["kit"], kit);

  // The music is read back through the kit's own path, which proves that the copy holds the bytes
  // of the chosen file.
  auto music = repo.bytes("brand-kits/" + id + "/file/music");
  ASSERT_TRUE(music) << music.error();
  EXPECT_EQ(*music, "music bytes");

  // A file name that is not UTF-8 is copied under its text form, which the
  // kit then names and reads back.
  testing_support::write_text(dir / "in/mark\xff.png", "odd logo");
  auto odd = ok(repo.save("brand-kits/" + id, {{"name", "Kit"}}, {{"logo", dir / "in/mark\xff.png"}}));
  // The byte FF cannot occur in UTF-8, so the replacement character U+FFFD stands in its place in
  // the stored name.
  EXPECT_EQ(odd["logo_name"], "mark\uFFFD.png");
  auto odd_logo = repo.bytes("brand-kits/" + id + "/file/logo");
  ASSERT_TRUE(odd_logo) << odd_logo.error();
  EXPECT_EQ(*odd_logo, "odd logo");

  auto too_big = sized_file(dir / "in/big.png", 4'194'305);
  auto refused = repo.save("brand-kits/" + id, {{"name", "Kit"}}, {{"logo", too_big}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "That picture is too large for a kit's logo: it may be at most 4 MB. Choose a smaller one.");
  EXPECT_EQ(repo.save("brand-kits/" + id, {{"name", "Kit"}}, {{"video", logo}}).error(), "Unsupported local asset.");
  // A folder and a path where nothing exists get different sentences: the first was never a file,
  // the second is taken for one that has since gone.
  EXPECT_EQ(repo.save("brand-kits/" + id, {{"name", "Kit"}}, {{"logo", "/"}}).error(), "Choose a file.");
  EXPECT_EQ(repo.save("brand-kits/" + id, {{"name", "Kit"}}, {{"logo", dir / "missing.png"}}).error(),
            "That file isn't there any more. Choose it again.");

  // A removal wins over a file of the same kind in the same save.
  auto cleared = ok(repo.save("brand-kits/" + id, {{"name", "Kit"}, {"remove_music", true}},
                              {{"music", dir / "in/song.mp3"}}));
  // The kit had music from its first save, and this save brings a file as well. Neither may
  // remain, so the members are null and the read below finds no file.
  EXPECT_EQ(cleared["music_uuid"], nullptr);
  EXPECT_EQ(cleared["music_path"], nullptr);
  EXPECT_EQ(cleared["has_music"], false);
  // The instruction itself is kept as a member of the saved kit.
  EXPECT_EQ(cleared["remove_music"], true);
  EXPECT_EQ(repo.bytes("brand-kits/" + id + "/file/music").error(), "The file is unavailable.");
}

// Copies made for a save that is then refused do not stay.
TEST_F(StoreTest, ARefusedSaveLeavesNoCopyBehind) {
  const auto logo = sized_file(dir / "in/logo.png", 1000);
  // One byte over the limit: 40 × 1024 × 1024 is 41,943,040.
  const auto big = sized_file(dir / "in/big.m4a", 41'943'041);
  struct Case {
    std::string what;
    std::vector<AssetFile> files;
    std::string refusal;
  };
  // In both rows the acceptable logo comes first, so it may already have been copied by the time
  // the second file is turned down.
  const Case cases[] = {
      {"music over the limit", {{"logo", logo}, {"music", big}},
       "That sound file is too large for a kit's music: it may be at most 40 MB. Choose a smaller one."},
      {"an unknown kind", {{"logo", logo}, {"poster", logo}}, "Unsupported local asset."},
  };
  for (const auto& c : cases) {
    auto saved = repo.save("brand-kits", {{"name", "Kit"}}, c.files);
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(), c.refusal) << c.what;
    std::error_code ec;
    // If the folder was never made, `is_empty` returns false and sets `ec`, which also means that
    // no copy stayed. The call has to stand on the left so that `ec` is filled in before it is
    // tested.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "local" / "assets", ec) || ec) << c.what;
  }
}

// A long copy must not hold every other write back: the files of a save are
// copied while another connection still holds the write lock, and the save
// completes once it is released.
TEST_F(StoreTest, AttachedFilesAreCopiedBeforeTheWriteLock) {
  const auto music = sized_file(dir / "in/long.m4a", 3'000'000);
  auto holder = repo.open();
  ASSERT_TRUE(holder);
  // `BEGIN IMMEDIATE` takes the write lock at once, where a plain `BEGIN` would wait for the first
  // write. From here until `COMMIT` the saving thread can copy files but cannot write its record.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
  // Declared before the thread, which writes to it by reference. If an assertion leaves the test
  // early, the `jthread` is destroyed first and joins, so the result outlives its writer.
  Result<json::Value> saved = std::unexpected(std::string("not run"));
  std::jthread saving([&] { saved = repo.save("brand-kits", {{"name", "Kit"}}, {{"music", music}}); });

  auto copied = [&] {
    // The folder may not exist yet when this first runs; with an error code the iterator is then
    // simply empty and does not throw.
    std::error_code ec;
    // Only a file of the full 3,000,000 bytes counts, so a copy still under way is not taken for a
    // finished one.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "local" / "assets", ec))
      if (entry.is_regular_file() && entry.file_size() == 3'000'000) return true;
    return false;
  };
  // Well within the store's busy time-out of 5 s.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (!copied() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Looked at again before `COMMIT`, because the loop can also end on its time limit. Taken any
  // later, a true could come from a copy made after the lock was released.
  const bool copied_while_locked = copied();
  ASSERT_TRUE(holder->exec("COMMIT"));
  // The thread sets `saved` without a lock, so it has to be finished before the result is read.
  saving.join();
  EXPECT_TRUE(copied_while_locked);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::filesystem::file_size((*saved)["music_path"].get<std::string>()), 3'000'000u);
}

TEST_F(StoreTest, BrandKitFileRefusals) {
  auto kit = ok(repo.save("brand-kits", {{"name", "Kit"}}));
  const std::string id = std::to_string(kit["id"].get<std::int64_t>());
  struct Case {
    std::string path;
    std::string expected;
  };
  // An unknown kind, a path with one part too many and a collection without such files share one
  // sentence. A kit that does not exist has its own, and so does a kit that was saved without a
  // logo, as this one was.
  const Case cases[] = {
      {"brand-kits/" + id + "/file/video", "Unknown local asset."},
      {"brand-kits/" + id + "/file/logo/x", "Unknown local asset."},
      {"templates/" + id + "/file/logo", "Unknown local asset."},
      {"brand-kits/999/file/logo", "The brand kit was not found."},
      {"brand-kits/" + id + "/file/logo", "The file is unavailable."},
  };
  for (const auto& c : cases) EXPECT_EQ(repo.bytes(c.path).error(), c.expected) << c.path;
  // Makes the kit name a file for which there is no record. The kit then does claim a logo, so the
  // error is that of the failed lookup and not the sentence for a kit without one.
  sql("UPDATE documents SET body=json_set(body,'$.logo_uuid','nowhere') WHERE collection='brand-kits'");
  EXPECT_EQ(repo.bytes("brand-kits/" + id + "/file/logo").error(), "Query returned no rows");
}

TEST_F(StoreTest, OneDefaultBrandKit) {
  const auto id = [](const json::Value& kit) { return std::to_string(kit["id"].get<std::int64_t>()); };
  const auto first = id(ok(repo.save("brand-kits", {{"name", "First"}, {"is_default", true}})));
  const auto second = id(ok(repo.save("brand-kits", {{"name", "Second"}, {"is_default", true}})));
  const auto third = id(ok(repo.save("brand-kits", {{"name", "Third"}})));
  // Reads each kit by itself. The listing is checked separately further down, since it has to show
  // the same flag.
  const auto defaults = [&] {
    std::vector<std::string> out;
    for (const auto& kit : {first, second, third})
      if (ok(repo.get("brand-kits/" + kit, {}))["kit"]["is_default"] == true) out.push_back(kit);
    return out;
  };
  EXPECT_EQ(defaults(), std::vector<std::string>{second}) << "a new default kit left another one default";
  // The body does not mention `is_default`, so the save must neither claim the flag for this kit
  // nor take it from the second.
  ok(repo.save("brand-kits/" + third, {{"name", "Third"}}));
  EXPECT_EQ(defaults(), std::vector<std::string>{second}) << "saving a kit that is not the default took it away";
  ok(repo.get("brand-kits", {}));  // the listing read once, so the write must bring it along
  // The body has no name either, which is accepted when the kit already exists.
  ok(repo.save("brand-kits/" + first, {{"is_default", true}}));
  EXPECT_EQ(defaults(), std::vector<std::string>{first}) << "an existing kit made the default left the old one";
  std::vector<std::string> listed;
  const auto page = ok(repo.get("brand-kits", {}));
  ASSERT_EQ(page["assets"].size(), 3u) << page.dump();
  for (const auto& kit : page["assets"])
    if (kit["is_default"] == true) listed.push_back(id(kit));
  EXPECT_EQ(listed, std::vector<std::string>{first}) << "the listing kept the old default";
  // Clearing the flag passes it to no other kit, so having no default at all is a valid state.
  ok(repo.save("brand-kits/" + first, {{"is_default", false}}));
  EXPECT_TRUE(defaults().empty());
}

TEST_F(StoreTest, NormalizeBrandKit) {
  struct Case {
    json::Value kit;
    std::string key;
    json::Value expected;
  };
  // Missing and null differ: without `logo_corner` the kit gets `top_right`, but an explicit null
  // stays null. Text is trimmed, and a value of spaces alone becomes null. `has_music` is worked
  // out from `music_uuid`, so a claim of true beside a null uuid turns false. A number such as 5
  // for the opacity is kept as given.
  const Case cases[] = {
      {{{"id", 1}, {"name", "k"}}, "logo_corner", "top_right"},
      {{{"id", 1}, {"name", "k"}}, "has_music", false},
      {{{"id", 1}, {"name", "k"}}, "music_gain", -18.0},
      {{{"logo_corner", nullptr}}, "logo_corner", nullptr},
      {{{"highlight", "  #abcdef  "}}, "highlight", "#abcdef"},
      {{{"text", "   "}}, "text", nullptr},
      {{{"caption_style", ""}}, "caption_style", nullptr},
      {{{"has_music", true}, {"music_uuid", nullptr}}, "has_music", false},
      {{{"music_uuid", ""}}, "has_music", true},
      {{{"logo_opacity", 5}}, "logo_opacity", 5},
  };
  for (const auto& c : cases) {
    // Normalizing changes the kit in place, so a copy is used and the case stays intact for the
    // failure message.
    json::Value kit = c.kit;
    normalize_brand_kit(kit);
    EXPECT_EQ(kit[c.key], c.expected) << json::compact(c.kit);
    // At least 21, because members of the case's own may come on top.
    EXPECT_GE(kit.size(), 21u) << "20 defaults and has_music";
  }
}

TEST_F(StoreTest, MediaFolders) {
  auto clips = ok(repo.save("media-folders", {{"name", "  Clips "}, {"colour", "red"}}))["folder"];
  EXPECT_EQ(clips.size(), 2u) << "only id and name are kept";
  EXPECT_EQ(clips["name"], "Clips");
  const std::string id = clips["id"];
  // With this folder stored, `été` and `ÉTÉ` below must both collide, so names are compared
  // without regard to capitals beyond ASCII too. ` clips ` collides with the first folder once it
  // is trimmed.
  ok(repo.save("media-folders", {{"name", "Été"}}));
  struct Case {
    std::string path;
    json::Value body;
    // Empty where the save has to succeed.
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"media-folders", {{"name", " clips "}}, "A folder with that name already exists."},
      {"media-folders", {{"name", "été"}}, "A folder with that name already exists."},
      {"media-folders", {{"name", "   "}}, "Enter a folder name of at most 120 characters."},
      {"media-folders", {{"name", 7}}, "Enter a folder name of at most 120 characters."},
      {"media-folders", {{"name", std::string(121, 'a')}}, "Enter a folder name of at most 120 characters."},
      {"media-folders/nope", {{"name", "New"}}, "The folder was not found."},
      {"media-folders/" + id, {{"name", "ÉTÉ"}}, "A folder with that name already exists."},
      {"media-folders/" + id, {{"name", "CLIPS"}}, std::nullopt},  // its own name in other capitals
  };
  for (const auto& c : cases) {
    auto saved = repo.save(c.path, c.body);
    if (c.refusal) {
      ASSERT_FALSE(saved) << json::compact(c.body);
      EXPECT_EQ(saved.error(), *c.refusal);
    } else {
      EXPECT_TRUE(saved) << saved.error();
    }
  }
}

TEST_F(StoreTest, MoveFavouriteAndDeleteFolder) {
  testing_support::write_text(dir / "clip.mp4", "x");
  const std::string media = ok(repo.import_media(dir / "clip.mp4", 1000, 25.0))["id"];
  const std::string folder = ok(repo.save("media-folders", {{"name", "F"}}))["folder"]["id"];
  struct Case {
    std::string path;
    json::Value body;
    std::string refusal;
  };
  // Each row spoils one member and leaves the others right, so the sentence belongs to that
  // member. Leaving `folder` out is refused, whereas an explicit null is accepted at the end of
  // the test.
  const Case cases[] = {
      {"media-folder", {{"source", "stock"}, {"id", media}, {"folder", folder}}, "Choose a library file."},
      {"media-folder", {{"source", "upload"}, {"id", 5}, {"folder", folder}}, "Choose a file."},
      {"media-folder", {{"source", "upload"}, {"id", "x"}, {"folder", folder}}, "The media was not found."},
      {"media-folder", {{"source", "upload"}, {"id", media}, {"folder", "x"}}, "The folder was not found."},
      {"media-folder", {{"source", "upload"}, {"id", media}}, "Choose a folder."},
      {"media-folder", {{"source", "upload"}, {"id", media}, {"folder", 3}}, "Choose a folder."},
      {"media/favorite", {{"source", "upload"}, {"id", media}, {"favorited", "yes"}}, "Choose a favorite state."},
  };
  for (const auto& c : cases) EXPECT_EQ(repo.save(c.path, c.body).error(), c.refusal) << json::compact(c.body);

  EXPECT_EQ(ok(repo.save("media-folder", {{"source", "upload"}, {"id", media}, {"folder", folder}})),
            (json::Value{{"saved", true}}));
  ok(repo.save("media/favorite", {{"source", "upload"}, {"id", media}, {"favorited", true}}));
  // A single media item is returned under `kit`, the same member name that a brand kit uses.
  auto item = ok(repo.get("media/" + media, {}))["kit"];
  EXPECT_EQ(item["folder_id"], folder);
  EXPECT_EQ(item["favorited"], true);

  EXPECT_EQ(ok(repo.remove("media-folders/" + folder)), (json::Value{{"deleted", true}}));
  item = ok(repo.get("media/" + media, {}))["kit"];
  // Deleting a folder keeps its media and clears their reference. The member must still be there,
  // which is checked first because indexing a missing member would give null as well.
  ASSERT_TRUE(item.contains("folder_id"));
  EXPECT_EQ(item["folder_id"], nullptr);
  EXPECT_EQ(repo.remove("media-folders/" + folder).error(), "The folder was not found.");
  ok(repo.save("media-folder", {{"source", "upload"}, {"id", media}, {"folder", nullptr}}));
}

TEST_F(StoreTest, ImportMediaKindsAndFacts) {
  struct Case {
    std::string name;
    std::string kind;
  };
  // The library's own table: gif and ogg are not among its kinds.
  const Case cases[] = {{"clip.MP4", "video"}, {"photo.JPEG", "image"}, {"song.FLAC", "audio"}, {".mp3", "video"},
                        {"ends.", "video"},    {"film.mkv", "video"},   {"anim.gif", "video"}, {"voice.ogg", "video"}};
  // The contents are the same for all names, so the extension alone decides, whatever its
  // capitals. What the table does not know becomes video. That includes `.mp3`, where a leading
  // dot starts a name without an extension, and `ends.`, with nothing after its dot.
  for (const auto& c : cases) {
    testing_support::write_text(dir / "in" / c.name, "abc");
    auto doc = ok(repo.import_media(dir / "in" / c.name, 1500, std::nullopt));
    EXPECT_EQ(doc["kind"], c.kind) << c.name;
    EXPECT_EQ(doc["name"], c.name);
  }
  std::filesystem::create_symlink(dir / "in/clip.MP4", dir / "link.mov");
  // JSON has no way to write NaN, so such a frame rate is stored as null, just like one that is
  // not given.
  auto doc = ok(repo.import_media(dir / "link.mov", 42, std::numeric_limits<double>::quiet_NaN()));
  // The link is followed on import, so the record takes path and name from the target and
  // `link.mov` appears in neither. The expected path is made canonical because the temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(doc["local_path"], std::filesystem::canonical(dir / "in/clip.MP4").string());
  EXPECT_EQ(doc["name"], "clip.MP4");
  EXPECT_EQ(doc["frame_rate"], nullptr);
  EXPECT_EQ(doc["width"], nullptr);
  EXPECT_EQ(doc["durationMs"], 42);
  EXPECT_EQ(doc["sizeBytes"], 3);
  EXPECT_EQ(doc["added_at_ms"], testing::kNow);
  EXPECT_EQ(doc["state"], "ready");
  EXPECT_EQ(doc["favorited"], false);
  EXPECT_EQ(ok(repo.get("media/" + doc["id"].get<std::string>(), {}))["kit"], doc);

  // A folder gets the store's own sentence, a path with nothing there the system's error text.
  EXPECT_EQ(repo.import_media(dir / "in", 1, 30.0).error(), "Choose a media file.");
  EXPECT_EQ(repo.import_media(dir / "nothing.mp4", 1, 30.0).error(), "No such file or directory (os error 2)");
}

TEST_F(StoreTest, MediaPathFollowsTheFile) {
  testing_support::write_text(dir / "a.mp4", "x");
  const std::string id = ok(repo.import_media(dir / "a.mp4", 1, 30.0))["id"];
  auto path = repo.media_path(id);
  ASSERT_TRUE(path);
  // The disk is looked at on each call and a failed lookup leaves the record alone, so the same id
  // works again once the file is back.
  std::filesystem::rename(dir / "a.mp4", dir / "b.mp4");
  EXPECT_EQ(repo.media_path(id).error(),
            "This file was moved or removed. Import it again from its current location.");
  std::filesystem::rename(dir / "b.mp4", dir / "a.mp4");
  EXPECT_EQ(*repo.media_path(id), *path);
  EXPECT_EQ(repo.media_path("nope").error(), "The media was not found.");
  // Inserted with SQL to get a media row without the path that an import stores.
  sql("INSERT INTO documents(collection,slug,body) VALUES ('media','bare','{}')");
  EXPECT_EQ(repo.media_path("bare").error(), "This media has no local file.");
}

TEST(SyncError, RefusalCarriesTheStoreSentence) {
  // The sentence is spelled out here and not taken from `kUnavailable`, so a change to that
  // constant's words fails this test.
  EXPECT_EQ(account_sync::SyncError::refused(std::string(kUnavailable)).display(),
            "This account service is unavailable in Offline Edition.");
}

TEST(QuoteBody, CombinesOnlyWithRanges) {
  library::JobOptions options;
  options.clip_count = 3;
  // Combining is asked for while there are no ranges, so the body has to say false; with the one
  // range added below, the same option comes through as true.
  options.combine_clip_ranges = true;
  auto body = quote_body(60'000, options);
  EXPECT_EQ(body["combine_clip_ranges"], false);
  EXPECT_EQ(body["source_duration_ms"], 60'000);
  // Pins the number of members, so that one added to the body or dropped from it is noticed here.
  EXPECT_EQ(body.size(), 11u);
  options.clip_ranges.push_back({1000, 2000});
  body = quote_body(60'000, options);
  EXPECT_EQ(body["combine_clip_ranges"], true);
  EXPECT_EQ(body["clip_ranges"], json::parse(R"([{"end_ms":2000,"start_ms":1000}])").value());
}

}  // namespace
}  // namespace repository::local
