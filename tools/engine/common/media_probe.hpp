#pragma once
// What ffprobe tells of a media file, and why a run cannot use it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "json/value.hpp"
#include "common/tools.hpp"

namespace tolvo {

// Media facts read with ffprobe. A cover picture attached to a sound file is
// no picture; a still picture (an image file) has no running time.
// A stream that stops well before the length it states: a file cut off in
// its copy or download, which still states its whole length.
struct CutShort {
  bool sound = false;  // the sound stops short, else the picture
  std::uint64_t stops_at_ms = 0, states_ms = 0;
};

struct MediaFacts {
  std::uint64_t duration_ms = 0;
  bool has_streams = false;
  bool has_video = false;
  bool has_audio = false;
  bool has_duration = false;
  bool still = false;
  // The picture across as shown, its pixels' shape applied (before any turn).
  std::uint32_t width = 0, height = 0;
  std::uint32_t coded_width = 0, coded_height = 0;
  // The stored pixels' shape, width to height: 1:1 but for anamorphic sources.
  std::uint32_t pixel_width = 1, pixel_height = 1;
  bool square_pixels() const { return pixel_width == pixel_height; }
  int rotation = 0;  // degrees of the display matrix, as ffprobe reports them
  std::optional<std::pair<std::uint32_t, std::uint32_t>> nominal_rate, average_rate;
  std::string video_codec, audio_codec;
  std::uint32_t audio_channels = 0, audio_sample_rate = 0;
  // As the picture and sound streams state them; 0 when they do not.
  std::uint64_t video_duration_ms = 0, audio_duration_ms = 0;
  // How long after the file's start its first picture and its sound come
  // (one may start before the other); 0 when first or no start is stated.
  std::uint64_t picture_start_ms = 0, sound_start_ms = 0;
  std::uint64_t size_bytes = 0;
  std::optional<CutShort> cut_short;
};

std::expected<MediaFacts, std::string> inspect_media(const Environment& env, const std::filesystem::path& file);

// The fewest milliseconds and pixels a run works with.
inline constexpr std::uint64_t kMinimumMs = 10000;
inline constexpr std::uint32_t kMinimumWidth = 96;
inline constexpr std::uint32_t kMinimumHeight = 96;

// Why a run cannot use the file, as the probe's rejection objects.
json::Value rejections(const MediaFacts& facts);

}  // namespace tolvo
