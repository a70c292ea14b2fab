// The run's outcome: the clips made, each with its times, files and why it
// was chosen, and how long each stage took; written to the work folder and
// printed.
#include <cstdio>

#include "common/json_files.hpp"
#include "pipeline/run.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;

namespace {

// Gives one entry per moment and shape, grouped by moment: 3 moments in 2 shapes make 6 entries.
// The shapes of one moment share its times, score and title and differ in their ratio and file
// paths.
json::Value clip_list(const Options& o, const Selection& selection) {
  json::Value clips = json::Value::array();
  for (const auto& m : selection.moments) {
    std::uint64_t kept = 0;
    for (auto s : m.segments) kept += s.end_ms - s.start_ms;
    // Needs at least one segment per moment, in time order. Segments 1000-4000 and 6000-9000 span
    // 8000 ms and keep 6000, so removed_ms is 2000.
    const std::uint64_t start = m.segments.front().start_ms, end = m.segments.back().end_ms;
    for (const auto& aspect : o.aspects) {
      // Keys that have no value here are still written, as null or an empty list, so every entry
      // has the same keys. The spec ending loses its first character to match the bare "mp4" and
      // "jpg" passed to clip_file.
      clips.push_back({{"rank", m.rank},
                       {"start_ms", start},
                       {"end_ms", end},
                       {"removed_ms", end - start - kept},
                       {"score", m.score},
                       {"excerpt", excerpt_of(selection.words, m.segments)},
                       {"layout", o.layout.value_or("active_speaker")},
                       {"layout_fallback", nullptr},
                       {"aspect_ratio", aspect},
                       {"path", clip_file(o, m, aspect, "mp4").string()},
                       {"subtitle_path", nullptr},
                       {"cover_path", clip_file(o, m, aspect, "jpg").string()},
                       {"explanation", {{"contributions", contributions(m)}, {"warnings", json::Value::array()}}},
                       {"spec_path", clip_file(o, m, aspect, engine::kSpecEnding.substr(1)).string()},
                       {"title", m.title},
                       {"description", nullptr},
                       {"hashtags", json::Value::array()},
                       {"prompt_match", nullptr}});
    }
  }
  return clips;
}

}  // namespace

// The file is written first, then the completed state is logged, then the same outcome is printed.
// A failed write returns before either, so nobody is told of a completed run whose outcome file
// could not be written.
std::expected<void, std::string> finish(const Stages& stages, const MediaFacts& facts, const Selection& selection) {
  const Options& o = stages.options;
  json::Value stage_ms = json::Value::array();
  for (const auto& [s, ms] : stages.times()) stage_ms.push_back({std::string(state::name(s)), ms});
  json::Value outcome = {{"state", "completed"},
                         {"source_duration_ms", facts.duration_ms},
                         {"stage_ms", stage_ms},
                         {"clips", clip_list(o, selection)},
                         {"scored_the_picture", false},
                         {"transcribed", o.transcribe}};
  if (auto written = write_json(stages.file(p::kOutcomeFile), outcome); !written) return written;
  stages.log.info(p::kStateChanged, {{"state", "completed"}});
  std::string text = json::compact(outcome) + "\n";
  std::fputs(text.c_str(), stdout);
  // Output to a pipe is held in a buffer; flushing hands the outcome to a waiting reader now
  // instead of at exit.
  std::fflush(stdout);
  return {};
}

}  // namespace tolvo::pipeline_run
