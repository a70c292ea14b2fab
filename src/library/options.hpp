#pragma once
// The processing options of a project: what the engine is asked to make of
// the recording, and which stages of a run are switched on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace library {

// An explicit start and end in the source, in milliseconds; kept as given.
struct ClipRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  friend bool operator==(const ClipRange&, const ClipRange&) = default;
};

std::string the_transcription_model();       // "large-v3"
std::vector<std::string> vertical_only();    // {"9:16"}
std::string any_length();                    // "auto"

struct JobOptions {
  std::string preset;
  std::optional<std::string> layout;
  std::string caption_style;
  std::string pace;
  std::optional<std::string> brand_highlight;
  std::optional<std::string> brand_text;
  std::optional<std::string> brand_outline;
  std::optional<bool> brand_uppercase;
  std::optional<double> brand_scale;
  std::optional<std::uint64_t> brand_kit_id;
  std::optional<std::string> brand_logo_path;
  std::optional<std::string> brand_logo_corner;
  std::optional<double> brand_logo_scale;
  std::optional<double> brand_logo_opacity;
  std::optional<std::string> brand_music_path;
  std::optional<double> brand_music_gain;
  std::optional<bool> brand_ducking;
  std::optional<bool> brand_hook_card;
  std::optional<double> brand_hook_seconds;
  std::string model;
  std::optional<std::string> language;
  std::vector<std::string> translate;
  std::vector<std::string> aspect_ratios;
  std::optional<std::string> prompt;
  std::string clip_length;
  bool subject_tracking = true;
  bool captions = true;
  bool transcribe = true;
  std::uint64_t clip_count = 0;
  std::vector<ClipRange> clip_ranges;
  bool combine_clip_ranges = false;
  bool pin_first_speaker = false;
  std::optional<std::vector<std::string>> allowed_layouts;
  bool describe_clips = true;
  bool preview = false;

  // The default record: podcast, spotlight, natural, five vertical clips.
  static JobOptions defaults();
  // Without transcription: no language, translation, prompt, captions or
  // descriptions. With it: unchanged.
  static JobOptions consistent_with_transcription(JobOptions options);

  friend bool operator==(const JobOptions&, const JobOptions&) = default;
};

// The "options" argument of a creating command: nothing when the arguments
// are not an object, have no "options" or hold null there; else the options
// read from an object or array, or the reader's message.
std::expected<std::optional<JobOptions>, std::string> options_argument(const json::Value& args);

// Clip ranges as a JSON array of {"start_ms","end_ms"} objects.
json::Value clip_ranges_value(const std::vector<ClipRange>& ranges);

}  // namespace library

template <>
struct json::Fields<library::ClipRange> {
  static constexpr std::string_view name = "ClipRange";
  static constexpr auto list = std::tuple{
      json::field("start_ms", &library::ClipRange::start_ms),
      json::field("end_ms", &library::ClipRange::end_ms),
  };
};

namespace library::detail {
inline bool yes() { return true; }
inline bool no() { return false; }
}  // namespace library::detail

template <>
struct json::Fields<library::JobOptions> {
  using O = library::JobOptions;
  static constexpr std::string_view name = "JobOptions";
  static constexpr auto list = std::tuple{
      json::field("preset", &O::preset),
      json::field("layout", &O::layout),
      json::field("caption_style", &O::caption_style),
      json::field("pace", &O::pace),
      json::field("brand_highlight", &O::brand_highlight),
      json::field("brand_text", &O::brand_text),
      json::field("brand_outline", &O::brand_outline),
      json::field("brand_uppercase", &O::brand_uppercase),
      json::field("brand_scale", &O::brand_scale),
      json::field("brand_kit_id", &O::brand_kit_id),
      json::field("brand_logo_path", &O::brand_logo_path),
      json::field("brand_logo_corner", &O::brand_logo_corner),
      json::field("brand_logo_scale", &O::brand_logo_scale),
      json::field("brand_logo_opacity", &O::brand_logo_opacity),
      json::field("brand_music_path", &O::brand_music_path),
      json::field("brand_music_gain", &O::brand_music_gain),
      json::field("brand_ducking", &O::brand_ducking),
      json::field("brand_hook_card", &O::brand_hook_card),
      json::field("brand_hook_seconds", &O::brand_hook_seconds),
      json::defaulted("model", &O::model, &library::the_transcription_model),
      json::field("language", &O::language),
      json::defaulted("translate", &O::translate),
      json::defaulted("aspect_ratios", &O::aspect_ratios, &library::vertical_only),
      json::field("prompt", &O::prompt),
      json::defaulted("clip_length", &O::clip_length, &library::any_length),
      json::defaulted("subject_tracking", &O::subject_tracking, &library::detail::yes),
      json::defaulted("captions", &O::captions, &library::detail::yes),
      json::defaulted("transcribe", &O::transcribe, &library::detail::yes),
      json::field("clip_count", &O::clip_count),
      json::defaulted("clip_ranges", &O::clip_ranges),
      json::defaulted("combine_clip_ranges", &O::combine_clip_ranges, &library::detail::no),
      json::defaulted("pin_first_speaker", &O::pin_first_speaker, &library::detail::no),
      json::field("allowed_layouts", &O::allowed_layouts),
      json::defaulted("describe_clips", &O::describe_clips, &library::detail::yes),
      json::field("preview", &O::preview),
  };
};

// Made once, in options.cpp.
extern template std::expected<library::JobOptions, std::string> json::from_value<library::JobOptions>(const json::Value&);
extern template std::expected<json::Value, std::string> json::to_value<library::JobOptions>(const library::JobOptions&);
