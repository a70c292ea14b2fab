// Copying a kit's stored files out for a run.
#include <gtest/gtest.h>

#include <thread>

#include "brand/brand_file.hpp"
#include "brand/kits.hpp"
#include "brand/prepare.hpp"
#include "json/parse.hpp"
#include "testing/brand_files.hpp"

namespace {

namespace fs = std::filesystem;
using brand::testing::bytes_of;
using brand::testing::Media;
using brand::testing::padded_copy;
using json::Value;

// Only the refusals that come from the store carry this prefix; the ones for an unknown collection
// are expected without it.
constexpr std::string_view kRefused = "";  // the store's sentence, said as it is

// The row with a blank before a dot fixes the order of the steps: leading dots go first and white
// space after. In " .x" the dot is not leading when dots are dropped, so it stays; with the steps
// swapped the answer would be "x".
TEST(Sanitised, CleansFileNames) {
  // The rows holding a NUL give their length, since a literal read as C text would end there:
  // seven characters go in for the first and six come out. Wide and no-break blanks count as white
  // space at the ends, while the blank inside a name stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../logo.png", "logo.png"},
      {":/", "file"},
      {" .x", ".x"},
      {std::string("a\0b.png", 7), "ab.png"},
      {std::string("\0", 1), "file"},
      {"a\\b:c/d.mp3", "abcd.mp3"},
      {"...", "file"},
      {"\u2003song one.m4a\u00a0", "song one.m4a"},
      {"", "file"},
  };
  for (const auto& [name, cleaned] : cases) EXPECT_EQ(brand::sanitised(name), cleaned) << name;
}

// An object may carry members the record does not know, but an array must hold exactly three
// texts. A missing name, or a number in place of the uuid, fails the reading instead of leaving a
// blank field.
TEST(BrandFileRecord, ReadsObjectOrThreeTexts) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"collection":"logo","uuid":"u","name":"n","extra":1})", true},
      {R"(["logo","u","n"])", true},
      {R"(["logo","u"])", false},
      {R"(["logo","u","n","x"])", false},
      {R"({"collection":"logo","uuid":"u"})", false},
      {R"({"collection":"logo","uuid":7,"name":"n"})", false},
  };
  for (const auto& [text, reads] : cases) {
    // The parse is dereferenced unchecked because each row is well-formed JSON; only the reading
    // of the parsed value is under test.
    auto read = json::from_value<brand::BrandFile>(*json::parse(text));
    EXPECT_EQ(read.has_value(), reads) << text;
    if (read) {
      // The rows that read spell the same three texts, by key or by position, so one expectation
      // serves them.
      EXPECT_EQ((std::tuple{read->collection, read->uuid, read->name}), (std::tuple{"logo", "u", "n"}));
    }
  }
}

// GoogleTest builds a new fixture for each test, so each starts with a saved kit and no prepared
// copies. The helpers take uuids from kit: a test that replaces the files must assign the new
// answer to kit before it can name the new ones.
class Prepare : public ::testing::Test {
 protected:
  Prepare() {
    auto saved = brand::save_brand_kit(data(), std::nullopt, {{"name", "Kit"}}, Media::get().logo().string(),
                                       Media::get().music().string());
    // Fatal assertions cannot be used in a constructor, so a failed save is thrown and GoogleTest
    // reports it as the test's failure.
    if (!saved) throw std::runtime_error(saved.error());
    kit = *saved;
    id = kit["id"];
  }

  fs::path data() const { return dir.path() / "data"; }
  fs::path brand_folder() const { return data() / "brand"; }

  // The uuid is looked up at the call, "logo" reading "logo_uuid". An entry built before kit is
  // reassigned keeps naming the old file.
  Value file(const std::string& kind, const std::string& name) const {
    return {{"collection", kind}, {"uuid", kit[kind + "_uuid"]}, {"name", name}};
  }

  // The records are dereferenced unchecked, so the files must have the shape of a list of entries;
  // wrong contents are fine and reach the code under test.
  json::Answer prepare(const Value& files) const {
    return brand::prepare_brand_kit(data(), id, *json::from_value<std::vector<brand::BrandFile>>(files));
  }

  // For calls that should succeed: a refusal fails the test with its text, and null is returned so
  // that the remaining checks still run.
  Value prepared(const Value& files) const {
    auto answer = prepare(files);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Value();
  }

  // The name goes in untouched, so callers give it as it is after cleaning.
  fs::path expected_path(const std::string& kind, const std::string& name) const {
    return brand_folder() / std::to_string(id) / kit[kind + "_uuid"].get<std::string>() / name;
  }

  testing_support::TempDir dir;
  Value kit;
  std::uint64_t id = 0;
};

TEST_F(Prepare, CopiesOnceAndAnswersTheSamePathsAfter) {
  const Value files = {file("logo", "../logo.png"), file("music", "music.m4a")};
  const auto first = prepared(files);
  const auto logo = expected_path("logo", "logo.png"), music = expected_path("music", "music.m4a");
  EXPECT_EQ(first, (Value{{"logo", logo.string()}, {"music", music.string()}}));
  EXPECT_EQ(bytes_of(logo), bytes_of(Media::get().logo()));
  EXPECT_EQ(bytes_of(music), bytes_of(Media::get().music()));
  // No partly written file may stay beside the finished copy.
  EXPECT_FALSE(fs::exists(logo.string() + ".part"));

  // The store's copies gone: the prepared ones are answered all the same.
  fs::remove_all(data() / "local" / "assets");
  EXPECT_EQ(prepared(files), first);
  EXPECT_EQ(bytes_of(logo), bytes_of(Media::get().logo()));
}

TEST_F(Prepare, AnswersPerCollection) {
  EXPECT_EQ(prepared(Value::array()), Value::object());
  // The answer is keyed by collection, so of two logo entries the later one's path is kept, though
  // both files are copied.
  const auto answer = prepared(Value::array({file("logo", "first.png"), file("logo", "second.png")}));
  EXPECT_EQ(answer, (Value{{"logo", expected_path("logo", "second.png").string()}}));
  EXPECT_TRUE(fs::exists(expected_path("logo", "first.png")));
  // The array form of an entry.
  const Value entry = Value::array({"music", kit["music_uuid"], "tune.m4a"});
  EXPECT_EQ(prepared(Value::array({entry})), (Value{{"music", expected_path("music", "tune.m4a").string()}}));
}

TEST_F(Prepare, RefusalsWriteNothing) {
  const std::string unavailable = std::string(kRefused) + "The file is unavailable.";
  const std::string logo_uuid = kit["logo_uuid"];
  struct Case {
    Value entry;
    std::string refusal;
  };
  // The collection is compared with its case, so "Logo" is unknown. The uuid must be exactly the
  // one of the kit's file: a path, an empty text, a suffix or added braces are all refused.
  const std::vector<Case> cases = {
      {{{"collection", "Logo"}, {"uuid", logo_uuid}, {"name", "a.png"}}, "There is no brand kit file called \u201cLogo\u201d."},
      {{{"collection", "cover"}, {"uuid", logo_uuid}, {"name", "a.png"}}, "There is no brand kit file called \u201ccover\u201d."},
      {{{"collection", "logo"}, {"uuid", "../../.."}, {"name", "a.png"}}, unavailable},
      {{{"collection", "logo"}, {"uuid", ""}, {"name", "a.png"}}, unavailable},
      {{{"collection", "logo"}, {"uuid", logo_uuid + "/x"}, {"name", "a.png"}}, unavailable},
      {{{"collection", "logo"}, {"uuid", "{" + logo_uuid + "}"}, {"name", "a.png"}}, unavailable},
      // Another well-formed id than the kit's own file.
      {{{"collection", "logo"}, {"uuid", kit["music_uuid"]}, {"name", "a.png"}}, unavailable},
  };
  for (const auto& c : cases) {
    auto answer = prepare(Value::array({c.entry}));
    ASSERT_FALSE(answer) << c.entry;
    EXPECT_EQ(answer.error(), c.refusal) << c.entry;
    EXPECT_FALSE(fs::exists(brand_folder())) << c.entry;
    // This is where the "../../.." entry would land: from data/brand/{id} three steps up lead to
    // the temporary folder itself.
    EXPECT_FALSE(fs::exists(dir.path() / "a.png")) << c.entry;
  }

  auto unknown = brand::prepare_brand_kit(data(), id + 1, {*json::from_value<brand::BrandFile>(file("logo", "a.png"))});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), std::string(kRefused) + "The brand kit was not found.");
  EXPECT_FALSE(fs::exists(brand_folder()));
}

// A page that read the kit before its logo was replaced names the old file:
// that copy is answered when it was made before, and refused otherwise.
TEST_F(Prepare, StaleFileIds) {
  // Both old entries are built before the save below, so they hold the uuids of the files about to
  // be replaced.
  const Value old_logo = file("logo", "logo.png");
  const auto made_before = prepared(Value::array({old_logo}));
  const Value never_made = file("music", "music.m4a");

  // The padding makes the new files 1000 bytes longer than the old ones, so comparing bytes tells
  // which of the two was answered.
  auto replaced = brand::save_brand_kit(
      data(), id, {{"name", "Kit"}},
      padded_copy(Media::get().logo(), dir / "in/new.png", fs::file_size(Media::get().logo()) + 1000).string(),
      padded_copy(Media::get().music(), dir / "in/new.m4a", fs::file_size(Media::get().music()) + 1000).string());
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(prepared(Value::array({old_logo})), made_before);
  EXPECT_EQ(bytes_of(made_before["logo"].get<std::string>()), bytes_of(Media::get().logo()));

  auto stale = prepare(Value::array({never_made}));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), std::string(kRefused) + "The file is unavailable.");
  // The parent is the folder named after the uuid: a refused entry must not leave even an empty
  // one.
  EXPECT_FALSE(fs::exists(expected_path("music", "music.m4a").parent_path()));

  kit = *replaced;
  EXPECT_EQ(bytes_of(prepared(Value::array({file("music", "new.m4a")}))["music"].get<std::string>()),
            bytes_of(dir / "in/new.m4a"));
}

TEST_F(Prepare, ConcurrentPreparationsLeaveTheIntactCopy) {
  const auto big = padded_copy(Media::get().logo(), dir / "in/big.png", 4'194'304);
  auto saved = brand::save_brand_kit(data(), id, {{"name", "Kit"}}, big.string(), std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  kit = *saved;
  const Value files = Value::array({file("logo", "big.png")});
  std::vector<json::Answer> answers(12);
  {
    // The inner scope joins the threads when the vector is destroyed, so the answers are read only
    // after the last one is written.
    std::vector<std::jthread> threads;
    // Each thread writes its own element of a vector sized beforehand, so the answers need no
    // lock.
    for (auto& answer : answers) threads.emplace_back([&] { answer = prepare(files); });
  }
  const auto target = expected_path("logo", "big.png");
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["logo"], target.string());
  }
  EXPECT_EQ(bytes_of(target), bytes_of(big));
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

}  // namespace
