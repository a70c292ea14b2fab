#include "engine/rejections.hpp"

#include <fmt/format.h>

namespace engine {

std::string rejection_sentence(const Rejection& r) {
  if (r.reason == "no_streams") return std::string(kNoStreams);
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
    if (!n || *n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  };
  const auto& reason = json::member(written, "reason");
  return {reason.is_string() ? reason.get<std::string>() : std::string(), whole("minimum_ms"), whole32("minimum_width"),
          whole32("minimum_height")};
}

}  // namespace engine
