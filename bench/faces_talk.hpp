// The talk with faces: the two real portraits of Debian's opencv-doc over its
// rooms (testing/portrait_scene.hpp), alone or side by side, large or small,
// sliding, zooming and nodding, cut every ten to thirty seconds, each
// dropping their jaw while they speak; the lines are, in turn, the sentences
// a person recorded (pocketsphinx-testdata) and the talk's script read by
// espeak-ng. A loop of kLoopSeconds is made once and repeated to the length
// asked for, so long talks cost little to make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "talk.hpp"
#include "testing/portrait_scene.hpp"

namespace bench {

inline constexpr int kFacesTalkVersion = 1;
inline constexpr double kLoopSeconds = 180;

// How long a sound file lasts, in milliseconds.
inline std::uint64_t sound_ms(const std::filesystem::path& file) {
  const auto out = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return static_cast<std::uint64_t>(std::strtod(out.stdout_bytes.c_str(), nullptr) * 1000);
}

// The loop's shots, 180 s in all: who is on screen, how tall, and where.
inline std::vector<testing_support::SceneShot> faces_shots() {
  return {
      {30, "building.jpg", {{'a', "700", "150", "250"}, {'b', "650", "1050", "300"}}},
      {10, "home.jpg", {{'a', "760", "-100+60*t", "200"}}},
      {10, "building.jpg", {{'b', "500+25*t", "1200-40*t", "250-10*t"}}},
      {20, "home.jpg", {{'a', "260", "300", "500"}, {'b', "240", "1300", "520"}}},
      {15, "home.jpg", {{'a', "800", "700", "180"}}},
      {15, "building.jpg", {{'b', "780", "200+50*t", "150"}}},
      {30, "building.jpg", {{'b', "680", "150", "260"}, {'a', "640", "1080", "300"}}},
      {10, "home.jpg", {{'a', "300", "100+120*t", "400"}}},
      {20, "building.jpg", {{'b', "700", "900", "200+40*sin(t)"}}},
      {20, "home.jpg", {{'a', "600", "200", "300"}, {'b', "500", "1200", "350+30*sin(t)"}}},
  };
}

// The talk with faces of this length, made on first use and kept.
inline Talk faces_talk(std::uint64_t seconds) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "tolvo-bench-pipeline";
  const fs::path loop_dir = root / fmt::format("faces-loop-v{}", kFacesTalkVersion);
  const fs::path folder = root / fmt::format("faces-{}s-v{}", seconds, kFacesTalkVersion);
  Talk talk{folder / "talk.mp4"};
  const fs::path words_file = folder / "words.txt";
  if (fs::exists(talk.video) && fs::exists(words_file)) {
    std::ifstream in(words_file);
    in >> talk.spoken >> talk.recorded;
    for (std::string w; in >> w;) talk.words.push_back(w);
    return talk;
  }
  fs::create_directories(loop_dir);
  fs::create_directories(folder);
  if (!fs::exists(testing_support::portrait('a')) || !fs::exists(testing_support::portrait('b')))
    die("the portraits of opencv-doc are missing: " + testing_support::portrait('a').string());
  const auto recorded = recorded_sentences();
  if (recorded.empty()) die(std::string("the recorded sentences are missing: ") + kRecorded + " (pocketsphinx-testdata)");

  testing_support::PortraitScene scene;
  scene.shots = faces_shots();
  scene.blurred = false;
  scene.speakers_move = true;
  scene.width = 1920;
  scene.height = 1080;
  scene.rate = 30;
  // Each line in turn: a recorded sentence, then a sentence of the script;
  // said by whoever is on screen, the two taking turns when both are.
  struct Line {
    std::uint64_t start_ms, end_ms;
    std::vector<std::string> words;
    bool recorded;
  };
  std::vector<Line> lines;
  const auto loop_ms = static_cast<std::uint64_t>(kLoopSeconds * 1000);
  std::uint64_t at = 800;
  char last = 'b';
  for (std::size_t i = 0;; ++i) {
    fs::path file;
    std::string text;
    const bool person = i % 2 == 0;
    if (person) {
      file = recorded[(i / 2) % recorded.size()].file;
      text = recorded[(i / 2) % recorded.size()].text;
    } else {
      const Voice& voice = kVoices[(i / 2) % std::size(kVoices)];
      text = kScript[(i / 2) % std::size(kScript)];
      file = loop_dir / fmt::format("line-{}.wav", i);
      run("espeak-ng", {"-v", voice.name, "-s", std::to_string(voice.speed), "-p", std::to_string(voice.pitch), "-w",
                        file.string(), text});
    }
    const std::uint64_t length = sound_ms(file);
    if (at + length + 500 > loop_ms) break;
    // Who is on screen as the line starts.
    double end = 0;
    std::vector<char> shown;
    for (const auto& shot : scene.shots)
      if ((end += shot.seconds) * 1000 > static_cast<double>(at)) {
        for (const auto& p : shot.people) shown.push_back(p.who);
        break;
      }
    char who = shown.empty() ? 'a' : shown.front();
    if (shown.size() > 1) who = last == 'a' ? 'b' : 'a';
    last = who;
    scene.lines.push_back({at, "", file, who});
    lines.push_back({at, at + length, words_of(text), person});
    at += length + 600 + 200 * (i % 4);
  }
  const fs::path loop = loop_dir / "loop.mp4";
  if (!fs::exists(loop)) {
    std::fprintf(stderr, "making the %.0f-second picture loop of the talk with faces in %s ...\n", kLoopSeconds,
                 loop_dir.c_str());
    const auto made = testing_support::make_portrait_scene(loop_dir, scene, "loop.drawn.mp4");
    if (!fs::exists(made.video)) die("the talk with faces could not be made in " + loop_dir.string());
    // Encoded as the other talk is, like a camera's file.
    run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", made.video.string(), "-c:v", "libx264", "-preset", "veryfast",
                   "-crf", "23", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-ac",
                   "2", "-movflags", "+faststart", loop.string()});
    fs::remove(made.video);
  }
  std::fprintf(stderr, "making a %llu-second talk with faces in %s ...\n", static_cast<unsigned long long>(seconds),
               folder.c_str());
  const fs::path partial = folder / "talk.partial.mp4";
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", loop.string(), "-t",
                 std::to_string(seconds), "-c", "copy", "-movflags", "+faststart", partial.string()});
  fs::rename(partial, talk.video);
  // The words said, loop after loop, of the lines that end within the talk.
  for (std::uint64_t from = 0; from < seconds * 1000; from += loop_ms)
    for (const auto& line : lines) {
      if (from + line.end_ms > seconds * 1000) break;
      for (const auto& w : line.words) talk.words.push_back(w);
      (line.recorded ? talk.recorded : talk.spoken) += line.words.size();
    }
  std::string listed = fmt::format("{} {}\n", talk.spoken, talk.recorded);
  for (const auto& w : talk.words) listed += w + "\n";
  if (auto written = util::write_atomically(words_file, listed); !written) die("could not write " + words_file.string());
  return talk;
}

}  // namespace bench
