// What looking for faces costs a minute of recording (`analyse_picture` as
// the pipeline runs it, one thread, searched at 360 lines), and the smallest
// face it follows, on 1280x720 recordings made with ffmpeg from Debian's
// opencv-doc pictures: a street sliding by with no face in it (where every
// whole search also looks for small faces), the same with a person standing
// beside it whose face is a twentieth of the frame's height, and a large
// portrait alone.
//
//   build/bin/bench_face_search [--seconds N] [--rounds N]
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common.hpp"
#include "picture/face_finder.hpp"
#include "json/value.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using namespace bench;

const fs::path kPictures = "/usr/share/doc/opencv-doc/examples/data";
const fs::path kPortrait = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg";

struct Scene {
  const char* name;
  std::string filter;  // from inputs 0 (the street) and 1 (the portrait) to [v]
};

// A 1280x720 recording.
fs::path make(const fs::path& dir, const Scene& scene, unsigned seconds) {
  const fs::path out = dir / fmt::format("{}.mp4", scene.name);
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-loop", "1", "-i", (kPictures / "leuvenA.jpg").string(), "-loop", "1", "-i",
                 kPortrait.string(), "-filter_complex", scene.filter, "-map", "[v]", "-t", std::to_string(seconds), "-r", "25",
                 "-c:v", "libx264", "-preset", "ultrafast", out.string()});
  return out;
}

// The smallest face height of the tracks in a faces document, of the frame's.
double smallest_face(const json::Value& faces) {
  double least = 1;
  for (const auto& track : faces["faces"]) {
    std::vector<double> heights;
    for (const auto& p : track["points"]) heights.push_back(p["bounds"]["height"].get<double>());
    if (heights.empty()) continue;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    least = std::min(least, heights[heights.size() / 2]);
  }
  return least;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned seconds = 180, rounds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(30u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else {
      die("usage: bench_face_search [--seconds N] [--rounds N]");
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("tolvo-bench-faces-" + util::random_hex(8));
  fs::create_directories(dir);
  // The street slides through the frame back and forth, sharp and busy.
  const std::string street =
      "[0]scale=2560:-2,crop=2560:720:0:(ih-720)/2,crop=1280:720:'abs(mod(240*t,2560)-1280)':0,setsar=1[s];";
  const std::vector<Scene> scenes = {
      {"street", street + "[s]format=yuv420p[v]"},
      {"street-and-small-person", street + "[1]scale=-2:80[p];[s][p]overlay=x=1040:y=300,format=yuv420p[v]"},
      {"portrait", "[1]scale=-2:600,pad=1280:720:(ow-iw)/2:60,setsar=1,format=yuv420p[v]"},
  };
  std::printf("%u s of 1280x720 at 25 a second each; one thread; %u round(s)\n", seconds, rounds);
  for (const auto& scene : scenes) {
    const fs::path video = make(dir, scene, seconds);
    std::vector<double> took;
    tolvo::PictureAnalysis seen;
    for (unsigned r = 0; r < rounds; ++r) {
      const auto start = Clock::now();
      auto analysed = tolvo::analyse_picture(tolvo::Environment{}, video, seconds * 1000ull, 1);
      took.push_back(seconds_since(start));
      if (!analysed) die(analysed.error());
      seen = std::move(*analysed);
    }
    std::sort(took.begin(), took.end());
    const double median = took[took.size() / 2];
    std::printf("%-26s %6.2f s a minute of recording (median); %zu face track(s), the smallest face %.3f of the height\n",
                scene.name, median * 60 / seconds, seen.faces["faces"].size(), smallest_face(seen.faces));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
