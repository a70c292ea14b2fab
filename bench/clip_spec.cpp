// The body of `clip_spec`: read the project record, the clip document and
// audio.json, build the editor's view and write it as text, beside the plain
// parse and dump of the same two files. (a) a 60-second clip of a 60-minute
// recording, whose audio.json holds 36,000 levels; (b) a 60-minute clip of
// about 9,000 caption words in 900 phrases, 120 segments and 1,800 crop
// keyframes. Beside them, the shape rule every clip command checks the parsed
// document with before the engine starts.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "clip_model/document.hpp"
#include "editor/open.hpp"
#include "json/value.hpp"
#include "library/options.hpp"
#include "library/store.hpp"
#include "util/atomic_file.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::uint64_t kHourMs = 3'600'000;

// The levels cover the hour exactly: 36,000 windows of 100 ms make 3,600,000 ms. They climb from
// -60.0 to -8.4 in steps of 0.1 and start over after 517 entries.
Json audio_analysis() {
  Json levels = Json::array();
  for (std::size_t i = 0; i < 36'000; ++i) levels.push_back(-60.0 + static_cast<double>(i % 517) / 10.0);
  Json silence = Json::array();
  // One 700 ms silence every 20 s gives 180 entries for the hour.
  for (std::uint64_t at = 0; at < kHourMs; at += 20'000) silence.push_back({{"range", {{"start", at}, {"end", at + 700}}}});
  return {{"envelope", {{"window", 100}, {"levels_db", levels}}}, {"silence", silence}};
}

// `start` and `end` are milliseconds in the recording. Phrase, word, segment output and keyframe
// times count from the clip's own start, while "source" ranges have `start` added. The three
// counts are divisors when above zero; a count of zero skips its loop and leaves that list empty.
Json clip_document(std::uint64_t start, std::uint64_t end, std::size_t phrases, std::size_t segments, std::size_t keyframes) {
  const std::uint64_t length = end - start;
  Json list = Json::array();
  for (std::size_t p = 0; p < phrases; ++p) {
    Json words = Json::array();
    // Multiplying before dividing keeps integer rounding from adding up across phrases. Both
    // fixtures come out at one phrase every 4,000 ms: 60,000 / 15 and 3,600,000 / 900.
    const std::uint64_t at = p * length / phrases;
    // Ten words 300 ms apart and 250 ms long end at 2,950 ms, inside the phrase's 3,000 ms and
    // clear of the next phrase at 4,000.
    for (std::uint64_t w = 0; w < 10; ++w)
      words.push_back({{"text", "word" + std::to_string(w)},
                       {"range", {{"start", at + w * 300}, {"end", at + w * 300 + 250}}},
                       {"source", {{"start", start + at + w * 300}, {"end", start + at + w * 300 + 250}}}});
    list.push_back({{"range", {{"start", at}, {"end", at + 3000}}}, {"words", words}});
  }
  Json segs = Json::array();
  for (std::size_t i = 0; i < segments; ++i) {
    // Each end is worked out with the same formula as the next segment's start, so neighbours meet
    // without a gap or overlap even when the division is not exact. In the long clip each segment
    // lasts 30,000 ms.
    const std::uint64_t a = i * length / segments, b = (i + 1) * length / segments;
    segs.push_back({{"source", {{"start", start + a}, {"end", start + b}}}, {"output", {{"start", a}, {"end", b}}}});
  }
  Json keys = Json::array();
  for (std::size_t i = 0; i < keyframes; ++i)
    keys.push_back({{"time", i * length / keyframes}, {"crop", {{"x", 0.3}, {"y", 0.0}, {"width", 0.3164}, {"height", 1.0}}}});
  Json edits = Json::array();
  // Every tenth phrase gets an edit whose source_start_ms equals the source start of that phrase's
  // first word, since both use the same formula. That makes 90 edits for 900 phrases and 2 for 15.
  for (std::size_t i = 0; i < phrases; i += 10) edits.push_back({{"source_start_ms", start + i * length / phrases}, {"start_shift_ms", -20}, {"end_shift_ms", 30}});
  return {{"version", 7},
          {"revision", 3},
          {"source", {{"span", {{"start", start}, {"end", end}}}, {"media", Json::array()}, {"edit", {{"segments", segs}, {"removals", Json::array()}}}}},
          {"frame", {{"width", 1080}, {"height", 1920}, {"reframe", {{"layout", "active_speaker"}, {"keyframes", keys}, {"aspect_ratio", {{"width", 9}, {"height", 16}}}}}}},
          {"captions", {{"enabled", true}, {"track", {{"style", {{"name", "bold"}}}, {"phrases", list}}}, {"word_edits", edits}, {"look", {{"text_color", "#ffffff"}}}}},
          {"render_digest", "abc"},
          {"markers", Json::array()}};
}

// A data folder of its own with a library, one saved project and the two files the benchmarks
// read. Members are initialised in declaration order, so `data` must stay above `library`, whose
// initialiser uses it.
struct Place {
  fs::path data = fs::temp_directory_path() / ("tolvo-bench-clip-spec-" + util::random_hex(8));
  library::Library library = *library::Library::open(data / "library");
  util::Uuid id;

  Place(const Json& spec, const Json& audio) {
    auto project = library::Project::create("Long talk", data / "talk.mp4", library::JobOptions::defaults(), data / "jobs");
    // audio.json is written into this folder further down, so the folder has to exist first.
    fs::create_directories(project.job.working_directory);
    library::Clip clip;
    // BM_ClipSpec asks for clip number 1 of this project; keep the two in step.
    clip.rank = 1;
    clip.path = data / "clip-1.mp4";
    clip.spec_path = data / "clip-1.spec.json";
    project.clips.push_back(clip);
    id = project.id;
    (void)library.save(project);
    (void)util::write_atomically(*clip.spec_path, spec.dump());
    (void)util::write_atomically(project.job.working_directory / "audio.json", audio.dump());
  }
  ~Place() {
    std::error_code ec;
    fs::remove_all(data, ec);
  }
  fs::path spec_file() const { return data / "clip-1.spec.json"; }
  // Loads the project record from the library to find the folder, so call it outside a timed loop.
  fs::path audio_file() const { return library.load(id)->job.working_directory / "audio.json"; }
};

// The first call builds both places, whichever is asked for, and callers make it before their
// timing loop. Both hold the same hour of audio levels; the short clip spans 1,800,000 to
// 1,860,000 ms of it.
Place& place(int which) {
  static Place short_clip(clip_document(30 * 60'000, 30 * 60'000 + 60'000, 15, 1, 30), audio_analysis());
  static Place long_clip(clip_document(0, kHourMs, 900, 120, 1800), audio_analysis());
  return which == 0 ? short_clip : long_clip;
}

void BM_ClipSpec(benchmark::State& state) {
  Place& p = place(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto view = editor::clip_view(p.library, nullptr, p.id, 1, "asset://localhost/");
    if (!view) state.SkipWithError(view.error().c_str());
    // Turning the view into text is part of the measured time, to match the dump() in
    // BM_ParseAndDumpInputs.
    benchmark::DoNotOptimize(json::compact(json::raw(std::move(*view))));
  }
}

void BM_ParseAndDumpInputs(benchmark::State& state) {
  Place& p = place(static_cast<int>(state.range(0)));
  const fs::path spec = p.spec_file(), audio = p.audio_file();
  for (auto _ : state) {
    for (const auto& file : {spec, audio}) {
      // The files are read again in each iteration, so this baseline includes file reading as well
      // as parsing and dumping.
      auto bytes = util::read_file(file);
      Json v = Json::parse(*bytes);
      benchmark::DoNotOptimize(v.dump());
    }
  }
}

void BM_ShapeRule(benchmark::State& state) {
  Place& p = place(static_cast<int>(state.range(0)));
  // Read and parsed once before the loop, which leaves the check alone in the timing.
  const json::Value document = json::Value::parse(*util::read_file(p.spec_file()));
  for (auto _ : state) benchmark::DoNotOptimize(clip_model::shape_fault(document));
}

// Argument 0 picks the short clip and 1 the long one, as place() reads them.
BENCHMARK(BM_ClipSpec)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndDumpInputs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeRule)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
