/*
 * Explains to the user why a recording was refused, and judges whether one stops before its stated
 * end. rejection_of reads a refusal from JSON and leaves a missing or mistyped figure empty.
 * rejection_sentence then picks the text by the reason, and falls back to a general sentence when
 * the reason is unknown or a figure it must quote is absent.
 */
#include "engine/rejections.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace engine {

namespace {

// "1:05" for 65 s, "1:01:05" past the hour.
std::string clock_time(std::uint64_t ms) {
  // Part seconds are dropped, so 65999 ms still reads "1:05".
  const std::uint64_t s = ms / 1000;
  return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60) : fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

// Two seconds or a fiftieth of the stated length, whichever is more: 2 s up to a length of 100 s,
// 72 s for an hour.
std::uint64_t cut_short_margin(std::uint64_t stated_ms) { return std::max<std::uint64_t>(2000, stated_ms / 50); }

bool cut_short(std::uint64_t heard_ms, std::uint64_t stated_ms) {
  // The margin is added to the heard length because subtracting it from a short stated one would
  // wrap below zero. For 600000 ms stated the margin is 12000, so 587999 heard is cut short and
  // 588000 is not. A stated length of 0 never counts as cut short.
  return stated_ms > 0 && heard_ms + cut_short_margin(stated_ms) < stated_ms;
}

std::string rejection_sentence(const Rejection& r) {
  if (r.reason == "no_streams") return std::string(kNoStreams);
  // A stream other than "picture", or none, is told as the sound.
  if (r.reason == "cut_short" && r.stops_at_ms && r.states_ms)
    return fmt::format("This recording is cut short: its {} stops at {}, though the file says it runs {}. Copy or "
                       "download it again, then try again.",
                       r.stream == "picture" ? "picture" : "sound", clock_time(*r.stops_at_ms), clock_time(*r.states_ms));
  if (r.reason == "no_video_stream") return "There is no picture in this file to cut clips from.";
  if (r.reason == "no_audio_stream") return "This recording has no sound track, which a run needs.";
  if (r.reason == "unknown_duration") return "This file doesn't say how long it runs, so it can't be cut.";
  if (r.reason == "too_short" && r.minimum_ms)
    return fmt::format("This recording is shorter than {} seconds, the least a run can work with.", *r.minimum_ms / 1000);
  if (r.reason == "resolution_too_low" && r.minimum_width && r.minimum_height)
    return fmt::format("This video is smaller than {}\u00d7{}, too small to cut a sharp clip from.", *r.minimum_width,
                       *r.minimum_height);
  return "A run can't use this recording.";
}

Rejection rejection_of(const json::Value& written) {
  const auto whole = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const auto& v = json::member(written, key);
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.get<std::uint64_t>();
  };
  const auto whole32 = [&](std::string_view key) -> std::optional<std::uint32_t> {
    auto n = whole(key);
    // A number too big for 32 bits counts as missing; the cast alone would turn 4294967297 into 1.
    if (!n || *n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  };
  const auto& reason = json::member(written, "reason");
  const auto& stream = json::member(written, "stream");
  // Filled by position, so this order must follow the fields of Rejection: two swapped values of
  // one type would still compile.
  return {reason.is_string() ? reason.get<std::string>() : std::string(),
          whole("minimum_ms"),
          whole32("minimum_width"),
          whole32("minimum_height"),
          stream.is_string() ? std::optional(stream.get<std::string>()) : std::nullopt,
          whole("stops_at_ms"),
          whole("states_ms")};
}

}  // namespace engine
