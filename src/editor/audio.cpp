#include "editor/audio.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace editor {

namespace {

const library::ProjectMedia* media_at(const std::vector<library::ProjectMedia>& media, const std::string& path) {
  for (const auto& m : media)
    if (m.path == path) return &m;
  return nullptr;
}

Json beats_of(const library::ProjectMedia* m) {
  Json beats = Json::array();
  if (m)
    for (auto b : m->beats_ms) beats.push_back(b);
  return beats;
}

Json music_of(const std::vector<library::ProjectMedia>& media, const Json& music, std::string_view base) {
  const std::string path = string_at(&music, "/path").value_or("");
  const library::ProjectMedia* m = media_at(media, path);
  Json duration = m && m->duration_ms ? Json(*m->duration_ms) : Json(nullptr);
  const Json* ducking = at(music, "/ducking/enabled");
  return Json{{"beatsMs", beats_of(m)},
              {"ducking", ducking && ducking->is_boolean() ? ducking->get<bool>() : true},
              {"durationMs", duration},
              {"fadeInMs", number_or(&music, "/fade_in_ms", 0.0)},
              {"fadeOutMs", number_or(&music, "/fade_out_ms", 0.0)},
              {"gainDb", number_or(&music, "/gain_db", -18.0)},
              {"path", path},
              {"url", convert_file_src(path, base)}};
}

Json layer_of(const std::vector<library::ProjectMedia>& media, std::size_t i, const Json& layer, std::string_view base) {
  const std::string path = string_at(&layer, "/path").value_or("");
  Json points = Json::array();
  if (const Json* list = member(&layer, "envelope"); list && list->is_array())
    for (const auto& p : *list)
      if (p.is_object()) points.push_back(envelope(p));
  return Json{{"beatsMs", beats_of(media_at(media, path))},
              {"envelope", std::move(points)},
              {"fadeInMs", number_or(&layer, "/fade_in_ms", 0.0)},
              {"fadeOutMs", number_or(&layer, "/fade_out_ms", 0.0)},
              {"fromMs", number_or(&layer, "/from_ms", 0.0)},
              {"gainDb", number_or(&layer, "/gain_db", 0.0)},
              {"id", fmt::format("layer-{}", i)},
              {"kind", string_at(&layer, "/kind").value_or("voiceover")},
              {"muted", is_true(&layer, "/muted")},
              {"path", path},
              {"range", range(member(&layer, "range"))},
              {"url", convert_file_src(path, base)}};
}

// A quotient as an index from 0 to `limit`.
std::size_t index_of(double quotient, std::size_t limit) {
  if (!(quotient > 0)) return 0;
  if (quotient >= static_cast<double>(limit)) return limit;
  return static_cast<std::size_t>(quotient);
}

}  // namespace

Json mix(const Json* mix, std::string_view bus) {
  const Json* b = member(mix, bus);
  const Json* muted = member(b, "muted");
  return Json{{"gainDb", number_or(b, "/gain_db", 0.0)}, {"muted", muted && muted->is_boolean() && muted->get<bool>()}};
}

Json envelope(const Json& point) {
  return Json{{"atMs", number_or(&point, "/at_ms", 0.0)}, {"gainDb", number_or(&point, "/gain_db", 0.0)}};
}

Json audio(const std::vector<library::ProjectMedia>& media, const Json& spec, std::string_view base) {
  const Json* sound = at(spec, "/audio");
  const Json* music = member(sound, "music");
  Json layers = Json::array();
  if (const Json* list = member(sound, "layers"); list && list->is_array())
    for (std::size_t i = 0; i < list->size(); ++i) layers.push_back(layer_of(media, i, (*list)[i], base));
  const Json* buses = member(sound, "mix");
  Json cleanup = Json::object();
  for (auto k : {"compress", "denoise", "enhance", "normalize"})
    cleanup[k] = is_true(member(sound, "cleanup"), std::string("/") + k);
  return Json{{"cleanup", std::move(cleanup)},
              {"layers", std::move(layers)},
              {"mix",
               {{"effects", mix(buses, "effects")},
                {"music", mix(buses, "music")},
                {"speech", mix(buses, "speech")},
                {"voiceover", mix(buses, "voiceover")}}},
              {"music", music && !music->is_null() ? music_of(media, *music, base) : Json(nullptr)},
              {"speechGainDb", number_or(sound, "/speech_gain_db", 0.0)}};
}

double waveform(const Json& level) { return level.is_number() ? level.get<double>() : -100.0; }

Json reduced(std::span<const double> values, double window, std::size_t target) {
  const std::size_t n = values.size();
  const std::size_t step = std::max<std::size_t>(1, (n + target - 1) / std::max<std::size_t>(1, target));
  Json points = Json::array();
  for (std::size_t at = 0; at < n; at += step) {
    const auto chunk = values.subspan(at, std::min(step, n - at));
    points.push_back(num(*std::max_element(chunk.begin(), chunk.end())));
  }
  return Json{{"levelsDb", std::move(points)}, {"windowMs", num(window * static_cast<double>(step))}};
}

std::optional<Json> silence(const Json& element, double span_start, double span_end) {
  auto s = number_at(&element, "/range/start");
  auto e = number_at(&element, "/range/end");
  if (!s || !e || !(*e > span_start && *s < span_end)) return std::nullopt;
  return Json{{"end", num(std::min(*e, span_end))}, {"start", num(std::max(*s, span_start))}};
}

Span span_of(const Json& spec) {
  return {number_or(&spec, "/source/span/start", 0.0), number_or(&spec, "/source/span/end", 0.0)};
}

Json waveform_of(const Json* analysis, Span span) {
  if (!analysis) return nullptr;
  auto window = number_at(analysis, "/envelope/window");
  const Json* levels = at(*analysis, "/envelope/levels_db");
  if (!window || !levels || !levels->is_array() || levels->empty() || *window <= 0) return nullptr;
  const std::size_t first = index_of(std::floor(span.start / *window), levels->size());
  const std::size_t last = index_of(std::ceil(span.end / *window), levels->size());
  if (first >= last) return nullptr;
  std::vector<double> values;
  values.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) values.push_back(waveform((*levels)[i]));
  Json coarse = reduced(values, *window, kWaveformPoints);
  Json fine = reduced(values, *window, kDetailPoints);
  const bool finer = fine["windowMs"].is_number() && coarse["windowMs"].is_number() &&
                     fine["windowMs"].get<double>() < coarse["windowMs"].get<double>();
  return Json{{"detail", finer ? std::move(fine) : Json(nullptr)},
              {"levelsDb", std::move(coarse["levelsDb"])},
              {"windowMs", std::move(coarse["windowMs"])}};
}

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
