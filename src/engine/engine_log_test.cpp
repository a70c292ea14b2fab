/*
 * Feeds hand-written log lines to the engine log reader and compares the events, progress values
 * and failure sentences that come back. Most tests walk a table of cases: lines go through
 * parse_log_line alone, into a FailureLog, or in arbitrary pieces through a LogFollower, which
 * does both jobs. Each table row that needs a log or a follower builds a new one, so nothing kept
 * for one row can alter the next. Where a reason is checked, into_reason comes last, because it
 * consumes the object it is called on.
 */
#include "engine/engine_log.hpp"

#include <gtest/gtest.h>

#include "engine/protocol.hpp"
#include "util/failure.hpp"

namespace {

using engine::EngineEvent;
using Kind = engine::EngineEvent::Kind;
using state::JobState;

// Builds one log line around `fields`, which is pasted in as raw JSON. The caller must therefore
// pass a complete value with its own braces, and may pass a malformed or non-object one on
// purpose. The defaults give an ordinary information record, so a test names a level or target
// only when the outcome depends on it.
std::string record(std::string_view fields, std::string_view level = "INFO", std::string_view target = "tolvo::pipeline") {
  // Doubled braces come out of fmt as single ones; the three plain pairs take the level, target
  // and fields in that order. Braces inside `fields` need no doubling, since fmt does not scan its
  // arguments.
  return fmt::format(R"({{"timestamp":"t","level":"{}","target":"{}","fields":{}}})", level, target, fields);
}

// Messages must match exactly, case included, and an event lacking a field it needs is no event at
// all. Numbers are strict about type but not about range: the text "0.5" is rejected, while
// fractions of 2 and 1.7 come through unchanged, because limiting them is left to progress().
TEST(ParseLogLine, ReadsEventsAndRejectsEverythingElse) {
  // `expected` is compared through the defaulted operator==, so a row also checks that the fields
  // its event does not use keep their defaults, such as rank 1 and fraction 0.
  struct Case {
    std::string line;
    std::optional<EngineEvent> expected;
  } cases[] = {
      {record(R"({"message":"stage started","stage":"validating"})"), EngineEvent{Kind::StageStarted, JobState::validating}},
      {record(R"({"message":"stage finished","stage":"rendering"})"), EngineEvent{Kind::StageFinished, JobState::rendering}},
      {record(R"({"message":"stage skipped, reusing earlier work","stage":"normalizing"})"),
       EngineEvent{Kind::StageSkipped, JobState::normalizing}},
      {record(R"({"message":"job state changed","state":"failed"})"), EngineEvent{Kind::StateChanged, JobState::failed}},
      {record(R"({"message":"taking a quick look before cutting the rest"})"), EngineEvent{Kind::QuickLook}},
      {record(R"({"message":"exporting"})"), EngineEvent{Kind::Exporting}},
      {record(R"({"message":"reusing the file already exported from this spec"})"), EngineEvent{Kind::ReusingExport}},
      {record(R"({"message":"render progress","fraction":0.5})"), EngineEvent{Kind::RenderProgress, JobState::queued, "", 1, 0.5}},
      {record(R"({"message":"track progress","fraction":2})"), EngineEvent{Kind::TrackProgress, JobState::queued, "", 1, 2}},
      {record(R"({"message":"stage progress","stage":"transcribing","fraction":1.7})"),
       EngineEvent{Kind::StageProgress, JobState::transcribing, "", 1, 1.7}},
      {record(R"({"message":"preview ready","path":"/w/p.mp4","rank":3})"), EngineEvent{Kind::PreviewReady, JobState::queued, "/w/p.mp4", 3}},
      // a rank that is missing, negative or fractional counts as 1
      {record(R"({"message":"preview ready","path":"p"})"), EngineEvent{Kind::PreviewReady, JobState::queued, "p", 1}},
      {record(R"({"message":"preview ready","path":"p","rank":-2})"), EngineEvent{Kind::PreviewReady, JobState::queued, "p", 1}},
      {record(R"({"message":"preview ready","path":"p","rank":2.5})"), EngineEvent{Kind::PreviewReady, JobState::queued, "p", 1}},
      // without `fields` the top-level object is the record
      {R"(  {"message":"stage started","stage":"analyzing_audio"}	)", EngineEvent{Kind::StageStarted, JobState::analyzing_audio}},
      // not events
      {record(R"({"message":"preview ready","rank":1})"), std::nullopt},
      {record(R"({"message":"Stage started","stage":"validating"})"), std::nullopt},
      {record(R"({"message":"stage started","stage":"dreaming"})"), std::nullopt},
      {record(R"({"message":"stage started"})"), std::nullopt},
      {record(R"({"message":"stage progress","stage":"transcribing"})"), std::nullopt},
      {record(R"({"message":"render progress","fraction":"0.5"})"), std::nullopt},
      {record(R"({"message":"something else"})"), std::nullopt},
      {R"({"fields":"stage started"})", std::nullopt},
      {R"({"message":"exporting"} trailing)", std::nullopt},
      {"[1,2]", std::nullopt},
      {" \t ", std::nullopt},
      {"thread 'main' panicked", std::nullopt},
  };
  // The line is printed on a mismatch because the rows have no names. EXPECT lets the remaining
  // rows run after one fails.
  for (const auto& c : cases) EXPECT_EQ(engine::parse_log_line(c.line), c.expected) << c.line;
}

// A stage fills a slice of the scale from 0 to 1, and a fraction moves within that slice after
// being limited to 0..1. Transcribing runs from 0.5 to 0.625, so 0.5 gives 0.5 + 0.5 * 0.125 =
// 0.5625 and 1.7 stops at 0.625. Analyzing audio begins at 0.25, where normalizing ends, so -3
// gives 0.25. The expected values are exact in binary, which lets them be compared with ==.
TEST(EngineEventProgress, PlacesEventsOnTheJobScale) {
  struct Case {
    EngineEvent event;
    std::optional<engine::Progress> expected;
  } cases[] = {
      {{Kind::StageStarted, JobState::validating}, engine::Progress{JobState::validating, 0}},
      {{Kind::StageFinished, JobState::rendering}, engine::Progress{JobState::rendering, 1}},
      {{Kind::StageSkipped, JobState::normalizing}, engine::Progress{JobState::normalizing, 0.25}},
      {{Kind::StateChanged, JobState::failed}, engine::Progress{JobState::failed, 0}},
      {{Kind::StateChanged, JobState::completed}, engine::Progress{JobState::completed, 1}},
      {{Kind::StageStarted, JobState::queued}, engine::Progress{JobState::queued, 0}},
      {{Kind::StageProgress, JobState::transcribing, "", 1, 1.7}, engine::Progress{JobState::transcribing, 0.625}},
      {{Kind::StageProgress, JobState::transcribing, "", 1, 0.5}, engine::Progress{JobState::transcribing, 0.5625}},
      {{Kind::StageProgress, JobState::analyzing_audio, "", 1, -3}, engine::Progress{JobState::analyzing_audio, 0.25}},
      {{Kind::QuickLook}, std::nullopt},
      {{Kind::PreviewReady, JobState::queued, "p", 1}, std::nullopt},
      {{Kind::RenderProgress, JobState::queued, "", 1, 0.5}, std::nullopt},
  };
  // The cast is needed for printing: Kind is a scoped enum and has no stream output of its own.
  for (const auto& c : cases) EXPECT_EQ(c.event.progress(), c.expected) << static_cast<int>(c.event.kind);
}

// Windows reports a crash or a failed start as a 32-bit status with the top bit set, which reaches
// an int as a negative number: 0xC0000135 becomes -1073741515. The sentence must turn it back into
// hexadecimal. The -1 row shows that being negative is not enough to select a Windows sentence.
TEST(StoppedSilently, NamesTheExitCode) {
  struct Case {
    std::optional<int> code;
    std::string expected;
  } cases[] = {
      {std::nullopt, "The engine stopped without reporting why."},
      {3, "The engine stopped with exit code 3."},
      {-1, "The engine stopped with exit code -1."},
      {static_cast<int>(0xC0000135u),
       "The engine could not start because a library it needs is missing. Reinstalling TolvoClip puts back the ones "
       "it ships with. (Windows error 0xC0000135)"},
      {static_cast<int>(0xC000001Du),
       "The engine stopped because this computer's processor lacks an instruction it uses: TolvoClip needs a "
       "processor with AVX2. (Windows error 0xC000001D)"},
      {static_cast<int>(0xC0000142u),
       "The engine could not start because a library it loads is damaged or the wrong version. Reinstalling "
       "TolvoClip replaces the ones it ships with. (Windows error 0xC0000142)"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::stopped_silently(c.code), c.expected);
}

// Level, target and shape together decide what is kept. Errors and warnings carry their extra
// fields in parentheses, while information and debug records shrink to the message. From the
// inference target only errors stay. Progress records are dropped even at ERROR level, as they
// would crowd out the lines that explain something. JSON that is no object or has no message is
// dropped, but text that is not JSON is kept trimmed.
TEST(FailureLog, KeepsTheLinesThatExplainAFailure) {
  namespace p = engine::protocol;
  // `kept` is the exact text expected in lines(), or nothing where push must leave the log empty.
  struct Case {
    std::string line;
    std::optional<std::string> kept;
  } cases[] = {
      {"   ", std::nullopt},
      {"  thread 'main' panicked at src/x.rs:3  ", "thread 'main' panicked at src/x.rs:3"},
      // a file's name is the log's, not the reason's
      {record(R"({"message":"bad input","path":"a.mp4","code":3})", "ERROR"), "bad input (code: 3)"},
      {record(R"({"message":"slow disk","free":{"gb":1}})", "WARN"), R"(slow disk (free: {"gb":1}))"},
      {record(R"({"message":"loading model"})", "INFO"), "loading model"},
      {record(R"({"message":"loading model","size":3})", "DEBUG"), "loading model"},
      {record(R"({"message":"session failed"})", "ERROR", p::kTargetInference), "session failed"},
      {record(R"({"message":"slow op"})", "WARN", p::kTargetInference), std::nullopt},
      {record(R"({"message":"created session"})", "INFO", p::kTargetInference), std::nullopt},
      {record(R"({"message":"stage progress","stage":"transcribing","fraction":0.2})", "ERROR"), std::nullopt},
      {record(R"({"message":"render progress","fraction":0.2})"), std::nullopt},
      {record(R"({"message":"track progress","fraction":0.2})"), std::nullopt},
      {record(R"({"text":"no message"})", "ERROR"), std::nullopt},
      {"[1,2,3]", std::nullopt},
      {"42", std::nullopt},
      // an error record written without `fields` is kept all the same
      {R"({"level":"ERROR","target":"tolvo","message":"decoder crashed","frame":12})", "decoder crashed (frame: 12)"},
      {R"({"level":"WARN","message":"bare warning"})", std::nullopt},
  };
  for (const auto& c : cases) {
    engine::FailureLog log;
    log.push(c.line);
    if (c.kept) {
      // This has to be an ASSERT: calling front() on an empty deque is undefined behaviour, so the
      // test must stop here if nothing was kept.
      ASSERT_EQ(log.lines().size(), 1u) << c.line;
      EXPECT_EQ(log.lines().front(), *c.kept);
    } else {
      EXPECT_TRUE(log.lines().empty()) << c.line;
    }
  }
}

TEST(FailureLog, StaysWithinItsBudgetKeepingTheNewest) {
  engine::FailureLog log;
  for (int i = 0; i < 100; ++i) log.push(fmt::format("{:03} {}", i, std::string(96, 'x')));  // 100 bytes each, 101 counted
  // Summed again from the outside with the same length + 1 rule, so the check does not rely on the
  // log's own running total.
  std::size_t used = 0;
  for (const auto& line : log.lines()) used += line.size() + 1;
  EXPECT_LE(used, engine::FailureLog::kBudget);
  EXPECT_EQ(log.lines().size(), 39u);  // 39 * 101 fits, 40 * 101 does not
  EXPECT_EQ(log.lines().back().substr(0, 3), "099");
  EXPECT_EQ(log.lines().front().substr(0, 3), "061");

  // A single line larger than the whole budget pushes out all the older ones but is itself kept
  // uncut, so the newest line survives even at 10000 bytes against 4000.
  log.push(std::string(10000, 'y'));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines().front().size(), 10000u);
  // into_reason can be called only on an rvalue, hence the std::move; the log is not read after
  // it.
  EXPECT_EQ(std::move(log).into_reason(1), std::string(10000, 'y'));
}

// Checks both sides of the split: what the user reads as the reason, and what is set aside for the
// application's log. Fields that name a file or hold the system's error text go aside with their
// key in front, as in "path: a.mp4", while a "detail" goes aside without one.
TEST(FailureLog, ARecordsDetailIsKeptAsideAndLeftOutOfTheReason) {
  // Taken from the shared table of sentences rather than typed out, so rewording it there does not
  // break this test. It is pasted into JSON below unescaped, so it must hold no quote or
  // backslash.
  const std::string disk_full = util::failure_sentence(util::FailureKind::disk_full);
  struct Case {
    std::string line;
    std::string reason;  // with exit code 1
    std::vector<std::string> details;
  } cases[] = {
      {record(R"({"message":")" + disk_full + R"(","source":"/r/talk.mp4","detail":"ffmpeg failed: Error writing trailer: No space left on device"})",
              "ERROR"),
       disk_full, {"ffmpeg failed: Error writing trailer: No space left on device"}},
      {record(R"({"message":"a clip drawn early failed","detail":"ffmpeg failed: Invalid argument"})", "WARN"),
       "a clip drawn early failed", {"ffmpeg failed: Invalid argument"}},
      // an error record written without `fields`
      {R"({"level":"ERROR","message":"decoder crashed","detail":"ffprobe failed: x","frame":12})",
       "decoder crashed (frame: 12)", {"ffprobe failed: x"}},
      // a detail that is no text is kept as JSON
      {record(R"({"message":"odd","detail":{"line":3}})", "ERROR"), "odd", {R"({"line":3})"}},
      // an information record's fields are never read
      {record(R"({"message":"loading model","detail":"d"})", "INFO"), "loading model", {}},
      // entries that name a file or carry the system's words are kept aside, as details are
      {record(R"({"message":"bad input","path":"a.mp4"})", "ERROR"), "bad input", {"path: a.mp4"}},
      {record(R"({"message":"not written","output":"/u/c.mp4","error":"Permission denied"})", "ERROR"), "not written",
       {"output: /u/c.mp4", "error: Permission denied"}},
  };
  for (const auto& c : cases) {
    engine::FailureLog log;
    log.push(c.line);
    // The details have to be read before the next check, which moves the log away. The deque is
    // copied into a vector to compare it with the row's list.
    EXPECT_EQ(std::vector<std::string>(log.details().begin(), log.details().end()), c.details) << c.line;
    EXPECT_EQ(std::move(log).into_reason(1), c.reason) << c.line;
  }
}

// Details are evicted on their own account. Each is 2 + 1 + 97 = 100 bytes and counts 101, so 19
// take 1919 of 2000 and the twentieth would make 2020; of 00 to 59, 41 to 59 remain. The messages
// are 9 bytes and count 10, so all 60 take 600 of 4000 and none is lost.
TEST(FailureLog, KeepsTheNewestDetailsWithinTheirOwnBudget) {
  engine::FailureLog log;
  for (int i = 0; i < 60; ++i)
    log.push(record(fmt::format(R"({{"message":"failed {:02}","detail":"{:02} {}"}})", i, i, std::string(97, 'x')), "ERROR"));
  std::size_t used = 0;
  for (const auto& detail : log.details()) used += detail.size() + 1;
  EXPECT_LE(used, engine::FailureLog::kDetailBudget);
  ASSERT_EQ(log.details().size(), 19u);  // 19 * 101 fits, 20 * 101 does not
  EXPECT_EQ(log.details().front().substr(0, 2), "41");
  EXPECT_EQ(log.details().back().substr(0, 2), "59");
  // Every line is kept within its own budget, none with its detail.
  EXPECT_EQ(log.lines().size(), 60u);
  EXPECT_EQ(log.lines().back(), "failed 59");

  // Details from an error and a warning share one list and are joined in the order they arrived,
  // with no line feed after the last.
  engine::FailureLog two;
  two.push(record(R"({"message":"m","detail":"first"})", "ERROR"));
  two.push(record(R"({"message":"m","detail":"second"})", "WARN"));
  EXPECT_EQ(two.details_text(), "first\nsecond");
  EXPECT_EQ(engine::FailureLog{}.details_text(), "");
}

// Plain text and records end up in one reason, oldest first. The exit code 2 is ignored while a
// line is kept, and is named only when the log is empty.
TEST(FailureLog, ReasonJoinsLinesOrFallsBackToTheSilentStop) {
  engine::FailureLog log;
  log.push("first");
  log.push(record(R"({"message":"second"})", "ERROR"));
  EXPECT_EQ(std::move(log).into_reason(2), "first\nsecond");
  EXPECT_EQ(engine::FailureLog{}.into_reason(std::nullopt), "The engine stopped without reporting why.");
  EXPECT_EQ(engine::FailureLog{}.into_reason(2), "The engine stopped with exit code 2.");
}

// Bytes after the last line feed wait for the next piece. In the second row feed answers one event
// and logs "plain failure", while the error record stays pending until into_reason treats it as a
// last line. Joining bytes before reading them is also what keeps the two halves of the split
// UTF-8 character together.
TEST(LogFollower, PutsLinesBackTogetherFromPieces) {
  std::string line = record(R"({"message":"stage started","stage":"transcribing"})") + "\n";
  std::string error = record(R"({"message":"model missing"})", "ERROR");
  // `events` counts only what feed answers, so an event completed by into_reason adds nothing to
  // it. `pieces` must not be empty, as the failure messages print its first element.
  struct Case {
    std::vector<std::string> pieces;
    std::size_t events;
    std::string reason;  // with exit code 1
  } cases[] = {
      // a record split inside a key is read once its line feed arrives
      {{line.substr(0, 30), line.substr(30)}, 1, "The engine stopped with exit code 1."},
      // several lines in one piece, the last without a line feed
      {{line + "plain failure\n" + error}, 1, "plain failure\nmodel missing"},
      // a character split between pieces arrives whole
      {{"caf\xC3", "\xA9 broke\n"}, 0, "caf\xC3\xA9 broke"},
      // an event left without a line feed at the end is dropped, not kept
      {{line.substr(0, line.size() - 1)}, 0, "The engine stopped with exit code 1."},
      {{"\n\n   \n"}, 0, "The engine stopped with exit code 1."},
  };
  for (const auto& c : cases) {
    engine::LogFollower follower;
    std::size_t events = 0;
    for (const auto& piece : c.pieces) events += follower.feed(piece).size();
    EXPECT_EQ(events, c.events) << c.pieces.front();
    EXPECT_EQ(std::move(follower).into_reason(1), c.reason) << c.pieces.front();
  }
}

// One piece holding two complete lines must answer both events, in log order. Neither may reach
// the failure log, or a later failure would be explained with ordinary stage messages.
TEST(LogFollower, HandsEventsOnInOrder) {
  engine::LogFollower follower;
  auto events = follower.feed(record(R"({"message":"stage started","stage":"validating"})") + "\n" +
                              record(R"({"message":"stage finished","stage":"validating"})") + "\n");
  // Stops the test before events[0] and events[1] are read if fewer came back.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::StageStarted);
  EXPECT_EQ(events[1].kind, Kind::StageFinished);
  EXPECT_TRUE(follower.log().lines().empty());
}

}  // namespace
