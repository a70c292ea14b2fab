#include "library/clip_document.hpp"

#include <utility>

#include "json/pointer.hpp"

namespace library {

namespace {

using json::Value;

const Value* at(const Value* v, std::string_view pointer) { return v ? json::at(*v, pointer) : nullptr; }

const Value* member(const Value* v, std::string_view key) {
  if (!v || !v->is_object()) return nullptr;
  auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

std::optional<double> number(const Value* v, std::string_view pointer) {
  const Value* n = at(v, pointer);
  if (!n || !n->is_number()) return std::nullopt;
  return n->get<double>();
}

std::optional<std::string> text(const Value* v, std::string_view pointer) {
  const Value* s = at(v, pointer);
  if (!s || !s->is_string()) return std::nullopt;
  return s->get<std::string>();
}

bool flag(const Value* v, std::string_view pointer) {
  const Value* b = at(v, pointer);
  return b && b->is_boolean() && b->get<bool>();
}

std::optional<std::uint64_t> whole(const Value* v, std::string_view pointer) {
  const Value* n = at(v, pointer);
  if (!n) return std::nullopt;
  if (n->is_number_unsigned()) return n->get<std::uint64_t>();
  if (n->is_number_integer() && n->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(n->get<std::int64_t>());
  return std::nullopt;
}

// A JSON integer that fits signed 64 bits, else 0.
std::int64_t shift(const Value* v) {
  if (!v) return 0;
  if (v->is_number_unsigned())
    return v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v->get<std::uint64_t>()) : 0;
  return v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

Range range(const Value* v) { return {number(v, "/start"), number(v, "/end")}; }

// Every element of an array, each read by `read`; nothing for another kind.
template <class Read>
auto each(const Value* list, Read&& read) {
  std::vector<decltype(read(std::declval<const Value&>()))> out;
  if (list && list->is_array()) {
    out.reserve(list->size());
    for (const auto& e : *list) out.push_back(read(e));
  }
  return out;
}

// The object elements of an array, each read by `read`.
template <class Read>
auto objects(const Value* list, Read&& read) {
  std::vector<decltype(read(std::declval<const Value&>()))> out;
  if (list && list->is_array())
    for (const auto& e : *list)
      if (e.is_object()) out.push_back(read(e));
  return out;
}

std::vector<Box> boxes(const Value* list) {
  return each(list, [](const Value& b) {
    return Box{number(&b, "/x"), number(&b, "/y"), number(&b, "/zoom"), number(&b, "/shape")};
  });
}

Colour colour(const Value& s) {
  return {number(&s, "/colour/contrast"), number(&s, "/colour/exposure"), number(&s, "/colour/saturation"),
          number(&s, "/colour/warmth"), text(&s, "/colour/look")};
}

Segment segment(const Value& s) {
  Segment out;
  out.source = range(member(&s, "source"));
  out.output = range(member(&s, "output"));
  out.media = member(&s, "media");
  const Value* a = member(&s, "audio");
  out.audio = {text(&s, "/audio/kind"),      range(member(a, "source")), member(a, "fade_in_ms"),
               member(a, "fade_out_ms"),     member(a, "gain_db"),       member(a, "media")};
  out.transition = member(&s, "transition");
  const Value* f = member(&s, "framing");
  out.framing = {text(f, "/kind"), number(f, "/x"), number(f, "/y"), text(f, "/layout"), boxes(member(f, "boxes"))};
  out.speed = number(&s, "/speed");
  out.colour = colour(s);
  return out;
}

Plan plan(const Value* p) {
  Plan out;
  out.is_object = p && p->is_object();
  out.keyframes = each(member(p, "keyframes"), [](const Value& k) {
    return PlanKey{number(&k, "/punch"), number(&k, "/time"), number(&k, "/crop/x"), number(&k, "/crop/y")};
  });
  out.crop_width = number(p, "/keyframes/0/crop/width");
  out.crop_height = number(p, "/keyframes/0/crop/height");
  out.panes = member(p, "panes");
  out.frame_strip = number(p, "/frame_strip");
  out.subject_coverage = number(p, "/subject_coverage");
  out.layout = text(p, "/layout");
  out.fitted = flag(p, "/fitted");
  out.aspect_width = whole(p, "/aspect_ratio/width");
  out.aspect_height = whole(p, "/aspect_ratio/height");
  out.safe_zones = {number(p, "/safe_zones/top"), number(p, "/safe_zones/bottom"), number(p, "/safe_zones/left"),
                    number(p, "/safe_zones/right")};
  out.fallback = member(p, "fallback");
  return out;
}

Frame frame(const Value& d) {
  Frame out;
  const Value* f = member(&d, "frame");
  out.reframe = plan(member(f, "reframe"));
  if (const Value* manual = member(f, "manual"); manual && manual->is_object()) {
    out.manual = Manual{each(member(manual, "keyframes"),
                             [](const Value& k) {
                               return ManualKey{number(&k, "/punch"), whole(&k, "/source_ms"), number(&k, "/center/x"),
                                                number(&k, "/center/y")};
                             }),
                        text(manual, "/automatic"), number(manual, "/zoom")};
  }
  if (const Value* paths = at(f, "/marker/paths"); paths && paths->is_array())
    out.marker = each(paths, [](const Value& path) {
      return objects(&path, [](const Value& p) {
        return MarkPoint{number(&p, "/size"), number(&p, "/time"), number(&p, "/x"), number(&p, "/y")};
      });
    });
  out.filler = {text(f, "/filler/path"), whole(f, "/filler/from_ms")};
  out.width = number(f, "/width");
  out.height = number(f, "/height");
  out.shots = each(member(f, "shots"), [](const Value& s) {
    return Shot{text(&s, "/asked"), range(member(&s, "source")), boxes(member(&s, "boxes")), plan(member(&s, "reframe"))};
  });
  return out;
}

FollowRange follow_range(const Value* r) {
  if (!r || !r->is_object()) return {};
  return {true, number(r, "/start_ms"), number(r, "/end_ms")};
}

std::optional<Follow> follow(const Value* f) {
  const Value* targets = member(f, "targets");
  if (!targets || !targets->is_array()) return std::nullopt;
  Follow out;
  out.apart = objects(member(f, "apart"), [](const Value& e) { return follow_range(&e); });
  out.automatic = text(f, "/automatic");
  out.group = text(f, "/group");
  out.priority = text(f, "/priority");
  out.style = text(f, "/style");
  out.padding = number(f, "/padding");
  out.range = follow_range(member(f, "range"));
  out.review = objects(member(f, "review"), [](const Value& e) {
    return Review{follow_range(&e), text(&e, "/reason"), text(&e, "/target")};
  });
  out.show_marker = flag(f, "/show_marker");
  out.targets = objects(targets, [](const Value& t) {
    return Target{objects(member(&t, "anchors"),
                          [](const Value& a) {
                            return Anchor{number(&a, "/rect/height"), number(&a, "/rect/width"), number(&a, "/rect/x"),
                                          number(&a, "/rect/y"),      flag(&a, "/corrected"),     number(&a, "/source_ms")};
                          }),
                  text(&t, "/id"), text(&t, "/kind"), text(&t, "/label"), text(&t, "/track")};
  });
  return out;
}

TextLook text_look(const Value* look) {
  if (!look || !look->is_object()) return {};
  return {text(look, "/align"),         text(look, "/typeface"), member(look, "background"), member(look, "outline"),
          flag(look, "/bold"),          flag(look, "/shadow"),   flag(look, "/uppercase"),   number(look, "/tracking")};
}

Overlay overlay(const Value& e) {
  Overlay out;
  const Value* kind = member(&e, "kind");
  out.kind = text(kind, "/kind");
  out.path = text(kind, "/path");
  out.color = member(kind, "color");
  out.size = number(kind, "/size");
  out.from_ms = number(kind, "/from_ms");
  out.keep_audio = flag(kind, "/keep_audio");
  out.look = text_look(member(kind, "look"));
  out.text = member(kind, "text");
  const Value* placement = member(&e, "placement");
  out.area = member(placement, "rect");
  out.corner = member(placement, "corner");
  out.placement = text(placement, "/kind");
  out.scale = number(placement, "/scale");
  const Value* motion = member(&e, "motion");
  out.enter = text(motion, "/enter");
  out.exit = text(motion, "/exit");
  out.motion_ms = whole(motion, "/ms");
  const Value* crop = member(&e, "crop");
  out.crop_x = number(crop, "/x");
  out.crop_y = number(crop, "/y");
  out.crop_zoom = number(crop, "/zoom");
  const Value* framing = member(&e, "framing");
  out.framing = text(framing, "/kind");
  out.speaker_height = number(framing, "/speaker/height");
  out.speaker_width = number(framing, "/speaker/width");
  out.speaker_x = number(framing, "/speaker/x");
  out.speaker_y = number(framing, "/speaker/y");
  out.opacity = number(&e, "/opacity");
  out.range = range(member(&e, "range"));
  return out;
}

Bus bus(const Value* mix, std::string_view name) {
  const Value* b = member(mix, name);
  return {number(b, "/gain_db"), flag(b, "/muted")};
}

Sound sound(const Value* a) {
  Sound out;
  if (const Value* music = member(a, "music"); music && !music->is_null()) {
    const Value* ducking = at(music, "/ducking/enabled");
    out.music = Music{text(music, "/path"),
                      ducking && ducking->is_boolean() ? std::optional(ducking->get<bool>()) : std::nullopt,
                      number(music, "/fade_in_ms"), number(music, "/fade_out_ms"), number(music, "/gain_db")};
  }
  out.layers = each(member(a, "layers"), [](const Value& l) {
    Layer layer;
    layer.path = text(&l, "/path");
    layer.kind = text(&l, "/kind");
    layer.envelope = objects(member(&l, "envelope"),
                             [](const Value& p) { return GainPoint{number(&p, "/at_ms"), number(&p, "/gain_db")}; });
    layer.fade_in_ms = number(&l, "/fade_in_ms");
    layer.fade_out_ms = number(&l, "/fade_out_ms");
    layer.from_ms = number(&l, "/from_ms");
    layer.gain_db = number(&l, "/gain_db");
    layer.muted = flag(&l, "/muted");
    layer.range = range(member(&l, "range"));
    return layer;
  });
  const Value* mix = member(a, "mix");
  out.effects = bus(mix, "effects");
  out.music_bus = bus(mix, "music");
  out.speech = bus(mix, "speech");
  out.voiceover = bus(mix, "voiceover");
  const Value* cleanup = member(a, "cleanup");
  out.compress = flag(cleanup, "/compress");
  out.denoise = flag(cleanup, "/denoise");
  out.enhance = flag(cleanup, "/enhance");
  out.normalize = flag(cleanup, "/normalize");
  out.speech_gain_db = number(a, "/speech_gain_db");
  return out;
}

Word word(const Value& w) {
  Word out;
  out.text = text(&w, "/text");
  out.range = range(member(&w, "range"));
  if (const Value* own = member(&w, "source"); own && own->is_object()) out.source = range(own);
  out.color = member(&w, "color");
  out.hidden = flag(&w, "/hidden");
  return out;
}

Phrase phrase(const Value& p) {
  Phrase out;
  out.range = range(member(&p, "range"));
  out.placement = number(&p, "/placement");
  const Value* words = member(&p, "words");
  out.words_listed = words && words->is_array();
  if (out.words_listed)
    out.words = each(words, word);
  else if (words && words->is_object())
    for (const auto& w : *words) out.words.push_back(word(w));
  return out;
}

CaptionLook caption_look(const Value* look) {
  if (!look || !look->is_object()) return {};
  CaptionLook out;
  out.text_color = member(look, "text_color");
  out.highlight_color = member(look, "highlight_color");
  out.background_color = member(look, "background_color");
  out.highlight_box = member(look, "highlight_box");
  out.outline_color = member(look, "outline_color");
  out.shadow_color = member(look, "shadow_color");
  out.upcoming_color = member(look, "upcoming_color");
  out.highlight_scale = number(look, "/highlight_scale");
  out.outline_width = number(look, "/outline_width");
  out.scale = number(look, "/scale");
  out.shadow_offset = number(look, "/shadow_offset");
  out.tracking = number(look, "/tracking");
  out.animation = text(look, "/animation");
  out.font_weight = text(look, "/font_weight");
  out.typeface = text(look, "/typeface");
  if (const Value* upper = member(look, "uppercase"); upper && upper->is_boolean()) out.uppercase = upper->get<bool>();
  out.words_per_caption = whole(look, "/words_per_caption");
  return out;
}

Captions captions(const Value* c) {
  Captions out;
  out.enabled = flag(c, "/enabled");
  const Value* track = member(c, "track");
  out.style = at(track, "/style/name");
  out.placement = number(track, "/style/placement/anywhere/fraction");
  if (const Value* list = member(track, "phrases"); list && list->is_array()) out.phrases = each(list, phrase);
  if (const Value* list = member(c, "word_edits"); list && list->is_array())
    for (const auto& e : *list)
      if (auto key = number(&e, "/source_start_ms"))
        out.word_edits.push_back({*key, shift(member(&e, "start_shift_ms")), shift(member(&e, "end_shift_ms"))});
  out.boundaries = each(member(c, "boundaries"), [](const Value& b) {
    return CaptionBoundary{text(&b, "/kind"), whole(&b, "/source_start_ms")};
  });
  out.highlights = each(member(c, "highlights"), [](const Value& h) { return Highlight{member(&h, "color"), text(&h, "/text")}; });
  out.look = caption_look(member(c, "look"));
  return out;
}

Metadata metadata(const Value* m) {
  Metadata out;
  out.title = text(m, "/title");
  out.description = text(m, "/description");
  if (const Value* tags = member(m, "hashtags"); tags && tags->is_array())
    for (const auto& t : *tags)
      if (t.is_string()) out.hashtags.push_back(t.get<std::string>());
  return out;
}

// Free of the class's members, whose names hide the readers above.
void read_into(ClipDocument& d, const Value& v) {
  d.has_members = v.is_object() && !v.empty();
  d.version = number(&v, "/version");
  d.revision = whole(&v, "/revision");
  d.edited_at_ms = number(&v, "/edited_at_ms");
  d.cover_at_ms = number(&v, "/cover/at_ms");
  d.render_digest = text(&v, "/render_digest");
  d.span = range(at(&v, "/source/span"));
  d.media = each(at(&v, "/source/media"), [](const Value& m) { return text(&m, ""); });
  d.segments = each(at(&v, "/source/edit/segments"), segment);
  d.removals = each(at(&v, "/source/edit/removals"), [](const Value& r) {
    return Removal{range(member(&r, "range")), text(&r, "/reason")};
  });
  d.frame = frame(v);
  d.follow = follow(member(&v, "follow"));
  d.overlays = each(member(&v, "overlays"), overlay);
  d.broll_slots = member(&v, "broll_slots");
  d.audio = sound(at(&v, "/audio"));
  d.markers = each(member(&v, "markers"), [](const Value& m) {
    return Marker{whole(&m, "/at_ms"),
                  whole(&m, "/duration_ms"),
                  text(&m, "/category"),
                  text(&m, "/description"),
                  text(&m, "/name"),
                  objects(member(&m, "notes"),
                          [](const Value& n) { return Note{whole(&n, "/at_ms"), text(&n, "/author"), text(&n, "/text")}; }),
                  flag(&m, "/resolved")};
  });
  d.captions = captions(member(&v, "captions"));
  d.metadata = metadata(member(&v, "metadata"));
}

}  // namespace

ClipDocument ClipDocument::read(json::Value document) {
  ClipDocument d;
  d.owned_ = std::make_unique<json::Value>(std::move(document));
  d.stored_ = d.owned_.get();
  d.read_members();
  return d;
}

ClipDocument ClipDocument::over(const json::Value& document) {
  ClipDocument d;
  d.stored_ = &document;
  d.read_members();
  return d;
}

void ClipDocument::read_members() { read_into(*this, *stored_); }

std::string ClipDocument::text() const { return json::pretty(*stored_) + "\n"; }

}  // namespace library
