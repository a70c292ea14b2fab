#pragma once
// Recordings of two real people for tests, made with ffmpeg: the portraits of
// Debian's opencv-doc placed over its real rooms shot by shot, with lines
// spoken by espeak-ng or recorded by a person (pocketsphinx-testdata). Each
// person's picture height and place are ffmpeg expressions of the shot's time
// t, so a face can slide, grow or hold; who is where, and who speaks when, is
// known to the test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The face cascade the engine looks with.
inline const std::filesystem::path kFaceCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The two people's portraits (opencv-doc): 'a' and 'b', two men facing the camera.
std::filesystem::path portrait(char who);

struct ScenePerson {
  char who = 'a';        // whose portrait
  std::string height;    // of the picture on screen, pixels
  std::string x, y;      // its top left corner
  char says = 0;         // whose lines they speak, when not their portrait's (two copies of one face)
};

// A busy stretch of picture that keeps moving (a street full of passers-by):
// a picture of opencv-doc's examples, sharp, sliding through a box of the
// frame at `speed` pixels a second, laid over the backdrop under the people.
struct SceneCrowd {
  std::string picture;
  int x = 0, y = 0, width = 0, height = 0;
  int speed = 120;
};

struct SceneShot {
  double seconds = 0;
  std::string backdrop;  // a picture of opencv-doc's examples, filling the frame
  std::vector<ScenePerson> people;
  std::vector<SceneCrowd> crowds;
};

struct SceneLine {
  std::uint64_t at_ms = 0;
  std::string text;                // said by espeak-ng
  std::filesystem::path recorded;  // or, when given, a person's recording
  char who = 0;                    // who says it; 0: the first on screen as it starts
};

struct PortraitScene {
  std::vector<SceneShot> shots;  // cut one after another
  std::vector<SceneLine> lines;
  bool blurred = true;           // the room out of focus; else only softened, full of edges
  bool speakers_move = false;    // whoever says a line drops their jaw meanwhile, unevenly,
  int jaw_drop = 6;              // by up to this many pixels of their portrait 600 high,
  bool speakers_sway = true;     // and sways, nods and leans in a little
  int width = 1280, height = 720, rate = 25;
};

// Someone speaking over [start_ms, end_ms) of a recording.
struct Turn {
  char who;  // 'a' or 'b', or the `says` of a copy
  std::uint64_t start_ms, end_ms;
};

struct Scene {
  std::filesystem::path video;
  int width = 0, height = 0;
  std::uint64_t duration_ms = 0;
  std::vector<Turn> turns;  // the lines, in their order
};

// What a scene's pictures show: the people over the rooms, or, for telling
// where the heads went, black with each person's head white, from the top of
// the hair to the chin and ear to ear.
enum class Drawn { kPeople, kHeads };

// Writes the scene as <dir>/<name> (H.264 and AAC in MP4, the sound the same
// however it is drawn).
Scene make_portrait_scene(const std::filesystem::path& dir, const PortraitScene& scene, const std::string& name,
                          Drawn drawn = Drawn::kPeople);

namespace scenes {

// 36 s of 1280x720 at 25 a second: the two sitting side by side, `a` on the
// left and `b` on the right, over a room in focus, taking turns with sentences
// recorded by a person. Only the one speaking moves: their jaw, and their head
// a little; the other keeps still.
Scene two_people_taking_turns(const std::filesystem::path& dir);

// 56 s of 1280x720 at 25 a second: shots cut between the two every five or
// six seconds, each person sliding or zooming across a busy room (once both
// in one shot), and lines spoken every four seconds by espeak-ng, three of
// them said again and again. Its turns are the lines, each given to whoever
// is on screen (`a` when both are).
Scene talk_with_cuts(const std::filesystem::path& dir);

// 44 s of 1280x720 at 25 a second, hard cuts between: two wide shots, each
// with a busy crowd sliding through more than half the frame and beside it
// one person speaking whose face is a fourteenth of the frame's height and
// less; a
// shot of the two side by side, of different sizes, taking turns; and one
// of a small person near an edge over a room in focus. Sentences recorded
// by a person, each said by the one on screen or the one whose turn it is.
// `wide` gives the times of the wide shots.
Scene wide_shots_and_turns(const std::filesystem::path& dir, std::vector<std::pair<std::uint64_t, std::uint64_t>>* wide = nullptr);

// 33 s of 1280x720 at 25 a second: two copies of one face side by side
// over a room in focus, the left saying the lines of 'l' and the right those
// of 'r', taking turns with sentences recorded by a person; only the one
// speaking moves. `faces_x` gives the middle of each face across (of the
// frame's width), left then right.
Scene one_face_twice_taking_turns(const std::filesystem::path& dir, std::pair<double, double>* faces_x = nullptr);

}  // namespace scenes

}  // namespace testing_support
