#include "clip_model/document.hpp"

#include <utility>

namespace clip_model {

namespace {

using json::Value;

const Value& null_value() {
  static const Value null;
  return null;
}

// The member `key` of an object, or nothing.
const Value* find(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// The same, null when there is none.
const Value& member(const Value& v, std::string_view key) {
  const Value* found = find(v, key);
  return found ? *found : null_value();
}

// A value read by each rule: nothing when absent or of another kind.
std::optional<double> number_of(const Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::uint64_t> whole_of(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> text_of(const Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> number(const Value& v, std::string_view key) { return number_of(find(v, key)); }
std::optional<std::uint64_t> whole(const Value& v, std::string_view key) { return whole_of(find(v, key)); }
std::optional<std::string> text(const Value& v, std::string_view key) { return text_of(find(v, key)); }
bool flag(const Value& v, std::string_view key) { return member(v, key) == true; }
Stored stored(const Value& v, std::string_view key) { return Stored(find(v, key)); }

std::optional<bool> boolean(const Value& v, std::string_view key) {
  const Value& b = member(v, key);
  if (!b.is_boolean()) return std::nullopt;
  return b.get<bool>();
}

// A JSON integer that fits signed 64 bits, else 0.
std::int64_t shift(const Value& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v.get<std::uint64_t>())
                                                                           : 0;
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

// Every element of an array, each read by `read`; nothing for another kind.
template <class Read>
auto each(const Value& list, Read&& read) {
  std::vector<decltype(read(std::declval<const Value&>()))> out;
  if (list.is_array()) {
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(read(e));
  }
  return out;
}

// The object elements of an array, each read by `read`.
template <class Read>
auto objects(const Value& list, Read&& read) {
  std::vector<decltype(read(std::declval<const Value&>()))> out;
  if (list.is_array())
    for (const auto& e : list)
      if (e.is_object()) out.push_back(read(e));
  return out;
}

Range range(const Value& v) { return {stored(v, "start"), stored(v, "end")}; }

Rect rect(const Value& r) { return {number(r, "x"), number(r, "y"), number(r, "width"), number(r, "height")}; }

Box box(const Value& b) {
  return {b.is_object(), number(b, "x"), number(b, "y"), number(b, "zoom"), number(b, "shape")};
}

Level level(const Value& v) {
  return {flag(v, "muted"), number(v, "gain_db"), number(v, "fade_in_ms"), number(v, "fade_out_ms")};
}

Plan plan(const Value& p) {
  Plan out;
  out.is_object = p.is_object();
  out.layout = text(p, "layout");
  const Value& aspect = member(p, "aspect_ratio");
  out.aspect_width = stored(aspect, "width");
  out.aspect_height = stored(aspect, "height");
  const Value& keyframes = member(p, "keyframes");
  out.keyframes = each(keyframes, [](const Value& k) {
    return Keyframe{stored(k, "time"), rect(member(k, "crop")), number(k, "punch")};
  });
  const Value& first = keyframes.is_array() ? (keyframes.empty() ? null_value() : keyframes[0]) : member(keyframes, "0");
  out.crop_width = number(member(first, "crop"), "width");
  out.crop_height = number(member(first, "crop"), "height");
  const Value& zones = member(p, "safe_zones");
  out.safe_zones = {number(zones, "top"), number(zones, "bottom"), number(zones, "left"), number(zones, "right")};
  out.panes = stored(p, "panes");
  out.fallback = stored(p, "fallback");
  out.frame_strip = number(p, "frame_strip");
  out.subject_coverage = number(p, "subject_coverage");
  out.fitted = flag(p, "fitted");
  return out;
}

std::optional<Manual> manual(const Value& m) {
  if (!m.is_object()) return std::nullopt;
  return Manual{each(member(m, "keyframes"),
                     [](const Value& k) {
                       const Value& centre = member(k, "center");
                       return ManualKey{whole(k, "source_ms"), number(centre, "x"), number(centre, "y"), number(k, "punch")};
                     }),
                text(m, "automatic"), number(m, "zoom")};
}

FollowRange follow_range(const Value& r) {
  if (!r.is_object()) return {};
  return {true, stored(r, "start_ms"), stored(r, "end_ms")};
}

std::optional<Follow> follow(const Value& f) {
  const Value& targets = member(f, "targets");
  if (!targets.is_array()) return std::nullopt;
  Follow out;
  out.listed = targets.size();
  out.targets = objects(targets, [](const Value& t) {
    return Target{objects(member(t, "anchors"),
                          [](const Value& a) {
                            const Value& r = member(a, "rect");
                            return Anchor{number(r, "height"), number(r, "width"), number(r, "x"),
                                          number(r, "y"),      flag(a, "corrected"), number(a, "source_ms")};
                          }),
                  text(t, "id"), text(t, "kind"), text(t, "label"), text(t, "track")};
  });
  out.range = follow_range(member(f, "range"));
  out.apart = objects(member(f, "apart"), follow_range);
  out.review = objects(member(f, "review"), [](const Value& e) {
    return Review{follow_range(e), text(e, "reason"), text(e, "target")};
  });
  out.automatic = text(f, "automatic");
  out.group = text(f, "group");
  out.priority = text(f, "priority");
  out.style = text(f, "style");
  out.padding = number(f, "padding");
  out.show_marker = flag(f, "show_marker");
  return out;
}

Marker marker(const Value& m) {
  return {whole(m, "at_ms"),
          whole(m, "duration_ms"),
          text(m, "category"),
          text(m, "description"),
          text(m, "name"),
          objects(member(m, "notes"), [](const Value& n) { return Note{whole(n, "at_ms"), text(n, "author"), text(n, "text")}; }),
          flag(m, "resolved")};
}

Metadata metadata(const Value& m) {
  Metadata out;
  out.title = text(m, "title");
  out.description = text(m, "description");
  if (const Value& tags = member(m, "hashtags"); tags.is_array())
    for (const auto& t : tags)
      if (t.is_string()) out.hashtags.push_back(t.get<std::string>());
  return out;
}

CaptionWord caption_word(const Value& w) {
  CaptionWord out;
  out.text = text(w, "text");
  out.range = range(member(w, "range"));
  if (const Value& own = member(w, "source"); own.is_object()) out.source = range(own);
  out.color = stored(w, "color");
  out.hidden = flag(w, "hidden");
  return out;
}

Phrase phrase(const Value& p) {
  Phrase out;
  out.range = range(member(p, "range"));
  out.placement = number(p, "placement");
  const Value& words = member(p, "words");
  out.words_listed = words.is_array();
  if (out.words_listed)
    out.words = each(words, caption_word);
  else if (words.is_object())
    for (const auto& w : words) out.words.push_back(caption_word(w));
  return out;
}

WordChoice word_choice(const Value& c) {
  return {whole(c, "source_start_ms"), text(c, "kind"), stored(c, "text"), stored(c, "color"), flag(c, "hidden")};
}

CaptionLook caption_look(const Value& look) {
  CaptionLook l;
  l.text_color = stored(look, "text_color");
  l.highlight_color = stored(look, "highlight_color");
  l.background_color = stored(look, "background_color");
  l.shadow_color = stored(look, "shadow_color");
  l.highlight_box = stored(look, "highlight_box");
  l.upcoming_color = stored(look, "upcoming_color");
  l.outline_color = stored(look, "outline_color");
  l.shadow_offset = number(look, "shadow_offset");
  l.highlight_scale = number(look, "highlight_scale");
  l.scale = number(look, "scale");
  l.outline_width = number(look, "outline_width");
  l.tracking = number(look, "tracking");
  l.uppercase = boolean(look, "uppercase");
  l.font_weight = text(look, "font_weight");
  l.animation = text(look, "animation");
  l.typeface = text(look, "typeface");
  l.words_per_caption = whole(look, "words_per_caption");
  return l;
}

Layer layer(const Value& l) {
  return {text(l, "kind"), text(l, "path"), range(member(l, "range")), number(l, "from_ms"), level(l),
          objects(member(l, "envelope"), [](const Value& p) { return GainPoint{number(p, "at_ms"), number(p, "gain_db")}; })};
}

}  // namespace

Stored::Stored(const json::Value* found) {
  if (found) value_ = *found;
}

const json::Value& Stored::operator*() const { return value_ ? *value_ : null_value(); }

std::optional<double> Stored::number() const { return number_of(get()); }
std::optional<std::uint64_t> Stored::whole() const { return whole_of(get()); }
std::optional<std::string> Stored::text() const { return text_of(get()); }

Segment segment_of(const Value& s) {
  Segment out;
  out.source = range(member(s, "source"));
  out.output = range(member(s, "output"));
  out.media = stored(s, "media");
  out.speed = number(s, "speed");
  const Value& c = member(s, "colour");
  out.colour = {number(c, "exposure"), number(c, "contrast"), number(c, "saturation"), number(c, "warmth"), text(c, "look")};
  const Value& t = member(s, "transition");
  out.transition = {stored(s, "transition"), text(t, "kind"), number(t, "ms")};
  const Value& f = member(s, "framing");
  out.framing = {text(f, "kind"), text(f, "layout"), number(f, "x"), number(f, "y"), each(member(f, "boxes"), box)};
  const Value& a = member(s, "audio");
  out.audio = {text(a, "kind"),         range(member(a, "source")), stored(a, "media"),
               stored(a, "gain_db"),   stored(a, "fade_in_ms"),    stored(a, "fade_out_ms")};
  return out;
}

Overlay overlay_of(const Value& e) {
  Overlay out;
  const Value& kind = member(e, "kind");
  out.kind = text(kind, "kind");
  out.path = text(kind, "path");
  out.from_ms = number(kind, "from_ms");
  out.keep_audio = flag(kind, "keep_audio");
  out.text = stored(kind, "text");
  out.color = stored(kind, "color");
  out.size = number(kind, "size");
  const Value& l = member(kind, "look");
  out.look = {flag(l, "uppercase"), flag(l, "bold"),        flag(l, "shadow"),         text(l, "typeface"),
              text(l, "align"),     number(l, "tracking"), stored(l, "background"), stored(l, "outline")};
  const Value& placement = member(e, "placement");
  out.placement = text(placement, "kind");
  out.area = {stored(placement, "rect"), rect(member(placement, "rect"))};
  out.scale = number(placement, "scale");
  out.corner = stored(placement, "corner");
  const Value& motion = member(e, "motion");
  out.enter = text(motion, "enter");
  out.exit = text(motion, "exit");
  out.motion_ms = stored(motion, "ms");
  const Value& crop = member(e, "crop");
  out.crop_x = number(crop, "x");
  out.crop_y = number(crop, "y");
  out.crop_zoom = number(crop, "zoom");
  const Value& framing = member(e, "framing");
  out.framing = text(framing, "kind");
  out.speaker = rect(member(framing, "speaker"));
  out.opacity = number(e, "opacity");
  out.range = range(member(e, "range"));
  return out;
}

void read_top(Document& out, const Value& d) {
  out.has_members = d.is_object() && !d.empty();
  out.version = number(d, "version");
  out.revision = whole(d, "revision");
  out.rank = whole(d, "rank");
  out.edited_at_ms = number(d, "edited_at_ms");
  out.recording = text(d, "recording");
  out.work_dir = text(d, "work_dir");
  out.output = text(d, "output");
  out.cover_path = text(d, "cover_path");
  out.render_digest = text(d, "render_digest");
  const Value& aspect = member(d, "aspect_ratio");
  out.aspect_width = whole(aspect, "width");
  out.aspect_height = whole(aspect, "height");
  out.cover_at_ms = stored(member(d, "cover"), "at_ms");
  out.follow = follow(member(d, "follow"));
  out.markers = each(member(d, "markers"), marker);
  out.metadata = metadata(member(d, "metadata"));
  out.broll_slots = stored(d, "broll_slots");
}

void read_source(Document& out, const Value& d) {
  const Value& source = member(d, "source");
  out.span = range(member(source, "span"));
  out.source_width = whole(source, "width");
  out.source_height = whole(source, "height");
  out.media = each(member(source, "media"), [](const Value& m) { return text_of(&m); });
  const Value& edit = member(source, "edit");
  const Value& segments = member(edit, "segments");
  out.has_segments = segments.is_array();
  out.segments = each(segments, segment_of);
  out.removals = each(member(edit, "removals"), [](const Value& r) {
    return Removal{range(member(r, "range")), text(r, "reason")};
  });
  out.sequence = each(member(edit, "sequence"), segment_of);
}

void read_frame(Document& out, const Value& d) {
  const Value& f = member(d, "frame");
  Frame& frame = out.frame;
  frame.width = stored(f, "width");
  frame.height = stored(f, "height");
  frame.reframe = plan(member(f, "reframe"));
  frame.manual = manual(member(f, "manual"));
  frame.marker.reset();
  if (const Value& paths = member(member(f, "marker"), "paths"); paths.is_array())
    frame.marker = each(paths, [](const Value& path) {
      return objects(path, [](const Value& p) {
        return MarkPoint{number(p, "size"), number(p, "time"), number(p, "x"), number(p, "y")};
      });
    });
  const Value& filler = member(f, "filler");
  frame.filler = {filler.is_object(), text(filler, "path"), stored(filler, "from_ms")};
  frame.shots = each(member(f, "shots"), [](const Value& s) {
    return Shot{text(s, "asked"), range(member(s, "source")), each(member(s, "boxes"), box), plan(member(s, "reframe"))};
  });
}

void read_captions(Document& out, const Value& d) {
  const Value& c = member(d, "captions");
  Captions& captions = out.captions;
  captions.enabled = flag(c, "enabled");
  const Value& style = member(member(c, "track"), "style");
  captions.style = stored(style, "name");
  captions.placement = number(member(member(style, "placement"), "anywhere"), "fraction");
  captions.placed_by_hand = flag(member(style, "placement"), "by_hand");
  captions.phrases.reset();
  if (const Value& list = member(member(c, "track"), "phrases"); list.is_array()) captions.phrases = each(list, phrase);
  captions.word_edits.clear();
  if (const Value& list = member(c, "word_edits"); list.is_array())
    for (const auto& e : list)
      if (member(e, "source_start_ms").is_number())
        captions.word_edits.push_back({stored(e, "source_start_ms"), shift(member(e, "start_shift_ms")),
                                       shift(member(e, "end_shift_ms"))});
  captions.highlights = each(member(c, "highlights"), [](const Value& h) { return Highlight{text(h, "text"), stored(h, "color")}; });
  captions.look = caption_look(member(c, "look"));
  captions.boundaries = each(member(c, "boundaries"), word_choice);
  captions.corrections = each(member(c, "corrections"), word_choice);
  captions.colors = each(member(c, "colors"), word_choice);
  captions.hidden = each(member(c, "hidden"), word_choice);
}

void read_audio(Document& out, const Value& d) {
  const Value& a = member(d, "audio");
  Sound& sound = out.audio;
  sound.speech_gain_db = number(a, "speech_gain_db");
  sound.music.reset();
  if (const Value& music = member(a, "music"); !music.is_null())
    sound.music = Music{text(music, "path"), level(music), boolean(member(music, "ducking"), "enabled")};
  sound.layers = each(member(a, "layers"), layer);
  const Value& mix = member(a, "mix");
  sound.mix = {level(member(mix, "speech")), level(member(mix, "music")), level(member(mix, "voiceover")),
               level(member(mix, "effects"))};
  const Value& cleanup = member(a, "cleanup");
  sound.cleanup = {flag(cleanup, "compress"), flag(cleanup, "denoise"), flag(cleanup, "enhance"), flag(cleanup, "normalize")};
}

void read_overlays(Document& out, const Value& d) {
  const Value& overlays = member(d, "overlays");
  out.has_overlays = overlays.is_array();
  out.overlays = each(overlays, overlay_of);
}

void read_all(Document& out, const Value& d) {
  read_top(out, d);
  read_source(out, d);
  read_frame(out, d);
  read_captions(out, d);
  read_audio(out, d);
  read_overlays(out, d);
}

}  // namespace clip_model
