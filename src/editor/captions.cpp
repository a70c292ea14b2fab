#include "editor/captions.hpp"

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

Json colour_text(const Json* v) {
  auto text = v ? hex(*v) : std::nullopt;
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

Json shift(const Edits& edits, const Json& source_range) {
  const double k = source_range["start"].is_number() ? source_range["start"].get<double>() : -1;
  for (const auto& [key, e] : edits) {
    if (key != k) continue;
    const std::int64_t s = shift_of(e, "start_shift_ms"), end = shift_of(e, "end_shift_ms");
    if (s == 0 && end == 0) return nullptr;
    return Json{{"endMs", end}, {"startMs", s}};
  }
  return nullptr;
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

Json captions(const Json& spec, double span_start) {
  const Json* captions = member(&spec, "captions");
  const Json* track = member(captions, "track");
  const Json* segments = at(spec, "/source/edit/segments");
  const Edits edits = edits_of(member(captions, "word_edits"));

  Json phrases = Json::array();
  if (const Json* list = member(track, "phrases"); list && list->is_array())
    for (std::size_t p = 0; p < list->size(); ++p) {
      const Json& phrase = (*list)[p];
      Json words = Json::array();
      if (const Json* ws = member(&phrase, "words"); ws && ws->is_array()) {
        words.get_ref<Json::array_t&>().reserve(ws->size());
        for (std::size_t i = 0; i < ws->size(); ++i) {
          const Json& w = (*ws)[i];
          const double start = number_or(&w, "/range/start", 0.0), end = number_or(&w, "/range/end", 0.0);
          const Json* own = member(&w, "source");
          Json source = own && own->is_object()
                            ? range(own)
                            : Json{{"end", num(source_time(segments, span_start, end))},
                                   {"start", num(source_time(segments, span_start, start))}};
          const Json* hidden = member(&w, "hidden");
          // Built member by member: an initializer list would copy every value once more.
          Json& word = words.emplace_back(Json::value_t::object);
          word["color"] = colour_text(member(&w, "color"));
          word["hidden"] = hidden && hidden->is_boolean() && hidden->get<bool>();
          word["index"] = i;
          word["phrase"] = p;
          Json& range_out = word["range"];
          range_out["end"] = num(end);
          range_out["start"] = num(start);
          word["shift"] = shift(edits, source);
          word["sourceRange"] = std::move(source);
          word["text"] = string_at(&w, "/text").value_or("");
        }
      }
      phrases.push_back(Json{{"range", range(member(&phrase, "range"))}, {"words", std::move(words)}});
    }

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
  return Json{{"boundaries", std::move(boundaries)},
              {"enabled", enabled && enabled->is_boolean() && enabled->get<bool>()},
              {"highlights", std::move(highlights)},
              {"look", look_of(member(captions, "look"))},
              {"phrases", std::move(phrases)},
              {"placement", placement ? num(*placement) : Json(nullptr)},
              {"style", copied(track ? at(*track, "/style/name") : nullptr)}};
}

}  // namespace editor
