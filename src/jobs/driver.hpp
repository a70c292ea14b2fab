#pragma once
// Runs one project from start to end: fetches a linked source, runs the
// engine's pipeline, follows its log and stores the outcome or the reason
// there is none, with "job:download", "job:progress", "job:preview" and
// "job:finished" for the page.
#include <cstdint>
#include <expected>
#include <optional>

#include "app/app_state.hpp"
#include "engine/engine_log.hpp"
#include "engine/invocation.hpp"

namespace jobs {

inline constexpr std::string_view kStoppedByUser =
    "Stopped at your request. Running it again resumes from the last finished stage.";

// The overall progress of a download that may span several files; the
// fraction given out never goes down.
class DownloadMeter {
 public:
  explicit DownloadMeter(std::optional<std::uint64_t> estimate) : estimate_(estimate) {}
  // Takes one progress line; answers the fraction to show, or none.
  std::optional<double> take(std::uint64_t downloaded, std::optional<std::uint64_t> total);

 private:
  struct Line {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
  };
  std::optional<std::uint64_t> estimate_;
  std::optional<Line> previous_;
  std::uint64_t base_ = 0;
  double kept_ = 0.0;
};

// The progress stored for an engine event: a single pass as given, the
// quick first pass scaled into the first 70 %, the full pass after it into
// the rest.
double scaled_progress(int phase, double value);

// What the page is told of an engine's run, event by event: its stage and
// the progress scaled as above, and whether it is the quick pass's. An engine
// whose events would take the progress back (a stage's end reported before
// the quick pass starts lower on its own scale) leaves it where it was.
class RunProgress {
 public:
  struct Told {
    state::JobState state;
    double progress;
    bool provisional;
  };
  // `current` is the stage the run was last told to be in.
  std::optional<Told> take(const engine::EngineEvent& event, state::JobState current);

 private:
  int phase_ = 0;
  double furthest_ = 0;
};

json::Value progress_payload(const util::Uuid& id, state::JobState state, double progress, bool provisional);

std::expected<void, engine::EngineError> drive(AppState& app, const util::Uuid& id);

}  // namespace jobs
