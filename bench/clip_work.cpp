// Clip work on a 60-s 720p clip with two cuts and 150 caption words: a full
// render against the same ffmpeg command run by hand, and `edit_clip`
// against one bare engine start plus one library save.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app_state.hpp"
#include "commands/contexts.hpp"
#include "editing/edits.hpp"
#include "editing/render.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

// At one word every 400 ms, 150 words fill the 60-second recording: the last starts at 59,600 ms
// and ends at 59,950. Change the spacing or the length along with this.
constexpr int kWords = 150;

// Ends the whole program, so nothing is timed against a half-built fixture. Use it for setup;
// inside a timing loop, failures go through SkipWithError.
void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what.c_str());
    std::exit(1);
  }
}

// Ends the program when the tool could not be run at all, but hands back a failing exit status,
// which the caller has to check.
platform::Output run(const fs::path& program, std::vector<std::string> args) {
  auto out = platform::run_to_end({program, std::move(args), {}, {}, false});
  must(out.has_value(), program.string());
  return std::move(*out);
}

// Milliseconds as ffmpeg's decimal seconds, with the fraction padded to three digits: 12,050
// becomes "12.050". Without the padding it would read 12.50.
std::string seconds(std::uint64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

// Building this runs in a fixed order: recording, transcript, pipeline, library project, cuts,
// first render, and last the by-hand command, which is put together from the document as the cuts
// left it.
struct Fixture {
  fs::path root = fs::temp_directory_path() / ("tolvo-bench-clip-" + util::random_hex(8));
  fs::path work = root / "data" / "jobs" / "talk";
  fs::path spec;
  engine::EnginePaths paths;
  std::unique_ptr<AppState> app;
  library::Project project;
  std::vector<std::string> reference;  // the render's ffmpeg command, by hand

  Fixture() {
    const fs::path data = root / "data";
    fs::create_directories(work);
    const fs::path source = root / "talk.mp4";
    auto made = run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=60",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source.string()});
    must(made.status.success(), "the recording: " + made.stderr_bytes);
    // 150 words, one every 400 ms, as if heard.
    Value words = Value::array();
    for (int i = 0; i < kWords; ++i) words.push_back({{"text", "word" + std::to_string(i)}, {"start", i * 400}, {"end", i * 400 + 350}});
    Value transcript = {{"language", "en"},
                        {"segments", Value::array({Value{{"text", "words"}, {"range", {{"start", 0}, {"end", 60000}}}, {"words", words}}})}};
    // Written to the folder the pipeline is given as --output, and before the pipeline starts.
    must(util::write_atomically(work / "transcript.json", json::compact(transcript)).has_value(), "transcript");

    paths = {"ffmpeg", "ffprobe", data / "models", data / "jobs", data / "sources", data / "presets", data / "media",
             data / "brand", data / "library"};
    auto tolvo = platform::shipped_program("tolvo");
    must(tolvo.has_value(), "tolvo");
    // The same paths serve the pipeline process, through its environment, and the in-process edits
    // and renders below, so both work in the same folders.
    auto env = paths.environment();
    auto piped = platform::run_to_end({*tolvo,
                                       {"pipeline", source.string(), "--output", work.string(), "--length", "full",
                                        "--aspect", "9:16", "--count", "1", "--threads", "4", "--format", "json"},
                                       env, {}, false});
    must(piped && piped->status.success(), "the pipeline: " + (piped ? piped->stderr_bytes : piped.error()));
    // This name goes with the pipeline arguments above: one clip, at 9:16. The clip's .mp4 and
    // .ass paths below repeat the same stem and must change with it.
    spec = work / "clips" / "clip-1-9x16.spec.json";

    auto library = library::Library::open(paths.library_dir);
    must(library.has_value(), "library");
    auto [sender, receiver] = work::wake_channel();
    app = std::make_unique<AppState>(std::move(*library), paths, std::move(sender), std::make_shared<events::NullSink>(),
                                     data, download::DownloadStore::create(data), "deno",
                                     download::Downloader::create("yt-dlp", data));
    project = library::Project::create("Talk", source, library::JobOptions::defaults(), paths.work_dir);
    // The pipeline ran outside the library, so the project record is filled in by hand: its state
    // here, then the one clip with rank 1, which BM_EditClip asks for by number.
    project.job.state = state::JobState::completed;
    library::Clip clip;
    clip.rank = 1;
    clip.spec_path = spec;
    clip.path = work / "clips" / "clip-1-9x16.mp4";
    project.clips.push_back(clip);
    must(app->library.save(project).has_value(), "save");

    // Two cuts.
    auto cut = editing::apply_change(paths, spec,
                                     Value{{"cuts", {{{"start_ms", 10000}, {"end_ms", 12000}}, {{"start_ms", 30000}, {"end_ms", 33000}}}}});
    must(cut.has_value(), "the cuts");
    must(editing::render_one(paths, spec, false, [](double) {}).has_value(), "a first render");

    // The same work as one ffmpeg command: span, segments, crop, captions.
    auto doc = Value::parse(*util::read_file(spec));
    std::string graph, inputs;
    int n = 0;
    for (const auto& s : doc["source"]["edit"]["segments"]) {
      // Each piece has its timestamps reset to zero, because concat expects its inputs to start
      // there. A first segment of 0 to 10,000 ms becomes trim=start=0.000:end=10.000 with the
      // labels [v0] and [a0].
      graph += fmt::format("[0:v]trim=start={0}:end={1},setpts=PTS-STARTPTS[v{2}];[0:a]atrim=start={0}:end={1},asetpts=PTS-STARTPTS[a{2}];",
                           seconds(s["source"]["start"]), seconds(s["source"]["end"]), n);
      // `n` moves on here, after both strings have used it, and ends as the number of segments for
      // concat's n=. The labels stay in video, audio pairs, the order concat wants with v=1:a=1.
      inputs += fmt::format("[v{0}][a{0}]", n++);
    }
    // The first keyframe alone is used, so the by-hand render has a fixed crop.
    const auto& crop = doc["frame"]["reframe"]["keyframes"][0]["crop"];
    const int w = doc["frame"]["width"], h = doc["frame"]["height"];
    // The crop's x is a fraction of the recording's 1280-pixel width. Halving, rounding and
    // doubling gives an even offset, which suits yuv420p with its half-width colour planes: 0.342
    // gives 437.76, then 218.88, 219 and finally 438.
    const int x = static_cast<int>(std::round(crop["x"].get<double>() * 1280 / 2) * 2);
    graph += fmt::format("{}concat=n={}:v=1:a=1[cv][ca];[cv]crop={}:{}:{}:0,ass=filename={}[ov]", inputs, n, w, h, x,
                         (work / "clips" / "clip-1-9x16.ass").string());
    reference = {"-nostdin", "-v", "error", "-y", "-ss", "0.000", "-to", "60.000", "-i", source.string(),
                 "-filter_complex", graph, "-map", "[ov]", "-map", "[ca]", "-c:v", "libx264", "-preset", "veryfast",
                 "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart",
                 "-f", "mp4", (root / "by-hand.mp4").string()};
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Set up on the first call, which each benchmark makes before its loop, so the setup stays out of
// the timings.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RenderClip(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto rendered = editing::render_one(f.paths, f.spec, false, [](double) {});
    if (!rendered) state.SkipWithError(rendered.error().display().c_str());
  }
}

void BM_RenderByHand(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto out = run("ffmpeg", f.reference);
    if (!out.status.success()) state.SkipWithError(out.stderr_bytes.c_str());
  }
}

void BM_EditClip(benchmark::State& state) {
  auto& f = fixture();
  // The same title is set in each iteration, so from the second one on the clip already carries
  // it.
  const Value change = {{"title", "A title"}};
  for (auto _ : state) {
    auto answer = editing::edit_clip(commands::editing_context(*f.app), f.project.id, 1, change);
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
}

void BM_EngineStartAndSave(benchmark::State& state) {
  auto& f = fixture();
  auto tolvo = *platform::shipped_program("tolvo");
  for (auto _ : state) {
    // The exit status is left unchecked: what counts here is the time to start the program without
    // arguments and wait for its end.
    run(tolvo, {});
    (void)f.app->library.save(f.project);
  }
}

// Benchmarks run in the order they are registered, so both renders finish before BM_EditClip gives
// the clip a title. Fixed iteration counts give the two sides of each comparison equal numbers of
// runs: 3 for the renders, 30 for the edits.
BENCHMARK(BM_RenderByHand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderClip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineStartAndSave)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_EditClip)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
