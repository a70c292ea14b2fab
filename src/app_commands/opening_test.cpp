/*
 * Drives the marker through its whole life in a temporary folder: absent, written, replaced,
 * deleted. A second test writes the file by hand to see which contents still count as an id, and a
 * third shows that bad arguments are refused before an existing marker is touched.
 */
#include "app_commands/opening.hpp"

#include <gtest/gtest.h>

#include "commands/table.hpp"
#include "testing/temp_dir.hpp"

namespace app_commands {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class OpeningTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  fs::path app = dir / "app";  // made by the first marker
};

TEST_F(OpeningTest, MarkerLifecycle) {
  EXPECT_EQ(trouble_opening(app), json::Value(nullptr)) << "no marker";

  // Upper-case input shows that the stored text is made from the parsed value and not from the
  // caller's spelling.
  ASSERT_TRUE(opening_project(*util::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), app));
  EXPECT_EQ(read_text(marker_path(app)), kId) << "lower case, hyphenated, no line break";
  EXPECT_EQ(trouble_opening(app), json::Value(kId));
  EXPECT_EQ(trouble_opening(app), json::Value(kId)) << "asking leaves the marker";

  // The braced form parses too, and the braces are gone when the id is read back.
  const std::string other = "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}";
  ASSERT_TRUE(opening_project(*util::Uuid::parse(other), app));
  EXPECT_EQ(trouble_opening(app), json::Value("6ba7b810-9dad-11d1-80b4-00c04fd430c8")) << "replaced";

  EXPECT_EQ(project_opened(app), json::Value(nullptr));
  EXPECT_FALSE(fs::exists(marker_path(app)));
  EXPECT_EQ(trouble_opening(app), json::Value(nullptr));
  EXPECT_EQ(project_opened(app), json::Value(nullptr)) << "no marker to delete is fine";
}

TEST_F(OpeningTest, MarkerContentsAreReadLeniently) {
  struct Case {
    std::string content;
    json::Value answer;
  };
  // White space around the id, missing hyphens and a urn prefix all lead to the same answer. One
  // extra letter at the end spoils it: an id is not picked out of longer text.
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e\n", kId},
      {"  0f8fad5b-d9cb-469f-a165-70867728950e\t\u3000", kId},  // Unicode white space too
      {"0f8fad5bd9cb469fa16570867728950e", kId},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", kId},
      {"not an id", nullptr},
      {"", nullptr},
      {"0f8fad5b-d9cb-469f-a165-70867728950ex", nullptr},
      {"\xFF" "0f8fad5b-d9cb-469f-a165-70867728950e", nullptr},  // not UTF-8
  };
  for (const auto& c : cases) {
    write_text(marker_path(app), c.content);
    EXPECT_EQ(trouble_opening(app), c.answer) << c.content;
    EXPECT_TRUE(fs::exists(marker_path(app))) << "a malformed marker stays: " << c.content;
  }
}

TEST_F(OpeningTest, ABadIdLeavesTheMarker) {
  ASSERT_TRUE(opening_project(*util::Uuid::parse(kId), app));
  // An id that is not a UUID, one that is not a string, and none at all. The refusal comes from
  // read_arguments, before opening_project would run.
  for (const json::Value& args : {json::Value{{"id", "nope"}}, json::Value{{"id", 5}}, json::Value::object()}) {
    auto refused = commands::read_arguments(*commands::find_command("opening_project"), args);
    ASSERT_FALSE(refused) << args.dump();
    EXPECT_TRUE(refused.error().starts_with("invalid args `id` for command `opening_project`: ")) << refused.error();
  }
  EXPECT_EQ(read_text(marker_path(app)), kId);
}

}  // namespace
}  // namespace app_commands
