#pragma once
// Small grey frames of a video, for following subjects and finding what moves.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "common/tools.hpp"

namespace tolvo {

// 160 x 90 grey frames, one after another.
struct Frames {
  std::string bytes;
  std::size_t count() const { return bytes.size() / (160 * 90); }
};

// Decodes [start_ms, end_ms) of the video (to its end when end_ms is not
// after start_ms) at `rate` frames a second.
std::expected<Frames, std::string> decode_frames(const Environment& env, const std::filesystem::path& video,
                                                 std::uint64_t start_ms, std::uint64_t end_ms, unsigned rate);

// The region that changed between two such frames, as {"bounds", "confidence"};
// none when next to nothing did.
std::optional<json::Value> moving_region(const std::uint8_t* before, const std::uint8_t* after);

// {"subjects": [...]}: the region that moved between neighbouring frames,
// 5 frames a second, one point per frame in integer milliseconds.
std::expected<json::Value, std::string> moving_subjects(const Environment& env, const std::filesystem::path& video,
                                                        std::uint64_t duration_ms);

}  // namespace tolvo
