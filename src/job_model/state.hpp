#pragma once
// The twelve states of a project's job, in the order of one run's stages.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace state {

enum class JobState : std::uint8_t {
  queued,
  validating,
  normalizing,
  analyzing_audio,
  analyzing_video,
  transcribing,
  tracking_faces,
  selecting_clips,
  rendering,
  completed,
  failed,
  cancelled,
};

inline constexpr std::array<std::string_view, 12> kNames = {
    "queued",          "validating",     "normalizing",     "analyzing_audio",
    "analyzing_video", "transcribing",   "tracking_faces",  "selecting_clips",
    "rendering",       "completed",      "failed",          "cancelled",
};

constexpr std::string_view name(JobState s) { return kNames[static_cast<std::size_t>(s)]; }
constexpr std::uint8_t ordinal(JobState s) { return static_cast<std::uint8_t>(s); }

// Exact, case-sensitive match of a state name.
std::optional<JobState> parse(std::string_view text);

// Stages 1..8: validating to rendering.
constexpr bool in_progress(JobState s) { return ordinal(s) >= 1 && ordinal(s) <= 8; }
// 0..8: queued or running.
constexpr bool not_finished(JobState s) { return ordinal(s) <= 8; }
// failed and cancelled together.
constexpr bool failed_group(JobState s) { return s == JobState::failed || s == JobState::cancelled; }

}  // namespace state
