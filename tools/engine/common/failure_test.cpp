// A command's last failure as its user reads it.
#include <gtest/gtest.h>

#include "common/tools.hpp"
#include "util/failure.hpp"

namespace {

// Runs failure_for_user over a table of messages and checks both halves of each result: the
// sentence to show and the detail kept beside it. Rows that carry a tool's own failure words must
// come back as a plain sentence, with the raw message as the detail. The other rows must come back
// untouched and without a detail. The probe.json row pins the order of the checks: it speaks of a
// full disk, yet stays as it is because no tool's name stands before the failure words.
TEST(FailureForUser, AToolsOwnWordsBecomeASentenceAndAnyOtherMessageStays) {
  tolvo::Environment env;
  // Not the plain name, so that some rows can match only through the environment's file name and
  // others only through the fixed names.
  env.ffmpeg = "/opt/tools/ffmpeg-7";
  const std::string disk_full = util::failure_sentence(util::FailureKind::disk_full);
  const std::string no_memory = "The computer ran out of memory. Close other programs, then try again.";
  struct Case {
    std::string message;
    const char* doing;
    std::string said;  // the sentence; the message itself, as its detail, when it changed
  } cases[] = {
      {"ffmpeg-7 failed: Error while filtering: Cannot allocate memory", "drawing the clips", no_memory},
      {"ffprobe could not be run: Out of memory", "reading the recording", no_memory},
      // after a caller's words
      {"could not take the cover: ffmpeg-7 failed: av_interleaved_write_frame(): No space left on device",
       "drawing the clip", disk_full},
      {"/opt/tools/ffmpeg-7 could not be run: No such file or directory", "exporting the clips",
       "The video tool stopped with an error while exporting the clips. Try again; the application's log has the details."},
      // the tools' usual names, whatever the environment names
      {"ffmpeg failed: Invalid data found when processing input", "preparing the recording",
       "The video tool stopped with an error while preparing the recording. Try again; the application's log has the "
       "details."},
      // already the user's sentences, or not the tools' words
      {"This recording is cut short: its sound stops at 0:12, though the file says it runs 0:40. Copy or download it "
       "again, then try again.",
       "preparing the recording", ""},
      {"could not write /w/probe.json: No space left on device", "reading the recording", ""},
      {"speech recognition failed at 0:10 of the recording (pocketsphinx_continuous ended with code 1)",
       "listening to the words", ""},
  };
  for (const auto& c : cases) {
    const tolvo::Failure failure = tolvo::failure_for_user(env, c.message, c.doing);
    if (c.said.empty()) {
      EXPECT_EQ(failure.message, c.message);
      EXPECT_EQ(failure.detail, std::nullopt) << c.message;
    } else {
      EXPECT_EQ(failure.message, c.said) << c.message;
      EXPECT_EQ(failure.detail, c.message);
    }
  }
}

}  // namespace
