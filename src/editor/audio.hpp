#pragma once
// The clip's sound in the editor's view: "audio" (speech gain, music bed,
// sound layers, the four-bus mix and the speech clean-up) from the clip
// document and the project's media, and "waveform" and "silence" from the
// project's audio analysis ("audio.json") over the clip's span.
#include <cstddef>
#include <span>
#include <vector>

#include "editor/readers.hpp"
#include "library/media.hpp"

namespace editor {

// The "audio" object of a clip document.
Json audio(const std::vector<library::ProjectMedia>& media, const library::ReadOnlyClipDocument& doc, std::string_view base);
// One bus {"gainDb", "muted"} of "/audio/mix".
Json mix(const clip_model::Level& bus);
// One gain point {"atMs", "gainDb"} of a layer's envelope.
Json envelope(const clip_model::GainPoint& point);

// One stored level as a number; anything else counts as -100 dB.
double waveform(const Json& level);
// The values thinned to at most `target` points, each the largest of its
// chunk: {"levelsDb", "windowMs"}.
Json reduced(std::span<const double> values, double window, std::size_t target);
// One stored silent range clipped to the span, or nothing when it is not a
// range or does not overlap the span.
std::optional<Json> silence(const Json& element, double span_start, double span_end);

// The span of a clip document: "/source/span" start and end, 0 when absent.
struct Span {
  double start = 0, end = 0;
};
Span span_of(const library::ReadOnlyClipDocument& doc);

// "waveform" and "silence" of the view; null without an analysis.
Json waveform_of(const Json* analysis, Span span);
Json silence_of(const Json* analysis, Span span);

inline constexpr std::size_t kWaveformPoints = 1500;
inline constexpr std::size_t kDetailPoints = 6000;

}  // namespace editor
