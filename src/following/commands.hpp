/*
 * Declares the tracking commands and the texts they fail with, so each command gives either a JSON
 * value or a sentence to show.
 */
#pragma once
// The tracking commands: following drawn subjects through the engine
// (`track_subject`, `cancel_tracking`) and reading what was seen and tracked
// (`subjects_at`, `subject_track`).
#include "following/context.hpp"
#include "following/tracking.hpp"
#include "json/answer.hpp"


namespace following {

// Also the answer for a run whose tracker was replaced by a later ask for the same clip.
inline constexpr std::string_view kStopped = "Stopped.";
inline constexpr std::string_view kNoProxy =
    "The recording this clip was analysed from is not here, so nothing can be followed.";
inline constexpr std::string_view kNoTargets = "Draw a box around what to follow first.";
// For a tracker that ended with code 0 while an answer file is absent.
inline constexpr std::string_view kUnanswered = "The tracker finished without an answer for every subject. Try again.";
inline constexpr std::string_view kNotOurKey = "That is not a tracking this app made.";
inline constexpr std::string_view kTrackGone = "That tracking is no longer on this machine. Follow the subject again.";

// On success gives {"tracks": [...]}, one key per target, and each key can be passed to
// subject_track.
json::Answer track_subject(const Context& c, const util::Uuid& id, std::uint64_t rank, const TrackingAsk& ask);
json::Answer cancel_tracking(const Context& c, const util::Uuid& id, std::uint64_t rank);
json::Answer subjects_at_command(const Context& c, const util::Uuid& id, std::uint64_t source_ms);
json::Answer subject_track(const Context& c, const util::Uuid& id, const std::string& key);

}  // namespace following
