/*
 * Writes a clip's captions as JSON text for the editor. write_captions collects the smaller parts
 * in a Json value and lets write_object call write_phrases, which appends the phrases to the same
 * string. For each word the start in the source is settled first, from the word itself or through
 * source_time, because timing edits are found by that time. The shifts found then move both the
 * words and the edges of their phrase.
 */
#include "editor/captions.hpp"

#include <cmath>

#include "editor/colour.hpp"

namespace editor {

namespace {

using clip_model::CaptionLook;

// Each table pairs a field of CaptionLook with the key it is written under. look_of walks the
// tables, so a further field of the same kind needs only a row.
constexpr std::pair<clip_model::Stored CaptionLook::*, std::string_view> kColours[] = {
    {&CaptionLook::highlight_color, "highlightColor"}, {&CaptionLook::text_color, "textColor"}};
// Kept apart from kColours because these can also be switched off, which look_of writes as "none".
constexpr std::pair<clip_model::Stored CaptionLook::*, std::string_view> kClearable[] = {
    {&CaptionLook::background_color, "backgroundColor"}, {&CaptionLook::highlight_box, "highlightBox"},
    {&CaptionLook::outline_color, "outlineColor"},       {&CaptionLook::shadow_color, "shadowColor"},
    {&CaptionLook::upcoming_color, "upcomingColor"}};
constexpr std::pair<std::optional<double> CaptionLook::*, std::string_view> kNumbers[] = {
    {&CaptionLook::highlight_scale, "highlightScale"}, {&CaptionLook::outline_width, "outlineWidth"},
    {&CaptionLook::scale, "scale"}, {&CaptionLook::shadow_offset, "shadowOffset"}, {&CaptionLook::tracking, "tracking"}};
constexpr std::pair<std::optional<std::string> CaptionLook::*, std::string_view> kStrings[] = {
    {&CaptionLook::animation, "animation"}, {&CaptionLook::font_weight, "fontWeight"}, {&CaptionLook::typeface, "typeface"}};

std::optional<std::string> colour_of(const json::Value* v) { return v ? hex(*v) : std::nullopt; }

Json colour_text(const json::Value* v) {
  auto text = colour_of(v);
  return text ? Json(*text) : Json(nullptr);
}

Json look_of(const CaptionLook& look) {
  Json out = Json::object();
  for (auto [from, to] : kColours) out[std::string(to)] = colour_text((look.*from).get());
  for (auto [from, to] : kClearable) {
    const json::Value* v = (look.*from).get();
    // Only a whole number 0 under "a" counts as switched off; a stored 0.0 does not. This keeps
    // "none" distinct from null, which means that no colour could be read.
    const bool clear = v && v->is_object() && v->contains("a") && (*v)["a"].is_number_integer() &&
                       (*v)["a"].get<std::int64_t>() == 0;
    out[std::string(to)] = clear ? Json("none") : colour_text(v);
  }
  for (auto [from, to] : kNumbers) {
    const auto& n = look.*from;
    out[std::string(to)] = n ? num(*n) : Json(nullptr);
  }
  for (auto [from, to] : kStrings) {
    const auto& s = look.*from;
    out[std::string(to)] = s ? Json(*s) : Json(nullptr);
  }
  out["uppercase"] = look.uppercase ? Json(*look.uppercase) : Json(nullptr);
  out["wordsPerCaption"] = look.words_per_caption ? Json(*look.words_per_caption) : Json(nullptr);
  return out;
}

// The first edit keyed by the word's source start, when it moves the word.
const clip_model::WordEdit* shift_of(const std::vector<clip_model::WordEdit>& edits, double source_start) {
  // The times must be exactly equal, and the first match decides: if it moves nothing, a later
  // edit with the same start is not considered. An edit without a start matches no word.
  for (const auto& e : edits)
    if (e.source_start_ms.number() == source_start) return e.start_shift_ms == 0 && e.end_shift_ms == 0 ? nullptr : &e;
  return nullptr;
}

void write_shift(std::string& out, const clip_model::WordEdit* shift) {
  if (!shift) {
    out += "null";
    return;
  }
  // Keys are written in alphabetical order here and in the other objects put together by hand
  // below.
  out += "{\"endMs\":";
  write_whole(out, shift->end_shift_ms);
  out += ",\"startMs\":";
  write_whole(out, shift->start_shift_ms);
  out += '}';
}

void write_range(std::string& out, double start, double end) {
  out += "{\"end\":";
  write_number(out, end);
  out += ",\"start\":";
  write_number(out, start);
  out += '}';
}

// The phrases written straight as text: a long clip holds thousands of words. A word stands
// where it plays, its timing shift taken in, and its phrase reaches as far as its edge words do.
void write_phrases(std::string& out, const library::ReadOnlyClipDocument& doc, double span_start) {
  out += '[';
  const auto& edits = doc.captions.word_edits;
  // Both lists run parallel to the words of the current phrase and are cleared and refilled for
  // each one. They are filled before anything is written, since the phrase's range comes first and
  // needs the shifts of its first and last words.
  std::vector<double> source_starts;
  std::vector<const clip_model::WordEdit*> shifts;
  if (doc.captions.phrases)
    for (std::size_t p = 0; p < doc.captions.phrases->size(); ++p) {
      const clip_model::Phrase& phrase = (*doc.captions.phrases)[p];
      // A phrase whose words are not listed is still written, with an empty words array, so phrase
      // numbers keep matching the document.
      const std::size_t count = phrase.words_listed ? phrase.words.size() : 0;
      source_starts.clear();
      shifts.clear();
      for (std::size_t i = 0; i < count; ++i) {
        const clip_model::CaptionWord& w = phrase.words[i];
        const double start = w.range.start.number().value_or(0.0);
        // The word's own source range wins; only without one is the time worked out from the
        // segments.
        const double source_start =
            w.source ? w.source->start.number().value_or(0.0) : source_time(doc.segments, span_start, start);
        source_starts.push_back(source_start);
        // A source start that is not finite matches no edit.
        shifts.push_back(std::isfinite(source_start) ? shift_of(edits, source_start) : nullptr);
      }
      // A phrase from 1000 to 2000 whose first word starts 50 ms earlier and whose last word ends
      // 80 ms later is written as 950 to 2080. Testing count first keeps front and back off an
      // empty list.
      const double from = phrase.range.start.number().value_or(0.0) + (count && shifts.front() ? shifts.front()->start_shift_ms : 0);
      const double to = phrase.range.end.number().value_or(0.0) + (count && shifts.back() ? shifts.back()->end_shift_ms : 0);
      if (p) out += ',';
      // A phrase drawn at a height of its own says so; the others take the clip's.
      if (phrase.placement) {
        out += "{\"placement\":";
        write_number(out, *phrase.placement);
        out += ",\"range\":";
      } else {
        out += "{\"range\":";
      }
      write_range(out, from, to);
      out += ",\"words\":[";
      for (std::size_t i = 0; i < count; ++i) {
        const clip_model::CaptionWord& w = phrase.words[i];
        const double start = w.range.start.number().value_or(0.0), end = w.range.end.number().value_or(0.0);
        const double source_end = w.source ? w.source->end.number().value_or(0.0) : source_time(doc.segments, span_start, end);
        const clip_model::WordEdit* shift = shifts[i];
        if (i) out += ',';
        out += "{\"color\":";
        auto colour = colour_of(w.color.get());
        if (colour)
          write_string(out, *colour);
        else
          out += "null";
        out += w.hidden ? ",\"hidden\":true" : ",\"hidden\":false";
        out += ",\"index\":";
        // The index counts within the phrase and starts again at 0 in the next one, so a word is
        // identified by phrase and index together.
        write_whole(out, static_cast<std::int64_t>(i));
        out += ",\"phrase\":";
        write_whole(out, static_cast<std::int64_t>(p));
        out += ",\"range\":";
        // The shift moves only the playing range. sourceRange below stays unshifted, because its
        // start is the key under which the edit is found again.
        write_range(out, start + (shift ? shift->start_shift_ms : 0), end + (shift ? shift->end_shift_ms : 0));
        out += ",\"shift\":";
        write_shift(out, shift);
        out += ",\"sourceRange\":";
        write_range(out, source_starts[i], source_end);
        out += ",\"text\":";
        write_string(out, w.text ? std::string_view(*w.text) : std::string_view());
        out += '}';
      }
      out += "]}";
    }
  out += ']';
}

}  // namespace

// Maps a time in the clip to the source through the first segment whose output range holds it,
// both ends included. If output 0 to 2000 comes from source 5000 and output 2000 to 3000 from
// 9000, then 500 gives 5500 and the shared edge 2000 gives 7000, not 9000. Segments lacking one of
// the three times are passed over.
double source_time(const std::vector<clip_model::Segment>& segments, double span_start, double t) {
  for (const auto& s : segments) {
    const auto a = s.output.start.number(), b = s.output.end.number(), from = s.source.start.number();
    if (a && b && from && *a <= t && t <= *b) return t - *a + *from;
  }
  // Outside all segments the clip is taken as uncut: with a span starting at 10000, time 300 gives
  // 10300.
  return span_start + t;
}

void write_captions(std::string& out, const library::ReadOnlyClipDocument& doc, double span_start) {
  const clip_model::Captions& c = doc.captions;
  Json boundaries = Json::array();
  for (const auto& b : c.boundaries)
    boundaries.push_back({{"kind", b.kind.value_or("split")}, {"sourceStartMs", b.source_start_ms.value_or(0)}});
  Json highlights = Json::array();
  for (const auto& h : c.highlights) {
    Json colour = colour_text(h.color.get());
    // A highlight without a readable colour becomes white, whereas a word without one is written
    // as null.
    highlights.push_back({{"color", colour.is_null() ? Json("#ffffff") : colour}, {"text", h.text.value_or("")}});
  }
  const Json rest{{"boundaries", std::move(boundaries)},
                  {"enabled", c.enabled},
                  {"highlights", std::move(highlights)},
                  {"look", look_of(c.look)},
                  {"placement", c.placement ? num(*c.placement) : Json(nullptr)},
                  {"style", copied(c.style.get())}};
  // The phrases are left out of rest and written by this callback, so no Json value is built for
  // each word.
  write_object(out, rest, {{"phrases", [&](std::string& o) { write_phrases(o, doc, span_start); }}});
}

std::string captions(const library::ReadOnlyClipDocument& doc, double span_start) {
  std::string out;
  write_captions(out, doc, span_start);
  return out;
}

}  // namespace editor
