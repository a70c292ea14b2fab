#include "testing/portrait_scene.hpp"

#include <fmt/format.h>

#include <map>

#include "testing/stand_in.hpp"

namespace testing_support {

namespace fs = std::filesystem;

std::pair<fs::path, std::vector<std::pair<std::uint64_t, std::uint64_t>>> make_portrait_scene(const fs::path& dir,
                                                                                               const PortraitScene& scene,
                                                                                               const std::string& name) {
  double seconds = 0;
  for (const auto& shot : scene.shots) seconds += shot.seconds;
  std::vector<std::string> args;
  // Each file an input once, split for every use.
  std::map<std::string, std::size_t> uses;
  for (const auto& shot : scene.shots) {
    ++uses[(kBackdropDir / shot.backdrop).string()];
    for (const auto& p : shot.people) ++uses[(kPortraitDir / p.picture).string()];
  }
  std::string graph;
  std::map<std::string, std::string> label;  // a file's outlets' prefix
  std::map<std::string, std::size_t> taken;
  for (const auto& [file, count] : uses) {
    const std::size_t input = label.size();
    label[file] = fmt::format("i{}_", input);
    args.insert(args.end(), {"-i", file});
    const bool backdrop = file.starts_with(kBackdropDir.string());
    graph += backdrop ? fmt::format("[{}]scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},boxblur=20:2", input,
                                    scene.width, scene.height, scene.width, scene.height)
                      : fmt::format("[{}]scale=-2:600", input);
    graph += fmt::format(",split={}", count);
    for (std::size_t k = 0; k < count; ++k) graph += fmt::format("[{}{}]", label[file], k);
    graph += ";";
  }
  auto outlet = [&](const fs::path& file) { return fmt::format("[{}{}]", label[file.string()], taken[file.string()]++); };
  auto held = [&](double s) { return fmt::format("loop=-1:1:0,fps={},trim=duration={},setpts=PTS-STARTPTS", scene.rate, s); };
  for (std::size_t i = 0; i < scene.shots.size(); ++i) {
    const SceneShot& s = scene.shots[i];
    std::string below = fmt::format("s{}_0", i);
    graph += fmt::format("{}{}[{}];", outlet(kBackdropDir / s.backdrop), held(s.seconds), below);
    for (std::size_t k = 0; k < s.people.size(); ++k) {
      const ScenePerson& p = s.people[k];
      const std::string above = fmt::format("s{}_{}", i, k + 1);
      graph += fmt::format("{}{},scale=w=-2:h='{}':eval=frame[f{}_{}];", outlet(kPortraitDir / p.picture), held(s.seconds),
                           p.height, i, k);
      graph += fmt::format("[{}][f{}_{}]overlay=x='{}':y='{}':eval=frame:shortest=1[{}];", below, i, k, p.x, p.y, above);
      below = above;
    }
    graph += fmt::format("[{}]setsar=1,format=yuv420p[v{}];", below, i);
  }
  for (std::size_t i = 0; i < scene.shots.size(); ++i) graph += fmt::format("[v{}]", i);
  graph += fmt::format("concat=n={}:v=1:a=0[v];", scene.shots.size());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> said;
  std::string mix;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const fs::path wav = dir / fmt::format("{}-line{}.wav", fs::path(name).stem().string(), i);
    run_tool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", wav.string(), scene.lines[i].text});
    // 16-bit mono at 22050 a second after a 44-byte header.
    said.push_back({scene.lines[i].at_ms, scene.lines[i].at_ms + (fs::file_size(wav) - 44) * 1000 / 44100});
    const std::size_t input = label.size() + i;
    args.insert(args.end(), {"-i", wav.string()});
    graph += fmt::format("[{}]adelay={}[a{}];", input, scene.lines[i].at_ms, i);
    mix += fmt::format("[a{}]", i);
  }
  args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", seconds)});
  graph += fmt::format("{}[{}]amix=inputs={}:duration=longest:normalize=0[a]", mix, label.size() + scene.lines.size(),
                       scene.lines.size() + 1);
  const fs::path out = dir / name;
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-t", fmt::format("{}", seconds), "-c:v",
                           "libx264", "-preset", "ultrafast", "-c:a", "aac", out.string()});
  ffmpeg(args);
  return {out, said};
}

}  // namespace testing_support
