// The library at 0, 1,000 and 10,000 projects of 40 clips each: start to a
// usable library (open, start sweep, first digest), in process and through
// the headless host; the first page, search and digest after start against
// their warm figures; and a save against one flushed write and rename of the
// same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "engine/queue.hpp"
#include "events/event_sink.hpp"
#include "library/commands.hpp"
#include "library/store.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kClips = 40;

library::Project make_project(int i, const fs::path& jobs) {
  auto p = library::Project::create("Episode " + std::to_string(i) + " of the weekly podcast", "/videos/ep.mp4",
                                    library::JobOptions::defaults(), jobs);
  p.created_at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 1000;
  // Mostly finished projects, a few queued and failed, none in progress.
  const int kind = i % 10;
  p.job.state = kind < 7 ? state::JobState::completed : kind < 9 ? state::JobState::failed : state::JobState::queued;
  if (kind < 9) p.job.finished_at_ms = p.created_at_ms + 5000;
  p.job.processing_ms = 60'000 + static_cast<std::uint64_t>(i % 17) * 1000;
  p.job.source_duration_ms = 600'000;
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

// An application data folder whose library holds `count` projects, written
// directly (unflushed) to keep the set-up short, then listed once so that a
// later start finds what a running application leaves behind.
struct Fixture {
  fs::path app_data = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
  fs::path root = app_data / "library";
  library::Project sample;

  explicit Fixture(int count) {
    fs::create_directories(root);
    for (int i = 0; i < count; ++i) {
      auto p = make_project(i, app_data / "jobs");
      fs::create_directories(root / p.id.to_string());
      std::ofstream(root / p.id.to_string() / "project.json") << *library::to_pretty(p);
      if (i == 0) sample = p;
    }
    if (count == 0) sample = make_project(0, app_data / "jobs");
    auto lib = *library::Library::open(root);
    (void)engine::sweep_interrupted(lib);
    (void)lib.digest(8);
    lib.write_index();
    // On disk, as a user's library is: no start waits on the set-up's writes.
    ::sync();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(app_data, ec);
  }
};

Fixture& fixture(int count) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  auto& slot = made[count];
  if (!slot) slot = std::make_unique<Fixture>(count);
  return *slot;
}

events::NullSink sink;
const json::Value kPage = json::Value::parse(R"({"asked":{"tab":"all","sort":"name","page":3}})");
const json::Value kSearch = json::Value::parse(R"({"query":"topic 42"})");
const json::Value kDigest = json::Value::parse(R"({"recent":8})");

enum Call { page, search, digest };

commands::Answer ask(const library::Library& lib, Call call) {
  switch (call) {
    case page: return library::list_projects_page(lib, sink, kPage);
    case search: return library::search_library(lib, sink, kSearch);
    case digest: return library::library_digest(lib, sink, kDigest);
  }
  return {};
}

// Open, start sweep, first digest: what the application does before its
// library answers.
void BM_Start(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<library::Library> lib = *library::Library::open(f.root);
    benchmark::DoNotOptimize(engine::sweep_interrupted(*lib));
    benchmark::DoNotOptimize(ask(*lib, digest));
    // A running application never closes its library; a closing one writes
    // its index first.
    state.PauseTiming();
    lib.reset();
    state.ResumeTiming();
  }
}

// The first call of a kind after open and start sweep.
void BM_FirstAfterStart(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  const auto call = static_cast<Call>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto lib = *library::Library::open(f.root);
      (void)engine::sweep_interrupted(lib);
      state.ResumeTiming();
      benchmark::DoNotOptimize(ask(lib, call));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void BM_Warm(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  const auto call = static_cast<Call>(state.range(1));
  auto lib = *library::Library::open(f.root);
  (void)ask(lib, call);
  for (auto _ : state) benchmark::DoNotOptimize(ask(lib, call));
}

// One headless host per iteration: from its start to the answer of its first
// call, with its resident memory at that moment.
struct Started {
  double seconds = 0;
  double rss_mb = 0;
};

std::optional<Started> start_headless(const fs::path& app_data) {
  const auto program = platform::executable_dir().value_or("build/bin") / "tolvoclip-headless";
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::setenv("NO_COLOR", "1", 1);
    ::execl(program.c_str(), program.c_str(), app_data.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string line = R"({"id":1,"cmd":"library_digest","args":{"recent":8}})" "\n";
  (void)!::write(in[1], line.data(), line.size());
  std::string got;
  char buf[65536];
  std::optional<Started> result;
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.find("\"id\":1") != std::string::npos && got.find('\n', got.find("\"id\":1")) != std::string::npos) {
      Started s;
      s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string l; std::getline(status, l);)
        if (l.rfind("VmRSS:", 0) == 0) s.rss_mb = std::stod(l.substr(6)) / 1024.0;
      result = s;
      break;
    }
  }
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

void BM_StartHeadless(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  double rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto started = start_headless(f.app_data);
    if (!started) {
      state.SkipWithError("the headless host gave no answer");
      break;
    }
    state.SetIterationTime(started->seconds);
    rss = std::max(rss, started->rss_mb);
    state.ResumeTiming();
  }
  state.counters["rss_mb"] = rss;
}

void BM_Save(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  auto lib = *library::Library::open(f.root);
  auto p = f.sample;
  for (auto _ : state) {
    ++p.job.processing_ms;
    benchmark::DoNotOptimize(lib.save(p));
  }
}

// The floor of a save: the same bytes written, flushed and renamed into
// place; with the folder flushed after the rename, as a save must.
void BM_WriteAndRename(benchmark::State& state) {
  auto& f = fixture(0);
  const bool flush_folder = state.range(0) != 0;
  const auto bytes = *library::to_pretty(f.sample);
  const auto target = f.app_data / "floor.json";
  const auto partial = util::partial_path(target);
  for (auto _ : state) {
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
    ::rename(partial.c_str(), target.c_str());
    if (flush_folder) util::sync_folder(f.app_data);
  }
}

// Reading one record's text back, as every save checks and every cold listing reads.
void BM_ReadRecord(benchmark::State& state) {
  auto& f = fixture(0);
  const auto bytes = *library::to_pretty(f.sample);
  for (auto _ : state) benchmark::DoNotOptimize(library::read_project(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Writing one record's text: through a value tree (0) or straight from the record (1).
void BM_RecordText(benchmark::State& state) {
  auto& f = fixture(0);
  const bool direct = state.range(0) != 0;
  for (auto _ : state) {
    if (direct)
      benchmark::DoNotOptimize(library::to_pretty(f.sample));
    else
      benchmark::DoNotOptimize(json::pretty(*json::to_value(f.sample)));
  }
}

}  // namespace

BENCHMARK(BM_Start)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartHeadless)->Arg(0)->Arg(1000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstAfterStart)
    ->ArgsProduct({{1000, 10000}, {page, search, digest}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm)->ArgsProduct({{1000, 10000}, {page, search, digest}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAndRename)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
