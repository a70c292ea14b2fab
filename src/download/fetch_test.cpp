/*
 * Runs the fetch helpers on tables of inputs and on real files in temporary folders. The parsing
 * and naming tests compare return values and print the input on a mismatch. The rename tests also
 * look at the disk afterwards, since a returned path alone would not show that the video arrived
 * intact or that a neighbouring file was spared. Table rows that touch the disk get a folder of
 * their own, so one row can't affect the next.
 */
#include "download/fetch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "logging/log.hpp"
#include "testing/temp_dir.hpp"

namespace download {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Whole results are compared, so a row fixes both the byte count and whether a total is known. An
// absent total differs from a total of 0, as the row "0 0 NA" shows.
TEST(ParseProgress, ReadsTheTemplateFields) {
  struct Case {
    const char* line;
    std::optional<Progress> expected;
  };
  const Case cases[] = {
      {"tolvo-progress 1024 2048 NA", Progress{1024, 2048}},
      {"tolvo-progress 1024 NA 4096", Progress{1024, 4096}},      // the estimate stands in
      {"tolvo-progress 1024 2048 4096", Progress{1024, 2048}},    // the total wins over the estimate
      {"tolvo-progress 1024 NA NA", Progress{1024, std::nullopt}},
      {"tolvo-progress 1024 None none", Progress{1024, std::nullopt}},
      {"tolvo-progress 1024", Progress{1024, std::nullopt}},      // missing fields count as NA
      {"tolvo-progress 1024 na 3e3", Progress{1024, 3000}},
      {"  tolvo-progress\t12.9   100.7 NA \r\n", Progress{12, 100}},
      {"tolvo-progress 0 0 NA", Progress{0, 0}},
      {"tolvo-progress NA 2048 2048", std::nullopt},               // downloaded bytes are required
      {"tolvo-progress", std::nullopt},
      {"tolvo-progress junk 10 10", std::nullopt},
      {"[download]  42.0% of 10.00MiB at 1.00MiB/s ETA 00:05", std::nullopt},
      {"download:tolvo-progress 1 2 3", std::nullopt},             // the tag must lead the line
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_progress(c.line), c.expected) << c.line;
  }
}

// The rows walk through read_number's branches: the exact integer, the double for fractions and
// exponents, the C reader for 1e400 and 1e-400, and the refusals. "none" is no special word there;
// it is refused because it doesn't read as a number.
TEST(ReadNumber, TokensOfTheProgressTemplate) {
  struct Case {
    const char* token;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"1024", 1024},
      {"+7", 7},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},  // beyond 64 bits
      {"12.9", 12},
      {"0.99", 0},
      {"1.5e3", 1500},
      {"1e400", kMax},
      {"1e-400", 0},
      {"-5", 0},
      {"-1e400", 0},
      {"inf", kMax},
      {"nan", 0},
      {"NA", std::nullopt},
      {"na", std::nullopt},
      {"Na", std::nullopt},
      {"None", std::nullopt},
      {"none", std::nullopt},
      {"", std::nullopt},
      {"12MiB", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_number(c.token), c.expected) << c.token;
  }
}

// Both lookups run on the same folder, so a row also shows that a poster is not taken for the
// video, nor the video for a poster.
TEST(DownloadedFiles, FindsFinishedSourceAndPosterOnly) {
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> source;
    std::optional<std::string> poster;
  };
  const Case cases[] = {
      {{"source.mp4", "poster.jpg"}, "source.mp4", "poster.jpg"},
      {{"source.webm", "poster.webp"}, "source.webm", "poster.webp"},
      {{"source.f137.mp4.part", "source.part"}, std::nullopt, std::nullopt},  // unfinished
      {{"source.f137.mp4", "source"}, std::nullopt, std::nullopt},  // format-code stem, no extension
      {{"Source.mp4", "sources.mp4", "my source.mp4"}, std::nullopt, std::nullopt},
      {{"poster.jpg"}, std::nullopt, "poster.jpg"},
      {{}, std::nullopt, std::nullopt},
      // The thumbnail before its rename, and subtitles, are not the video.
      {{"source.jpg", "source.mp4"}, "source.mp4", std::nullopt},
      {{"source.JPG", "source.webp", "source.en.vtt", "source.vtt", "source.srt"}, std::nullopt, std::nullopt},
      // Several candidates: the first by name, whatever the folder's order.
      {{"source.webm", "source.mkv", "source.mp4"}, "source.mkv", std::nullopt},
      {{"poster.webp", "poster.jpg"}, std::nullopt, "poster.jpg"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) write_text(dir / f, "x");
    // Reduces a path to its file name, because the table can't know the temporary folder's path.
    auto name = [](const std::optional<fs::path>& p) {
      return p ? std::optional<std::string>(p->filename().string()) : std::nullopt;
    };
    EXPECT_EQ(name(downloaded_file(dir.path())), c.source) << testing::PrintToString(c.files);
    EXPECT_EQ(name(downloaded_poster(dir.path())), c.poster) << testing::PrintToString(c.files);
  }
}

TEST(DownloadedFiles, SkipsFoldersFollowsLinksAndToleratesMissingFolder) {
  TempDir dir;
  fs::create_directory(dir / "source.mp4");  // a folder never counts
  EXPECT_EQ(downloaded_file(dir.path()), std::nullopt);

  write_text(dir / "real.jpg", "x");
  fs::create_symlink(dir / "real.jpg", dir / "poster.jpg");
  // The link's own path is answered, not that of real.jpg, whose stem would not match.
  EXPECT_EQ(downloaded_poster(dir.path()), dir / "poster.jpg");

  // A folder that can't be opened counts as nothing found.
  EXPECT_EQ(downloaded_file(dir / "missing"), std::nullopt);
}

TEST(NameFor, MakesSafeFileNames) {
  const std::string hundred_fifty(150, 'a');
  // 100 characters of three bytes pass the character limit but hold 300 bytes; 180 bytes are kept,
  // which is 60 characters.
  std::string hundred_threebyte;
  for (int i = 0; i < 100; ++i) hundred_threebyte += "\xE2\x82\xAC";  // €
  // 102 characters in all: the cut at 100 leaves 99 letters and a space, and the second trim
  // removes the space.
  std::string long_with_dot(99, 'a');
  long_with_dot.append(" .b");
  std::string sixty_threebyte;
  for (int i = 0; i < 60; ++i) sixty_threebyte += "\xE2\x82\xAC";

  struct Case {
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {"My talk", "My talk"},
      {"a/b:c", "a b c"},
      {"a\\b|c?d*e<f>g\"h#i%j", "a b c d e f g h i j"},
      {"  ..Hidden. name..  ", "Hidden. name"},
      {"tab\there\nnew\x01line\x7f", "tab here new line"},
      {"zero\u200Bwidth\u202Eflip", "zero width flip"},
      {"wide\u3000space\u00A0nbsp", "wide space nbsp"},
      {"", "source"},
      {"   ", "source"},
      {"..", "source"},
      {"../../etc/passwd", "etc passwd"},
      {"/", "source"},
      {"poster", "source"},
      {"Poster", "Poster"},
      {"con", "con_"},
      {"Con", "Con_"},
      {"LPT1", "LPT1_"},
      {"com9", "com9_"},
      {"lpt10", "lpt10"},
      {"console", "console"},
      {hundred_fifty, std::string(100, 'a')},
      {hundred_threebyte, sixty_threebyte},
      {long_with_dot, std::string(99, 'a')},  // cut, then trimmed again
      {"bad\xFFutf8", "bad\uFFFDutf8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_for(c.title), c.expected) << c.title;
  }
}

TEST(RenameToTitle, RenamesInPlaceUnlessTaken) {
  struct Case {
    const char* label;
    std::string file;
    std::string title;
    // Entries made beside the file beforehand; a trailing '/' asks for a folder instead of a file.
    std::vector<std::string> existing;
    std::string expected;  // file name afterwards
  };
  const Case cases[] = {
      {"free name keeps the extension", "source.mp4", "My: talk", {}, "My talk.mp4"},
      {"taken name keeps source", "source.mp4", "My talk", {"My talk.mp4"}, "source.mp4"},
      {"taken by a folder", "source.mp4", "clip", {"clip.mp4/"}, "source.mp4"},
      {"title mapping to source", "source.mp4", "", {}, "source.mp4"},
      {"title mapping to poster", "source.mp4", "poster", {"poster.jpg"}, "source.mp4"},
      {"traversal stays in the folder", "source.mkv", "../../escape", {}, "escape.mkv"},
      {"no extension", "source", "Named", {}, "Named"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto folder = dir / "fetch";
    write_text(folder / c.file, "video");
    for (const auto& e : c.existing) {
      if (e.ends_with('/')) {
        fs::create_directories(folder / e.substr(0, e.size() - 1));
      } else {
        write_text(folder / e, "other");
      }
    }

    auto result = rename_to_title(folder / c.file, c.title);

    EXPECT_EQ(result, folder / c.expected) << c.label;
    // The content tells the moved video from an entry that was there before, which holds "other".
    EXPECT_EQ(testing_support::read_text(result), "video") << c.label;
    for (const auto& e : c.existing) {
      if (!e.ends_with('/')) {
        EXPECT_EQ(testing_support::read_text(folder / e), "other") << c.label;
      }
    }
    // Only "fetch" may lie at this level; a video renamed into the folder above its own would be a
    // second entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.label;
  }
}

// A check that follows links would report this target as missing, and a plain rename would then
// replace the link.
TEST(RenameToTitle, DanglingLinkAtTargetIsNotReplaced) {
  TempDir dir;
  write_text(dir / "source.mp4", "video");
  fs::create_symlink(dir / "nowhere", dir / "Title.mp4");
  EXPECT_EQ(rename_to_title(dir / "source.mp4", "Title"), dir / "source.mp4");
  EXPECT_TRUE(fs::is_symlink(dir / "Title.mp4"));
}

TEST(RenameToTitle, FailureLeavesTheFileWhereItWas) {
  TempDir dir;
  write_text(dir / "source.mp4", "video");
  // Has to exist before the first call so that its warning is captured.
  logging::Capture log;
  // The target name is free, so the rename is really tried and fails for want of a source; that is
  // the path that logs.
  EXPECT_EQ(rename_to_title(dir / "gone.mp4", "Title"), dir / "gone.mp4");  // missing file
  EXPECT_TRUE(log.contains("the fetched file keeps its name"));
  // A bare name has no parent folder and is returned before the disk is looked at.
  EXPECT_EQ(rename_to_title("source.mp4", "Title"), fs::path("source.mp4"));  // no folder

  if (::geteuid() != 0) {  // root ignores folder permissions
    // Renaming changes the folder's entries, so it needs write permission on the folder, not on
    // the file.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(rename_to_title(dir / "source.mp4", "Title"), dir / "source.mp4");
    // Put back so that the folder's entries can be removed again.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_TRUE(fs::exists(dir / "source.mp4"));
}

}  // namespace
}  // namespace download
