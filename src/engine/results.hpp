#pragma once
// A finished pipeline run's results in its work folder: the outcome with the
// proposed clips (pipeline.json) and the transcript (transcript.json).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/invocation.hpp"
#include "job_model/state.hpp"
#include "library/clip.hpp"
#include "library/nothing_found.hpp"

namespace engine {

// Why a finished run produced no clip, as the project record keeps it.
using library::NothingFound;

struct StageTime {
  state::JobState stage = state::JobState::queued;
  std::uint64_t ms = 0;
  friend bool operator==(const StageTime&, const StageTime&) = default;
};

// One clip of the outcome: a clip record whose first eighteen fields the
// engine writes; the verdict and edit times are the project's own.
struct PipelineClip : library::Clip {};

struct PipelineOutcome {
  state::JobState state = state::JobState::queued;
  std::uint64_t source_duration_ms = 0;
  std::vector<StageTime> stage_ms;
  std::vector<PipelineClip> clips;
  bool scored_the_picture = false;
  bool transcribed = true;

  // The project's new clip list: the outcome's clips, each keeping the
  // verdict and edit time of the first earlier clip of its rank.
  std::vector<library::Clip> clips_for(const std::vector<library::Clip>& earlier, std::uint64_t now_ms) const;
  // The sum of the stage times.
  std::uint64_t processing_ms() const;
};

// Reads <work>/pipeline.json. An outcome whose state is not one a run can end
// in (completed, failed, cancelled) is refused as Unfinished, so the job is
// failed with a reason instead of being left looking as if it still ran.
std::expected<PipelineOutcome, EngineError> read_outcome(const std::filesystem::path& work_dir);

// Reads <work>/transcript.json as UTF-8 text.
std::expected<std::string, std::error_code> read_transcript(const std::filesystem::path& work_dir);

// Why a run with no clip found none, from its transcript text.
NothingFound explain_no_clips(std::string_view transcript, bool scored_the_picture);

// The reason stored for an outcome: none when it has clips, else from its
// flags and the transcript in the work folder.
std::optional<NothingFound> nothing_found_for(const PipelineOutcome& outcome, const std::filesystem::path& work_dir);

// Whether a text carries speech: a letter or digit outside brackets, once
// notes and asterisks are dropped.
bool is_spoken(std::string_view text);

struct SpokenLine {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SpokenLine&, const SpokenLine&) = default;
};

std::vector<SpokenLine> spoken_lines(const json::Value& transcript);

}  // namespace engine

// A stage time is only ever a two-element list: [stage name, milliseconds].
template <>
struct json::Codec<engine::StageTime> {
  static engine::StageTime read(const Value& v, Cursor at) {
    if (!v.is_array()) detail::refuse_type(v, "a tuple of size 2", at);
    if (v.size() != 2) detail::refuse(fmt::format("invalid length {}, expected a tuple of size 2", v.size()), at);
    engine::StageTime time;
    time.stage = read_value<state::JobState>(v[0], element_cursor(v, 0, at));
    time.ms = read_value<std::uint64_t>(v[1], element_cursor(v, 1, at));
    return time;
  }
  static Value write(const engine::StageTime& time) {
    return Value::array({write_value(time.stage), write_value(time.ms)});
  }
};

template <>
struct json::Fields<engine::PipelineClip> {
  using C = engine::PipelineClip;
  static constexpr std::string_view name = "PipelineClip";
  // Optional values use `defaulted` so the array form may leave them off at the end.
  static constexpr auto list = std::tuple{
      json::field("rank", &C::rank),
      json::field("start_ms", &C::start_ms),
      json::field("end_ms", &C::end_ms),
      json::defaulted("removed_ms", &C::removed_ms),
      json::field("score", &C::score),
      json::defaulted("excerpt", &C::excerpt),
      json::defaulted("layout", &C::layout),
      json::defaulted("layout_fallback", &C::layout_fallback),
      json::defaulted("aspect_ratio", &C::aspect_ratio, &library::vertical),
      json::field("path", &C::path),
      json::defaulted("subtitle_path", &C::subtitle_path),
      json::defaulted("cover_path", &C::cover_path),
      json::defaulted("explanation", &C::explanation),
      json::defaulted("spec_path", &C::spec_path),
      json::defaulted("title", &C::title),
      json::defaulted("description", &C::description),
      json::defaulted("hashtags", &C::hashtags),
      json::defaulted("prompt_match", &C::prompt_match),
  };
};

template <>
struct json::Fields<engine::PipelineOutcome> {
  using O = engine::PipelineOutcome;
  static constexpr std::string_view name = "PipelineOutcome";
  static constexpr auto list = std::tuple{
      json::field("state", &O::state),
      json::defaulted("source_duration_ms", &O::source_duration_ms),
      json::defaulted("stage_ms", &O::stage_ms),
      json::defaulted("clips", &O::clips),
      json::defaulted("scored_the_picture", &O::scored_the_picture),
      json::defaulted("transcribed", &O::transcribed, &library::detail::yes),
  };
};
