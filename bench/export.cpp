// `tolvo export` of a made clip against a bare ffmpeg doing the same work:
// the same cut of the recording, a crop to the clip's shape, the scale to the
// asked size, the same caption script burnt in and the same subtitle stream,
// with the same encoder settings. Also against the engine's own ffmpeg call
// run alone, which shows what the engine adds around it (reading the
// document and the recording, writing the caption script, moving the file
// into place) apart from what its picture (a crop that follows the speaker)
// costs over a fixed one.
//
//   build/bin/bench_export [--seconds N] [--cores N,...] [--rounds N] [--height N] [--keep]
//
// A project is made from the benchmarks' talk (default 180 s, talk.hpp) at
// 9:16 and its longest clip exported at --height (default 1080: 1080x1920).
// Each round runs the three side by side in turn, in an order that rotates,
// and prints wall and CPU time (the processes' user and system time); the
// medians of the ratios come at the end. --cores runs everything on the first
// N cores this process may use, for each N listed, as bench_pipeline does.
#include <sys/resource.h>
#include <sys/time.h>

#include <regex>
#include <sstream>

#include "common.hpp"
#include "talk.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// The user and system time of every child waited for so far.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wall = 0, cpu = 0;
};

template <typename Work>
Timing timed(Work&& work) {
  const double cpu = children_cpu_seconds();
  const auto start = Clock::now();
  work();
  return {seconds_since(start), children_cpu_seconds() - cpu};
}

double duration_of(const fs::path& file) {
  const auto out = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return std::strtod(std::string(util::trim(out.stdout_bytes)).c_str(), nullptr);
}

// A file drawn whole: as long as the clip, give or take a frame or two.
void check_whole(const fs::path& file, double seconds, const char* who) {
  const double got = fs::exists(file) ? duration_of(file) : 0;
  if (std::abs(got - seconds) > 0.2)
    die(fmt::format("{} wrote {} lasting {:.2f} s, not the clip's {:.2f} s", who, file.string(), got, seconds));
}

// The arguments of the engine's drawing call, as its ffmpeg was given them,
// with the caption script and subtitles it wrote kept aside (the engine
// removes its own once drawn). Learnt from one export through a wrapper.
struct EngineCall {
  std::vector<std::string> arguments;
  fs::path kept;  // the folder the scripts were kept in
};

EngineCall learn_call(const fs::path& engine, const std::vector<std::string>& export_args, const fs::path& job,
                      const fs::path& work) {
  const fs::path calls = work / "calls", kept = work / "kept", wrapper = work / "ffmpeg";
  fs::create_directories(calls);
  fs::create_directories(kept);
  const fs::path exports = job / "exports";
  const std::string script = fmt::format(
      "#!/bin/sh\n"
      "n=$(ls '{0}' | wc -l)\n"
      "printf '%s\\0' \"$@\" > '{0}'/$n\n"
      "for f in '{1}'/*.ass '{1}'/*.srt; do [ -e \"$f\" ] && ln -f \"$f\" '{2}'/; done\n"
      "exec ffmpeg \"$@\"\n",
      calls.string(), exports.string(), kept.string());
  if (!util::write_atomically(wrapper, script)) die("could not write " + wrapper.string());
  fs::permissions(wrapper, fs::perms::owner_all);
  run(engine, export_args, {{"TOLVO_TOOLS__FFMPEG", wrapper.string()}});
  for (const auto& entry : fs::directory_iterator(calls)) {
    const std::string text = util::read_file(entry.path()).value_or("");
    std::vector<std::string> args;
    for (std::size_t from = 0, nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
      args.push_back(text.substr(from, nul - from));
    if (std::find(args.begin(), args.end(), "-filter_complex") == args.end()) continue;
    // Its files read from where they were kept.
    for (auto& a : args)
      for (std::size_t at; (at = a.find(exports.string() + "/")) != std::string::npos;)
        a.replace(at, exports.string().size(), kept.string());
    return {args, kept};
  }
  die("the export ran no drawing call");
}

std::string after(const std::vector<std::string>& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || it + 1 == args.end()) die(fmt::format("the engine's call has no {}", flag));
  return *(it + 1);
}

std::smatch found(const std::string& text, const std::regex& pattern, const char* what) {
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) die(fmt::format("the engine's picture has no {}", what));
  return match;
}

// The same work written plainly: a fixed crop in the middle, the scale and
// the caption script over it, the sound and the subtitle stream as the
// engine writes them, the engine's encoder arguments.
std::vector<std::string> plain_call(const std::vector<std::string>& engine, const fs::path& output) {
  const std::string graph = after(engine, "-filter_complex");
  const auto crop = found(graph, std::regex(R"(crop=w=(\d+):h=(\d+))"), "crop");
  const auto scale = found(graph, std::regex(R"(scale=(\d+):(\d+))"), "scale");
  const auto script = found(graph, std::regex(R"(ass=filename=[^\[,]+)"), "caption script");
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y"};
  if (std::find(engine.begin(), engine.end(), "-ss") != engine.end()) args.insert(args.end(), {"-ss", after(engine, "-ss")});
  args.insert(args.end(), {"-to", after(engine, "-to"), "-i", after(engine, "-i")});
  // The subtitles come in as "-f srt ... -i FILE".
  auto srt = engine.begin();
  while (srt + 1 < engine.end() && !(*srt == "-f" && *(srt + 1) == "srt")) ++srt;
  const auto srt_input = std::find(srt, engine.end(), "-i");
  const bool subtitles = srt_input + 1 < engine.end();
  if (subtitles) args.insert(args.end(), {"-f", "srt", "-i", *(srt_input + 1)});
  args.insert(args.end(), {"-vf",
                           fmt::format("crop={0}:{1}:(iw-{0})/2:(ih-{1})/2,scale={2}:{3},setsar=1,{4}", crop[1].str(),
                                       crop[2].str(), scale[1].str(), scale[2].str(), script[0].str()),
                           "-map", "0:v", "-map", "0:a"});
  if (subtitles) args.insert(args.end(), {"-map", "1:s", "-c:s", after(engine, "-c:s")});
  const auto codecs = std::find(engine.begin(), engine.end(), "-c:v");
  if (codecs == engine.end()) die("the engine's call has no -c:v");
  args.insert(args.end(), codecs, engine.end() - 1);
  args.push_back(output.string());
  return args;
}

std::vector<std::string> own_call(std::vector<std::string> engine, const fs::path& output) {
  engine.back() = output.string();
  return engine;
}

struct Made {
  fs::path spec;
  double seconds = 0;
};

// The longest clip the pipeline made.
Made longest_clip(const fs::path& job) {
  Made out;
  for (const auto& entry : fs::directory_iterator(job / "clips")) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".spec.json")) continue;
    const fs::path drawn = job / "clips" / (name.substr(0, name.size() - 10) + ".mp4");
    if (!fs::exists(drawn)) continue;
    if (const double seconds = duration_of(drawn); seconds > out.seconds) out = {entry.path(), seconds};
  }
  if (out.spec.empty()) die("the pipeline made no clip");
  return out;
}

// The 1-, 5- and 15-minute load averages.
std::string load() {
  std::istringstream in(util::read_file("/proc/loadavg").value_or(""));
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seconds = 180;
  unsigned rounds = 3, height = 1080;
  std::vector<unsigned> core_counts;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max<std::uint64_t>(60, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--cores" && i + 1 < argc) {
      for (const auto& n : split_list(argv[++i])) core_counts.push_back(static_cast<unsigned>(std::strtoul(n.c_str(), nullptr, 10)));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else if (arg == "--height" && i + 1 < argc) {
      height = std::max(2u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: bench_export [--seconds N] [--cores N,...] [--rounds N] [--height N] [--keep]\n");
      return 2;
    }
  }
  const std::vector<int> cores_allowed = allowed_cores();
  core_counts = cores_to_measure(std::move(core_counts), cores_allowed.size());
  const fs::path engine = engine_program();

  const Talk talk = kept_talk(seconds);
  const fs::path work = fs::temp_directory_path() / ("tolvo-bench-export-" + util::random_hex(6));
  const fs::path job = work / "job", out = work / "out";
  fs::create_directories(work);
  std::printf("making a project from the %llu-s talk (%s) ...\n", static_cast<unsigned long long>(seconds),
              talk.video.c_str());
  std::fflush(stdout);
  run(engine, {"pipeline", talk.video.string(), "--output", job.string(), "--aspect", "9:16", "--threads",
                std::to_string(cores_allowed.size())});
  const Made clip = longest_clip(job);
  const std::vector<std::string> export_args = {"export", "--work-dir", job.string(), "--into", out.string(), "--specs",
                                                clip.spec.string(), "--height", std::to_string(height),
                                                "--no-watermark"};
  const EngineCall call = learn_call(engine, export_args, job, work);
  const fs::path exported = out / clip.spec.filename().replace_extension("").replace_extension(".mp4");
  const fs::path plain_file = work / "plain.mp4", own_file = work / "own.mp4";
  const auto plain = plain_call(call.arguments, plain_file);
  const auto own = own_call(call.arguments, own_file);
  std::printf("clip: %s, %.1f s, exported at %u on its short side\nthe engine's call: ffmpeg", clip.spec.filename().c_str(),
              clip.seconds, height);
  for (const auto& a : call.arguments) std::printf(" %s", a.c_str());
  std::printf("\nthe plain call: ffmpeg");
  for (const auto& a : plain) std::printf(" %s", a.c_str());
  std::printf("\n");
  std::fflush(stdout);

  std::vector<std::string> summaries;
  for (unsigned n : core_counts) {
    pin_to(std::vector<int>(cores_allowed.begin(), cores_allowed.begin() + n));
    std::printf("\n== %u cores (pinned), load %s ==\n", n, load().c_str());
    std::fflush(stdout);
    std::vector<double> wall_ratios, cpu_ratios, own_ratios, exports, plains;
    for (unsigned round = 0; round < rounds; ++round) {
      Timing times[3];
      for (unsigned k = 0; k < 3; ++k) {
        switch ((round + k) % 3) {
          case 0:
            // Drawn again each time: the export cache would hand back the last file.
            fs::remove_all(job / "exports");
            fs::remove(exported);
            times[0] = timed([&] { run(engine, export_args); });
            check_whole(exported, clip.seconds, "the export");
            break;
          case 1:
            times[1] = timed([&] { run("ffmpeg", plain); });
            check_whole(plain_file, clip.seconds, "the plain ffmpeg");
            break;
          default:
            times[2] = timed([&] { run("ffmpeg", own); });
            check_whole(own_file, clip.seconds, "the engine's call alone");
        }
      }
      wall_ratios.push_back(times[0].wall / times[1].wall);
      cpu_ratios.push_back(times[0].cpu / times[1].cpu);
      own_ratios.push_back(times[0].wall / times[2].wall);
      exports.push_back(times[0].wall);
      plains.push_back(times[1].wall);
      std::printf("round %u of %u (load %s)\n", round + 1, rounds, load().c_str());
      std::printf("  export                 %6.2f s wall, %6.2f s CPU\n", times[0].wall, times[0].cpu);
      std::printf("  plain ffmpeg           %6.2f s wall, %6.2f s CPU\n", times[1].wall, times[1].cpu);
      std::printf("  the engine's call alone %5.2f s wall, %6.2f s CPU\n", times[2].wall, times[2].cpu);
      std::printf("  export / plain: %.2fx wall, %.2fx CPU (goal <= 1.15x); export / its call alone: %.2fx wall\n",
                  wall_ratios.back(), cpu_ratios.back(), own_ratios.back());
      std::fflush(stdout);
    }
    summaries.push_back(fmt::format(
        "{} cores: export / plain ffmpeg {} wall (median {:.2f}x), {} CPU (median {:.2f}x); export / its call alone "
        "median {:.2f}x; export {} s, plain {} s",
        n, joined(wall_ratios, "{:.2f}x"), median_of(wall_ratios), joined(cpu_ratios, "{:.2f}x"), median_of(cpu_ratios),
        median_of(own_ratios), joined(exports, "{:.1f}"), joined(plains, "{:.1f}")));
  }
  pin_to(cores_allowed);
  std::printf("\nexport against a bare ffmpeg doing the same work (goal <= 1.15x), %u round(s) each:\n", rounds);
  for (const auto& summary : summaries) std::printf("  %s\n", summary.c_str());
  finish_with(work, keep);
  return 0;
}
