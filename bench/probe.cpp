// The engine's probe, as every door runs it before a recording comes in: a
// whole 10-minute 1280x720 recording with sound (its index at the front, then
// at the end), the same cut off at half (the last stretch read to find where
// it stops), and a picture's header before 50 GB of nothing (given up on).
// Each row is the median of its rounds, wall time of one `tolvo probe`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

double probe_seconds(const fs::path& engine, const fs::path& file, std::string* answer) {
  const auto start = Clock::now();
  auto out = bench::run(engine, {"probe", file.string(), "--format", "json"},
                        {{"TOLVO_TOOLS__FFMPEG", platform::located("ffmpeg").string()},
                         {"TOLVO_TOOLS__FFPROBE", platform::located("ffprobe").string()}});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *answer = util::trim(out.stdout_bytes);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else {
      std::fprintf(stderr, "usage: bench_probe [--rounds N]\n");
      return 2;
    }
  }
  auto engine = platform::shipped_program("tolvo");
  if (!engine) bench::die(engine.error());
  const fs::path dir = fs::temp_directory_path() / ("tolvo-bench-probe-" + util::random_hex(8));
  fs::create_directories(dir);
  const fs::path front = dir / "front.mp4", end = dir / "end.mp4", cut = dir / "cut.mp4", vast = dir / "vast.png";
  bench::run("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=600",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=600", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart",
                        front.string()});
  bench::run("ffmpeg", {"-nostdin", "-v", "error", "-i", front.string(), "-c", "copy", end.string()});
  fs::copy_file(front, cut);
  fs::resize_file(cut, fs::file_size(front) / 2);
  bench::run("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1",
                        vast.string()});
  fs::resize_file(vast, 50ull << 30);
  struct Row {
    const char* what;
    fs::path file;
  } rows[] = {{"whole, index at the front", front},
              {"whole, index at the end", end},
              {"cut off at half, index at the front", cut},
              {"50 GB sparse picture", vast}};
  std::printf("%-40s %10s  %s\n", "file", "median s", "answer");
  for (const auto& row : rows) {
    std::vector<double> times;
    std::string answer;
    for (unsigned r = 0; r < rounds; ++r) times.push_back(probe_seconds(*engine, row.file, &answer));
    std::sort(times.begin(), times.end());
    std::printf("%-40s %10.3f  %s\n", row.what, times[times.size() / 2], answer.substr(answer.find("\"validation\"")).c_str());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
