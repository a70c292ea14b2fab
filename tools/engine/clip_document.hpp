#pragma once
// The clip document's shape, read once. The stored JSON stays the source of
// truth (its members keep their stored order, which the render digest and the
// editor's views hang on); a ClipDocument holds it and, beside it, the fields
// the engine reads, each as the document gives it: a number only when it is a
// number, a text only when it is a text, a flag only when it is `true`. The
// fallbacks are the readers' own. Changes go through the setters, which write
// the JSON and read it again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tolvo {

// A member as the type asked for; none when missing or of another type.
std::optional<double> number_in(const json::Value& v, std::string_view key);
std::optional<std::uint64_t> unsigned_in(const json::Value& v, std::string_view key);
std::optional<std::string> text_in(const json::Value& v, std::string_view key);

// {"start", "end"} in whole milliseconds.
struct StoredRange {
  std::optional<std::uint64_t> start, end;
  StoredRange() = default;
  StoredRange(const json::Value& v);
};

// {"start", "end"} as any numbers.
struct NumberRange {
  std::optional<double> start, end;
  NumberRange() = default;
  NumberRange(const json::Value& v);
};

// {"x", "y", "width", "height"}, any of them missing.
struct StoredRect {
  std::optional<double> x, y, width, height;
  StoredRect() = default;
  StoredRect(const json::Value& v);
};

// A piece's colour grade ("colour").
struct Grade {
  std::optional<double> exposure, contrast, saturation, warmth;
  std::optional<std::string> look;
  Grade() = default;
  Grade(const json::Value& v);
};

// A piece's transition into it ("transition"); `given` when it is an object.
struct Transition {
  bool given = false;
  std::optional<std::string> kind;
  std::optional<double> ms;
  Transition() = default;
  Transition(const json::Value& v);
};

// One piece of the edit ("source"."edit"."segments"[]): a stretch of the
// recording, or of other media when `media` is given.
struct Piece {
  StoredRange source, output;
  bool of_recording = true;  // "media" missing or null
  std::optional<double> speed;
  Grade colour;
  Transition transition;
  json::Value framing;  // the piece's own framing, read by framing.cpp
  json::Value stored;   // the piece as stored (its sound is read from it)
  Piece() = default;
  Piece(const json::Value& v);
};

// A framing keyframe ("frame"."reframe"."keyframes"[]).
struct FrameKey {
  std::optional<std::uint64_t> time;
  StoredRect crop;
  std::optional<double> punch;
  FrameKey() = default;
  FrameKey(const json::Value& v);
};

struct SafeZoneShares {
  std::optional<double> top, bottom, left, right;
};

struct Reframe {
  std::optional<std::string> layout;
  std::optional<double> aspect_width, aspect_height;  // "aspect_ratio"
  json::Value keyframes;                              // as stored, for framing.cpp
  std::vector<FrameKey> keys;                         // the same, read
  SafeZoneShares safe_zones;
  json::Value stored;  // the whole plan, for the clip's layout
};

// A hand keyframe ("frame"."manual"."keyframes"[]).
struct HandKey {
  std::optional<std::uint64_t> source_ms;
  std::optional<double> x, y;  // "center"
  std::optional<double> punch;
};

struct Frame {
  std::optional<std::uint64_t> width, height;
  Reframe reframe;
  bool manual = false;  // "manual" is an object
  std::optional<double> zoom;
  std::vector<HandKey> hand_keys;
  bool filled = false;  // "filler" is an object
  json::Value stored;   // the whole frame, for the video below
};

// How a text overlay's words look ("kind"."look").
struct TextLook {
  bool uppercase = false, bold = false, shadow = false;  // each when true
  std::optional<std::string> typeface, align;
  std::optional<double> tracking;
  json::Value background, outline;  // colours as given ("none" clears an outline)
};

// An overlay ("overlays"[]).
struct Overlay {
  std::optional<std::string> kind, path;  // "kind"."kind", "kind"."path"
  std::optional<double> from_ms;          // "kind"."from_ms"
  json::Value text, color;                // "kind"."text", "kind"."color" of a text
  std::optional<double> size;             // "kind"."size": a text's em, of the frame's height
  TextLook look;
  NumberRange range;
  std::optional<double> opacity;
  std::optional<std::string> placement;  // "placement"."kind"
  StoredRect rect;                       // "placement"."rect"
  std::optional<double> scale;           // "placement"."scale"
  std::optional<std::string> corner;     // "placement"."corner"
  std::optional<std::string> enter, exit;  // "motion"
  std::optional<double> motion_ms;
  std::optional<double> zoom, crop_x, crop_y;  // "crop"
  std::optional<std::string> framing;          // "framing"."kind"
  StoredRect speaker;                          // "framing"."speaker"
  json::Value stored;
  Overlay() = default;
  Overlay(const json::Value& v);
};

// A caption word as the track holds it.
struct CaptionWord {
  std::optional<std::string> text;
  StoredRange range, source;
  json::Value color;  // "#rrggbb" or {"r","g","b"}
  bool hidden = false;  // "hidden" is true
};

struct Phrase {
  std::vector<CaptionWord> words;
};

// A word's timing moved by hand ("captions"."word_edits"[]).
struct WordEdit {
  json::Value source_start_ms;  // compared as the stored number
  std::optional<std::int64_t> start_shift_ms, end_shift_ms;  // whole numbers only
};

struct Highlight {
  std::optional<std::string> text;
  json::Value color;
};

// The clip's own caption look ("captions"."look"); colours as given, since
// "none" and colour objects each mean something of their own.
struct CaptionLook {
  json::Value text_color, highlight_color, background_color, shadow_color, highlight_box, upcoming_color, outline_color;
  std::optional<double> shadow_offset, highlight_scale, scale, outline_width, tracking;
  std::optional<bool> uppercase;
  std::optional<std::string> font_weight, animation, typeface;
  std::optional<std::uint64_t> words_per_caption;
};

struct Captions {
  bool enabled = false;  // "enabled" is true
  std::optional<std::string> style;  // "track"."style"."name"
  std::optional<double> placement;   // "track"."style"."placement"."anywhere"."fraction"
  std::vector<Phrase> phrases;
  bool has_phrases = false;  // "track"."phrases" is an array
  std::vector<WordEdit> word_edits;
  std::vector<Highlight> highlights;
  CaptionLook look;
};

struct Audio {
  std::optional<double> speech_gain_db;
  json::Value stored;  // the mix, read by sound.cpp
};

class ClipDocument {
 public:
  ClipDocument() : ClipDocument(json::Value::object()) {}
  ClipDocument(json::Value document);

  // The document as stored.
  const json::Value& json() const { return json_; }

  std::optional<std::string> recording, work_dir, output;
  StoredRange span;  // "source"."span"
  std::optional<std::uint64_t> source_width, source_height;
  bool has_segments = false;  // "source"."edit"."segments" is an array
  std::vector<Piece> segments;
  Frame frame;
  Captions captions;
  Audio audio;
  std::vector<Overlay> overlays;
  bool has_overlays = false;  // "overlays" is an array
  std::optional<std::string> render_digest;

  // Adds an overlay at the end of the stored list and reads the document again.
  void add_overlay(json::Value overlay);

 private:
  void read();
  json::Value json_;
};

}  // namespace tolvo
