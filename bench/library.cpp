// The library at 0, 1,000 and 10,000 projects of 40 clips each: start to a
// usable library (open, start sweep, first digest) in process; through the
// headless host, the first answer against an empty library's in the same run
// (after a clean exit, the first of them the first start after the folder
// was made; an exit one second after a write; and a kill right after one)
// with the memory over the empty one's, every pair's ratio and the worst, the
// first answer after the row index was written by another version, and warm
// calls; the first page, search and digest after start against their warm
// figures; and a save against its floor (write, flush, rename, flush the
// folder) of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "events/event_sink.hpp"
#include "jobs/queue.hpp"
#include "library/commands.hpp"
#include "library/store.hpp"
#include "platform/tools.hpp"
#include "testing/library_indexing.hpp"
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
  // Whether a host has started on it: the first is the first start after the folder was made.
  bool hosted = false;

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
    // The folders the application gives its library: an index made for other places is made again.
    lib.set_work_folders({app_data / "jobs", app_data / "sources", app_data / "media", app_data});
    (void)jobs::sweep_interrupted(lib);
    (void)lib.digest(8);
    // Records the index lacks are read in the background: the index is written whole, once they are.
    if (!testing_support::indexing_ended(lib, std::chrono::hours(1))) std::abort();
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
const library::ProjectQuery kPage = *json::from_value<library::ProjectQuery>(json::Value::parse(R"({"tab":"all","sort":"name","page":3})"));
const std::string kSearch = "topic 42";
constexpr std::uint64_t kDigest = 8;

enum Call { page, search, digest };

json::Answer ask(const library::Library& lib, Call call) {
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
    benchmark::DoNotOptimize(jobs::sweep_interrupted(*lib));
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
      (void)jobs::sweep_interrupted(lib);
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

// A headless host on an application data folder, spoken to line by line.
class Host {
 public:
  static std::unique_ptr<Host> start(const fs::path& app_data) {
    const auto program = platform::executable_dir().value_or("build/bin") / "tolvoclip-headless";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return nullptr;
    auto host = std::unique_ptr<Host>(new Host());
    host->began_ = std::chrono::steady_clock::now();
    host->pid_ = ::fork();
    if (host->pid_ == 0) {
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
    host->in_ = in[1];
    host->out_ = out[0];
    return host;
  }
  ~Host() { finish(); }

  // Sends one command and waits for its answer: seconds from the host's start
  // (the first call) or from the sending.
  std::optional<double> ask(const std::string& cmd, const std::string& args, bool from_start = false) {
    const int id = ++calls_;
    const auto sent = std::chrono::steady_clock::now();
    const std::string line = fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args) + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
    const std::string mark = fmt::format(R"({{"id":{},)", id);
    char buf[65536];
    for (;;) {
      if (auto at = got_.find(mark); at != std::string::npos) {
        if (auto end = got_.find('\n', at); end != std::string::npos) {
          got_.erase(0, end + 1);
          const auto now = std::chrono::steady_clock::now();
          return std::chrono::duration<double>(now - (from_start ? began_ : sent)).count();
        }
      }
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      got_.append(buf, static_cast<std::size_t>(n));
    }
  }

  double rss_mb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string l; std::getline(status, l);)
      if (l.rfind("VmRSS:", 0) == 0) return std::stod(l.substr(6)) / 1024.0;
    return 0;
  }

  // Standard input closed: the host answers what it read and exits as usual.
  void finish() {
    if (pid_ <= 0) return;
    ::close(in_);
    ::close(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void kill_hard() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    finish();
  }

 private:
  Host() = default;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, calls_ = 0;
  std::string got_;
  std::chrono::steady_clock::time_point began_;
};

constexpr std::string_view kDigestArgs = R"({"recent":8})";

// A host's start to its first answer (the digest), with its memory then.
std::optional<std::pair<double, double>> first_answer(Fixture& f) {
  f.hosted = true;
  auto host = Host::start(f.app_data);
  if (!host) return std::nullopt;
  auto seconds = host->ask("library_digest", std::string(kDigestArgs), true);
  if (!seconds) return std::nullopt;
  return std::make_pair(*seconds, host->rss_mb());
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

enum Before { clean_exit, exit_a_second_after_a_write, killed_after_a_write };

// One write through a host, then its end: one second later through its
// input closing, or at once with SIGKILL.
bool previous_run(Fixture& f, Before before, bool& flip) {
  if (before == clean_exit) return true;
  f.hosted = true;
  auto host = Host::start(f.app_data);
  if (!host) return false;
  flip = !flip;
  const auto args = fmt::format(R"({{"id":"{}","rank":3,"verdict":{}}})", f.sample.id.to_string(),
                                flip ? R"("approved")" : "null");
  if (!host->ask("set_clip_verdict", args)) return false;
  if (before == killed_after_a_write) {
    host->kill_hard();
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    host->finish();
  }
  return true;
}

// From a host's start to its first answer at N projects, beside a host on an
// empty library started in the same iteration: the median of each, their
// ratio (goal at most 3) and the resident memory over the empty one's (goal
// at most 60 MB), after the previous host ended as `Before` says.
void BM_FirstAnswerAgainstEmpty(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  auto& empty = fixture(0);
  const auto before = static_cast<Before>(state.range(1));
  std::vector<double> times, floors, memory, ratios;
  bool flip = false;
  const bool first_start = !f.hosted && before == clean_exit;
  for (auto _ : state) {
    if (!previous_run(f, before, flip)) {
      state.SkipWithError("the earlier host did not answer");
      break;
    }
    auto floor = first_answer(empty);
    auto took = first_answer(f);
    if (!floor || !took) {
      state.SkipWithError("the headless host gave no answer");
      break;
    }
    state.SetIterationTime(took->first);
    times.push_back(took->first);
    floors.push_back(floor->first);
    memory.push_back(took->second - floor->second);
    ratios.push_back(floor->first > 0 ? took->first / floor->first : 0);
  }
  state.counters["median_ms"] = median(times) * 1e3;
  state.counters["empty_ms"] = median(floors) * 1e3;
  state.counters["ratio"] = median(floors) > 0 ? median(times) / median(floors) : 0;
  // The goal holds in every pair, not only in the middle one: each pair's
  // ratio, in the order run, and the worst.
  for (std::size_t i = 0; i < ratios.size(); ++i) state.counters[fmt::format("pair{}_ratio", i + 1)] = ratios[i];
  state.counters["worst_ratio"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
  // The first pair holds the first start after the folder was made (its
  // local store and folders made then), when no host had started on it.
  if (first_start && !ratios.empty()) {
    state.counters["first_start_ms"] = times.front() * 1e3;
    state.counters["first_start_ratio"] = ratios.front();
  }
  state.counters["goal_ratio"] = 3;
  state.counters["rss_over_empty_mb"] = median(memory);
  state.counters["goal_rss_mb"] = 60;
}

// The first answer after the row index was written by another version (its
// version number changed): the records it named are read again. Each
// iteration marks the index as another version's, then starts a host and
// times its first answer (a digest) and a first page after it (goal: the
// first answer within a second at 10,000 projects).
void BM_FirstAnswerAfterIndexChange(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  const fs::path index = f.root / ".library" / "rows";
  std::vector<double> times, pages;
  for (auto _ : state) {
    // The version follows the index's opening line.
    {
      std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
      std::string head(16, '\0');
      file.read(head.data(), static_cast<std::streamsize>(head.size()));
      const auto at = head.find('\n');
      if (!file || at == std::string::npos) {
        state.SkipWithError("the row index could not be read");
        break;
      }
      const std::uint32_t older = 4;
      file.seekp(static_cast<std::streamoff>(at + 1));
      file.write(reinterpret_cast<const char*>(&older), sizeof older);
    }
    auto host = Host::start(f.app_data);
    auto took = host ? host->ask("library_digest", std::string(kDigestArgs), true) : std::nullopt;
    auto page = took ? host->ask("list_projects_page", R"({"asked":{"tab":"all","sort":"name","page":3}})") : std::nullopt;
    if (!took || !page) {
      state.SkipWithError("the headless host gave no answer");
      break;
    }
    state.SetIterationTime(*took);
    times.push_back(*took);
    pages.push_back(*page);
  }
  state.counters["median_ms"] = median(times) * 1e3;
  state.counters["page_after_ms"] = median(pages) * 1e3;
  state.counters["goal_ms"] = 1000;
}

// A call answered through a running host at N projects, after its first.
void BM_WarmThroughHost(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  const auto call = static_cast<Call>(state.range(1));
  const char* names[] = {"list_projects_page", "search_library", "library_digest"};
  const std::string args[] = {R"({"asked":{"tab":"all","sort":"name","page":3}})", R"({"query":"topic 42"})",
                              std::string(kDigestArgs)};
  auto host = Host::start(f.app_data);
  if (!host || !host->ask(names[call], args[call])) {
    state.SkipWithError("the headless host gave no answer");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    auto took = host->ask(names[call], args[call]);
    if (!took) {
      state.SkipWithError("the headless host gave no answer");
      break;
    }
    state.SetIterationTime(*took);
    times.push_back(*took);
  }
  state.counters["median_ms"] = median(times) * 1e3;
  state.counters["goal_ms"] = 20;
}

// A save beside its floor in the same iteration: the same bytes written,
// flushed, renamed into place and the folder flushed. Medians and their
// ratio (goal at most 1.2).
// With `spaced` (second argument 1), each save comes after a pause longer
// than the index writer's delay, as a user's edits do: whatever the library
// does between changes (its index written) is done before the next one.
void BM_SaveAgainstFloor(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  const bool spaced = state.range(1) != 0;
  auto lib = *library::Library::open(f.root);
  auto p = f.sample;
  const auto folder = f.app_data / "floor";
  fs::create_directories(folder);
  const auto target = folder / "project.json";
  const auto partial = util::partial_path(target);
  std::vector<double> saves, floors;
  for (auto _ : state) {
    // Timed by hand below: the pause is not in the figures.
    if (spaced) std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ++p.job.processing_ms;
    const auto bytes = *library::to_pretty(p);
    const auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
    ::rename(partial.c_str(), target.c_str());
    util::sync_folder(folder);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(lib.save(p));
    const auto t2 = std::chrono::steady_clock::now();
    const double floor = std::chrono::duration<double>(t1 - t0).count();
    const double save = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(save);
    saves.push_back(save);
    floors.push_back(floor);
  }
  state.counters["median_ms"] = median(saves) * 1e3;
  state.counters["floor_ms"] = median(floors) * 1e3;
  state.counters["ratio"] = median(floors) > 0 ? median(saves) / median(floors) : 0;
  state.counters["goal_ratio"] = 1.2;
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
BENCHMARK(BM_FirstAnswerAgainstEmpty)
    ->ArgsProduct({{1000, 10000}, {clean_exit, exit_a_second_after_a_write, killed_after_a_write}})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstAnswerAfterIndexChange)->Arg(10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmThroughHost)
    ->ArgsProduct({{10000}, {page, search, digest}})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAgainstFloor)->Args({1000, 0})->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAgainstFloor)->Args({1000, 1})->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstAfterStart)
    ->ArgsProduct({{1000, 10000}, {page, search, digest}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm)->ArgsProduct({{1000, 10000}, {page, search, digest}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
