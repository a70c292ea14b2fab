/*
 * Checks the small utilities against real files in temporary folders and against tables of texts.
 * The file tests set up what a crash, a copy or another writer could leave behind, then look at
 * contents, modes and remaining partial files. The text tests lean on boundaries: the 80th
 * character, the eight-byte word, and sequences cut short. Tables pass their case to the failure
 * message, so a failing row can be told apart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/data_home.hpp"
#include "util/shown.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"
#include "util/whole_file.hpp"

namespace {

// The present folder is named "data" like the earlier one, since that shared name is what
// moved_into looks for.
TEST(MovedInto, TakesPathsOfAnEarlierPlaceToWhatIsThereNow) {
  testing_support::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path home = dir.path() / "new" / "data";
  fs::create_directories(home / "local" / "assets" / "a");
  fs::create_directories(home / "media");
  // The only file in the present place. "music.mp3" is not made, so the case for a file the copy
  // lacks must give none.
  std::ofstream(home / "local" / "assets" / "a" / "logo.png") << "png";
  // This place need not exist: only the present place is looked at on disk.
  const std::string old = "/old/place/data";
  struct Case {
    const char* what;
    std::string path;
    // None means that the path stays as it is.
    std::optional<fs::path> moved;
  };
  const std::vector<Case> cases = {
      {"a file of the earlier place", old + "/local/assets/a/logo.png", home / "local" / "assets" / "a" / "logo.png"},
      {"steps and doubled separators", old + "/media/../local//assets/./a/logo.png",
       home / "local" / "assets" / "a" / "logo.png"},
      {"a folder of the earlier place", old + "/media/", home / "media"},
      {"a file the copy lacks", old + "/local/assets/a/music.mp3", std::nullopt},
      {"a folder named otherwise", "/old/place/other/local/assets/a/logo.png", std::nullopt},
      {"the earlier place itself", old + "/", home},
      {"a path in the present place", (home / "media").string(), std::nullopt},
      {"a relative path", "data/local/assets/a/logo.png", std::nullopt},
      {"a user's own file", "/home/someone/logo.png", std::nullopt},
  };
  // The second case normalises to /old/place/data/local/assets/a/logo.png before the search. The
  // relative path contains "data" as well, but is turned away for not being absolute. Both
  // functions must agree on a row.
  for (const auto& c : cases) {
    EXPECT_EQ(util::moved_into(c.path, home), c.moved) << c.what;
    EXPECT_EQ(util::moved_text(c.path, home), c.moved ? std::optional(c.moved->native()) : std::nullopt) << c.what;
  }
}

// Upper case, missing hyphens, braces and the urn:uuid: prefix must all come out as the same
// lower-case hyphenated text.
TEST(Uuid, ParsesEveryStandardForm) {
  const std::string canonical = "a1b2c3d4-e5f6-4789-8abc-def012345678";
  for (const char* text : {"a1b2c3d4-e5f6-4789-8abc-def012345678", "A1B2C3D4-E5F6-4789-8ABC-DEF012345678",
                           "a1b2c3d4e5f647898abcdef012345678", "{a1b2c3d4-e5f6-4789-8abc-def012345678}",
                           "urn:uuid:a1b2c3d4-e5f6-4789-8abc-def012345678"}) {
    auto id = util::Uuid::parse(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(id->to_string(), canonical);
  }
  // In order: nothing at all, one digit short, an underscore for a hyphen, a letter that is not
  // hexadecimal, and a brace left open.
  for (const char* bad : {"", "a1b2c3d4-e5f6-4789-8abc-def01234567", "a1b2c3d4_e5f6-4789-8abc-def012345678",
                          "g1b2c3d4-e5f6-4789-8abc-def012345678", "{a1b2c3d4-e5f6-4789-8abc-def012345678"})
    EXPECT_FALSE(util::Uuid::parse(bad)) << bad;
}

// Looks at the two digits a version 4 UUID fixes, and at repeats among 100 values.
TEST(Uuid, RandomV4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto s = util::Uuid::random_v4().to_string();
    // In the 8-4-4-4-12 layout index 14 opens the third group, which holds the version.
    EXPECT_EQ(s[14], '4');
    // Index 19 opens the fourth group; its top two bits are 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
    seen.insert(s);
  }
  // The set drops duplicates, so a size of 100 means that no value came twice.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(WriteAtomically, ReplacesWholeAndLeavesNoPartial) {
  testing_support::TempDir dir;
  auto target = dir / "record.json";
  ASSERT_TRUE(util::write_atomically(target, "one"));
  // The second write meets an existing target, which the rename has to replace.
  ASSERT_TRUE(util::write_atomically(target, "two"));
  EXPECT_EQ(testing_support::read_text(target), "two");
  EXPECT_FALSE(std::filesystem::exists(util::partial_path(target)));
  // A target inside a folder that does not exist fails and changes nothing.
  auto missing = dir / "nope" / "x.json";
  // Here the partial can't even be created, as its folder is missing.
  EXPECT_FALSE(util::write_atomically(missing, "x"));
  // A target that is a folder cannot be replaced; the partial is cleaned up.
  std::filesystem::create_directory(dir / "folder");
  // Here the partial is written in full and only the rename fails, so the next check covers the
  // clean-up after a late error.
  EXPECT_FALSE(util::write_atomically(dir / "folder", "x"));
  EXPECT_FALSE(std::filesystem::exists(util::partial_path(dir / "folder")));
  // The first file must have come through both failed writes unchanged.
  auto read = util::read_file(target);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "two");
  EXPECT_FALSE(util::read_file(dir / "absent"));
}

// A creation mode has no effect on a file that already exists, so the left-over partial must be
// removed, not reused.
TEST(WriteAtomically, PrivateFileIsBornOwnerOnlyWhateverPartialWasLeft) {
  testing_support::TempDir dir;
  auto target = dir / "cookies.txt";
  auto partial = util::partial_path(target);
  // A left-over partial readable by all, and then one that is a link elsewhere.
  testing_support::write_text(partial, "old");
  ::chmod(partial.c_str(), 0644);
  // The empty path chooses the default partial, the very name the left-over file holds.
  ASSERT_TRUE(util::write_atomically(target, "secret", {}, util::kPrivateFile));
  struct stat facts {};
  ASSERT_EQ(::stat(target.c_str(), &facts), 0);
  // Had the old partial been opened again, its 0644 would show here.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(testing_support::read_text(target), "secret");

  auto elsewhere = dir / "elsewhere";
  testing_support::write_text(elsewhere, "untouched");
  // Writing through this link would overwrite "elsewhere" with the new contents.
  std::filesystem::create_symlink(elsewhere, partial);
  ASSERT_TRUE(util::write_atomically(target, "again", {}, util::kPrivateFile));
  EXPECT_EQ(testing_support::read_text(elsewhere), "untouched");
  EXPECT_EQ(testing_support::read_text(target), "again");
  // exists follows links and "elsewhere" is still there, so a link left behind would be noticed.
  EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST(MakePrivateFolders, MakesWhatIsMissingOwnerOnlyAndLeavesWhatIsThere) {
  testing_support::TempDir dir;
  // The umask belongs to the whole process and narrows creation modes; it is fixed here for
  // predictable results and put back at the end.
  const mode_t mask = ::umask(022);
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    // 0 stands for a path that can't be read, which none of the expected modes equals.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  std::filesystem::create_directory(dir / "theirs");
  ::chmod((dir / "theirs").c_str(), 0755);
  testing_support::write_text(dir / "file", "x");
  // The trailing slash makes the path's parent the same folder again, so "deeper" is met twice
  // while the folders are made.
  const auto deep = dir / "theirs" / "made" / "deeper/";
  // An error_code is false when there is no error, so EXPECT_FALSE means success here.
  EXPECT_FALSE(util::make_private_folders(deep));
  EXPECT_FALSE(util::make_private_folders(deep)) << "made already";
  // The folder that was there before keeps its 0755; only the two new ones are 0700.
  EXPECT_EQ(mode_of(dir / "theirs"), 0755u);
  EXPECT_EQ(mode_of(dir / "theirs" / "made"), 0700u);
  EXPECT_EQ(mode_of(dir / "theirs" / "made" / "deeper"), 0700u);
  // A file on the way, or in the folder's place, is no folder.
  EXPECT_EQ(util::make_private_folders(dir / "file" / "below"), std::errc::not_a_directory);
  // This path exists, so the folder check refuses it; for the path below the file, stat itself
  // fails with ENOTDIR.
  EXPECT_EQ(util::make_private_folders(dir / "file"), std::errc::not_a_directory);
  // A file written without a mode of its own is the owner's alone too.
  ASSERT_TRUE(util::write_atomically(dir / "theirs" / "made" / "record.json", "{}"));
  // No mode was passed, so this is the default, kPrivateFile.
  EXPECT_EQ(mode_of(dir / "theirs" / "made" / "record.json"), 0600u);
  ::umask(mask);
}

// One or more samples for the helpers, chosen outside ASCII where the difference matters.
TEST(Text, UnicodeHelpers) {
  // "İ" becomes two scalars, an "i" and a combining dot above, and "ß" is already lower case.
  EXPECT_EQ(util::to_lower("ÉCOLE Straße İ"), "école straße i̇");
  // The no-break space and the em space are trimmed like the ASCII ones.
  EXPECT_EQ(util::trim("\u00a0\t héllo \u2003\n"), "héllo");
  EXPECT_TRUE(util::is_blank(" \u3000 "));
  // Seven bytes (1 + 2 + 4) but three scalars.
  EXPECT_EQ(util::scalar_count("añ😀"), 3u);
  EXPECT_TRUE(util::is_letter(U'ж'));
  // An Arabic-Indic three: digits of other scripts count too.
  EXPECT_TRUE(util::is_digit(U'٣'));
  EXPECT_FALSE(util::is_letter(U'3'));
  EXPECT_TRUE(util::is_whitespace(U'\u2003'));
  // A lead byte with no continuation after it.
  EXPECT_FALSE(util::is_valid_utf8("\xc3"));
  // The single bad byte is replaced by the three bytes of U+FFFD.
  EXPECT_EQ(util::to_valid_utf8("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_TRUE(util::iequals_ascii("ABC", "abc"));
  EXPECT_TRUE(util::is_visible_ascii("bytes=0-\t~"));
  EXPECT_FALSE(util::is_visible_ascii("a\x7f"));
  EXPECT_FALSE(util::is_visible_ascii("caf\xc3\xa9"));
  // Of the control characters only the tab is let through, so line breaks fail.
  EXPECT_FALSE(util::is_visible_ascii("a\r\nb"));
}

// A value echoed in a sentence: 80 characters at most, on the sentence's one line, in its direction.
TEST(Text, ShownValuesAreShortAndOnOneLine) {
  const std::string eighty(80, 'a');
  // Repeats a four-byte character. For 100 of them shown looks at the first (80 + 1) * 4 = 324
  // bytes, which hold 81 characters: 80 to show and one more that proves a cut is needed.
  const auto faces = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\U0001F600";
    return s;
  };
  struct Case {
    std::string given, shown;
  } cases[] = {
      {"chrome", "chrome"},
      {eighty, eighty},
      {eighty + "b", eighty + "\u2026"},
      {std::string(1'000'000, 'x'), std::string(80, 'x') + "\u2026"},
      {"fire\nfox\r\n", "fire\\nfox\\r\\n"},
      {std::string(79, 'a') + "\n" + "tail", std::string(79, 'a') + "\\n\u2026"},
      // characters, not bytes: a cut never splits one
      {faces(100), faces(80) + "\u2026"},
      {"a\xffz", "a\xEF\xBF\xBDz"},
      // what would act on the sentence rather than show is written as an escape
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred\x7f\tend", "\\x1B[31mred\\x7F\\tend"},
      {"txt.\u202Eexe", "txt.\\u202Eexe"},
      {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069 \u200E\u200F",
       "\\u202A\\u202B\\u202C\\u202D \\u2066\\u2067\\u2068\\u2069 \\u200E\\u200F"},
      {"next\u0085line\u2028and\u2029", "next\\u0085line\\u2028and\\u2029"},
      // neighbours of those characters show as they are
      {"\u2027\u202F\u2065\u206A\u200D\u00A0\u00e9", "\u2027\u202F\u2065\u206A\u200D\u00A0\u00e9"},
      // an escape is one character of the 80
      {std::string(79, 'a') + "\u202E" + "tail", std::string(79, 'a') + "\\u202E\u2026"},
  };
  // One row holds a million characters, so the failure message carries only the first 40 bytes.
  for (const auto& c : cases) EXPECT_EQ(util::shown(c.given), c.shown) << c.given.substr(0, 40);
}

// Plain ASCII is passed a word at a time: a sequence at any place is still read.
TEST(Text, Utf8CheckedAtEveryPlace) {
  // The 18 positions put the sequence at each offset of the first two eight-byte words and in the
  // tail after them. With a two-byte character the text is 19 bytes long at every step.
  for (std::size_t at = 0; at < 18; ++at) {
    const std::string before(at, 'a'), after(17 - at, 'z');
    EXPECT_TRUE(util::is_valid_utf8(before + "\u00e9" + after)) << at;
    EXPECT_TRUE(util::is_valid_utf8(before + "\U0001F600" + after)) << at;
    EXPECT_FALSE(util::is_valid_utf8(before + "\xff" + after)) << at;
    // The lead byte is followed by "z", or by nothing when at is 17; both are ill-formed.
    EXPECT_FALSE(util::is_valid_utf8(before + "\xc3" + after)) << at;
    EXPECT_FALSE(util::is_valid_utf8(before + "\xed\xa0\x80" + after)) << at;  // a surrogate
    EXPECT_FALSE(util::is_valid_utf8(before + "\xf0\x9f")) << at;                // cut short at the end
  }
}

TEST(Text, Lines) {
  using Lines = std::vector<std::string_view>;
  // An empty text has no lines, not one empty line.
  EXPECT_EQ(util::lines(""), Lines{});
  EXPECT_EQ(util::lines("one"), Lines{"one"});
  EXPECT_EQ(util::lines("one\r\ntwo\n"), (Lines{"one", "two"}));
  // Leading empty lines are kept, so line numbers counted from the result stay right.
  EXPECT_EQ(util::lines("\n\nthree"), (Lines{"", "", "three"}));
}

// A file is taken once it holds still: at once when it changed long ago or is
// dated ahead of the clock, never while something keeps writing it.
TEST(WholeFile, AFileIsTakenOnlyOnceItHoldsStill) {
  testing_support::TempDir dir;
  const auto file = dir / "talk.mp4";
  testing_support::write_text(file, "moov");
  using namespace std::chrono_literals;
  // One hour back and one hour ahead; both must be accepted without an error.
  for (const auto shift : {-1h, +1h}) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + shift);
    auto mark = util::settled(file, 100ms, 60s);
    ASSERT_TRUE(mark);
    // The mark handed back must describe the file as it stands now, with the four bytes of "moov"
    // as its size.
    EXPECT_EQ(*mark, util::mark_of(file));
    EXPECT_EQ(mark->size, 4u);
  }
  // A missing file is not an error here: the answer is a default FileMark.
  EXPECT_EQ(util::settled(dir / "gone.mp4"), util::FileMark{}) << "what is not there is for the caller to refuse";

  // Atomic because the writer thread reads it while this thread sets it.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      // The temporary stream closes at the end of the statement, so each round's four bytes reach
      // the file before the pause.
      std::ofstream(file, std::ios::app) << "mdat";
      std::this_thread::sleep_for(20ms);
    }
  });
  // The file grows about every 20 ms, far more often than the 200 ms passed here, so it must not
  // be taken as still.
  auto still = util::settled(file, 200ms, 600ms);
  done = true;
  // Joined before the assertions: a failing ASSERT leaves the test at once, and destroying a
  // thread that was not joined ends the process.
  writer.join();
  ASSERT_FALSE(still);
  EXPECT_EQ(still.error(), util::kStillWritten);
}

}  // namespace
