// The clip document's setters: each writes the stored JSON and reads the
// section it changed again.
#include "clip/clip_document.hpp"

namespace tolvo {

using json::Value;
using json::member;

// Holds a clip document in two forms, the stored JSON in json_ and the typed fields, and keeps the
// two in step. Changes go into json_ first, and clip_model then fills the typed fields from it, so
// the read has to come last in a setter and has to be the one for the section written. Stored
// members keep their place and new ones go to the end, which makes the order of writes visible in
// the stored text. phrases_of serves callers of the typed side: captions without phrases give a
// static empty list, so the returned reference stays valid.
const std::vector<Phrase>& phrases_of(const Captions& captions) {
  static const std::vector<Phrase> none;
  return captions.phrases ? *captions.phrases : none;
}

// The move into json_ runs before the body, so read() already finds the whole document there.
ClipDocument::ClipDocument(Value document) : json_(std::move(document)) { read(); }

void ClipDocument::read() { clip_model::read_all(*this, json_); }
void ClipDocument::read_top() { clip_model::read_top(*this, json_); }
void ClipDocument::read_source() { clip_model::read_source(*this, json_); }
void ClipDocument::read_frame() { clip_model::read_frame(*this, json_); }
void ClipDocument::read_captions() { clip_model::read_captions(*this, json_); }
void ClipDocument::read_audio() { clip_model::read_audio(*this, json_); }
void ClipDocument::read_overlays() { clip_model::read_overlays(*this, json_); }

// A member created or replaced under `key` changes only the fields read from it.
void ClipDocument::read_member(std::string_view key) {
  if (key == "source") return read_source();
  if (key == "frame") return read_frame();
  if (key == "captions") return read_captions();
  if (key == "audio") return read_audio();
  if (key == "overlays") return read_overlays();
  // Keys without a reader of their own, such as metadata or cover, end here, as the setters for
  // those members do.
  read_top();
}

namespace {

// Start goes in before end, which fixes their order in the stored text: 100 and 900 give
// {"start":100,"end":900}.
Value range_value(std::uint64_t start, std::uint64_t end) { return Value{{"start", start}, {"end", end}}; }

}  // namespace

void ClipDocument::set_segments(const std::vector<LaidSegment>& laid) {
  Value& source = json_["source"];
  // Indexing creates a missing span as null, so that it stands before edit in a source first made
  // here.
  source["span"];
  Value& removals = source["edit"]["removals"];
  // A document without cuts gets an empty list, which stands before segments because those are
  // written last.
  if (!removals.is_array()) removals = Value::array();
  // Taken only once removals exists, since a member added to edit could move its neighbours and
  // leave this reference dangling. Segments are stored after the loop for the same reason.
  const Value& sequence_stored = member(source["edit"], "sequence");
  Value out = Value::array();
  for (const auto& l : laid) {
    if (l.sequence) {
      // The index must lie within the stored sequence. The piece is copied whole, so members such
      // as media and speed come along, and the source range in l is not used.
      Value segment = sequence_stored.at(*l.sequence);
      segment["output"] = range_value(l.output_start, l.output_end);
      out.push_back(std::move(segment));
    } else {
      out.push_back({{"source", range_value(l.source_start, l.source_end)}, {"output", range_value(l.output_start, l.output_end)}});
    }
  }
  source["edit"]["segments"] = std::move(out);
  read_source();
}

// Replaces the keyframes as a whole but leaves other members of reframe, such as layout, as they
// are.
void ClipDocument::set_window(std::uint64_t aspect_width, std::uint64_t aspect_height, const std::vector<WindowKey>& keys,
                              std::uint32_t width, std::uint32_t height) {
  // Touched before the reference to frame is taken: a missing aspect_ratio becomes null and stands
  // ahead of a new frame, and adding it later could move frame away from under the reference.
  json_["aspect_ratio"];
  Value& frame = json_["frame"];
  Value keyframes = Value::array();
  for (const auto& k : keys) {
    Value key = {{"time", k.time}, {"crop", {{"x", k.x}, {"y", k.y}, {"width", k.width}, {"height", k.height}}}};
    // A punch of 1 is not stored, so an absent punch stands for 1.
    if (k.punch != 1) key["punch"] = k.punch;
    keyframes.push_back(std::move(key));
  }
  Value& reframe = frame["reframe"];
  reframe["aspect_ratio"] = {{"width", aspect_width}, {"height", aspect_height}};
  reframe["keyframes"] = std::move(keyframes);
  // The reference reframe is finished with by now, as a new member of frame could move it.
  frame["width"] = width;
  frame["height"] = height;
  read_frame();
}

// Builds new phrase objects instead of changing the stored ones, so placements set earlier on
// phrases are gone afterwards and must be set again if they are wanted.
void ClipDocument::set_phrases(const std::vector<std::vector<TrackWord>>& phrases) {
  Value out = Value::array();
  for (const auto& words : phrases) {
    if (words.empty()) continue;
    // The range runs from the first word's start to the last word's end, so words must come in
    // time order: 0-400 and 400-900 give 0-900. The check for an empty phrase keeps front() and
    // back() defined.
    Value phrase = {{"range", range_value(words.front().start, words.back().end)}, {"words", Value::array()}};
    for (const auto& w : words) {
      Value item = {{"text", w.text}, {"range", range_value(w.start, w.end)}, {"source", range_value(w.source_start, w.source_end)}};
      if (w.color) item["color"] = *w.color;
      // Written whenever a value is held, so an explicit false is stored too and stays distinct
      // from no choice.
      if (w.hidden) item["hidden"] = *w.hidden;
      phrase["words"].push_back(std::move(item));
    }
    out.push_back(std::move(phrase));
  }
  json_["captions"]["track"]["phrases"] = std::move(out);
  read_captions();
}

// Placements match the stored phrases by index. Since set_phrases leaves out empty phrases, the
// list has to count only those that were stored.
void ClipDocument::set_phrase_placements(const std::vector<std::optional<double>>& placements) {
  Value& phrases = json_["captions"]["track"]["phrases"];
  if (!phrases.is_array()) return;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (!phrases[i].is_object()) continue;
    // A phrase beyond the end of placements is treated like one with an empty entry: {0.25, none}
    // on three phrases gives the first 0.25 and leaves the other two without a placement.
    if (i < placements.size() && placements[i])
      phrases[i]["placement"] = *placements[i];
    else
      phrases[i].erase("placement");
  }
  read_captions();
}

void ClipDocument::set_render_digest(const std::string& digest) {
  json_["render_digest"] = digest;
  read_top();
}

void ClipDocument::set_output(const std::string& output) {
  json_["output"] = output;
  read_top();
}

void ClipDocument::change_files(const clip_model::FileChange& change) {
  // The change is made on the whole JSON and names no section, so a result of true calls for
  // reading everything again.
  if (clip_model::change_files(json_, change)) read();
}

void ClipDocument::set_work_dir(const std::string& work_dir) {
  json_["work_dir"] = work_dir;
  read_top();
}

void ClipDocument::set_recording(const std::string& recording) {
  json_["recording"] = recording;
  read_top();
}

void ClipDocument::set_captions_enabled(bool enabled) {
  json_["captions"]["enabled"] = enabled;
  read_captions();
}

void ClipDocument::set_caption_look(Value look) {
  json_["captions"]["look"] = std::move(look);
  read_captions();
}

// Makes a path exist without giving it a value: missing members are created as null and stored
// ones stay. A null on the way becomes an object once it is indexed, so {"source", "edit"} on an
// empty document gives {"source":{"edit":null}}.
void ClipDocument::touch(std::initializer_list<std::string_view> path) {
  Value* at = &json_;
  for (auto key : path) at = &(*at)[std::string(key)];
  // An empty path has no first key to choose a reader by, and reading *path.begin() would be
  // undefined.
  if (path.size() == 0) return read();
  read_member(*path.begin());
}

void ClipDocument::set_span(std::uint64_t start, std::uint64_t end) {
  json_["source"]["span"] = range_value(start, end);
  read_source();
}

void ClipDocument::set_removals(const std::vector<Removal>& removals) {
  // An end that is no whole number is stored as 0 and a missing reason as an empty text, so each
  // entry has both members.
  Value out = Value::array();
  for (const auto& r : removals)
    out.push_back({{"range", range_value(r.range.start.whole().value_or(0), r.range.end.whole().value_or(0))},
                   {"reason", r.reason.value_or("")}});
  json_["source"]["edit"]["removals"] = std::move(out);
  read_source();
}

void ClipDocument::set_sequence(Value pieces) {
  json_["source"]["edit"]["sequence"] = std::move(pieces);
  read_source();
}

void ClipDocument::drop_sequence() {
  json_["source"]["edit"].erase("sequence");
  read_source();
}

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

void ClipDocument::drop_sound(std::string_view key) {
  Value& audio = json_["audio"];
  // Erasing by key needs an object, so a document without audio ends up with an empty one.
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
  // A copy of the layout is kept beside the framing by hand, while reframe itself stays untouched.
  // That is why drop_hand_framing only has to erase manual.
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

void ClipDocument::set_caption_placement(Value fraction) {
  json_["captions"]["track"]["style"]["placement"] = {{"anywhere", {{"fraction", std::move(fraction)}}}, {"by_hand", true}};
  read_captions();
}

void ClipDocument::set_highlights(Value highlights) {
  json_["captions"]["highlights"] = std::move(highlights);
  read_captions();
}

// Keeps one entry at most for a source_start: entries with that start are filtered out and the new
// one is added last, so a changed choice moves to the end of its list.
void ClipDocument::set_word_choice(std::string_view list_key, std::uint64_t source_start, std::string_view key, const Value& value) {
  Value& list = json_["captions"][std::string(list_key)];
  if (!list.is_array()) list = Value::array();
  Value kept = Value::array();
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
  // Two zero shifts mean no edit, so the word's entry is only removed. One shift other than zero
  // is enough to store both.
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
  // A null value is stored as null and the member stays, unlike a null given to set_word_choice.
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

void ClipDocument::add_overlay(Value overlay) {
  if (!json_.is_object()) json_ = Value::object();
  // The look through member() adds nothing by itself; an absent list, or a value that is no list,
  // is replaced before push_back.
  if (!member(json_, "overlays").is_array()) json_["overlays"] = Value::array();
  json_["overlays"].push_back(std::move(overlay));
  read_overlays();
}

}  // namespace tolvo
