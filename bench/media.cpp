// The media library's listing over 10,000 items (mixed kinds, favourites,
// folders), as `list_account_media` answers it with a fresh store handle,
// beside the plain read of every media body, also right after a favourite,
// rename or move made through the store with the read in the same run; and
// `import_media_file` of a 60-second 1280x720 video with sound beside its
// playback copy's transcode alone, as one ffmpeg command.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "asset/scope.hpp"
#include "library/store.hpp"
#include "media/add.hpp"
#include "media/library_commands.hpp"
#include "media/project_media.hpp"
#include "platform/process.hpp"
#include "repository/local.hpp"
#include "util/random.hpp"
#include "work/work_state.hpp"

namespace {

namespace fs = std::filesystem;
using repository::local::LocalRepository;

constexpr int kItems = 10'000;
constexpr int kFolders = 8;

struct Place {
  fs::path data = fs::temp_directory_path() / ("tolvo-bench-media-" + util::random_hex(8));
  work::WorkState gate;
  library::Library library = *library::Library::open(data / "library");
  engine::EnginePaths paths;
  asset::Scope scope;
  std::string folder;  // one folder's id

  Place() {
    paths.ffmpeg = "ffmpeg";
    paths.ffprobe = "ffprobe";
    paths.media_dir = data / "media";
    paths.work_dir = data / "jobs";
    auto repo = LocalRepository::create(data / "local");
    auto db = repo->open();
    (void)db->exec("BEGIN");
    for (int f = 0; f < kFolders; ++f) {
      const std::string id = util::Uuid::random_v4().to_string();
      if (f == 0) folder = id;
      auto insert = db->prepare("INSERT INTO documents(collection,slug,body) VALUES ('media-folders',?1,?2)");
      (void)insert->bind(1, id);
      (void)insert->bind(2, repository::local::stored_text(json::Value{{"id", id}, {"name", fmt::format("Folder {}", f)}}));
      (void)insert->run();
    }
    const char* kinds[] = {"video", "audio", "image"};
    const char* names[] = {"beach day", "interview", "Podcast intro", "drone shot", "music bed"};
    for (int i = 0; i < kItems; ++i) {
      const std::string id = util::Uuid::random_v4().to_string();
      json::Value media{{"added_at_ms", 1'700'000'000'000 + i}, {"durationMs", 60'000}, {"favorited", i % 3 == 0},
                        {"frame_rate", 30.0}, {"height", nullptr}, {"id", id}, {"kind", kinds[i % 3]},
                        {"local_path", fmt::format("/home/user/Videos/{} {}.mp4", names[i % 5], i)},
                        {"name", fmt::format("{} {}.mp4", names[i % 5], i)}, {"sizeBytes", 123'456'789},
                        {"state", "ready"}, {"width", nullptr}};
      if (i % 4 != 3) media["folder_id"] = i % 2 ? folder : std::string("elsewhere");
      auto insert = db->prepare("INSERT INTO documents(collection,slug,body) VALUES ('media',?1,?2)");
      (void)insert->bind(1, id);
      (void)insert->bind(2, repository::local::stored_text(media));
      (void)insert->run();
    }
    (void)db->exec("COMMIT");
  }
  ~Place() {
    std::error_code ec;
    fs::remove_all(data, ec);
  }
  media::LibraryContext context() { return {gate, library, paths, data, &scope}; }
};

Place& place() {
  static Place p;
  return p;
}

// The reference: a connection of its own, every media body copied out in
// stored order; answers the rows read.
std::size_t read_every_media_body() {
  const auto db_path = (place().data / "local" / "library.sqlite3").string();
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT body FROM documents WHERE collection='media' ORDER BY id", -1, &stmt, nullptr);
    std::size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string body(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
      benchmark::DoNotOptimize(body);
      ++rows;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }
}

void BM_ReadEveryMediaBody(benchmark::State& state) {
  for (auto _ : state)
    if (read_every_media_body() != kItems) state.SkipWithError("unexpected rows");
}
BENCHMARK(BM_ReadEveryMediaBody)->Unit(benchmark::kMillisecond);

media::AccountMediaAsk asked() {
  return {.cursor = "3", .query = "beach", .filter = "favorites", .folder = place().folder, .sort = "name"};
}

// (a) a query, a folder, favourites, name order, page 3.
void BM_ListAccountMedia(benchmark::State& state) {
  for (auto _ : state) {
    auto page = media::list_account_media(place().context(), asked());
    if (!page || (*page)["assets"].empty()) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListAccountMedia)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// (b) the same right after one change made through the store (not timed),
// beside the raw read of the same rows in the same iteration: medians and
// their ratio (goal at most 2). A change: 0 a favourite, 1 a rename, 2 a move.
void BM_ListAccountMediaAfterAChange(benchmark::State& state) {
  // Its slug, taken once: a rename through the store gives the document a number for an id.
  static const std::string id =
      (*media::list_account_media(place().context(), {}))["assets"][0]["id"].get<std::string>();
  auto repo = *LocalRepository::create(place().data / "local");
  const int change = static_cast<int>(state.range(0));
  bool on = true;
  std::vector<double> lists, floors;
  for (auto _ : state) {
    on = !on;
    bool saved = false;
    switch (change) {
      case 0:
        saved = bool(media::favorite_library_media(place().context(), id, on));
        break;
      case 1: saved = bool(repo.save("media/" + id, json::Value{{"name", on ? "beach day 0.mp4" : "beach day 00.mp4"}})); break;
      default:
        saved = bool(repo.save("media-folder", json::Value{{"source", "upload"}, {"id", id},
                                                           {"folder", on ? json::Value(place().folder) : json::Value()}}));
    }
    if (!saved) state.SkipWithError("the change was refused");
    const auto t0 = std::chrono::steady_clock::now();
    auto page = media::list_account_media(place().context(), asked());
    const auto t1 = std::chrono::steady_clock::now();
    if (read_every_media_body() != kItems) state.SkipWithError("unexpected rows");
    const auto t2 = std::chrono::steady_clock::now();
    if (!page || (*page)["assets"].empty()) state.SkipWithError("unexpected answer");
    const double listing = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(listing);
    lists.push_back(listing);
    floors.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["median_ms"] = median(lists) * 1e3;
  state.counters["raw_read_ms"] = median(floors) * 1e3;
  state.counters["ratio"] = median(floors) > 0 ? median(lists) / median(floors) : 0;
  state.counters["goal_ratio"] = 2;
}
BENCHMARK(BM_ListAccountMediaAfterAChange)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// A 60-second 1280x720 video with sound, made once.
const fs::path& source() {
  static const fs::path path = [] {
    auto p = place().data / "source.mp4";
    platform::Command c{"ffmpeg",
                        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=60",
                         "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libx264", "-preset", "veryfast",
                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", p.string()}};
    (void)platform::run_to_end(c);
    return p;
  }();
  return path;
}

// The playback copy alone, with the same settings as the engine's.
void BM_ProxyTranscodeAlone(benchmark::State& state) {
  const auto out = place().data / "proxy-alone.mp4";
  for (auto _ : state) {
    platform::Command c{"ffmpeg",
                        {"-nostdin", "-v", "error", "-y", "-i", "file:" + source().string(), "-vf",
                         "scale=-2:'min(540,trunc(ih/2)*2)'", "-c:a", "aac", "-b:a", "128k", "-c:v", "libx264",
                         "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-force_key_frames",
                         "expr:gte(t,n_forced*2)", "-movflags", "+faststart", out.string()}};
    auto run = platform::run_to_end(c);
    if (!run || !run->status.success()) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_ProxyTranscodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportMediaFile(benchmark::State& state) {
  auto project = library::Project::create("talk", source(), library::JobOptions::defaults(), place().paths.work_dir);
  (void)place().library.save(project);
  for (auto _ : state) {
    auto item = media::import_media_file(place().gate, place().library, place().paths,
                                         project.id, source().string());
    if (!item || (*item)["proxy_path"].is_null()) state.SkipWithError("no playback copy");
  }
}
BENCHMARK(BM_ImportMediaFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
