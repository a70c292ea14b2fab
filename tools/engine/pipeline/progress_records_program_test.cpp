// The progress a pipeline run tells, read from its own records as the shell
// reads them: no stage goes ten seconds without a record that moves the
// ring, and the quick pass's first look is told while it is drawn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/protocol.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/patience.hpp"
#include "testing/portrait_scene.hpp"
#include "testing/log_records.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

struct Told {
  std::int64_t at_ms;  // of the day, by the record's own time
  std::string message, stage;
  double fraction = -1;
};

// The records that move the ring, in order.
std::vector<Told> moving_records(const std::string& log) {
  std::vector<Told> out;
  std::size_t from = 0;
  for (std::size_t end; (end = log.find('\n', from)) != std::string::npos; from = end + 1) {
    const json::Value record = json::Value::parse(log.substr(from, end - from), nullptr, false);
    if (!record.is_object() || !record.contains("fields") || !record.contains("timestamp")) continue;
    const json::Value& fields = record["fields"];
    const std::string message = fields.value("message", "");
    if (message != p::kStageStarted && message != p::kStageFinished && message != p::kStageSkipped &&
        message != p::kStateChanged && message != p::kStageProgress)
      continue;
    Told told{testing_support::record_day_ms(record["timestamp"].get<std::string>()), message, fields.value("stage", fields.value("state", ""))};
    if (fields.contains("fraction") && fields["fraction"].is_number()) told.fraction = fields["fraction"].get<double>();
    if (!out.empty() && told.at_ms < out.back().at_ms) told.at_ms += 24 * 3600 * 1000;  // past midnight
    out.push_back(told);
  }
  return out;
}

TEST(ProgressRecords, NoStageStandsStillTenSecondsAndTheFirstLookIsToldAsItIsDrawn) {
  testing_support::TempDir dir;
  const auto talk = testing_support::scenes::two_people_taking_turns(dir.path());
  // As the application runs it: a quick pass with a first look, then the rest.
  auto run = platform::run_to_end({testing_support::bin_dir() / "tolvo",
                                   {"pipeline", talk.video.string(), "--output", (dir / "work").string(), "--aspect", "9:16",
                                    "--threads", "2", "--first-pass", "--format", "json", "--log-json"},
                                   {},
                                   {},
                                   false});
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  const auto told = moving_records(run->stderr_bytes);
  ASSERT_GT(told.size(), 10u) << run->stderr_bytes;

  const auto most = testing_support::patience(std::chrono::seconds(10)).count();
  for (std::size_t i = 1; i < told.size(); ++i)
    EXPECT_LE(told[i].at_ms - told[i - 1].at_ms, most)
        << "nothing told for " << told[i].at_ms - told[i - 1].at_ms << " ms in " << told[i - 1].stage << " before \""
        << told[i].message << "\"";

  // The first look: from the quick pass's drawing to the rest of the run.
  const auto start = std::find_if(told.begin(), told.end(),
                                  [](const Told& t) { return t.message == p::kStageStarted && t.stage == "rendering"; });
  ASSERT_NE(start, told.end());
  const auto rest = std::find_if(start, told.end(), [](const Told& t) { return t.message == p::kStateChanged; });
  ASSERT_NE(rest, told.end()) << "no second pass after the first look";
  std::vector<double> fractions;
  for (auto it = start; it != rest; ++it)
    if (it->message == p::kStageProgress) fractions.push_back(it->fraction);
  ASSERT_GE(fractions.size(), 2u) << "the first look is drawn without a word of progress";
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_GT(fractions.back(), 0.9);
}

}  // namespace
