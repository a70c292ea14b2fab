// Saving subtitle files through a stand-in save dialog: only srt and vtt,
// never through a link, and a failed write keeps the old file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/dialogs.hpp"
#include "editing/subtitles.hpp"
#include "testing/full_disk.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

// Checks the subtitle name rule, the way through save_subtitles, and what a failed write leaves
// behind. FakeDialog keeps each question in asked and returns whatever answer holds, so a test
// sets answer, calls save, and then looks at the result and at the files in a temporary folder.
// Its initial answer is no path, which stands for a dismissed dialog. The full-disk test needs no
// dialog and calls write_subtitles directly.
struct FakeDialog : editing::SaveDialog {
  std::expected<std::optional<fs::path>, std::string> answer = std::optional<fs::path>{};
  std::vector<editing::SaveAsk> asked;
  std::expected<std::optional<fs::path>, std::string> ask(const editing::SaveAsk& a) override {
    asked.push_back(a);
    return answer;
  }
};

json::Answer save(FakeDialog& dialog, const std::string& suggested, const std::string& contents = "1\n") {
  return editing::save_subtitles(&dialog, suggested, contents);
}

// Refusals sit beside names that pass: "dir.srt/" has nothing after its last slash, and in
// "a.srt.txt" only the last dot counts. The name comes back in its own case while the extension is
// lowered.
TEST(SubtitleNames, WhatCountsAsASubtitleFile) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> read;
  };
  const std::vector<Case> cases = {
      {"clips/Episode 4.SRT", std::pair<std::string, std::string>{"Episode 4.SRT", "srt"}},
      {"a.vtt", std::pair<std::string, std::string>{"a.vtt", "vtt"}},
      {"a.b.VtT", std::pair<std::string, std::string>{"a.b.VtT", "vtt"}},
      {".srt", std::nullopt},
      {"notes.txt", std::nullopt},
      {"srt", std::nullopt},
      {"dir.srt/", std::nullopt},
      {"a.srt.txt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(editing::subtitle_file_name(c.name), c.read) << c.name;
}

TEST(SaveSubtitles, DialogAndRefusals) {
  testing_support::TempDir dir;
  FakeDialog dialog;

  EXPECT_EQ(save(dialog, "notes.txt").error(), editing::kOnlySubtitles);
  EXPECT_EQ(save(dialog, ".srt").error(), editing::kOnlySubtitles);
  EXPECT_TRUE(dialog.asked.empty()) << "no dialog for a refused name";

  // Dismissed.
  EXPECT_EQ(*save(dialog, "clips/Episode 4.SRT"), false);
  // One question in all, so the two refused names before it asked nothing. It must be an ASSERT
  // because the next lines index the first element.
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].proposed_name, "Episode 4.SRT");
  EXPECT_EQ(dialog.asked[0].filter.name, "Subtitles");
  EXPECT_EQ(dialog.asked[0].filter.extensions, std::vector<std::string>{"srt"});

  // Another name typed in the dialog.
  dialog.answer = std::optional<fs::path>(dir.path() / "notes.txt");
  // The suggested a.srt passes the first check, so this refusal can only come from the check on
  // the chosen path.
  EXPECT_EQ(save(dialog, "a.srt").error(), editing::kOnlySubtitles);
  EXPECT_FALSE(fs::exists(dir.path() / "notes.txt"));

  // A new file, then the same file replaced, keeping its permission bits.
  const fs::path file = dir.path() / "a.srt";
  dialog.answer = std::optional<fs::path>(file);
  // Answered with the file chosen, which the page names.
  EXPECT_EQ(*save(dialog, "proposed.srt", "first"), file.string());
  EXPECT_EQ(testing_support::read_text(file), "first");
  // Sets known bits on the old file, which the second save has to carry over to the file that
  // replaces it.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  EXPECT_EQ(*save(dialog, "a.srt", "second"), file.string());
  EXPECT_EQ(testing_support::read_text(file), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link, whatever it points at, is refused and its target untouched.
  for (const char* pointed : {"a.srt", "elsewhere.txt"}) {
    const fs::path link = dir.path() / "link.vtt";
    // Removes the link and not its target; without this the second round could not create a link
    // under the same name.
    fs::remove(link);
    // The second target, elsewhere.txt, is never created, so a dangling link is covered as well.
    fs::create_symlink(dir.path() / pointed, link);
    dialog.answer = std::optional<fs::path>(link);
    EXPECT_EQ(save(dialog, "b.vtt", "through the link").error(), editing::kSubtitleIsLink);
  }
  EXPECT_EQ(testing_support::read_text(file), "second");

  // A dialog that could not be shown, and no window at all.
  dialog.answer = std::unexpected(std::string("channel closed"));
  EXPECT_EQ(save(dialog, "a.srt").error(), "channel closed");
  EXPECT_EQ(editing::save_subtitles(nullptr, "a.srt", "").error(),
            app::kNoWindowForDialog);
}

// The first function prepares the disk and the second does the failing write. Its answer joins
// three parts with bars: the error, the text of the old file, and the number of temporary files
// left over.
TEST(SaveSubtitles, AFailedWriteKeepsTheOldFile) {
  auto run = testing_support::on_full_disk(
      [](const fs::path& root) { testing_support::write_text(root / "keep.srt", "old words"); },
      [](const fs::path& root) {
        // 1 << 20 is 1,048,576 bytes, meant to be more than the disk can take.
        auto written = editing::write_subtitles(root / "keep.srt", std::string(1 << 20, 'x'));
        std::size_t partials = 0;
        for (const auto& entry : fs::directory_iterator(root))
          if (entry.path().filename().string().ends_with(".partial")) ++partials;
        return (written ? std::string("written") : written.error()) + "|" + testing_support::read_text(root / "keep.srt") +
               "|" + std::to_string(partials);
      });
  // Where the full disk cannot be set up, the test is skipped with the reason and does not fail.
  if (!run.made) GTEST_SKIP() << run.reason;
  EXPECT_NE(run.answer.find("os error"), std::string::npos) << run.answer;
  EXPECT_TRUE(run.answer.ends_with("|old words|0")) << run.answer;
}

}  // namespace
