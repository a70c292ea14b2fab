#pragma once
// Reading an engine run's JSON log: events that move a job along, the lines
// kept to explain a failure, and output that arrives in arbitrary pieces.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job_model/state.hpp"
#include "json/value.hpp"

namespace engine {

struct Progress {
  state::JobState state;
  double value;
  friend bool operator==(const Progress&, const Progress&) = default;
};

struct EngineEvent {
  enum class Kind : std::uint8_t {
    StageStarted,
    StageFinished,
    StageSkipped,
    StateChanged,
    QuickLook,
    PreviewReady,
    RenderProgress,
    Exporting,
    ReusingExport,
    TrackProgress,
    StageProgress,
  };
  Kind kind;
  state::JobState stage = state::JobState::queued;  // stage events and StateChanged
  std::string path{};                               // PreviewReady
  std::uint64_t rank = 1;                           // PreviewReady
  double fraction = 0;                              // the three progress events

  // Where the event puts the job on the overall scale; none for events that
  // change neither state nor progress.
  std::optional<Progress> progress() const;

  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

// One log line as an event, or nothing.
std::optional<EngineEvent> parse_log_line(std::string_view line);

// The sentence for a run that ended without a kept line.
std::string stopped_silently(std::optional<int> exit_code);

// What the user reads when the engine stopped before it finished: ended by
// a signal (as an out-of-memory kill ends it), a tool of its own so ended,
// or an exit without its final record. Never the input's fault.
inline constexpr std::string_view kProcessingStopped =
    "Processing stopped before it finished, so nothing is wrong with your file. Try again.";

// Whether a run that ended with `exit_code` (none after a signal) was stopped
// rather than refusing its input.
bool stopped_midway(std::optional<int> exit_code);

// The lines that may explain a failure, newest kept within a byte budget.
// A record's "detail" (a tool's own words behind its sentence) is left out
// of its line and kept aside for the application's log, within a budget of its own.
class FailureLog {
 public:
  static constexpr std::size_t kBudget = 4000;
  static constexpr std::size_t kDetailBudget = 2000;

  void push(std::string_view line);
  const std::deque<std::string>& lines() const { return lines_; }
  const std::deque<std::string>& details() const { return details_; }
  // The kept details joined by line feeds; empty when there are none.
  std::string details_text() const;
  // The kept lines joined by line feeds, or the silent-stop sentence.
  std::string into_reason(std::optional<int> exit_code) &&;

 private:
  void keep(std::string line);
  // Keeps a record as its readable line, its detail aside.
  void keep_record(const json::Value& record, std::initializer_list<std::string_view> skipped);
  std::deque<std::string> lines_, details_;
  std::size_t used_ = 0, details_used_ = 0;  // sums of (length + 1)
};

// Puts lines back together from output pieces; each complete line becomes an
// event for the caller or goes to the failure log.
class LogFollower {
 public:
  // Handles every line completed by this piece; answers their events.
  std::vector<EngineEvent> feed(std::string_view piece);
  const FailureLog& log() const { return log_; }
  // Handles what is left as a last line (its event is dropped) and answers
  // the failure reason.
  std::string into_reason(std::optional<int> exit_code) &&;

 private:
  void handle(std::string_view raw, std::vector<EngineEvent>* events);
  std::string pending_;  // bytes after the last line feed
  FailureLog log_;
};

}  // namespace engine
