// Reading the clip document's fields once, as clip_document.hpp describes.
#include "clip_document.hpp"

namespace tolvo {

namespace {

using json::Value;
using json::member;

bool is_true(const Value& v) { return v == true; }

template <class T>
std::vector<T> each(const Value& list, T (*read)(const Value&)) {
  std::vector<T> out;
  if (list.is_array())
    for (const auto& item : list) out.push_back(read(item));
  return out;
}

HandKey hand_key(const Value& k) {
  const Value& centre = member(k, "center");
  return {unsigned_in(k, "source_ms"), number_in(centre, "x"), number_in(centre, "y"), number_in(k, "punch")};
}

CaptionWord caption_word(const Value& w) {
  return {text_in(w, "text"), member(w, "range"), member(w, "source"), member(w, "color"), is_true(member(w, "hidden"))};
}

// A phrase's words are taken as the track's readers always took them: every
// item of whatever "words" holds (a single value counts as one).
Phrase phrase(const Value& p) {
  Phrase out;
  for (const auto& w : member(p, "words")) out.words.push_back(caption_word(w));
  return out;
}

WordEdit word_edit(const Value& e) {
  auto shift = [&](std::string_view key) -> std::optional<std::int64_t> {
    const Value& v = member(e, key);
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<std::int64_t>();
  };
  return {member(e, "source_start_ms"), shift("start_shift_ms"), shift("end_shift_ms")};
}

Highlight highlight(const Value& h) { return {text_in(h, "text"), member(h, "color")}; }

Piece piece(const Value& v) { return Piece(v); }
FrameKey frame_key(const Value& v) { return FrameKey(v); }
Overlay overlay(const Value& v) { return Overlay(v); }

CaptionLook caption_look(const Value& look) {
  CaptionLook l;
  l.text_color = member(look, "text_color");
  l.highlight_color = member(look, "highlight_color");
  l.background_color = member(look, "background_color");
  l.shadow_color = member(look, "shadow_color");
  l.highlight_box = member(look, "highlight_box");
  l.upcoming_color = member(look, "upcoming_color");
  l.outline_color = member(look, "outline_color");
  l.shadow_offset = number_in(look, "shadow_offset");
  l.highlight_scale = number_in(look, "highlight_scale");
  l.scale = number_in(look, "scale");
  l.outline_width = number_in(look, "outline_width");
  l.tracking = number_in(look, "tracking");
  if (const Value& u = member(look, "uppercase"); u.is_boolean()) l.uppercase = u.get<bool>();
  l.font_weight = text_in(look, "font_weight");
  l.animation = text_in(look, "animation");
  l.typeface = text_in(look, "typeface");
  l.words_per_caption = unsigned_in(look, "words_per_caption");
  return l;
}

Captions captions_of(const Value& c) {
  Captions out;
  out.enabled = is_true(member(c, "enabled"));
  const Value& track = member(c, "track");
  const Value& style = member(track, "style");
  out.style = text_in(style, "name");
  out.placement = number_in(member(member(style, "placement"), "anywhere"), "fraction");
  out.has_phrases = member(track, "phrases").is_array();
  out.phrases = each(member(track, "phrases"), &phrase);
  out.word_edits = each(member(c, "word_edits"), &word_edit);
  out.highlights = each(member(c, "highlights"), &highlight);
  out.look = caption_look(member(c, "look"));
  return out;
}

Frame frame_of(const Value& f) {
  Frame out;
  out.stored = f;
  out.width = unsigned_in(f, "width");
  out.height = unsigned_in(f, "height");
  const Value& reframe = member(f, "reframe");
  out.reframe.stored = reframe;
  out.reframe.layout = text_in(reframe, "layout");
  out.reframe.aspect_width = number_in(member(reframe, "aspect_ratio"), "width");
  out.reframe.aspect_height = number_in(member(reframe, "aspect_ratio"), "height");
  out.reframe.keyframes = member(reframe, "keyframes");
  out.reframe.keys = each(out.reframe.keyframes, &frame_key);
  const Value& zones = member(reframe, "safe_zones");
  out.reframe.safe_zones = {number_in(zones, "top"), number_in(zones, "bottom"), number_in(zones, "left"),
                            number_in(zones, "right")};
  const Value& manual = member(f, "manual");
  out.manual = manual.is_object();
  out.zoom = number_in(manual, "zoom");
  out.hand_keys = each(member(manual, "keyframes"), &hand_key);
  out.filled = member(f, "filler").is_object();
  return out;
}

}  // namespace

std::optional<double> number_in(const Value& v, std::string_view key) {
  const Value& m = member(v, key);
  if (!m.is_number()) return std::nullopt;
  return m.get<double>();
}

std::optional<std::uint64_t> unsigned_in(const Value& v, std::string_view key) {
  const Value& m = member(v, key);
  if (!m.is_number_unsigned()) return std::nullopt;
  return m.get<std::uint64_t>();
}

std::optional<std::string> text_in(const Value& v, std::string_view key) {
  const Value& m = member(v, key);
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

StoredRange::StoredRange(const Value& v) : start(unsigned_in(v, "start")), end(unsigned_in(v, "end")) {}

NumberRange::NumberRange(const Value& v) : start(number_in(v, "start")), end(number_in(v, "end")) {}

StoredRect::StoredRect(const Value& v)
    : x(number_in(v, "x")), y(number_in(v, "y")), width(number_in(v, "width")), height(number_in(v, "height")) {}

Grade::Grade(const Value& v)
    : exposure(number_in(v, "exposure")),
      contrast(number_in(v, "contrast")),
      saturation(number_in(v, "saturation")),
      warmth(number_in(v, "warmth")),
      look(text_in(v, "look")) {}

Transition::Transition(const Value& v) : given(v.is_object()), kind(text_in(v, "kind")), ms(number_in(v, "ms")) {}

Piece::Piece(const Value& v)
    : source(member(v, "source")),
      output(member(v, "output")),
      of_recording(member(v, "media").is_null()),
      speed(number_in(v, "speed")),
      colour(member(v, "colour")),
      transition(member(v, "transition")),
      framing(member(v, "framing")),
      stored(v) {}

FrameKey::FrameKey(const Value& v) : time(unsigned_in(v, "time")), crop(member(v, "crop")), punch(number_in(v, "punch")) {}

Overlay::Overlay(const Value& v) : range(member(v, "range")), opacity(number_in(v, "opacity")), stored(v) {
  const Value& k = member(v, "kind");
  kind = text_in(k, "kind");
  path = text_in(k, "path");
  from_ms = number_in(k, "from_ms");
  text = member(k, "text");
  color = member(k, "color");
  size = number_in(k, "size");
  const Value& l = member(k, "look");
  look = {is_true(member(l, "uppercase")), is_true(member(l, "bold")), is_true(member(l, "shadow")), text_in(l, "typeface"),
          text_in(l, "align"),   number_in(l, "tracking"),           member(l, "background"),          member(l, "outline")};
  const Value& place = member(v, "placement");
  placement = text_in(place, "kind");
  rect = StoredRect(member(place, "rect"));
  scale = number_in(place, "scale");
  corner = text_in(place, "corner");
  const Value& motion = member(v, "motion");
  enter = text_in(motion, "enter");
  exit = text_in(motion, "exit");
  motion_ms = number_in(motion, "ms");
  const Value& crop = member(v, "crop");
  zoom = number_in(crop, "zoom");
  crop_x = number_in(crop, "x");
  crop_y = number_in(crop, "y");
  framing = text_in(member(v, "framing"), "kind");
  speaker = StoredRect(member(member(v, "framing"), "speaker"));
}

ClipDocument::ClipDocument(Value document) : json_(std::move(document)) { read(); }

void ClipDocument::read() {
  const Value& d = json_;
  recording = text_in(d, "recording");
  work_dir = text_in(d, "work_dir");
  output = text_in(d, "output");
  const Value& source = member(d, "source");
  span = StoredRange(member(source, "span"));
  source_width = unsigned_in(source, "width");
  source_height = unsigned_in(source, "height");
  const Value& segments_stored = member(member(source, "edit"), "segments");
  has_segments = segments_stored.is_array();
  segments = each(segments_stored, &piece);
  frame = frame_of(member(d, "frame"));
  captions = captions_of(member(d, "captions"));
  audio = {number_in(member(d, "audio"), "speech_gain_db"), member(d, "audio")};
  has_overlays = member(d, "overlays").is_array();
  overlays = each(member(d, "overlays"), &overlay);
  render_digest = text_in(d, "render_digest");
}

void ClipDocument::add_overlay(Value overlay) {
  if (!json_.is_object()) json_ = Value::object();
  if (!member(json_, "overlays").is_array()) json_["overlays"] = Value::array();
  json_["overlays"].push_back(std::move(overlay));
  read();
}

}  // namespace tolvo
