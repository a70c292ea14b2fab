// One call line as the headless host reads it, holding many distinct keys in
// its arguments (100,000 keys make about 1 MB): read by the strict reader,
// taken apart into a call, its arguments read against the command table and
// answered, beside nlohmann's plain parser reading the same text.
//
// The allocator keeps freed memory for the whole run: otherwise large blocks
// go back to the system after each iteration, and the page faults of taking
// them again (costly on virtual machines) swamp the parsing and depend on
// which benchmark ran before.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "app/bridge.hpp"
#include "commands/table.hpp"
#include "json/parse.hpp"

namespace {

std::string call_line(std::int64_t keys) {
  std::string line = R"({"id":1,"cmd":"search_library","args":{)";
  for (std::int64_t i = 0; i < keys; ++i) line += fmt::format("{}\"k{:06}\":{}", i ? "," : "", i, i % 10);
  line += "}}";
  return line;
}

json::Value answer(const std::string& line) {
  auto parsed = json::parse_call(line);
  if (!parsed || !parsed->root.is_object()) return app::wire_answer(std::unexpected(std::string("not a command")));
  auto call = app::read_call(std::move(*parsed));
  const commands::Command* command = call ? commands::find_command(call->name) : nullptr;
  if (!command) return app::wire_answer(std::unexpected(std::string("no command")));
  auto read = commands::read_arguments(*command, call->args, call->positions.get());
  return app::wire_answer(read ? json::Answer(json::Value(nullptr)) : std::unexpected(read.error()));
}

void BM_CallLineAnswered(benchmark::State& state) {
  const std::string line = call_line(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(answer(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_CallLineAnswered)->Arg(30'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StrictReaderAlone(benchmark::State& state) {
  const std::string line = call_line(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_StrictReaderAlone)->Arg(30'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PlainParser(benchmark::State& state) {
  const std::string line = call_line(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PlainParser)->Arg(30'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
