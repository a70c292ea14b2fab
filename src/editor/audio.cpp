/*
 * Builds the sound parts of the editor's view as JSON. audio reads the clip document, puts
 * defaults where it leaves values out, and looks up each music or layer path in the project's
 * media for what is known about that file. waveform_of and silence_of work from the stored
 * analysis instead and keep only what falls within the given span. The waveform is cut to the span
 * first and then thinned twice, once coarsely and once finely.
 */
#include "editor/audio.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace editor {

namespace {

// Points into the given vector, so the result is valid only while that vector stays unchanged;
// null when no entry has exactly this path.
const library::ProjectMedia* media_at(const std::vector<library::ProjectMedia>& media, const std::string& path) {
  for (const auto& m : media)
    if (m.path == path) return &m;
  return nullptr;
}

// A file not found among the media gives an empty list, not null.
Json beats_of(const library::ProjectMedia* m) {
  Json beats = Json::array();
  if (m)
    for (auto b : m->beats_ms) beats.push_back(b);
  return beats;
}

Json music_of(const std::vector<library::ProjectMedia>& media, const clip_model::Music& music, std::string_view base) {
  const std::string path = music.path.value_or("");
  const library::ProjectMedia* m = media_at(media, path);
  Json duration = m && m->duration_ms ? Json(*m->duration_ms) : Json(nullptr);
  // Music without a gain of its own plays at -18 dB and is ducked, while a layer without one plays
  // at 0 dB.
  return Json{{"beatsMs", beats_of(m)},
              {"ducking", music.ducking.value_or(true)},
              {"durationMs", duration},
              {"fadeInMs", music.level.fade_in_ms.value_or(0.0)},
              {"fadeOutMs", music.level.fade_out_ms.value_or(0.0)},
              {"gainDb", music.level.gain_db.value_or(-18.0)},
              {"path", path},
              {"url", convert_file_src(path, base)}};
}

// The id comes from the layer's position: the first is layer-0, and removing it changes the ids of
// those behind it.
Json layer_of(const std::vector<library::ProjectMedia>& media, std::size_t i, const clip_model::Layer& layer,
              std::string_view base) {
  const std::string path = layer.path.value_or("");
  Json points = Json::array();
  for (const auto& p : layer.envelope) points.push_back(envelope(p));
  return Json{{"beatsMs", beats_of(media_at(media, path))},
              {"envelope", std::move(points)},
              {"fadeInMs", layer.level.fade_in_ms.value_or(0.0)},
              {"fadeOutMs", layer.level.fade_out_ms.value_or(0.0)},
              {"fromMs", layer.from_ms.value_or(0.0)},
              {"gainDb", layer.level.gain_db.value_or(0.0)},
              {"id", fmt::format("layer-{}", i)},
              {"kind", layer.kind.value_or("voiceover")},
              {"muted", layer.level.muted},
              {"path", path},
              {"range", range(layer.range)},
              {"url", convert_file_src(path, base)}};
}

// A quotient as an index from 0 to `limit`.
std::size_t index_of(double quotient, std::size_t limit) {
  // Written as a negation so that NaN, which fails every comparison, also becomes 0.
  if (!(quotient > 0)) return 0;
  // Tested before the cast, since converting a double too large for the integer type is undefined.
  if (quotient >= static_cast<double>(limit)) return limit;
  return static_cast<std::size_t>(quotient);
}

}  // namespace

Json mix(const clip_model::Level& bus) { return Json{{"gainDb", bus.gain_db.value_or(0.0)}, {"muted", bus.muted}}; }

Json envelope(const clip_model::GainPoint& point) {
  return Json{{"atMs", point.at_ms.value_or(0.0)}, {"gainDb", point.gain_db.value_or(0.0)}};
}

Json audio(const std::vector<library::ProjectMedia>& media, const library::ReadOnlyClipDocument& doc, std::string_view base) {
  const clip_model::Sound& sound = doc.audio;
  Json layers = Json::array();
  for (std::size_t i = 0; i < sound.layers.size(); ++i) layers.push_back(layer_of(media, i, sound.layers[i], base));
  const Json cleanup = {{"compress", sound.cleanup.compress}, {"denoise", sound.cleanup.denoise},
                        {"enhance", sound.cleanup.enhance}, {"normalize", sound.cleanup.normalize}};
  return Json{{"cleanup", cleanup},
              {"layers", std::move(layers)},
              {"mix",
               {{"effects", mix(sound.mix.effects)},
                {"music", mix(sound.mix.music)},
                {"speech", mix(sound.mix.speech)},
                {"voiceover", mix(sound.mix.voiceover)}}},
              {"music", sound.music ? music_of(media, *sound.music, base) : Json(nullptr)},
              {"speechGainDb", sound.speech_gain_db.value_or(0.0)}};
}

double waveform(const Json& level) { return level.is_number() ? level.get<double>() : -100.0; }

Json reduced(std::span<const double> values, double window, std::size_t target) {
  const std::size_t n = values.size();
  // Division rounded up, so the points stay within the target: 3001 values for 1500 points give
  // 4500 / 1500 = 3 values a chunk and 1001 points, where chunks of 2 would give 1501.
  const std::size_t step = std::max<std::size_t>(1, (n + target - 1) / std::max<std::size_t>(1, target));
  Json points = Json::array();
  for (std::size_t at = 0; at < n; at += step) {
    const auto chunk = values.subspan(at, std::min(step, n - at));
    // The loudest value stands for its chunk, so a short peak survives the thinning. The last
    // chunk may be shorter.
    points.push_back(num(*std::max_element(chunk.begin(), chunk.end())));
  }
  // Each point now covers step windows: 10 ms windows in chunks of 3 are reported as 30 ms.
  return Json{{"levelsDb", std::move(points)}, {"windowMs", num(window * static_cast<double>(step))}};
}

std::optional<Json> silence(const Json& element, double span_start, double span_end) {
  auto s = number_at(&element, "/range/start");
  auto e = number_at(&element, "/range/end");
  // Strict comparisons drop a silence that only touches the span. With a span of 1000 to 5000, 500
  // to 1000 is dropped and 500 to 1500 becomes 1000 to 1500.
  if (!s || !e || !(*e > span_start && *s < span_end)) return std::nullopt;
  return Json{{"end", num(std::min(*e, span_end))}, {"start", num(std::max(*s, span_start))}};
}

Span span_of(const library::ReadOnlyClipDocument& doc) {
  return {doc.span.start.number().value_or(0.0), doc.span.end.number().value_or(0.0)};
}

Json waveform_of(const Json* analysis, Span span) {
  if (!analysis) return nullptr;
  auto window = number_at(analysis, "/envelope/window");
  const Json* levels = at(*analysis, "/envelope/levels_db");
  if (!window || !levels || !levels->is_array() || levels->empty() || *window <= 0) return nullptr;
  // Rounding outwards keeps windows the span covers only in part: with 100 ms windows, 250 to 620
  // gives first 2 and last 7, so levels 2 to 6 are used.
  const std::size_t first = index_of(std::floor(span.start / *window), levels->size());
  const std::size_t last = index_of(std::ceil(span.end / *window), levels->size());
  // Happens when the span starts past the last level or ends at 0 or before.
  if (first >= last) return nullptr;
  std::vector<double> values;
  values.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) values.push_back(waveform((*levels)[i]));
  Json coarse = reduced(values, *window, kWaveformPoints);
  Json fine = reduced(values, *window, kDetailPoints);
  // The fine version is sent only when it shows more. Up to 1500 levels both keep every value and
  // detail is null; 2000 levels give chunks of 2 against 1.
  const bool finer = fine["windowMs"].is_number() && coarse["windowMs"].is_number() &&
                     fine["windowMs"].get<double>() < coarse["windowMs"].get<double>();
  return Json{{"detail", finer ? std::move(fine) : Json(nullptr)},
              {"levelsDb", std::move(coarse["levelsDb"])},
              {"windowMs", std::move(coarse["windowMs"])}};
}

// Null means there is no analysis, while an empty array means that none of its silences falls in
// the span.
Json silence_of(const Json* analysis, Span span) {
  if (!analysis) return nullptr;
  Json out = Json::array();
  const Json* list = member(analysis, "silence");
  if (list && list->is_array())
    for (const auto& element : *list)
      if (auto clipped = silence(element, span.start, span.end)) out.push_back(std::move(*clipped));
  return out;
}

}  // namespace editor
