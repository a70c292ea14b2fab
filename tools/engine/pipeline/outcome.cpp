// The run's outcome: the clips made, each with its times, files and why it
// was chosen, and how long each stage took; written to the work folder and
// printed.
#include <cstdio>

#include "json_files.hpp"
#include "pipeline/run.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;

json::Value Run::clip_list() const {
  json::Value clips = json::Value::array();
  for (const auto& m : moments_) {
    std::uint64_t kept = 0;
    for (auto s : m.segments) kept += s.end_ms - s.start_ms;
    const std::uint64_t start = m.segments.front().start_ms, end = m.segments.back().end_ms;
    for (const auto& aspect : o_.aspects) {
      clips.push_back({{"rank", m.rank},
                       {"start_ms", start},
                       {"end_ms", end},
                       {"removed_ms", end - start - kept},
                       {"score", m.score},
                       {"excerpt", excerpt_of(words_, m.segments)},
                       {"layout", o_.layout.value_or("active_speaker")},
                       {"layout_fallback", nullptr},
                       {"aspect_ratio", aspect},
                       {"path", clip_file(m, aspect, "mp4").string()},
                       {"subtitle_path", nullptr},
                       {"cover_path", clip_file(m, aspect, "jpg").string()},
                       {"explanation", {{"contributions", contributions(m)}, {"warnings", json::Value::array()}}},
                       {"spec_path", clip_file(m, aspect, engine::kSpecEnding.substr(1)).string()},
                       {"title", m.title},
                       {"description", nullptr},
                       {"hashtags", json::Value::array()},
                       {"prompt_match", nullptr}});
    }
  }
  return clips;
}

int Run::finish() const {
  json::Value stage_ms = json::Value::array();
  for (const auto& [s, ms] : times_) stage_ms.push_back({std::string(state::name(s)), ms});
  json::Value outcome = {{"state", "completed"},
                         {"source_duration_ms", facts_.duration_ms},
                         {"stage_ms", stage_ms},
                         {"clips", clip_list()},
                         {"scored_the_picture", false},
                         {"transcribed", o_.transcribe}};
  const fs::path outcome_file = o_.work / p::kOutcomeFile;
  if (auto written = write_json(outcome_file, outcome); !written) return fail(written.error());
  log_.info(p::kStateChanged, {{"state", "completed"}});
  std::string text = json::compact(outcome) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tolvo::pipeline_run
