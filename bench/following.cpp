// `subjects_at` as the command runs it (read "visual.json", parse, find the
// boxes at one moment) on a 60-minute recording's analysis with a point
// every 200 ms, beside nlohmann's parse of the same text in memory, and
// beside the strict reader.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "following/subjects.hpp"
#include "json/parse.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

struct Fixture {
  fs::path folder = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
  fs::path file = folder / "visual.json";
  std::string text;

  Fixture() {
    fs::create_directories(folder);
    Value points = Value::array();
    for (std::uint64_t t = 0; t < 60ull * 60 * 1000; t += 200) {
      const double x = 0.1 + 0.6 * static_cast<double>(t % 20000) / 20000;
      points.push_back({{"time", t},
                        {"bounds", {{"x", x}, {"y", 0.412345}, {"width", 0.100625}, {"height", 0.177778}}},
                        {"confidence", 0.87}});
    }
    text = json::compact(Value{{"subjects", Value::array({{{"id", 1}, {"kind", "moving"}, {"points", points}}})}});
    std::ofstream(file, std::ios::binary) << text;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void NlohmannParse(benchmark::State& state) {
  const auto& text = fixture().text;
  for (auto _ : state) benchmark::DoNotOptimize(Value::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

void SubjectsAtCommand(benchmark::State& state) {
  std::uint64_t at = 1000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(following::subjects_in_file(fixture().file, at));
    at = (at + 777777) % (60ull * 60 * 1000);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(SubjectsAtCommand)->Unit(benchmark::kMillisecond);

// The same with the strict, position-keeping reader the commands use for
// records: how the command read the file before.
void SubjectsAtStrictReader(benchmark::State& state) {
  std::uint64_t at = 1000;
  for (auto _ : state) {
    auto document = json::parse(fixture().text);
    benchmark::DoNotOptimize(following::subjects_at(*document, at));
    at = (at + 777777) % (60ull * 60 * 1000);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(SubjectsAtStrictReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
