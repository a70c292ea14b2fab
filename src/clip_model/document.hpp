#pragma once
// A clip document's members, read once from its JSON: the one model the
// engine (which writes and changes the document) and the application (which
// reads it) both hold. Every reader is lenient:
// - a number or text of another kind reads as nothing, and each caller keeps
//   its own fallback;
// - a switch is on only when it is `true`;
// - a whole number is a JSON integer that is not negative;
// - a member the two sides read by rules of their own is kept as stored
//   (`Stored`, null kept apart from absent), and each reads it by its rule.
// A list that is not an array reads as empty; its elements of another kind
// read as elements with nothing set, except where a list says it keeps its
// object elements only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace clip_model {

// The version the engine writes into a clip document ("version").
inline constexpr std::uint64_t kDocumentVersion = 7;
// From this version on, the manual crop keyframes are timed from the start of
// the source span; before it, on the clip's output timeline.
inline constexpr std::uint64_t kSpanKeyframesVersion = 7;

// A member as stored: absent, or its value (null included).
class Stored {
 public:
  Stored() = default;
  explicit Stored(json::Value value) : value_(std::move(value)) {}
  // Read from the member a lookup found, none when it found none.
  explicit Stored(const json::Value* found);

  // Present, even when null.
  explicit operator bool() const { return value_.has_value(); }
  // The value; null when absent.
  const json::Value& operator*() const;
  const json::Value* operator->() const { return &**this; }
  // The value, or nothing when absent.
  const json::Value* get() const { return value_ ? &*value_ : nullptr; }

  std::optional<double> number() const;
  std::optional<std::uint64_t> whole() const;
  std::optional<std::string> text() const;

 private:
  std::optional<json::Value> value_;
};

// {"start", "end"}: times in milliseconds, or shares of a clip.
struct Range {
  Stored start, end;
};

// {"x", "y", "width", "height"}.
struct Rect {
  std::optional<double> x, y, width, height;
};

// A rect also kept as stored, for a view that shows it as it is.
struct Area {
  Stored value;
  Rect rect;
};

// A segment's colour grade ("colour").
struct Colour {
  std::optional<double> exposure, contrast, saturation, warmth;
  std::optional<std::string> look;
};

// A segment's transition into it ("transition"), as stored and read.
struct Transition {
  Stored value;
  std::optional<std::string> kind;
  std::optional<double> ms;
};

// A subject box of a layout ("boxes"[]).
struct Box {
  bool given = false;  // an object
  std::optional<double> x, y, zoom, shape;
};

// A segment's own framing ("framing"): a fill placed by x and y, a fit, or a
// layout with boxes.
struct SegmentFraming {
  std::optional<std::string> kind, layout;
  std::optional<double> x, y;
  std::vector<Box> boxes;
};

// A segment's own sound ("audio"): linked, muted or detached.
struct SegmentAudio {
  std::optional<std::string> kind;
  Range source;
  Stored media, gain_db, fade_in_ms, fade_out_ms;
};

// One piece of the edit ("source"."edit"."segments"[] and "sequence"[]): a
// stretch of the recording, or of other media when "media" is given.
struct Segment {
  Range source, output;
  Stored media;
  std::optional<double> speed;
  Colour colour;
  Transition transition;
  SegmentFraming framing;
  SegmentAudio audio;
};

// A stretch cut from the span ("source"."edit"."removals"[]).
struct Removal {
  Range range;
  std::optional<std::string> reason;
};

// A crop keyframe of a reframing plan ("keyframes"[]).
struct Keyframe {
  Stored time;
  Rect crop;
  std::optional<double> punch;
};

struct SafeZones {
  std::optional<double> top, bottom, left, right;
};

// A reframing plan ("frame"."reframe", or a shot's "reframe").
struct Plan {
  bool is_object = false;
  std::optional<std::string> layout;
  Stored aspect_width, aspect_height;  // "aspect_ratio"
  std::vector<Keyframe> keyframes;
  // "keyframes"."0"."crop" (an element or a member named "0").
  std::optional<double> crop_width, crop_height;
  SafeZones safe_zones;
  Stored panes, fallback;
  std::optional<double> frame_strip, subject_coverage;
  bool fitted = false;
};

// A keyframe of the framing set by hand ("frame"."manual"."keyframes"[]).
struct ManualKey {
  std::optional<std::uint64_t> source_ms;
  std::optional<double> x, y;  // "center"
  std::optional<double> punch;
};

// The framing set by hand ("frame"."manual"), when an object.
struct Manual {
  std::vector<ManualKey> keyframes;
  std::optional<std::string> automatic;
  std::optional<double> zoom;
};

// One point of a drawn marker's path.
struct MarkPoint {
  std::optional<double> size, time, x, y;
};

// The video below the speaker ("frame"."filler").
struct Filler {
  bool given = false;  // an object
  std::optional<std::string> path;
  Stored from_ms;
};

// A layout made for a source range ("frame"."shots"[]).
struct Shot {
  std::optional<std::string> asked;
  Range source;
  std::vector<Box> boxes;
  Plan reframe;
};

struct Frame {
  Stored width, height;
  Plan reframe;
  std::optional<Manual> manual;
  std::optional<std::vector<std::vector<MarkPoint>>> marker;  // when "marker"."paths" is an array
  Filler filler;
  std::vector<Shot> shots;
};

// A range of following in ms ("start_ms", "end_ms").
struct FollowRange {
  bool is_object = false;
  Stored start_ms, end_ms;
};

struct Anchor {
  std::optional<double> height, width, x, y;  // "rect"
  bool corrected = false;
  std::optional<double> source_ms;
};

// A followed subject; of "targets", "anchors", "apart" and "review" only the
// object elements are read.
struct Target {
  std::vector<Anchor> anchors;
  std::optional<std::string> id, kind, label, track;
};

struct Review {
  FollowRange range;
  std::optional<std::string> reason, target;
};

// What the framing follows ("follow"), when its "targets" is an array.
struct Follow {
  std::size_t listed = 0;  // the elements of "targets", objects or not
  std::vector<Target> targets;
  FollowRange range;
  std::vector<FollowRange> apart;
  std::vector<Review> review;
  std::optional<std::string> automatic, group, priority, style;
  std::optional<double> padding;
  bool show_marker = false;
};

// How a text overlay's words look ("kind"."look").
struct TextLook {
  bool uppercase = false, bold = false, shadow = false;
  std::optional<std::string> typeface, align;
  std::optional<double> tracking;
  Stored background, outline;  // colours ("none" clears an outline)
};

// An overlay ("overlays"[]).
struct Overlay {
  // "kind": what is shown.
  std::optional<std::string> kind, path;
  std::optional<double> from_ms;
  bool keep_audio = false;
  Stored text, color;
  std::optional<double> size;  // a text's em, of the frame's height
  TextLook look;
  // "placement".
  std::optional<std::string> placement;  // "kind"
  Area area;                             // "rect"
  std::optional<double> scale;
  Stored corner;
  // "motion".
  std::optional<std::string> enter, exit;
  Stored motion_ms;  // "ms"
  // "crop".
  std::optional<double> crop_x, crop_y, crop_zoom;
  // "framing".
  std::optional<std::string> framing;  // "kind"
  Rect speaker;
  std::optional<double> opacity;
  Range range;
};

// How loud a sound plays and how it fades; "muted" is true.
struct Level {
  bool muted = false;
  std::optional<double> gain_db, fade_in_ms, fade_out_ms;
};

// A point of a sound layer's volume ("envelope"[], the object elements).
struct GainPoint {
  std::optional<double> at_ms, gain_db;
};

// The music bed ("audio"."music"), when present and not null.
struct Music {
  std::optional<std::string> path;
  Level level;
  std::optional<bool> ducking;  // "ducking"."enabled" when a boolean
};

// A sound laid over the clip ("audio"."layers"[]).
struct Layer {
  std::optional<std::string> kind, path;
  Range range;
  std::optional<double> from_ms;
  Level level;
  std::vector<GainPoint> envelope;
};

// The buses of the mix ("audio"."mix").
struct Mix {
  Level speech, music, voiceover, effects;
};

// The sound's clean-up switches ("audio"."cleanup").
struct Cleanup {
  bool compress = false, denoise = false, enhance = false, normalize = false;
};

struct Sound {
  std::optional<double> speech_gain_db;
  std::optional<Music> music;
  std::vector<Layer> layers;
  Mix mix;
  Cleanup cleanup;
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

// A caption word as the track holds it.
struct CaptionWord {
  std::optional<std::string> text;
  Range range;
  std::optional<Range> source;  // when "source" is an object
  Stored color;                 // "#rrggbb" or {"r","g","b"}
  bool hidden = false;
};

struct Phrase {
  Range range;
  std::optional<double> placement;  // a height of its own, kept clear of a face
  // The elements of "words" when it is an array; when it is an object, its
  // members' values.
  std::vector<CaptionWord> words;
  bool words_listed = false;
};

// A word's timing moved by hand ("captions"."word_edits"[] whose
// "source_start_ms" is a number). A shift is a JSON integer that fits signed
// 64 bits, else 0.
struct WordEdit {
  Stored source_start_ms;
  std::int64_t start_shift_ms = 0, end_shift_ms = 0;
};

struct Highlight {
  std::optional<std::string> text;
  Stored color;
};

// A choice kept for one word, keyed by its source start
// ("captions"."boundaries" / "corrections" / "colors" / "hidden"[]).
struct WordChoice {
  std::optional<std::uint64_t> source_start_ms;
  std::optional<std::string> kind;  // a boundary's
  Stored text, color;               // a correction's and a colour's
  bool hidden = false;
};

// The clip's own caption look ("captions"."look"); colours as stored, since
// "none" and colour objects each mean something of their own.
struct CaptionLook {
  Stored text_color, highlight_color, background_color, shadow_color, highlight_box, upcoming_color, outline_color;
  std::optional<double> shadow_offset, highlight_scale, scale, outline_width, tracking;
  std::optional<bool> uppercase;
  std::optional<std::string> font_weight, animation, typeface;
  std::optional<std::uint64_t> words_per_caption;
};

struct Captions {
  bool enabled = false;
  Stored style;                     // "track"."style"."name"
  std::optional<double> placement;  // "track"."style"."placement"."anywhere"."fraction"
  bool placed_by_hand = false;      // "track"."style"."placement"."by_hand"
  std::optional<std::vector<Phrase>> phrases;  // when "track"."phrases" is an array
  std::vector<WordEdit> word_edits;
  std::vector<Highlight> highlights;
  CaptionLook look;
  std::vector<WordChoice> boundaries, corrections, colors, hidden;
};

struct Metadata {
  std::optional<std::string> title, description;
  std::vector<std::string> hashtags;  // the text elements
};

// The members, read by section so that a change to one member reads only
// its section again.
struct Document {
  // Top level.
  bool has_members = false;  // an object with at least one member
  std::optional<double> version;
  std::optional<std::uint64_t> revision, rank;
  std::optional<double> edited_at_ms;
  std::optional<std::string> recording, work_dir, output, cover_path, render_digest;
  std::optional<std::uint64_t> aspect_width, aspect_height;  // "aspect_ratio"
  Stored cover_at_ms;                                        // "cover"."at_ms"
  std::optional<Follow> follow;
  std::vector<Marker> markers;
  Metadata metadata;
  Stored broll_slots;
  // "source".
  Range span;
  std::optional<std::uint64_t> source_width, source_height;
  std::vector<std::optional<std::string>> media;  // the text elements' paths
  bool has_segments = false;                      // "edit"."segments" is an array
  std::vector<Segment> segments;
  std::vector<Removal> removals;
  std::vector<Segment> sequence;  // "edit"."sequence": the timeline the editor sent
  Frame frame;
  Captions captions;
  Sound audio;
  bool has_overlays = false;  // "overlays" is an array
  std::vector<Overlay> overlays;
};

// Each section's members from the whole document `d`.
void read_top(Document& out, const json::Value& d);
void read_source(Document& out, const json::Value& d);
void read_frame(Document& out, const json::Value& d);
void read_captions(Document& out, const json::Value& d);
void read_audio(Document& out, const json::Value& d);
void read_overlays(Document& out, const json::Value& d);
void read_all(Document& out, const json::Value& d);

// Changes the files the document `d` names, each where it is stored as text:
// "cover_path", the text elements' "source"."media", "frame"."filler"."path",
// each overlay's "kind"."path", the music bed's "audio"."music"."path" and
// each sound layer's "path". `change` answers a member's new text, or none to
// keep it. Whether any changed.
using FileChange = std::function<std::optional<std::string>(std::string_view)>;
bool change_files(json::Value& d, const FileChange& change);

// What keeps a document from being a clip's, for the log: not an object; a
// member the engine writes by kind (where its section reads it) of another
// kind, by its pointer; no recording, no span that holds time, or no piece
// to draw. A member missing or null is left to the readers. None when the
// document has a clip's shape.
std::optional<std::string> shape_fault(const json::Value& document);

// One overlay and one segment, as the document's lists hold them.
Overlay overlay_of(const json::Value& v);
Segment segment_of(const json::Value& v);

}  // namespace clip_model
