/*
 * Checks the kind by name, the beat filter and the renaming. The first two run tables of inputs
 * with their expected answers. The renaming runs against project records held in memory, where
 * each save is appended to a list, so the test can tell what was saved and how often.
 */
#include "repository/media_kind.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace repository {
namespace {

// ".png" has its only dot in front and so no extension, "archive.tar.gz" is judged by "gz", and
// "dir.mp3/" still counts as "dir.mp3" despite the slash.
TEST(KindOf, ByExtensionOfTheFileName) {
  struct Case {
    std::string path;
    std::string kind;
  };
  // A project's own table: gif and ogg count, unlike in the media library.
  const Case cases[] = {
      {"/a/Clip.MP4", "video"}, {"photo.JPG", "image"},   {"song.Flac", "audio"}, {"archive.tar.gz", "video"},
      {".png", "video"},        {"notes", "video"},       {"anim.gif", "image"},  {"voice.ogg", "audio"},
      {"", "video"},            {"/", "video"},           {"a/..", "video"},      {"dir.mp3/", "audio"},
      {"x.WEBP", "image"},      {"x.\xff\xfe", "video"},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.path), c.kind) << c.path;
}

TEST(BeatsIn, KeepsNonNegativeIntegersWrittenAsSuch) {
  struct Case {
    std::optional<std::string> answer;
    std::vector<std::uint64_t> beats;
  };
  // In the first row 2e3 and 1000.0 are whole in value but read as floating point, so they drop
  // out along with 1000.5, -3, the string and the null.
  const Case cases[] = {
      {R"({"beats_ms":[0,500,1000.5,-3,"7",1500,2e3,1000.0,null]})", {0, 500, 1500}},
      {R"({"beats":[1]})", {}},
      {R"({"beats_ms":{"a":1}})", {}},
      {R"([1,2])", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::optional<json::Value> answer;
    if (c.answer) answer = json::parse(*c.answer).value();
    EXPECT_EQ(beats_in(answer), c.beats) << c.answer.value_or("none");
  }
}

TEST(RenameMedia, SavesAndAnswersTheRenamedItem) {
  library::Project stored;
  stored.id = util::Uuid::random_v4();
  library::ProjectMedia held;
  held.id = util::Uuid::random_v4();
  held.name = "old";
  stored.media = {held};
  std::vector<library::Project> saves;
  // load hands out a copy and save only appends, so stored keeps the name "old" throughout and can
  // serve as the unchanged project further down.
  ProjectRecords records{
      [&](const util::Uuid& id) -> std::expected<library::Project, std::string> {
        if (id != stored.id) return std::unexpected(std::string("no project with the id ") + id.to_string());
        return stored;
      },
      [&](const library::Project& p) -> std::expected<void, std::string> {
        saves.push_back(p);
        return {};
      }};

  auto renamed = rename_media(records, stored.id, held, "new");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "new");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].media[0].name, "new");

  library::ProjectMedia other;
  other.id = util::Uuid::random_v4();
  auto unknown = rename_media(records, stored.id, other, "x");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->name, "x");
  EXPECT_EQ(saves[1], stored) << "saved unchanged";

  // The unknown project id makes load fail, and rename_media returns before it reaches save, so
  // the count stays at the two earlier saves.
  auto missing = rename_media(records, util::Uuid::random_v4(), held, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(saves.size(), 2u) << "nothing saved";
}

}  // namespace
}  // namespace repository
