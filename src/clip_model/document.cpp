/*
 * Reads a clip's JSON document into typed structs, rewrites the file paths in it and tells whether
 * its shape can be used. Small readers turn an absent member, or one of another kind, into
 * nothing, false, zero or an empty list. The section functions build on them, each filling its own
 * part of a Document. They reach members through At, which can also record the first member of a
 * wrong kind, so the same walk serves the lenient read functions and the strict shape_fault. Path
 * changes work on the JSON itself.
 */
#include "clip_model/document.hpp"

#include <string_view>
#include <utility>

namespace clip_model {

namespace {

using json::Value;

// One lasting null, so that a lookup can return a reference even when nothing is found. Lookups
// can then be nested over missing members without a check at each step.
const Value& null_value() {
  static const Value null;
  return null;
}

// The member `key` of an object, or nothing.
const Value* find(const Value& v, std::string_view key) {
  // A list, number or null is treated like an object without the key, instead of being searched.
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  // A member that is present but null gives a pointer to that null, not a null pointer. Stored
  // relies on this to hold a null that was written.
  return it == v.end() ? nullptr : &*it;
}

// The same, null when there is none.
const Value& member(const Value& v, std::string_view key) {
  const Value* found = find(v, key);
  return found ? *found : null_value();
}

// A value read by each rule: nothing when absent or of another kind.
std::optional<double> number_of(const Value* v) {
  // Integers count as numbers too, so 3 reads as 3.0, but the text "3" does not.
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// Fractional numbers are refused even when their value is whole: 5 reads as 5, while 5.0 and -1
// read as nothing.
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
// Only a JSON true counts; 1 and "true" read as false, as does an absent member.
bool flag(const Value& v, std::string_view key) { return member(v, key) == true; }
Stored stored(const Value& v, std::string_view key) { return Stored(find(v, key)); }

// Unlike flag, this keeps an absent member apart from a written false.
std::optional<bool> boolean(const Value& v, std::string_view key) {
  const Value& b = member(v, key);
  if (!b.is_boolean()) return std::nullopt;
  return b.get<bool>();
}

// A JSON integer that fits signed 64 bits, else 0.
std::int64_t shift(const Value& v) {
  // The unsigned case comes first because an unsigned value also counts as an integer, and one
  // above the signed range would wrap when read as signed. So 9223372036854775808 gives 0, while
  // -250 passes through the second return unchanged.
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v.get<std::uint64_t>())
                                                                           : 0;
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

// The kind the engine writes a member as; a clip's document keeps it. A whole
// number is a JSON integer that is not negative: the parser reads one without
// a sign, and the engine's own values before they are stored may hold either.
enum class Kind : std::uint8_t { object, list, text, whole, number, flag };

bool is(const Value& v, Kind kind) {
  // Without a default case a compiler can warn when a new kind has no case here; the return after
  // the switch covers values outside the enum.
  switch (kind) {
    case Kind::object: return v.is_object();
    case Kind::list: return v.is_array();
    case Kind::text: return v.is_string();
    case Kind::whole: return whole_of(&v).has_value();
    case Kind::number: return v.is_number();
    case Kind::flag: return v.is_boolean();
  }
  return false;
}

// A member reached from the document by keys. The members the engine writes
// by kind are reached with their kind (`in`), where they are read; a walk
// that checks the document's shape keeps the first of another kind, by its
// pointer, while it reads.
class At {
 public:
  // The document, checked into `fault` when given.
  explicit At(const Value& document, std::optional<std::string>* fault = nullptr) : found_(&document), fault_(fault) {}

  // One step down from this value. The child shares the parent's fault, so a whole walk reports
  // into one place. Below an absent member, or one that is no object, the child is simply absent
  // and adds no fault of its own.
  At in(std::string_view key, Kind kind) const {
    At out;
    out.found_ = find(**this, key);
    out.fault_ = fault_;
    // The path is needed only for a fault's text, so a plain read does not build it.
    if (!fault_) return out;
    out.pointer_ = pointer_ + "/" + std::string(key);
    // The first fault is kept and later ones are ignored; absent and null members pass. A text as
    // the width in "frame" gives "/frame/width is a string". The member is returned even when its
    // kind is wrong, and the reader then applies its own rule to it.
    if (!*fault_ && out.found_ && !out.found_->is_null() && !is(*out.found_, kind))
      *fault_ = out.pointer_ + " is a " + out.found_->type_name();
    return out;
  }

  // The member; null when absent.
  const Value& operator*() const { return found_ ? *found_ : null_value(); }
  // This pointer is not null even for an absent member, which gives the shared null value, so
  // d->is_object() can be called without a check.
  const Value* operator->() const { return &**this; }
  std::optional<double> number() const { return number_of(found_); }
  std::optional<std::uint64_t> whole() const { return whole_of(found_); }
  std::optional<std::string> text() const { return text_of(found_); }
  bool flag() const { return **this == true; }
  Stored stored() const { return Stored(found_); }

 private:
  // Private, because an At that points at nothing should come only from a step down.
  At() = default;
  // Not owned: the document must outlive each At made from it.
  const Value* found_ = nullptr;
  std::optional<std::string>* fault_ = nullptr;
  // Empty at the root, and empty throughout when no fault is being recorded.
  std::string pointer_;
};

// Every element of an array, each read by `read`; nothing for another kind.
template <class Read>
auto each(const Value& list, Read&& read) {
  // One result for each element whatever its kind, so positions match the JSON list: [1, {}] gives
  // two results here and one from objects.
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
// The range a member holds.
Range range(const Value& v, std::string_view key) { return range(member(v, key)); }

Rect rect(const Value& r) { return {number(r, "x"), number(r, "y"), number(r, "width"), number(r, "height")}; }

// The first value says whether there was an object, so a box without members is told from a
// missing one.
Box box(const Value& b) {
  return {b.is_object(), number(b, "x"), number(b, "y"), number(b, "zoom"), number(b, "shape")};
}

Level level(const Value& v) {
  return {flag(v, "muted"), number(v, "gain_db"), number(v, "fade_in_ms"), number(v, "fade_out_ms")};
}

Plan plan(const At& at) {
  Plan out;
  const Value& p = *at;
  // Kept because a plan that is missing and one that is empty otherwise read alike.
  out.is_object = p.is_object();
  out.layout = text(p, "layout");
  const At aspect = at.in("aspect_ratio", Kind::object);
  out.aspect_width = aspect.in("width", Kind::number).stored();
  out.aspect_height = aspect.in("height", Kind::number).stored();
  // The At is a temporary, but the value it leads to belongs to the document or is the shared
  // null, so the reference stays valid after this line. Other sections rely on the same.
  const Value& keyframes = *at.in("keyframes", Kind::list);
  out.keyframes = each(keyframes, [](const Value& k) {
    return Keyframe{stored(k, "time"), rect(member(k, "crop")), number(k, "punch")};
  });
  // The first keyframe is found in a list or in an object under the key "0"; the empty list is
  // tested because it has no element 0. With an object, out.keyframes stays empty but the crop
  // size is still read.
  const Value& first = keyframes.is_array() ? (keyframes.empty() ? null_value() : keyframes[0]) : member(keyframes, "0");
  const Value& crop = member(first, "crop");
  out.crop_width = number(crop, "width");
  out.crop_height = number(crop, "height");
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
  // Anything but an object gives nothing, while an empty object gives a Manual without keyframes.
  if (!m.is_object()) return std::nullopt;
  return Manual{each(member(m, "keyframes"),
                     [](const Value& k) {
                       const Value& centre = member(k, "center");
                       return ManualKey{whole(k, "source_ms"), number(centre, "x"), number(centre, "y"), number(k, "punch")};
                     }),
                text(m, "automatic"), number(m, "zoom")};
}

FollowRange follow_range(const Value& r) {
  // The true set below marks a range that was present, even when its ends are missing.
  if (!r.is_object()) return {};
  return {true, stored(r, "start_ms"), stored(r, "end_ms")};
}

std::optional<Follow> follow(const Value& f) {
  const Value& targets = member(f, "targets");
  // The list of targets decides whether there is a follow at all: without it the other members are
  // not read.
  if (!targets.is_array()) return std::nullopt;
  Follow out;
  // Counts each element, while targets keeps only the objects, so [{}, 3] gives 2 listed and one
  // target.
  out.listed = targets.size();
  out.targets = objects(targets, [](const Value& t) {
    return Target{objects(member(t, "anchors"),
                          [](const Value& a) {
                            // Anchor takes height and width before x and y. The four share a type,
                            // so a mixed-up order would compile and read the wrong numbers.
                            const Rect r = rect(member(a, "rect"));
                            return Anchor{r.height, r.width, r.x, r.y, flag(a, "corrected"), number(a, "source_ms")};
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
  // The values go in by position, so this order must match the fields of Marker. A negative time
  // reads as nothing.
  return {whole(m, "at_ms"),
          whole(m, "duration_ms"),
          text(m, "category"),
          text(m, "description"),
          text(m, "name"),
          objects(member(m, "notes"), [](const Value& n) { return Note{whole(n, "at_ms"), text(n, "author"), text(n, "text")}; }),
          flag(m, "resolved")};
}

Metadata metadata(const At& m) {
  Metadata out;
  out.title = text(*m, "title");
  out.description = text(*m, "description");
  // Elements that are not texts are dropped, so hashtags can be shorter than the list in the
  // document.
  if (const Value& tags = *m.in("hashtags", Kind::list); tags.is_array())
    for (const auto& t : tags)
      if (t.is_string()) out.hashtags.push_back(t.get<std::string>());
  return out;
}

CaptionWord caption_word(const Value& w) {
  CaptionWord out;
  out.text = text(w, "text");
  out.range = range(w, "range");
  // Set only when the word has a source object, so a word without one differs from a word whose
  // source has no ends.
  if (const Value& own = member(w, "source"); own.is_object()) out.source = range(own);
  out.color = stored(w, "color");
  out.hidden = flag(w, "hidden");
  return out;
}

Phrase phrase(const Value& p) {
  Phrase out;
  out.range = range(p, "range");
  out.placement = number(p, "placement");
  // Words come as a list or as an object. For an object the member values are taken in the
  // object's own order and the keys are dropped; words_listed tells the two forms apart. Any other
  // kind leaves no words.
  const Value& words = member(p, "words");
  out.words_listed = words.is_array();
  if (out.words_listed)
    out.words = each(words, caption_word);
  else if (words.is_object())
    for (const auto& w : words) out.words.push_back(caption_word(w));
  return out;
}

WordChoice word_choice(const Value& c) {
  // One reader serves the boundaries, corrections, colors and hidden lists, so a member that an
  // entry does not carry reads as nothing.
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
  // Read with boolean so that a look which leaves uppercase open differs from one that turns it
  // off.
  l.uppercase = boolean(look, "uppercase");
  l.font_weight = text(look, "font_weight");
  l.animation = text(look, "animation");
  l.typeface = text(look, "typeface");
  l.words_per_caption = whole(look, "words_per_caption");
  return l;
}

Layer layer(const Value& l) {
  // The level is read from the layer object itself: its gain, mute and fades stand beside the
  // path, not in an object of their own.
  return {text(l, "kind"), text(l, "path"), range(l, "range"), number(l, "from_ms"), level(l),
          objects(member(l, "envelope"), [](const Value& p) { return GainPoint{number(p, "at_ms"), number(p, "gain_db")}; })};
}

}  // namespace

// A null pointer leaves the value unset, whereas a found JSON null sets it.
Stored::Stored(const json::Value* found) {
  if (found) value_ = *found;
}

// Gives null both for an unset value and for a written null, so callers can read it without a
// check.
const json::Value& Stored::operator*() const { return value_ ? *value_ : null_value(); }

std::optional<double> Stored::number() const { return number_of(get()); }
std::optional<std::uint64_t> Stored::whole() const { return whole_of(get()); }
std::optional<std::string> Stored::text() const { return text_of(get()); }

Segment segment_of(const Value& s) {
  Segment out;
  out.source = range(s, "source");
  out.output = range(s, "output");
  out.media = stored(s, "media");
  out.speed = number(s, "speed");
  // When a piece has no colour, this is the shared null and each field below reads as nothing. The
  // other nested objects of a piece work the same way.
  const Value& c = member(s, "colour");
  out.colour = {number(c, "exposure"), number(c, "contrast"), number(c, "saturation"), number(c, "warmth"), text(c, "look")};
  const Value& t = member(s, "transition");
  // The member is kept whole beside the two values read from it, so a transition of another shape
  // is still at hand.
  out.transition = {stored(s, "transition"), text(t, "kind"), number(t, "ms")};
  const Value& f = member(s, "framing");
  out.framing = {text(f, "kind"), text(f, "layout"), number(f, "x"), number(f, "y"), each(member(f, "boxes"), box)};
  const Value& a = member(s, "audio");
  out.audio = {text(a, "kind"),       range(a, "source"),     stored(a, "media"),
               stored(a, "gain_db"), stored(a, "fade_in_ms"), stored(a, "fade_out_ms")};
  return out;
}

Overlay overlay_of(const Value& e) {
  Overlay out;
  // The member "kind" is an object with a "kind" of its own: {"kind": {"kind": "text", "text":
  // "Hi"}} gives the kind "text" and the text "Hi".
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
  // Both the rectangle as written and its numbers are kept, so a malformed one can be told from a
  // missing one.
  out.area = {stored(placement, "rect"), rect(member(placement, "rect"))};
  out.scale = number(placement, "scale");
  out.corner = stored(placement, "corner");
  const Value& motion = member(e, "motion");
  out.enter = text(motion, "enter");
  out.exit = text(motion, "exit");
  out.motion_ms = stored(motion, "ms");
  // Read as a box to share its rules, though only the position and zoom are kept.
  const Box crop = box(member(e, "crop"));
  out.crop_x = crop.x;
  out.crop_y = crop.y;
  out.crop_zoom = crop.zoom;
  const Value& framing = member(e, "framing");
  out.framing = text(framing, "kind");
  out.speaker = rect(member(framing, "speaker"));
  out.opacity = number(e, "opacity");
  out.range = range(e, "range");
  return out;
}


namespace {

// The sections, each reading the members the engine writes by kind with
// that kind.
void top_section(Document& out, const At& d) {
  // False for an empty object as well as for a document that is not an object.
  out.has_members = d->is_object() && !d->empty();
  out.version = d.in("version", Kind::number).number();
  out.revision = d.in("revision", Kind::whole).whole();
  out.rank = d.in("rank", Kind::whole).whole();
  out.recording = d.in("recording", Kind::text).text();
  out.work_dir = d.in("work_dir", Kind::text).text();
  out.output = d.in("output", Kind::text).text();
  out.cover_path = d.in("cover_path", Kind::text).text();
  out.render_digest = d.in("render_digest", Kind::text).text();
  out.edited_at_ms = d.in("edited_at_ms", Kind::number).number();
  // The object's kind is checked but its two members are not; a fraction as the width reads as
  // nothing here without a fault.
  const Value& aspect = *d.in("aspect_ratio", Kind::object);
  out.aspect_width = whole(aspect, "width");
  out.aspect_height = whole(aspect, "height");
  out.cover_at_ms = stored(*d.in("cover", Kind::object), "at_ms");
  out.metadata = metadata(d.in("metadata", Kind::object));
  out.markers = each(*d.in("markers", Kind::list), marker);
  out.follow = follow(*d.in("follow", Kind::object));
  out.broll_slots = stored(*d, "broll_slots");
}

void source_section(Document& out, const At& d) {
  const At source = d.in("source", Kind::object);
  const At span = source.in("span", Kind::object);
  // Kept as found after the check, so shape_fault can afterwards test both ends as whole numbers.
  out.span = {span.in("start", Kind::whole).stored(), span.in("end", Kind::whole).stored()};
  // An entry that is not a text keeps its place as nothing, so the positions in the list do not
  // shift.
  out.media = each(*source.in("media", Kind::list), [](const Value& m) { return text_of(&m); });
  out.source_width = source.in("width", Kind::whole).whole();
  out.source_height = source.in("height", Kind::whole).whole();
  const At edit = source.in("edit", Kind::object);
  const Value& segments = *edit.in("segments", Kind::list);
  // Tells a missing list from an empty one, which both give no segments.
  out.has_segments = segments.is_array();
  out.segments = each(segments, segment_of);
  out.removals = each(*edit.in("removals", Kind::list), [](const Value& r) {
    return Removal{range(r, "range"), text(r, "reason")};
  });
  out.sequence = each(*edit.in("sequence", Kind::list), segment_of);
}

void frame_section(Document& out, const At& d) {
  const At f = d.in("frame", Kind::object);
  Frame& frame = out.frame;
  frame.width = f.in("width", Kind::whole).stored();
  frame.height = f.in("height", Kind::whole).stored();
  frame.reframe = plan(f.in("reframe", Kind::object));
  // Reached without a kind, so a manual of another kind is read as nothing and reported as no
  // fault.
  frame.manual = manual(member(*f, "manual"));
  // The Document may hold an earlier reading. Without this reset, old paths would remain when the
  // new document has none.
  frame.marker.reset();
  // Each path is a list of points. A path that is not a list stays as an empty one, while points
  // that are not objects are dropped.
  if (const Value& paths = member(member(*f, "marker"), "paths"); paths.is_array())
    frame.marker = each(paths, [](const Value& path) {
      return objects(path, [](const Value& p) {
        return MarkPoint{number(p, "size"), number(p, "time"), number(p, "x"), number(p, "y")};
      });
    });
  const Value& filler = member(*f, "filler");
  frame.filler = {filler.is_object(), text(filler, "path"), stored(filler, "from_ms")};
  // A shot's plan is read through a new At without a fault, so a wrong kind inside it is not
  // reported, unlike in the frame's own plan.
  frame.shots = each(member(*f, "shots"), [](const Value& s) {
    return Shot{text(s, "asked"), range(s, "source"), each(member(s, "boxes"), box), plan(At(member(s, "reframe")))};
  });
}

void captions_section(Document& out, const At& d) {
  const At c = d.in("captions", Kind::object);
  Captions& captions = out.captions;
  captions.enabled = c.in("enabled", Kind::flag).flag();
  const At track = c.in("track", Kind::object);
  const Value& style = member(*track, "style");
  const Value& placement = member(style, "placement");
  captions.style = stored(style, "name");
  // The fraction exists only below "anywhere"; a placement of another form leaves it as nothing.
  captions.placement = number(member(placement, "anywhere"), "fraction");
  captions.placed_by_hand = flag(placement, "by_hand");
  // Afterwards nothing means that there was no list, and an empty vector that the list was empty.
  captions.phrases.reset();
  if (const Value& list = *track.in("phrases", Kind::list); list.is_array()) captions.phrases = each(list, phrase);
  // The loop below appends, so a second reading into the same Document would otherwise double the
  // edits.
  captions.word_edits.clear();
  // An edit is kept only when its source start is a number; elements that are not objects fail the
  // same test. A shift that is missing or not an integer counts as 0, so an edit may move just one
  // end of a word.
  if (const Value& list = *c.in("word_edits", Kind::list); list.is_array())
    for (const auto& e : list)
      if (member(e, "source_start_ms").is_number())
        captions.word_edits.push_back({stored(e, "source_start_ms"), shift(member(e, "start_shift_ms")),
                                       shift(member(e, "end_shift_ms"))});
  captions.boundaries = each(*c.in("boundaries", Kind::list), word_choice);
  captions.highlights =
      each(*c.in("highlights", Kind::list), [](const Value& h) { return Highlight{text(h, "text"), stored(h, "color")}; });
  captions.look = caption_look(*c.in("look", Kind::object));
  captions.corrections = each(member(*c, "corrections"), word_choice);
  captions.colors = each(member(*c, "colors"), word_choice);
  captions.hidden = each(member(*c, "hidden"), word_choice);
}

void audio_section(Document& out, const At& d) {
  const At a = d.in("audio", Kind::object);
  Sound& sound = out.audio;
  sound.speech_gain_db = number(*a, "speech_gain_db");
  sound.music.reset();
  // Any value but null makes a Music, even an empty object, whose path and gain are then nothing.
  // Null and an absent member both mean no music.
  if (const Value& music = member(*a, "music"); !music.is_null())
    sound.music = Music{text(music, "path"), level(music), boolean(member(music, "ducking"), "enabled")};
  sound.layers = each(*a.in("layers", Kind::list), layer);
  const Value& mix = *a.in("mix", Kind::object);
  sound.mix = {level(member(mix, "speech")), level(member(mix, "music")), level(member(mix, "voiceover")),
               level(member(mix, "effects"))};
  const Value& cleanup = member(*a, "cleanup");
  sound.cleanup = {flag(cleanup, "compress"), flag(cleanup, "denoise"), flag(cleanup, "enhance"), flag(cleanup, "normalize")};
}

void overlays_section(Document& out, const At& d) {
  const Value& overlays = *d.in("overlays", Kind::list);
  out.has_overlays = overlays.is_array();
  out.overlays = each(overlays, overlay_of);
}

// The sections fill separate parts of the Document, so their order does not matter to a plain
// reading. It does matter to the check: only the first fault is kept, so one in the source is
// reported before one in the audio.
void sections(Document& out, const At& d) {
  top_section(out, d);
  source_section(out, d);
  frame_section(out, d);
  captions_section(out, d);
  overlays_section(out, d);
  audio_section(out, d);
}

}  // namespace

// Each of these functions refreshes its own section and leaves the rest of the Document alone;
// without a fault to fill, wrong kinds are passed over.
void read_top(Document& out, const Value& d) { top_section(out, At(d)); }
void read_source(Document& out, const Value& d) { source_section(out, At(d)); }
void read_frame(Document& out, const Value& d) { frame_section(out, At(d)); }
void read_captions(Document& out, const Value& d) { captions_section(out, At(d)); }
void read_audio(Document& out, const Value& d) { audio_section(out, At(d)); }
void read_overlays(Document& out, const Value& d) { overlays_section(out, At(d)); }
void read_all(Document& out, const Value& d) { sections(out, At(d)); }

namespace {

// The text member `key` of the object `v` changed, when it has one.
bool change_text(Value& v, std::string_view key, const FileChange& change) {
  if (!v.is_object()) return false;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return false;
  auto changed = change(it->get_ref<const std::string&>());
  // Nothing from the change means that the path stays as it is. A returned text counts as a change
  // even when it equals the old one.
  if (!changed) return false;
  *it = std::move(*changed);
  return true;
}

// The member `key` of an object, for change; nothing when absent.
Value* slot(Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

}  // namespace

// Covers the cover, the source media, the filler, the overlays, the music and the sound layers.
// The recording, work_dir and output members are not touched. True when at least one text was
// replaced.
bool change_files(Value& d, const FileChange& change) {
  bool changed = change_text(d, "cover_path", change);
  if (Value* source = slot(d, "source"))
    if (Value* media = slot(*source, "media"); media && media->is_array())
      for (auto& m : *media)
        if (m.is_string())
          if (auto moved = change(m.get_ref<const std::string&>())) {
            m = std::move(*moved);
            changed = true;
          }
  // In this and the following steps the call stands before "|| changed". The other way round, the
  // first change would cut the expression short and leave later paths unchanged.
  if (Value* frame = slot(d, "frame"))
    if (Value* filler = slot(*frame, "filler")) changed = change_text(*filler, "path", change) || changed;
  if (Value* overlays = slot(d, "overlays"); overlays && overlays->is_array())
    for (auto& overlay : *overlays)
      if (Value* kind = slot(overlay, "kind")) changed = change_text(*kind, "path", change) || changed;
  if (Value* audio = slot(d, "audio")) {
    if (Value* music = slot(*audio, "music")) changed = change_text(*music, "path", change) || changed;
    if (Value* layers = slot(*audio, "layers"); layers && layers->is_array())
      for (auto& layer : *layers) changed = change_text(layer, "path", change) || changed;
  }
  return changed;
}

// Gives the first reason why the document cannot be used, or nothing. Later checks rely on earlier
// ones: once the walk has found no fault, the members it checked are absent, null or of the right
// kind.
std::optional<std::string> shape_fault(const Value& document) {
  if (!document.is_object()) return "it is not an object";
  std::optional<std::string> fault;
  Document read;
  // The walk both fills the fault and reads the values that the checks below need.
  sections(read, At(document, &fault));
  if (fault) return fault;
  // Needed after the walk because a missing or null recording is no fault there.
  if (!read.recording || read.recording->empty()) return "it names no recording";
  // Both ends must be whole and the end must come after the start: 0 to 1000 passes, 1000 to 1000
  // does not. A missing end also stops here, as the walk lets it through.
  const auto start = read.span.start.whole(), end = read.span.end.whole();
  if (!start || !end || *end <= *start) return "its span holds no time";
  const Value& segments = member(member(member(document, "source"), "edit"), "segments");
  if (!segments.is_array() || segments.empty()) return "it has no piece to draw";
  // The walk checks that the segments are a list but not what each one is, and would read a 3 as a
  // piece without values. Here it gives "a piece is a number".
  for (const auto& piece : segments)
    if (!piece.is_object()) return std::string("a piece is a ") + piece.type_name();
  return std::nullopt;
}

}  // namespace clip_model
