// Real engine runs' records (testdata/progress_runs/<run>/records.jsonl) as
// the shell tells them to the page: progress.json is what the page's tests
// replay to check the time left it shows. Regenerate it with
// TOLVO_REGENERATE_PROGRESS_RUNS=1 after a change to what the shell tells.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "engine/engine_log.hpp"
#include "jobs/driver.hpp"
#include "json/parse.hpp"
#include "testing/log_records.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The run as the page is told it: each progress event with its time from the
// run's first record, and when the run ended.
std::string told_of(const std::string& records) {
  jobs::RunProgress ring;
  auto current = state::JobState::queued;
  std::int64_t first = -1, at = 0;
  std::string lines;
  std::size_t from = 0;
  for (std::size_t end; (end = records.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = records.substr(from, end - from);
    const json::Value record = json::Value::parse(line, nullptr, false);
    auto event = engine::parse_log_line(line);
    if (!event || !record.is_object() || !record.contains("timestamp")) continue;
    std::int64_t now = testing_support::record_day_ms(record["timestamp"].get<std::string>());
    if (first < 0) first = now;
    if (now < first) now += 24 * 3600 * 1000;  // past midnight
    at = now - first;
    const auto told = ring.take(*event, current);
    if (!told) continue;
    current = told->state;
    lines += fmt::format("{}    [{}, \"{}\", {:.6f}, {}]", lines.empty() ? "" : ",\n", at, state::name(told->state),
                         told->progress, told->provisional);
  }
  return fmt::format("{{\n  \"ended_at_ms\": {},\n  \"told\": [\n{}\n  ]\n}}\n", at, lines);
}

TEST(ProgressRuns, RealRunsAreToldAsTheirProgressFilesSay) {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  ASSERT_NE(data, nullptr) << "TOLVO_TEST_DATA names the testdata folder";
  std::vector<fs::path> runs;
  for (const auto& entry : fs::directory_iterator(fs::path(data) / "progress_runs"))
    if (fs::is_regular_file(entry.path() / "records.jsonl")) runs.push_back(entry.path());
  std::sort(runs.begin(), runs.end());
  ASSERT_FALSE(runs.empty());
  const char* regenerate = std::getenv("TOLVO_REGENERATE_PROGRESS_RUNS");
  for (const auto& run : runs) {
    const std::string told = told_of(testing_support::read_text(run / "records.jsonl"));
    EXPECT_NE(told.find("\"rendering\""), std::string::npos) << run.filename() << " never draws";
    if (regenerate && std::string_view(regenerate) == "1") {
      testing_support::write_text(run / "progress.json", told);
      continue;
    }
    EXPECT_EQ(told, testing_support::read_text(run / "progress.json")) << run.filename();
  }
}

}  // namespace
