// The library's listing operations over 1,000 projects of 40 clips each, and
// one save of a project of that size.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "events/event_sink.hpp"
#include "library/commands.hpp"
#include "library/store.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kProjects = 1000;
constexpr int kClips = 40;

library::Project make_project(int i, const fs::path& jobs) {
  auto p = library::Project::create("Episode " + std::to_string(i) + " of the weekly podcast", "/videos/ep.mp4",
                                    library::JobOptions::defaults(), jobs);
  p.created_at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 1000;
  p.job.state = static_cast<state::JobState>(i % 12);
  if (i % 3 == 0) p.job.finished_at_ms = p.created_at_ms + 5000;
  for (int c = 0; c < kClips; ++c) {
    library::Clip clip;
    clip.rank = static_cast<std::uint64_t>(c + 1);
    clip.start_ms = static_cast<std::uint64_t>(c) * 30'000;
    clip.end_ms = clip.start_ms + 25'000;
    clip.excerpt = "A short excerpt of what was said in this part of the recording, kept for the list.";
    clip.layout = "spotlight";
    clip.path = jobs / "clips" / (std::to_string(c) + ".mp4");
    clip.cover_path = jobs / "clips" / (std::to_string(c) + ".jpg");
    clip.title = "Moment " + std::to_string(c) + " about topic " + std::to_string((i + c) % 97);
    clip.hashtags = {"#podcast", "#clips"};
    p.clips.push_back(clip);
  }
  return p;
}

struct Fixture {
  fs::path root = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
  library::Library lib = *library::Library::open(root / "library");
  library::Project sample;

  Fixture() {
    for (int i = 0; i < kProjects; ++i) {
      auto p = make_project(i, root / "jobs");
      (void)lib.save(p);
      if (i == 0) sample = p;
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

events::NullSink sink;

void BM_ListProjectsPage(benchmark::State& state) {
  auto& f = fixture();
  const json::Value args = json::Value::parse(R"({"asked":{"tab":"all","sort":"name","page":3}})");
  for (auto _ : state) benchmark::DoNotOptimize(library::list_projects_page(f.lib, sink, args));
}

// Without the row cache: a fresh library reads and parses every record.
void BM_ListProjectsPageCold(benchmark::State& state) {
  auto& f = fixture();
  const json::Value args = json::Value::parse(R"({"asked":{}})");
  for (auto _ : state) {
    auto cold = *library::Library::open(f.lib.root());
    benchmark::DoNotOptimize(library::list_projects_page(cold, sink, args));
  }
}

void BM_SearchLibrary(benchmark::State& state) {
  auto& f = fixture();
  const json::Value args = json::Value::parse(R"({"query":"topic 42"})");
  for (auto _ : state) benchmark::DoNotOptimize(library::search_library(f.lib, sink, args));
}

void BM_LibraryDigest(benchmark::State& state) {
  auto& f = fixture();
  const json::Value args = json::Value::parse(R"({"recent":8})");
  for (auto _ : state) benchmark::DoNotOptimize(library::library_digest(f.lib, sink, args));
}

void BM_Save(benchmark::State& state) {
  auto& f = fixture();
  auto p = f.sample;
  for (auto _ : state) {
    ++p.job.processing_ms;
    benchmark::DoNotOptimize(f.lib.save(p));
  }
}

}  // namespace

BENCHMARK(BM_ListProjectsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListProjectsPageCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
