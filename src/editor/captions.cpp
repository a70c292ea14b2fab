#include "editor/captions.hpp"

#include <cmath>

#include "editor/colour.hpp"

namespace editor {

namespace {

constexpr std::pair<std::string_view, std::string_view> kColours[] = {
    {"highlight_color", "highlightColor"}, {"text_color", "textColor"}};
constexpr std::pair<std::string_view, std::string_view> kClearable[] = {
    {"background_color", "backgroundColor"}, {"highlight_box", "highlightBox"}, {"outline_color", "outlineColor"},
    {"shadow_color", "shadowColor"}, {"upcoming_color", "upcomingColor"}};
constexpr std::pair<std::string_view, std::string_view> kNumbers[] = {
    {"highlight_scale", "highlightScale"}, {"outline_width", "outlineWidth"}, {"scale", "scale"},
    {"shadow_offset", "shadowOffset"}, {"tracking", "tracking"}};
constexpr std::pair<std::string_view, std::string_view> kStrings[] = {
    {"animation", "animation"}, {"font_weight", "fontWeight"}, {"typeface", "typeface"}};

std::optional<std::string> colour_of(const Json* v) { return v ? hex(*v) : std::nullopt; }

Json colour_text(const Json* v) {
  auto text = colour_of(v);
  return text ? Json(*text) : Json(nullptr);
}

Json look_of(const Json* look) {
  if (look && !look->is_object()) look = nullptr;
  Json out = Json::object();
  for (auto [from, to] : kColours) out[std::string(to)] = colour_text(member(look, from));
  for (auto [from, to] : kClearable) {
    const Json* v = member(look, from);
    const Json* a = member(v, "a");
    out[std::string(to)] = a && a->is_number_integer() && a->get<std::int64_t>() == 0 ? Json("none") : colour_text(v);
  }
  for (auto [from, to] : kNumbers) {
    auto n = number_at(look, "/" + std::string(from));
    out[std::string(to)] = n ? num(*n) : Json(nullptr);
  }
  for (auto [from, to] : kStrings) {
    auto s = string_at(look, "/" + std::string(from));
    out[std::string(to)] = s ? Json(*s) : Json(nullptr);
  }
  const Json* upper = member(look, "uppercase");
  out["uppercase"] = upper && upper->is_boolean() ? *upper : Json(nullptr);
  auto per = whole_at(look, "/words_per_caption");
  out["wordsPerCaption"] = per ? Json(*per) : Json(nullptr);
  return out;
}

// A shift in ms: a JSON integer that fits signed 64 bits, else 0.
std::int64_t shift_of(const Json* edit, std::string_view key) {
  const Json* v = member(edit, key);
  if (!v) return 0;
  if (v->is_number_unsigned())
    return v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v->get<std::uint64_t>()) : 0;
  return v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

// The word edits by their source start, in stored order; read once per view.
using Edits = std::vector<std::pair<double, const Json*>>;

Edits edits_of(const Json* edits) {
  Edits out;
  if (edits && edits->is_array())
    for (const auto& e : *edits)
      if (auto key = number_at(&e, "/source_start_ms")) out.emplace_back(*key, &e);
  return out;
}

// {"endMs", "startMs"} of the first edit keyed by the word's source start,
// or null when there is none or it moves nothing.
void write_shift(std::string& out, const Edits& edits, double source_start) {
  for (const auto& [key, e] : edits) {
    if (key != source_start) continue;
    const std::int64_t s = shift_of(e, "start_shift_ms"), end = shift_of(e, "end_shift_ms");
    if (s == 0 && end == 0) break;
    out += "{\"endMs\":";
    write_whole(out, end);
    out += ",\"startMs\":";
    write_whole(out, s);
    out += '}';
    return;
  }
  out += "null";
}

void write_range(std::string& out, double start, double end) {
  out += "{\"end\":";
  write_number(out, end);
  out += ",\"start\":";
  write_number(out, start);
  out += '}';
}

// The phrases written straight as text: a long clip holds thousands of words.
void write_phrases(std::string& out, const Json* track, const Json* segments, double span_start, const Edits& edits) {
  out += '[';
  const Json* list = member(track, "phrases");
  if (list && list->is_array())
    for (std::size_t p = 0; p < list->size(); ++p) {
      const Json& phrase = (*list)[p];
      if (p) out += ',';
      out += "{\"range\":";
      const Json* r = member(&phrase, "range");
      write_range(out, number_or(r, "/start", 0.0), number_or(r, "/end", 0.0));
      out += ",\"words\":[";
      if (const Json* ws = member(&phrase, "words"); ws && ws->is_array())
        for (std::size_t i = 0; i < ws->size(); ++i) {
          const Json& w = (*ws)[i];
          const double start = number_or(&w, "/range/start", 0.0), end = number_or(&w, "/range/end", 0.0);
          const Json* own = member(&w, "source");
          const bool owned = own && own->is_object();
          const double source_start = owned ? number_or(own, "/start", 0.0) : source_time(segments, span_start, start);
          const double source_end = owned ? number_or(own, "/end", 0.0) : source_time(segments, span_start, end);
          const Json* hidden = member(&w, "hidden");
          if (i) out += ',';
          out += "{\"color\":";
          auto colour = colour_of(member(&w, "color"));
          if (colour)
            write_string(out, *colour);
          else
            out += "null";
          out += hidden && hidden->is_boolean() && hidden->get<bool>() ? ",\"hidden\":true" : ",\"hidden\":false";
          out += ",\"index\":";
          write_whole(out, static_cast<std::int64_t>(i));
          out += ",\"phrase\":";
          write_whole(out, static_cast<std::int64_t>(p));
          out += ",\"range\":";
          write_range(out, start, end);
          out += ",\"shift\":";
          // A source start that is not finite is written null and matches no edit.
          write_shift(out, edits, std::isfinite(source_start) ? source_start : -1);
          out += ",\"sourceRange\":";
          write_range(out, source_start, source_end);
          out += ",\"text\":";
          const Json* text = member(&w, "text");
          write_string(out, text && text->is_string() ? std::string_view(text->get_ref<const std::string&>()) : std::string_view());
          out += '}';
        }
      out += "]}";
    }
  out += ']';
}

}  // namespace

double source_time(const Json* segments, double span_start, double t) {
  if (segments && segments->is_array())
    for (const auto& s : *segments) {
      auto a = number_at(&s, "/output/start"), b = number_at(&s, "/output/end"), from = number_at(&s, "/source/start");
      if (a && b && from && *a <= t && t <= *b) return t - *a + *from;
    }
  return span_start + t;
}

void write_captions(std::string& out, const Json& spec, double span_start) {
  const Json* captions = member(&spec, "captions");
  const Json* track = member(captions, "track");
  const Json* segments = at(spec, "/source/edit/segments");
  const Edits edits = edits_of(member(captions, "word_edits"));

  Json boundaries = Json::array();
  if (const Json* list = member(captions, "boundaries"); list && list->is_array())
    for (const auto& b : *list)
      boundaries.push_back({{"kind", string_at(&b, "/kind").value_or("split")},
                            {"sourceStartMs", whole_at(&b, "/source_start_ms").value_or(0)}});
  Json highlights = Json::array();
  if (const Json* list = member(captions, "highlights"); list && list->is_array())
    for (const auto& h : *list) {
      Json colour = colour_text(member(&h, "color"));
      highlights.push_back({{"color", colour.is_null() ? Json("#ffffff") : colour}, {"text", string_at(&h, "/text").value_or("")}});
    }
  const Json* enabled = member(captions, "enabled");
  auto placement = number_at(track, "/style/placement/anywhere/fraction");
  const Json rest{{"boundaries", std::move(boundaries)},
                  {"enabled", enabled && enabled->is_boolean() && enabled->get<bool>()},
                  {"highlights", std::move(highlights)},
                  {"look", look_of(member(captions, "look"))},
                  {"placement", placement ? num(*placement) : Json(nullptr)},
                  {"style", copied(track ? at(*track, "/style/name") : nullptr)}};
  write_object(out, rest, {{"phrases", [&](std::string& o) { write_phrases(o, track, segments, span_start, edits); }}});
}

std::string captions(const Json& spec, double span_start) {
  std::string out;
  write_captions(out, spec, span_start);
  return out;
}

}  // namespace editor
