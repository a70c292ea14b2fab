// The test scenarios' layer: which entries count for a run, and what it adds
// to a pipeline's log around the records the stages write.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/protocol.hpp"
#include "scenario.hpp"

namespace {

namespace p = engine::protocol;
using json::Value;

// Calls the parser directly with made-up values, so the environment plays no part. An entry is
// aimed by a trailing "@", and the first unaimed or matching name wins.
TEST(Scenarios, EntriesCountOnlyForTheRunTheyAimAt) {
  // The two times default to zero, so a row that leaves them out also checks that no delay or pace
  // was picked up.
  struct Case {
    const char* fault;
    std::string value, subcommand, document;
    std::string name, arg;
    std::uint64_t delay_ms = 0, pace_ms = 0;
  } cases[] = {
      {"an entry aimed elsewhere taken", "exit:3@export", "track", "a.json", "", ""},
      {"an aimed entry missed", "exit:3@export", "export", "a.json", "exit", "3"},
      {"the document an entry names ignored", "complain:1@edit=/b.json", "edit", "/a.json", "", ""},
      {"an entry for the named document missed", "complain:1@edit=/b.json", "edit", "/b.json", "complain", "1"},
      {"a later name taking over the first", "fail;exit:4", "probe", "", "fail", ""},
      {"an entry passed over for one that does not count",
       "exit:2@render;odd", "probe", "", "odd", ""},
      {"delay and pace taken for the scenario's name", "delay:40;pace:1200@pipeline;hang", "pipeline", "x.mp4",
       "hang", "", 40, 1200},
      {"an answer holding '@' read as aimed", R"(answer:{"mail":"a@b"})", "edit", "", "answer", R"({"mail":"a@b"})"},
  };
  // In the row "delay:40;pace:1200@pipeline;hang", the first two entries set 40 and 1200 without
  // claiming the name, which leaves "hang" as the first name to count.
  for (const auto& c : cases) {
    const auto s = tolvo::Scenario::parse(c.value, c.subcommand, c.document);
    EXPECT_EQ(s.name, c.name) << c.fault;
    EXPECT_EQ(s.arg, c.arg) << c.fault;
    EXPECT_EQ(s.delay_ms, c.delay_ms) << c.fault;
    EXPECT_EQ(s.pace_ms, c.pace_ms) << c.fault;
  }
}

// Each row feeds records through a log carrying the layer's tap and compares the whole of standard
// error, so an extra, missing or misplaced line fails.
TEST(Scenarios, ThePipelinesLogGainsOnlyWhatItsScenarioAdds) {
  struct Record {
    std::string_view message;
    Value fields;
  };
  // The tap recognises a stage by its "stage" text alone, so these fields are enough to stand for
  // a real stage's record.
  const Value validating = {{"stage", "validating"}}, normalizing = {{"stage", "normalizing"}},
              transcribing = {{"stage", "transcribing"}};
  // Validating starts but no finish is recorded before the quick look. Under "late-quick-look" the
  // tap must therefore supply the finish itself; without a scenario the log shows just these two
  // records.
  const std::vector<Record> quick_pass = {{p::kStageStarted, validating}, {p::kQuickLook, Value::object()}};
  struct Case {
    const char* fault;
    std::string scenario, command;
    std::vector<Record> records;
    std::string log;
  } cases[] = {
      {"odd lines added without a scenario", "", "pipeline",
       {{p::kStageStarted, normalizing}, {p::kStageSkipped, transcribing}},
       "stage started stage=normalizing\nstage skipped, reusing earlier work stage=transcribing\n"},
      {"odd lines missing or out of place", "odd", "pipeline",
       {{p::kStageStarted, validating}, {p::kStageStarted, normalizing}, {p::kStageSkipped, transcribing}},
       "stage started stage=validating\nthis line is not JSON\nstage started stage=normalizing\n[1,2,3]\n"
       "stage skipped, reusing earlier work stage=transcribing\n"},
      {"odd lines in a run that is no pipeline", "odd", "render", {{p::kStageStarted, normalizing}},
       "stage started stage=normalizing\n"},
      {"validating's early end not told before the quick pass", "late-quick-look", "pipeline", quick_pass,
       "stage started stage=validating\nstage finished stage=validating\n"
       "taking a quick look before cutting the rest\n"},
      {"an end told for a validating that was reused", "late-quick-look", "pipeline",
       {{p::kStageSkipped, validating}, {p::kQuickLook, Value::object()}},
       "stage skipped, reusing earlier work stage=validating\ntaking a quick look before cutting the rest\n"},
      {"validating's end told twice", "late-quick-look", "pipeline",
       {{p::kStageStarted, validating}, {p::kStageFinished, validating}, {p::kQuickLook, Value::object()}},
       "stage started stage=validating\nstage finished stage=validating\n"
       "taking a quick look before cutting the rest\n"},
      {"the quick pass's end told without the scenario", "", "pipeline", quick_pass,
       "stage started stage=validating\ntaking a quick look before cutting the rest\n"},
  };
  for (const auto& c : cases) {
    ::setenv(std::string(p::kEnvScenario).c_str(), c.scenario.c_str(), 1);
    // The constructor parses the variable at once and keeps the result, so it must be set before
    // this line and can be cleared right after.
    tolvo::ScenarioLayer layer(c.command, {"x.mp4"});
    ::unsetenv(std::string(p::kEnvScenario).c_str());
    // Both flags must agree, because the tap writes its added finish through a plain log of its
    // own. A fresh tap for each row also starts with no stage remembered.
    const tolvo::Log log(false, layer.log_tap(false));
    testing::internal::CaptureStderr();
    for (const auto& r : c.records) log.info(r.message, r.fields);
    // Fetching the text also ends the capture, which lets the next row begin its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.fault;
  }
}

}  // namespace
