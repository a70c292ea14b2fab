// Reading the clip document's fields once, as clip_document.hpp describes.
#include "clip_document.hpp"

namespace tolvo {

namespace {

using json::Value;
using json::member;

// Only a stored boolean true counts. A 1 or a "yes" compares unequal to true, so a flag of another
// type reads as off.
bool is_true(const Value& v) { return v == true; }

// T is deduced from the reader passed in, and out[i] comes from list[i]. A malformed item is not
// skipped: its reader returns an entry with empty fields, so positions and counts match the stored
// array.
template <class T>
std::vector<T> each(const Value& list, T (*read)(const Value&)) {
  std::vector<T> out;
  // An object has to be kept out here, because iterating one would walk its member values as if
  // they were list items.
  if (list.is_array())
    for (const auto& item : list) out.push_back(read(item));
  return out;
}

// The braces fill HandKey by position. x and y have the same type, so exchanging them would still
// compile; the same holds for the other readers that return a braced list.
HandKey hand_key(const Value& k) {
  const Value& centre = member(k, "center");
  return {unsigned_in(k, "source_ms"), number_in(centre, "x"), number_in(centre, "y"), number_in(k, "punch")};
}

CaptionWord caption_word(const Value& w) {
  return {text_in(w, "text"), StoredRange(member(w, "range")), StoredRange(member(w, "source")), member(w, "color"),
          is_true(member(w, "hidden"))};
}

// A phrase's words are taken as the track's readers always took them: every
// item of whatever "words" holds (a single value counts as one).
Phrase phrase(const Value& p) {
  Phrase out;
  for (const auto& w : member(p, "words")) out.words.push_back(caption_word(w));
  out.placement = number_in(p, "placement");
  return out;
}

// source_start_ms is kept as the stored JSON value and not converted, so a stored 100.0 stays
// 100.0. The setters compare it as JSON too.
WordEdit word_edit(const Value& e) {
  // Shifts may be negative, which unsigned_in would refuse. Any stored integer passes here, so -3
  // is read while 1.5 gives nullopt.
  auto shift = [&](std::string_view key) -> std::optional<std::int64_t> {
    const Value& v = member(e, key);
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<std::int64_t>();
  };
  return {member(e, "source_start_ms"), shift("start_shift_ms"), shift("end_shift_ms")};
}

Highlight highlight(const Value& h) { return {text_in(h, "text"), member(h, "color")}; }

// The first value records whether the item was an object at all, which tells a damaged entry in
// "boxes" from a box that merely lacks its numbers.
FramingBox framing_box(const Value& b) {
  return {b.is_object(), number_in(b, "x"), number_in(b, "y"), number_in(b, "zoom"), number_in(b, "shape")};
}

PieceFraming piece_framing(const Value& f) {
  return {text_in(f, "kind"), text_in(f, "layout"), number_in(f, "x"), number_in(f, "y"), each(member(f, "boxes"), &framing_box)};
}

PieceAudio piece_audio(const Value& a) {
  return {text_in(a, "kind"),         text_in(a, "media"),         StoredRange(member(a, "source")),
          number_in(a, "gain_db"),    number_in(a, "fade_in_ms"), number_in(a, "fade_out_ms")};
}

SoundLevel sound_level(const Value& v) {
  return {is_true(member(v, "muted")), number_in(v, "gain_db"), number_in(v, "fade_in_ms"), number_in(v, "fade_out_ms")};
}

GainPoint gain_point(const Value& p) { return {number_in(p, "at_ms"), number_in(p, "gain_db")}; }

// A layer stores its muted, gain and fade members directly on itself, not in a nested object, so
// the layer value itself goes to sound_level. Music is read the same way in audio_of.
SoundLayer sound_layer(const Value& l) {
  return {text_in(l, "kind"),           text_in(l, "path"),
          NumberRange(member(l, "range")), number_in(l, "from_ms"),
          sound_level(l),                each(member(l, "envelope"), &gain_point)};
}

Audio audio_of(const Value& a) {
  Audio out;
  out.speech_gain_db = number_in(a, "speech_gain_db");
  const Value& music = member(a, "music");
  // Ducking is on unless a stored boolean false turns it off, so a missing or mistyped "enabled"
  // leaves it on. This is the opposite default to is_true.
  out.music = {text_in(music, "path"), sound_level(music), member(member(music, "ducking"), "enabled") != false};
  out.layers = each(member(a, "layers"), &sound_layer);
  const Value& mix = member(a, "mix");
  out.mix = {sound_level(member(mix, "speech")), sound_level(member(mix, "music")), sound_level(member(mix, "voiceover")),
             sound_level(member(mix, "effects"))};
  return out;
}

// each() takes a function pointer and a constructor has no address, so these three functions wrap
// the constructors.
Piece piece(const Value& v) { return Piece(v); }
FrameKey frame_key(const Value& v) { return FrameKey(v); }
Overlay overlay(const Value& v) { return Overlay(v); }

// The colours and highlight_box stay raw JSON, so null and unusual values such as the text "none"
// reach the user of the look unchanged, while numbers and texts go through the strict readers.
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
  // Assigned only from a real boolean, so "not given" stays distinct from a stored false; is_true
  // would merge the two.
  if (const Value& u = member(look, "uppercase"); u.is_boolean()) l.uppercase = u.get<bool>();
  l.font_weight = text_in(look, "font_weight");
  l.animation = text_in(look, "animation");
  l.typeface = text_in(look, "typeface");
  l.words_per_caption = unsigned_in(look, "words_per_caption");
  return l;
}

// One reader serves boundaries, corrections, colors and hidden. An item normally carries
// source_start_ms and the one member its list is about, as set_word_choice writes it, and the
// other fields then stay empty.
WordChoice word_choice(const Value& c) {
  return {unsigned_in(c, "source_start_ms"), text_in(c, "kind"), member(c, "text"), member(c, "color"),
          is_true(member(c, "hidden"))};
}

Removal removal(const Value& r) { return {StoredRange(member(r, "range")), text_in(r, "reason")}; }

Follow follow_of(const Value& f) {
  Follow out;
  // Each target adds an entry even when its "track" is not text, so tracks keeps the length and
  // order of the stored targets.
  if (const Value& targets = member(f, "targets"); targets.is_array())
    for (const auto& t : targets) out.tracks.push_back(text_in(t, "track"));
  out.from_ms = unsigned_in(member(f, "range"), "start_ms");
  out.to_ms = unsigned_in(member(f, "range"), "end_ms");
  return out;
}

// Reads the whole "captions" member into a fresh value, so nothing from an earlier read survives
// when captions_of runs again after a change.
Captions captions_of(const Value& c) {
  Captions out;
  out.enabled = is_true(member(c, "enabled"));
  const Value& track = member(c, "track");
  const Value& style = member(track, "style");
  out.style = text_in(style, "name");
  out.placement = number_in(member(member(style, "placement"), "anywhere"), "fraction");
  out.placed_by_hand = is_true(member(member(style, "placement"), "by_hand"));
  // Kept apart from the list because each() returns an empty vector both for an empty array and
  // for a missing one.
  out.has_phrases = member(track, "phrases").is_array();
  out.phrases = each(member(track, "phrases"), &phrase);
  out.word_edits = each(member(c, "word_edits"), &word_edit);
  out.highlights = each(member(c, "highlights"), &highlight);
  out.look = caption_look(member(c, "look"));
  out.boundaries = each(member(c, "boundaries"), &word_choice);
  out.corrections = each(member(c, "corrections"), &word_choice);
  out.colors = each(member(c, "colors"), &word_choice);
  out.hidden = each(member(c, "hidden"), &word_choice);
  return out;
}

Frame frame_of(const Value& f) {
  Frame out;
  out.width = unsigned_in(f, "width");
  out.height = unsigned_in(f, "height");
  const Value& reframe = member(f, "reframe");
  out.reframe.layout = text_in(reframe, "layout");
  // This ratio lives under frame.reframe and is separate from the document's top-level
  // aspect_ratio, which read_top reads. set_window writes this one and set_aspect the other.
  out.reframe.aspect_width = number_in(member(reframe, "aspect_ratio"), "width");
  out.reframe.aspect_height = number_in(member(reframe, "aspect_ratio"), "height");
  out.reframe.keys = each(member(reframe, "keyframes"), &frame_key);
  const Value& zones = member(reframe, "safe_zones");
  out.reframe.safe_zones = {number_in(zones, "top"), number_in(zones, "bottom"), number_in(zones, "left"),
                            number_in(zones, "right")};
  const Value& manual = member(f, "manual");
  // Being an object is what switches hand framing on, whatever it contains. A stored [] reads as
  // off, and "filler" below follows the same rule.
  out.manual = manual.is_object();
  out.zoom = number_in(manual, "zoom");
  out.hand_keys = each(member(manual, "keyframes"), &hand_key);
  const Value& filler = member(f, "filler");
  out.filled = filler.is_object();
  out.filler_path = text_in(filler, "path");
  out.filler_from_ms = number_in(filler, "from_ms");
  return out;
}

}  // namespace

// Takes integers and fractions alike and widens them to double, so a stored 1 reads as 1.0. Text
// such as "2" is not parsed and gives nullopt.
std::optional<double> number_in(const Value& v, std::string_view key) {
  const Value& m = member(v, key);
  if (!m.is_number()) return std::nullopt;
  return m.get<double>();
}

// Negative and fractional numbers are refused rather than wrapped or cut: -5 and 1.5 both give
// nullopt. The setters pass unsigned types for such members so that their own values pass this
// check when read back.
std::optional<std::uint64_t> unsigned_in(const Value& v, std::string_view key) {
  const Value& m = member(v, key);
  if (!m.is_number_unsigned()) return std::nullopt;
  return m.get<std::uint64_t>();
}

// Returns a copy, so the fields built from it stay valid when the JSON they came from is changed
// or moved.
std::optional<std::string> text_in(const Value& v, std::string_view key) {
  const Value& m = member(v, key);
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

// The two ends are read independently, so one may be missing while the other is present. Nothing
// checks that start comes before end.
StoredRange::StoredRange(const Value& v) : start(unsigned_in(v, "start")), end(unsigned_in(v, "end")) {}

// Unlike StoredRange, accepts fractional and negative ends; sound layers use it.
NumberRange::NumberRange(const Value& v) : start(number_in(v, "start")), end(number_in(v, "end")) {}

StoredRect::StoredRect(const Value& v)
    : x(number_in(v, "x")), y(number_in(v, "y")), width(number_in(v, "width")), height(number_in(v, "height")) {}

Grade::Grade(const Value& v)
    : exposure(number_in(v, "exposure")),
      contrast(number_in(v, "contrast")),
      saturation(number_in(v, "saturation")),
      warmth(number_in(v, "warmth")),
      look(text_in(v, "look")) {}

// given depends only on the member being an object. {"kind": 3, "ms": "400"} is given with neither
// kind nor ms, while the plain text "fade" is not given at all.
Transition::Transition(const Value& v) : given(v.is_object()), kind(text_in(v, "kind")), ms(number_in(v, "ms")) {}

// A null "media" marks a piece of the recording; any other value, whatever it holds, marks a piece
// of something else.
Piece::Piece(const Value& v)
    : source(member(v, "source")),
      output(member(v, "output")),
      of_recording(member(v, "media").is_null()),
      speed(number_in(v, "speed")),
      colour(member(v, "colour")),
      transition(member(v, "transition")),
      framing(piece_framing(member(v, "framing"))),
      audio(piece_audio(member(v, "audio"))) {}

FrameKey::FrameKey(const Value& v) : time(unsigned_in(v, "time")), crop(member(v, "crop")), punch(number_in(v, "punch")) {}

Overlay::Overlay(const Value& v) : range(member(v, "range")), opacity(number_in(v, "opacity")) {
  // The stored "kind" is an object that holds the kind's name and its settings together. An
  // overlay whose "kind" is a plain text therefore reads with no kind.
  const Value& k = member(v, "kind");
  kind = text_in(k, "kind");
  path = text_in(k, "path");
  from_ms = number_in(k, "from_ms");
  keep_audio = is_true(member(k, "keep_audio"));
  text = member(k, "text");
  color = member(k, "color");
  size = number_in(k, "size");
  const Value& l = member(k, "look");
  look = {is_true(member(l, "uppercase")), is_true(member(l, "bold")), is_true(member(l, "shadow")), text_in(l, "typeface"),
          text_in(l, "align"),   number_in(l, "tracking"),           member(l, "background"),          member(l, "outline")};
  // The rect, scale and corner are all read whatever the placement kind says, so code using them
  // has to look at placement first.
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

// json_ must hold the document before read() runs, as every reader takes its values from json_ and
// not from the argument.
ClipDocument::ClipDocument(Value document) : json_(std::move(document)) { read(); }

// Each reader fills its own set of fields and uses none that another has filled. That is why a
// setter can run just the one for the member it changed.
void ClipDocument::read() {
  read_top();
  read_source();
  read_frame();
  read_captions();
  read_audio();
  read_overlays();
}

// Covers the top-level members outside the five groups with their own reader. "markers",
// "metadata" and "edited_at_ms" have no field here, so their setters change the JSON alone.
void ClipDocument::read_top() {
  const Value& d = json_;
  recording = text_in(d, "recording");
  work_dir = text_in(d, "work_dir");
  output = text_in(d, "output");
  render_digest = text_in(d, "render_digest");
  aspect_width = unsigned_in(member(d, "aspect_ratio"), "width");
  aspect_height = unsigned_in(member(d, "aspect_ratio"), "height");
  follow = follow_of(member(d, "follow"));
  cover_ms = unsigned_in(member(d, "cover"), "at_ms");
  revision = unsigned_in(d, "revision");
  cover_path = text_in(d, "cover_path");
  rank = unsigned_in(d, "rank");
}

void ClipDocument::read_source() {
  const Value& source = member(json_, "source");
  span = StoredRange(member(source, "span"));
  source_width = unsigned_in(source, "width");
  source_height = unsigned_in(source, "height");
  const Value& edit = member(source, "edit");
  const Value& segments_stored = member(edit, "segments");
  // Lets a stored empty list be told from a document with no segments list, since the vector is
  // empty in both cases.
  has_segments = segments_stored.is_array();
  segments = each(segments_stored, &piece);
  removals = each(member(edit, "removals"), &removal);
  sequence = each(member(edit, "sequence"), &piece);
}

void ClipDocument::read_frame() {
  frame = frame_of(member(json_, "frame"));
  // The layout set_layout_fallback recorded as asked for. It lies under "frame", so it has to be
  // refreshed here with the rest of that member.
  layout_asked = text_in(member(member(member(json_, "frame"), "reframe"), "fallback"), "asked");
}

void ClipDocument::read_captions() { captions = captions_of(member(json_, "captions")); }

void ClipDocument::read_audio() { audio = audio_of(member(json_, "audio")); }

void ClipDocument::read_overlays() {
  has_overlays = member(json_, "overlays").is_array();
  overlays = each(member(json_, "overlays"), &overlay);
}

// A member created or replaced under `key` changes only the fields read from it.
void ClipDocument::read_member(std::string_view key) {
  if (key == "source") return read_source();
  if (key == "frame") return read_frame();
  if (key == "captions") return read_captions();
  if (key == "audio") return read_audio();
  if (key == "overlays") return read_overlays();
  // Every other key falls through to the top-level reader, "cover" and "follow" among them, as
  // does a key with no field at all.
  read_top();
}

namespace {

// Both ends are stored as unsigned numbers, the only kind StoredRange reads back.
Value range_value(std::uint64_t start, std::uint64_t end) { return Value{{"start", start}, {"end", end}}; }

}  // namespace

// Replaces the segments with one per laid entry, in the order given. Entries that point into the
// sequence keep everything stored on that piece; the rest are plain cuts of the source.
void ClipDocument::set_segments(const std::vector<LaidSegment>& laid) {
  Value& source = json_["source"];
  // Indexing alone creates the member as null if it is absent and leaves a stored span as it is.
  // Doing it before "edit" is touched also puts a new span ahead of a new edit.
  source["span"];
  Value& removals = source["edit"]["removals"];
  if (!removals.is_array()) removals = Value::array();
  const Value& sequence_stored = member(source["edit"], "sequence");
  Value out = Value::array();
  for (const auto& l : laid) {
    if (l.sequence) {
      // Copied, so that writing the output range below leaves the stored sequence piece as it was.
      // at() throws on an index beyond the sequence, before the old segments are replaced.
      Value segment = sequence_stored.at(*l.sequence);
      segment["output"] = range_value(l.output_start, l.output_end);
      out.push_back(std::move(segment));
    } else {
      out.push_back({{"source", range_value(l.source_start, l.source_end)}, {"output", range_value(l.output_start, l.output_end)}});
    }
  }
  // sequence_stored refers into this same object, and adding a member may move its neighbours. The
  // list is therefore built in full first, and the reference is not used after this line.
  source["edit"]["segments"] = std::move(out);
  read_source();
}

void ClipDocument::set_window(std::uint64_t aspect_width, std::uint64_t aspect_height, const std::vector<WindowKey>& keys,
                              std::uint32_t width, std::uint32_t height) {
  // Creates a null aspect_ratio ahead of "frame" if there is none, before a reference to frame is
  // taken, because adding a member to json_ later could leave that reference dangling.
  json_["aspect_ratio"];
  Value& frame = json_["frame"];
  Value keyframes = Value::array();
  for (const auto& k : keys) {
    Value key = {{"time", k.time}, {"crop", {{"x", k.x}, {"y", k.y}, {"width", k.width}, {"height", k.height}}}};
    // A punch of 1 is left out and reads back as not given; 1.2 would be written as it is.
    if (k.punch != 1) key["punch"] = k.punch;
    keyframes.push_back(std::move(key));
  }
  Value& reframe = frame["reframe"];
  reframe["aspect_ratio"] = {{"width", aspect_width}, {"height", aspect_height}};
  reframe["keyframes"] = std::move(keyframes);
  frame["width"] = width;
  frame["height"] = height;
  read_frame();
}

// Rebuilds every phrase from its words and writes no "placement", so earlier placements are lost.
// set_phrase_placements has to run after this, not before.
void ClipDocument::set_phrases(const std::vector<std::vector<TrackWord>>& phrases) {
  Value out = Value::array();
  for (const auto& words : phrases) {
    // An empty phrase has no first or last word to take a range from. Dropping it shifts later
    // indexes: of three phrases with the second empty, the third is stored at index 1.
    if (words.empty()) continue;
    Value phrase = {{"range", range_value(words.front().start, words.back().end)}, {"words", Value::array()}};
    for (const auto& w : words) {
      Value item = {{"text", w.text}, {"range", range_value(w.start, w.end)}, {"source", range_value(w.source_start, w.source_end)}};
      if (w.color) item["color"] = *w.color;
      if (w.hidden) item["hidden"] = *w.hidden;
      phrase["words"].push_back(std::move(item));
    }
    out.push_back(std::move(phrase));
  }
  json_["captions"]["track"]["phrases"] = std::move(out);
  read_captions();
}

// Placements match the stored phrases by index. A phrase past the end of the list, or one whose
// entry is empty, loses the placement it had: with three phrases and {0.3}, the second and third
// are cleared.
void ClipDocument::set_phrase_placements(const std::vector<std::optional<double>>& placements) {
  Value& phrases = json_["captions"]["track"]["phrases"];
  if (!phrases.is_array()) return;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (!phrases[i].is_object()) continue;
    if (i < placements.size() && placements[i])
      phrases[i]["placement"] = *placements[i];
    else
      phrases[i].erase("placement");
  }
  read_captions();
}

// The other setters leave the digest alone, so it keeps its value through later edits until it is
// set here again.
void ClipDocument::set_render_digest(const std::string& digest) {
  json_["render_digest"] = digest;
  read_top();
}

void ClipDocument::set_output(const std::string& output) {
  json_["output"] = output;
  read_top();
}

void ClipDocument::set_captions_enabled(bool enabled) {
  json_["captions"]["enabled"] = enabled;
  read_captions();
}

// The whole look is replaced, not merged, so a member absent from the new value is gone.
void ClipDocument::set_caption_look(Value look) {
  json_["captions"]["look"] = std::move(look);
  read_captions();
}

// Makes sure the path exists without setting a value. {"captions", "look"} creates both if absent,
// the last as null, and then only the captions are read again.
void ClipDocument::touch(std::initializer_list<std::string_view> path) {
  Value* at = &json_;
  for (auto key : path) at = &(*at)[std::string(key)];
  if (path.size() == 0) return read();
  read_member(*path.begin());
}

void ClipDocument::set_span(std::uint64_t start, std::uint64_t end) {
  json_["source"]["span"] = range_value(start, end);
  read_source();
}

// out is finished before read_source rebuilds the removals field, so a caller may pass the
// document's own list. A missing start or end is written as 0 and a missing reason as an empty
// text.
void ClipDocument::set_removals(const std::vector<Removal>& removals) {
  Value out = Value::array();
  for (const auto& r : removals)
    out.push_back({{"range", range_value(r.range.start.value_or(0), r.range.end.value_or(0))}, {"reason", r.reason.value_or("")}});
  json_["source"]["edit"]["removals"] = std::move(out);
  read_source();
}

void ClipDocument::set_sequence(Value pieces) {
  json_["source"]["edit"]["sequence"] = std::move(pieces);
  read_source();
}

// Segments already laid from the sequence are copies and stay stored; only the sequence itself
// goes.
void ClipDocument::drop_sequence() {
  json_["source"]["edit"].erase("sequence");
  read_source();
}

// read_source takes no field from source.media, so this changes the stored JSON only.
void ClipDocument::set_media(Value media) {
  json_["source"]["media"] = std::move(media);
  read_source();
}

void ClipDocument::set_markers(Value markers) {
  json_["markers"] = std::move(markers);
  read_top();
}

void ClipDocument::set_overlays(Value overlays) {
  json_["overlays"] = std::move(overlays);
  read_overlays();
}

void ClipDocument::set_filler(Value path, Value from_ms) {
  json_["frame"]["filler"] = {{"path", std::move(path)}, {"from_ms", std::move(from_ms)}};
  read_frame();
}

void ClipDocument::drop_filler() {
  json_["frame"].erase("filler");
  read_frame();
}

// Leaves an existing audio object and its members untouched; any other stored value is replaced by
// an empty object.
void ClipDocument::make_audio() {
  Value& audio = json_["audio"];
  if (!audio.is_object()) audio = Value::object();
  read_audio();
}

void ClipDocument::set_sound(std::string_view key, Value value) {
  Value& audio = json_["audio"];
  if (!audio.is_object()) audio = Value::object();
  audio[std::string(key)] = std::move(value);
  read_audio();
}

// Afterwards "audio" exists as an object even if there was nothing to drop. Erasing a key that is
// not there does nothing.
void ClipDocument::drop_sound(std::string_view key) {
  Value& audio = json_["audio"];
  if (!audio.is_object()) audio = Value::object();
  audio.erase(std::string(key));
  read_audio();
}

void ClipDocument::set_aspect(const std::string& name, std::uint64_t width, std::uint64_t height) {
  json_["aspect_ratio"] = {{"name", name}, {"width", width}, {"height", height}};
  read_top();
}

void ClipDocument::set_layout(const std::string& layout) {
  json_["frame"]["reframe"]["layout"] = layout;
  read_frame();
}

// Only asked comes back as a field, layout_asked. The reason is kept in the JSON alone.
void ClipDocument::set_layout_fallback(const std::string& asked, std::string_view reason) {
  json_["frame"]["reframe"]["fallback"] = {{"asked", asked}, {"reason", reason}};
  read_frame();
}

void ClipDocument::drop_layout_fallback() {
  json_["frame"]["reframe"].erase("fallback");
  read_frame();
}

void ClipDocument::set_hand_framing(Value zoom, Value keyframes) {
  Value& frame = json_["frame"];
  // "automatic" copies the layout stored at this moment, so a later set_layout does not change it.
  // With no layout stored it is null.
  frame["manual"] = {{"zoom", std::move(zoom)}, {"keyframes", std::move(keyframes)}, {"automatic", frame["reframe"]["layout"]}};
  read_frame();
}

void ClipDocument::drop_hand_framing() {
  json_["frame"].erase("manual");
  read_frame();
}

void ClipDocument::set_caption_style(Value name) {
  json_["captions"]["track"]["style"]["name"] = std::move(name);
  read_captions();
}

// Replaces the whole placement object and marks it as placed by hand, so placed_by_hand reads true
// after this call.
void ClipDocument::set_caption_placement(Value fraction) {
  json_["captions"]["track"]["style"]["placement"] = {{"anywhere", {{"fraction", std::move(fraction)}}}, {"by_hand", true}};
  read_captions();
}

void ClipDocument::set_highlights(Value highlights) {
  json_["captions"]["highlights"] = std::move(highlights);
  read_captions();
}

// Keeps at most one choice per source start and appends the new one at the end. With 2600 and 3100
// stored, setting 2600 leaves 3100 first and the new 2600 second. A null value only removes.
void ClipDocument::set_word_choice(std::string_view list_key, std::uint64_t source_start, std::string_view key, const Value& value) {
  Value& list = json_["captions"][std::string(list_key)];
  if (!list.is_array()) list = Value::array();
  Value kept = Value::array();
  // The start is compared before the item is moved from. Items without a source_start_ms never
  // match a number and are kept.
  for (auto& item : list)
    if (member(item, "source_start_ms") != source_start) kept.push_back(std::move(item));
  if (!value.is_null()) kept.push_back({{"source_start_ms", source_start}, {std::string(key), value}});
  list = std::move(kept);
  read_captions();
}

void ClipDocument::set_word_timing(std::uint64_t source_start, std::int64_t start_shift, std::int64_t end_shift) {
  Value& edits = json_["captions"]["word_edits"];
  if (!edits.is_array()) edits = Value::array();
  Value kept = Value::array();
  for (auto& e : edits)
    if (member(e, "source_start_ms") != source_start) kept.push_back(std::move(e));
  // Two zero shifts mean no edit, so the old entry is removed and none is written: (6200, 40, -20)
  // stores one and (6200, 0, 0) takes it away.
  if (start_shift != 0 || end_shift != 0)
    kept.push_back({{"source_start_ms", source_start}, {"start_shift_ms", start_shift}, {"end_shift_ms", end_shift}});
  edits = std::move(kept);
  read_captions();
}

void ClipDocument::set_cover(std::uint64_t at_ms) {
  json_["cover"] = {{"at_ms", at_ms}};
  read_top();
}

void ClipDocument::set_metadata(std::string_view key, Value value) {
  json_["metadata"][std::string(key)] = std::move(value);
  read_top();
}

void ClipDocument::set_follow(Value follow) {
  json_["follow"] = std::move(follow);
  read_top();
}

void ClipDocument::drop_follow() {
  json_.erase("follow");
  read_top();
}

void ClipDocument::set_revision(std::uint64_t revision) {
  json_["revision"] = revision;
  read_top();
}

void ClipDocument::set_edited_at(std::uint64_t at_ms) {
  json_["edited_at_ms"] = at_ms;
  read_top();
}

// Appends without touching the overlays already stored, then reads the whole list again so that
// the fields and the JSON agree on every index.
void ClipDocument::add_overlay(Value overlay) {
  // A document that is not an object cannot take named members, so whatever it held is replaced by
  // an empty object.
  if (!json_.is_object()) json_ = Value::object();
  if (!member(json_, "overlays").is_array()) json_["overlays"] = Value::array();
  json_["overlays"].push_back(std::move(overlay));
  read_overlays();
}

}  // namespace tolvo
