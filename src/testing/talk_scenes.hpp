#pragma once
// Recordings of two real people talking, made with ffmpeg from the portraits
// of Debian's opencv-doc and real speech, for the tests of what the engine
// frames: who is where, and who speaks when, is known to the test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support::scenes {

// The two people's portraits (opencv-doc): 'a' and 'b'.
std::filesystem::path portrait(char who);

// Someone speaking over [start_ms, end_ms) of a recording.
struct Turn {
  char who;  // 'a' or 'b'
  std::uint64_t start_ms, end_ms;
};

struct Scene {
  std::filesystem::path video;
  int width = 0, height = 0;
  std::uint64_t duration_ms = 0;
  std::vector<Turn> turns;  // in time order
};

// 36 s of 1280x720 at 25 a second: the two sitting side by side, `a` on the
// left and `b` on the right, over a room in focus, taking turns with sentences
// recorded by a person (pocketsphinx-testdata). Only the one speaking moves:
// their jaw, and their head a little; the other keeps still.
Scene two_people_taking_turns(const std::filesystem::path& dir);

// 56 s of 1280x720 at 25 a second: shots cut between the two every five or
// six seconds, each person sliding or zooming across a busy room (once both
// in one shot), and lines spoken every four seconds by espeak-ng, three of
// them said again and again. Its turns are the lines, each given to whoever
// is on screen (`a` when both are).
Scene talk_with_cuts(const std::filesystem::path& dir);

}  // namespace testing_support::scenes
