/*
 * Round-trips the stored word through a temporary folder and checks how a choice combines with the
 * system's preference. One folder serves the whole first test, so each write replaces the word
 * before it.
 */
#include "app/appearance.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace {

using app::Appearance;
using testing_support::TempDir;
using testing_support::write_text;

TEST(Appearance, StoredWordIsReadBackAndAnythingElseMeansSystem) {
  TempDir dir;
  EXPECT_EQ(app::read_appearance(dir.path()), Appearance::system);  // nothing stored yet
  // A system result alone would prove little, being also the fallback; dark and light show that
  // the file was read.
  for (auto a : {Appearance::dark, Appearance::light, Appearance::system}) {
    ASSERT_TRUE(app::write_appearance(dir.path(), a));
    EXPECT_EQ(app::read_appearance(dir.path()), a) << app::appearance_name(a);
  }
  for (const char* text : {"Dark", "", "dark mode", "\x01"}) {
    write_text(dir / std::string(app::kAppearanceFile), text);
    EXPECT_EQ(app::read_appearance(dir.path()), Appearance::system) << text;
  }
  write_text(dir / std::string(app::kAppearanceFile), " dark\n");
  EXPECT_EQ(app::read_appearance(dir.path()), Appearance::dark);
  // The parent folder does not exist, and the write reports failure.
  EXPECT_FALSE(app::write_appearance(dir / "missing" / "folder", Appearance::dark));
}

TEST(Appearance, SystemFollowsTheSystemsPreference) {
  EXPECT_TRUE(app::resolves_dark(Appearance::dark, false));
  EXPECT_FALSE(app::resolves_dark(Appearance::light, true));
  EXPECT_TRUE(app::resolves_dark(Appearance::system, true));
  EXPECT_FALSE(app::resolves_dark(Appearance::system, false));
}

}  // namespace
