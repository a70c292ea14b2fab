#pragma once
// A proposed clip's document (its spec file) as the application reads it.
// The engine writes the document; here it is the stored JSON, kept whole in
// its stored order, with the members the editor's view and the clip record
// use read once from it:
// - a number or text of another kind reads as nothing, and each reader keeps
//   its own fallback;
// - a switch is on only when it is `true`;
// - a value shown as it is stored is a pointer into the JSON (null when the
//   member is absent).
// A list that is not an array reads as empty; its elements of another kind
// read as elements with nothing set.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace library {

// What the page is told when a clip's document is missing or damaged; the
// path and the reader's own words go to the log.
inline constexpr std::string_view kDocumentMissing =
    "This clip's document is missing, so the clip can't be opened or changed. Run the project again to make it "
    "afresh.";
inline constexpr std::string_view kDocumentDamaged =
    "This clip's document is damaged, so the clip can't be opened or changed. Run the project again to make it "
    "afresh.";

// "start" and "end" of a value of any kind.
struct Range {
  std::optional<double> start, end;
};

// A segment's "colour".
struct Colour {
  std::optional<double> contrast, exposure, saturation, warmth;
  std::optional<std::string> look;
};

// A subject box of a layout.
struct Box {
  std::optional<double> x, y, zoom, shape;
};

// A segment's own sound, "audio".
struct SegmentAudio {
  std::optional<std::string> kind;
  Range source;
  const json::Value* fade_in_ms = nullptr;
  const json::Value* fade_out_ms = nullptr;
  const json::Value* gain_db = nullptr;
  const json::Value* media = nullptr;
};

// A segment's own framing, "framing".
struct SegmentFraming {
  std::optional<std::string> kind;
  std::optional<double> x, y;
  std::optional<std::string> layout;
  std::vector<Box> boxes;
};

// One element of "/source/edit/segments".
struct Segment {
  Range source, output;
  const json::Value* media = nullptr;
  SegmentAudio audio;
  const json::Value* transition = nullptr;
  SegmentFraming framing;
  std::optional<double> speed;
  Colour colour;
};

// One element of "/source/edit/removals".
struct Removal {
  Range range;
  std::optional<std::string> reason;
};

// One crop keyframe of a reframing plan.
struct PlanKey {
  std::optional<double> punch, time, x, y;
};

struct SafeZones {
  std::optional<double> top, bottom, left, right;
};

// A reframing plan ("/frame/reframe", or a shot's "reframe").
struct Plan {
  bool is_object = false;
  std::vector<PlanKey> keyframes;
  // "/keyframes/0/crop/width" and "height".
  std::optional<double> crop_width, crop_height;
  const json::Value* panes = nullptr;
  std::optional<double> frame_strip, subject_coverage;
  std::optional<std::string> layout;
  bool fitted = false;
  std::optional<std::uint64_t> aspect_width, aspect_height;
  SafeZones safe_zones;
  const json::Value* fallback = nullptr;
};

struct ManualKey {
  std::optional<double> punch;
  std::optional<std::uint64_t> source_ms;
  std::optional<double> x, y;  // "center"
};

// The hand framing, "/frame/manual".
struct Manual {
  std::vector<ManualKey> keyframes;
  std::optional<std::string> automatic;
  std::optional<double> zoom;
};

// One point of a drawn marker's path.
struct MarkPoint {
  std::optional<double> size, time, x, y;
};

// The video below the speaker, "/frame/filler".
struct Filler {
  std::optional<std::string> path;
  std::optional<std::uint64_t> from_ms;
};

// One element of "/frame/shots": a layout made for a source range.
struct Shot {
  std::optional<std::string> asked;
  Range source;
  std::vector<Box> boxes;
  Plan reframe;
};

struct Frame {
  Plan reframe;
  std::optional<Manual> manual;                              // when an object
  std::optional<std::vector<std::vector<MarkPoint>>> marker;  // when "/frame/marker/paths" is an array
  Filler filler;
  std::optional<double> width, height;
  std::vector<Shot> shots;
};

// A range of following in ms ("start_ms", "end_ms").
struct FollowRange {
  bool is_object = false;
  std::optional<double> start_ms, end_ms;
};

struct Anchor {
  std::optional<double> height, width, x, y;  // "rect"
  bool corrected = false;
  std::optional<double> source_ms;
};

// The object elements of a list are read; others are left out.
struct Target {
  std::vector<Anchor> anchors;
  std::optional<std::string> id, kind, label, track;
};

struct Review {
  FollowRange range;
  std::optional<std::string> reason, target;
};

// "/follow", when its "targets" is an array.
struct Follow {
  std::vector<FollowRange> apart;
  std::optional<std::string> automatic, group, priority, style;
  std::optional<double> padding;
  FollowRange range;
  std::vector<Review> review;
  bool show_marker = false;
  std::vector<Target> targets;
};

// "look" of a text overlay, read only when it is an object.
struct TextLook {
  std::optional<std::string> align, typeface;
  const json::Value* background = nullptr;
  const json::Value* outline = nullptr;
  bool bold = false, shadow = false, uppercase = false;
  std::optional<double> tracking;
};

// One element of "/overlays".
struct Overlay {
  // "kind": what is shown.
  std::optional<std::string> kind, path;
  const json::Value* color = nullptr;
  std::optional<double> size, from_ms;
  bool keep_audio = false;
  TextLook look;
  const json::Value* text = nullptr;
  // "placement".
  const json::Value* area = nullptr;  // "rect"
  const json::Value* corner = nullptr;
  std::optional<std::string> placement;  // "kind"
  std::optional<double> scale;
  // "motion".
  std::optional<std::string> enter, exit;
  std::optional<std::uint64_t> motion_ms;
  // "crop".
  std::optional<double> crop_x, crop_y, crop_zoom;
  // "framing".
  std::optional<std::string> framing;  // "kind"
  std::optional<double> speaker_height, speaker_width, speaker_x, speaker_y;
  std::optional<double> opacity;
  Range range;
};

struct GainPoint {
  std::optional<double> at_ms, gain_db;
};

// One element of "/audio/layers".
struct Layer {
  std::optional<std::string> path, kind;
  std::vector<GainPoint> envelope;  // the object elements
  std::optional<double> fade_in_ms, fade_out_ms, from_ms, gain_db;
  bool muted = false;
  Range range;
};

// "/audio/music", when present and not null.
struct Music {
  std::optional<std::string> path;
  std::optional<bool> ducking;  // "/ducking/enabled" when a boolean
  std::optional<double> fade_in_ms, fade_out_ms, gain_db;
};

// One bus of "/audio/mix".
struct Bus {
  std::optional<double> gain_db;
  bool muted = false;
};

struct Sound {
  std::optional<Music> music;
  std::vector<Layer> layers;
  Bus effects, music_bus, speech, voiceover;
  bool compress = false, denoise = false, enhance = false, normalize = false;  // "cleanup"
  std::optional<double> speech_gain_db;
};

// One note of a marker (the object elements of its "notes").
struct Note {
  std::optional<std::uint64_t> at_ms;
  std::optional<std::string> author, text;
};

struct Marker {
  std::optional<std::uint64_t> at_ms, duration_ms;
  std::optional<std::string> category, description, name;
  std::vector<Note> notes;
  bool resolved = false;
};

// One word of a caption phrase.
struct Word {
  std::optional<std::string> text;
  Range range;
  std::optional<Range> source;  // when "source" is an object
  const json::Value* color = nullptr;
  bool hidden = false;
};

struct Phrase {
  Range range;
  std::optional<double> placement;  // "placement": a height of its own, clear of a face
  // The elements of "words" when it is an array; when it is an object its
  // members' values, which only the clip's excerpt counts.
  std::vector<Word> words;
  bool words_listed = false;
};

// One element of "/captions/word_edits" keyed by a number "source_start_ms".
// A shift is a JSON integer that fits signed 64 bits, else 0.
struct WordEdit {
  double source_start = 0;
  std::int64_t start_shift = 0, end_shift = 0;
};

struct CaptionBoundary {
  std::optional<std::string> kind;
  std::optional<std::uint64_t> source_start_ms;
};

struct Highlight {
  const json::Value* color = nullptr;
  std::optional<std::string> text;
};

// "/captions/look", read only when it is an object.
struct CaptionLook {
  const json::Value *text_color = nullptr, *highlight_color = nullptr;
  const json::Value *background_color = nullptr, *highlight_box = nullptr, *outline_color = nullptr,
                    *shadow_color = nullptr, *upcoming_color = nullptr;
  std::optional<double> highlight_scale, outline_width, scale, shadow_offset, tracking;
  std::optional<std::string> animation, font_weight, typeface;
  std::optional<bool> uppercase;
  std::optional<std::uint64_t> words_per_caption;
};

struct Captions {
  bool enabled = false;
  const json::Value* style = nullptr;  // "/track/style/name"
  std::optional<double> placement;     // "/track/style/placement/anywhere/fraction"
  std::optional<std::vector<Phrase>> phrases;  // when "/track/phrases" is an array
  std::vector<WordEdit> word_edits;
  std::vector<CaptionBoundary> boundaries;
  std::vector<Highlight> highlights;
  CaptionLook look;
};

struct Metadata {
  std::optional<std::string> title, description;
  std::vector<std::string> hashtags;  // the string elements
};

class ClipDocument {
 public:
  // Reads the members of `document`, whatever its kind.
  static ClipDocument read(json::Value document);
  // The same over a document held elsewhere, which must outlive the result.
  static ClipDocument over(const json::Value& document);

  ClipDocument(ClipDocument&&) = default;
  ClipDocument& operator=(ClipDocument&&) = default;

  // The document as stored.
  const json::Value& json() const { return *stored_; }
  // The document's text as the engine stores it.
  std::string text() const;

  // An object with at least one member.
  bool has_members = false;
  std::optional<double> version;
  std::optional<std::uint64_t> revision;
  std::optional<double> edited_at_ms;
  std::optional<double> cover_at_ms;
  std::optional<std::string> render_digest;
  Range span;                                     // "/source/span"
  std::vector<std::optional<std::string>> media;  // "/source/media": the string elements' paths
  std::vector<Segment> segments;
  std::vector<Removal> removals;
  Frame frame;
  std::optional<Follow> follow;
  std::vector<Overlay> overlays;
  const json::Value* broll_slots = nullptr;
  Sound audio;
  std::vector<Marker> markers;
  Captions captions;
  Metadata metadata;

 private:
  ClipDocument() = default;
  void read_members();
  std::unique_ptr<json::Value> owned_;
  const json::Value* stored_ = nullptr;
};

}  // namespace library
