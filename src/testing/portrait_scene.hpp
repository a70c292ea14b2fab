#pragma once
// Recordings of real faces for tests: portraits from the OpenCV documentation
// (Debian's opencv-doc) placed over a blurred real backdrop shot by shot, with
// lines spoken by espeak-ng. Each person's picture height and place are
// ffmpeg expressions of the shot's time t, so a face can slide, grow or hold.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

inline const std::filesystem::path kPortraitDir = "/usr/share/doc/opencv-doc/opencv4/html";
inline const std::filesystem::path kBackdropDir = "/usr/share/doc/opencv-doc/examples/data";
// A woman and a man, each facing the camera.
inline constexpr const char* kPortraitA = "230501201_1.jpg";
inline constexpr const char* kPortraitB = "227943776_1.jpg";
// The face cascade the engine looks with.
inline const std::filesystem::path kFaceCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

struct ScenePerson {
  std::string picture;      // a file of kPortraitDir
  std::string height;       // of the picture on screen, pixels
  std::string x, y;         // its top left corner
};

struct SceneShot {
  double seconds = 0;
  std::string backdrop;  // a file of kBackdropDir, blurred to fill the frame
  std::vector<ScenePerson> people;
};

struct SceneLine {
  std::uint64_t at_ms = 0;
  std::string text;
};

struct PortraitScene {
  std::vector<SceneShot> shots;  // cut one after another
  std::vector<SceneLine> lines;
  int width = 1280, height = 720, rate = 25;
};

// Writes the scene as <dir>/<name> (H.264 and AAC in MP4) and answers its
// path and the spans [start, end) in ms each line is said over.
std::pair<std::filesystem::path, std::vector<std::pair<std::uint64_t, std::uint64_t>>> make_portrait_scene(
    const std::filesystem::path& dir, const PortraitScene& scene, const std::string& name = "scene.mp4");

}  // namespace testing_support
