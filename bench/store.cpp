// A page of the media library and a page of the template list, each over
// 2,000 stored documents, as the commands ask for them: a fresh store handle
// (schema and built-in templates checked) and one read.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "repository/local.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using repository::local::LocalRepository;

// Fills a LocalRepository in a temporary folder once, then times reads against it: both benchmarks
// go through store(), open a repository handle of their own on that folder in every iteration, and
// ask for one page. The constructor inserts one media and one template document per index inside a
// single transaction, 4,000 rows in all, and the destructor deletes the folder.
struct Store {
  fs::path folder;
  Store() {
    folder = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
    auto repo = LocalRepository::create(folder);
    auto db = repo->open();
    (void)db->exec("BEGIN");
    auto insert = db->prepare("INSERT INTO documents(collection,slug,body) VALUES (?1,?2,?3)");
    for (int i = 0; i < 2000; ++i) {
      // Padding with zeros makes text order equal number order: 42 becomes 00000042 and sorts
      // before 00000100.
      const std::string id = fmt::format("{:08}", i);
      json::Value media{{"added_at_ms", 1'700'000'000'000 + i}, {"durationMs", 60'000}, {"favorited", i % 7 == 0},
                        {"frame_rate", 30.0}, {"height", nullptr}, {"id", id}, {"kind", i % 3 ? "video" : "audio"},
                        {"local_path", "/home/user/Videos/recording-" + id + ".mp4"},
                        {"name", "recording-" + id + ".mp4"}, {"sizeBytes", 123'456'789}, {"state", "ready"},
                        {"width", nullptr}};
      json::Value options{{"name", "Template " + id}, {"category", i % 2 ? "social" : "podcast"},
                          {"caption_style", "clean"}, {"aspect_ratios", {"9:16", "1:1"}}, {"pace", "fast"}};
      // Copied before the id and flags go in, so the nested options keep just the five fields
      // above.
      json::Value tmpl = options;
      tmpl["id"] = id;
      tmpl["built_in"] = false;
      tmpl["options"] = options;
      tmpl["included"] = json::Value::array();
      for (auto [collection, body] : {std::pair{"media", &media}, std::pair{"templates", &tmpl}}) {
        (void)insert->bind(1, collection);
        (void)insert->bind(2, id);
        (void)insert->bind(3, repository::local::stored_text(*body));
        (void)insert->run();
        // In SQLite a statement that has run must be reset before it takes new bindings; a newly
        // prepared one starts unbound.
        insert = db->prepare("INSERT INTO documents(collection,slug,body) VALUES (?1,?2,?3)");
      }
    }
    (void)db->exec("COMMIT");
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Built on the first call and shared afterwards, so both benchmarks read the same documents.
Store& store() {
  static Store s;
  return s;
}

void BM_MediaPage(benchmark::State& state) {
  const repository::local::Query query{{"cursor", "3"}, {"filter", ""}, {"sort", "name"}, {"q", "recording"}};
  for (auto _ : state) {
    auto repo = LocalRepository::create(store().folder);
    auto page = repo->get("media", query);
    if (!page || (*page)["assets"].size() != 24) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_MediaPage)->Unit(benchmark::kMillisecond);

void BM_TemplateList(benchmark::State& state) {
  const repository::local::Query query{{"q", "template"}, {"category", "social"}, {"cursor", "2"}};
  for (auto _ : state) {
    auto repo = LocalRepository::create(store().folder);
    auto page = repo->get("templates", query);
    // Odd indexes are social, so 1,000 of the 2,000 templates qualify, ample for a full page of
    // 24.
    if (!page || (*page)["assets"].size() != 24) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_TemplateList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
