#pragma once
// The clip document's shape, read once. The stored JSON stays the source of
// truth (its members keep their stored order, which the render digest and the
// editor's views hang on); a ClipDocument holds it and, beside it, the fields
// the engine reads, each as the document gives it: a number only when it is a
// number, a text only when it is a text, a flag only when it is `true`. The
// fallbacks are the readers' own. Changes go through the setters, which write
// the JSON and read it again.
#include <cstdint>
#include <initializer_list>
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
  explicit StoredRange(const json::Value& v);
};

// {"start", "end"} as any numbers.
struct NumberRange {
  std::optional<double> start, end;
  NumberRange() = default;
  explicit NumberRange(const json::Value& v);
};

// {"x", "y", "width", "height"}, any of them missing.
struct StoredRect {
  std::optional<double> x, y, width, height;
  StoredRect() = default;
  explicit StoredRect(const json::Value& v);
};

// A piece's colour grade ("colour").
struct Grade {
  std::optional<double> exposure, contrast, saturation, warmth;
  std::optional<std::string> look;
  Grade() = default;
  explicit Grade(const json::Value& v);
};

// A piece's transition into it ("transition"); `given` when it is an object.
struct Transition {
  bool given = false;
  std::optional<std::string> kind;
  std::optional<double> ms;
  Transition() = default;
  explicit Transition(const json::Value& v);
};

// A box of a piece's layout ("framing"."boxes"[]): the middle of its crop,
// its zoom and a shape of its own.
struct FramingBox {
  bool given = false;  // an object
  std::optional<double> x, y, zoom, shape;
};

// A piece's own framing ("framing"): a fill placed by x and y, a fit, or a
// layout with boxes.
struct PieceFraming {
  std::optional<std::string> kind, layout;
  std::optional<double> x, y;
  std::vector<FramingBox> boxes;  // every item of "boxes" when it is a list
};

// A piece's own sound ("audio"): linked, muted or detached.
struct PieceAudio {
  std::optional<std::string> kind, media;
  StoredRange source;
  std::optional<double> gain_db, fade_in_ms, fade_out_ms;
};

// One piece of the edit ("source"."edit"."segments"[]): a stretch of the
// recording, or of other media when `media` is given.
struct Piece {
  StoredRange source, output;
  bool of_recording = true;  // "media" missing or null
  std::optional<double> speed;
  Grade colour;
  Transition transition;
  PieceFraming framing;
  PieceAudio audio;
  Piece() = default;
  explicit Piece(const json::Value& v);
};

// A framing keyframe ("frame"."reframe"."keyframes"[]).
struct FrameKey {
  std::optional<std::uint64_t> time;
  StoredRect crop;
  std::optional<double> punch;
  FrameKey() = default;
  explicit FrameKey(const json::Value& v);
};

struct SafeZoneShares {
  std::optional<double> top, bottom, left, right;
};

struct Reframe {
  std::optional<std::string> layout;
  std::optional<double> aspect_width, aspect_height;  // "aspect_ratio"
  std::vector<FrameKey> keys;                         // "keyframes"
  SafeZoneShares safe_zones;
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
  std::optional<std::string> filler_path;  // "filler"."path"
  std::optional<double> filler_from_ms;    // "filler"."from_ms"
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
  bool keep_audio = false;                // "kind"."keep_audio" is true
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
  Overlay() = default;
  explicit Overlay(const json::Value& v);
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
  std::optional<double> placement;  // "placement": its own height, kept clear of a face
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

// A choice kept for one word, keyed by its source start
// ("captions"."boundaries" / "corrections" / "colors" / "hidden"[]).
struct WordChoice {
  std::optional<std::uint64_t> source_start_ms;
  std::optional<std::string> kind;  // a boundary's
  json::Value text, color;          // a correction's and a colour's, as stored
  bool hidden = false;              // "hidden" is true
};

struct Captions {
  bool enabled = false;  // "enabled" is true
  std::optional<std::string> style;  // "track"."style"."name"
  std::optional<double> placement;   // "track"."style"."placement"."anywhere"."fraction"
  bool placed_by_hand = false;       // "track"."style"."placement"."by_hand" is true
  std::vector<Phrase> phrases;
  bool has_phrases = false;  // "track"."phrases" is an array
  std::vector<WordEdit> word_edits;
  std::vector<Highlight> highlights;
  CaptionLook look;
  std::vector<WordChoice> boundaries, corrections, colors, hidden;
};

// A stretch cut from the span ("source"."edit"."removals"[]).
struct Removal {
  StoredRange range;
  std::optional<std::string> reason;
};

// What the framing follows ("follow").
struct Follow {
  std::vector<std::optional<std::string>> tracks;  // each target's "track"
  std::optional<std::uint64_t> from_ms, to_ms;     // "range"."start_ms", "end_ms"
};

// What derive writes back.

// A segment as laid out: a piece of the timeline (copied as stored) or a
// stretch of the recording, and where the clip plays it.
struct LaidSegment {
  std::optional<std::size_t> sequence;  // the timeline's piece it copies
  std::uint64_t source_start = 0, source_end = 0;  // the stretch, when not a copy
  std::uint64_t output_start = 0, output_end = 0;
};

// A crop keyframe of the framing, timed from the span's start.
struct WindowKey {
  std::uint64_t time = 0;
  double x = 0, y = 0, width = 1, height = 1;
  double punch = 1;  // written only when not 1
};

// A caption word as the track holds it.
struct TrackWord {
  json::Value text;
  std::uint64_t start = 0, end = 0, source_start = 0, source_end = 0;
  std::optional<json::Value> color;
  std::optional<bool> hidden;
};

// How loud a sound plays and how it fades, and whether it is muted ("muted" is true).
struct SoundLevel {
  bool muted = false;
  std::optional<double> gain_db, fade_in_ms, fade_out_ms;
};

// A point of a sound layer's volume ("envelope"[]).
struct GainPoint {
  std::optional<double> at_ms, gain_db;
};

// The music bed ("audio"."music").
struct Music {
  std::optional<std::string> path;
  SoundLevel level;
  bool ducked = true;  // "ducking"."enabled" is not false
};

// A sound laid over the clip ("audio"."layers"[]).
struct SoundLayer {
  std::optional<std::string> kind, path;
  NumberRange range;
  std::optional<double> from_ms;
  SoundLevel level;
  std::vector<GainPoint> envelope;
};

// The buses of the mix ("audio"."mix"): their gain and whether they are muted.
struct Mix {
  SoundLevel speech, music, voiceover, effects;
};

struct Audio {
  std::optional<double> speech_gain_db;
  Music music;
  std::vector<SoundLayer> layers;
  Mix mix;
};

class ClipDocument {
 public:
  ClipDocument() : ClipDocument(json::Value::object()) {}
  explicit ClipDocument(json::Value document);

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
  std::optional<std::uint64_t> aspect_width, aspect_height;  // "aspect_ratio"
  std::vector<Removal> removals;
  std::vector<Piece> sequence;  // "source"."edit"."sequence": the timeline the editor sent
  Follow follow;
  std::optional<std::uint64_t> cover_ms;  // "cover"."at_ms"

  // Each setter writes the stored JSON where the engine always wrote it
  // (members kept in their stored order, new ones added at the end) and
  // reads the document again.

  // Adds an overlay at the end of the stored list.
  void add_overlay(json::Value overlay);
  // The edit's segments, in order.
  void set_segments(const std::vector<LaidSegment>& segments);
  // The framing's shape, its keyframes and the frame's size.
  void set_window(std::uint64_t aspect_width, std::uint64_t aspect_height, const std::vector<WindowKey>& keys,
                  std::uint32_t width, std::uint32_t height);
  // The caption track's phrases.
  void set_phrases(const std::vector<std::vector<TrackWord>>& phrases);
  // Each stored phrase's own placement; none drops it.
  void set_phrase_placements(const std::vector<std::optional<double>>& placements);
  void set_render_digest(const std::string& digest);
  void set_output(const std::string& output);
  void set_captions_enabled(bool enabled);
  void set_caption_look(json::Value look);

  // What an edit changes. Values named json::Value are stored as the edit
  // made them from its request.
  std::optional<std::uint64_t> revision;
  std::optional<std::string> cover_path;
  std::optional<std::uint64_t> rank;
  std::optional<std::string> layout_asked;  // "frame"."reframe"."fallback"."asked"

  // Makes sure the member at `path` is there (null when new), as the edit
  // has always made the members it works in before changing them.
  void touch(std::initializer_list<std::string_view> path);
  void set_span(std::uint64_t start, std::uint64_t end);
  void set_removals(const std::vector<Removal>& removals);
  void set_sequence(json::Value pieces);
  void drop_sequence();
  void set_media(json::Value media);
  void set_markers(json::Value markers);
  void set_overlays(json::Value overlays);
  void set_filler(json::Value path, json::Value from_ms);
  void drop_filler();
  // The sound's members: "music", "layers", "mix", "cleanup"; the audio
  // object is made when missing.
  void set_sound(std::string_view key, json::Value value);
  void drop_sound(std::string_view key);
  void make_audio();
  void set_aspect(const std::string& name, std::uint64_t width, std::uint64_t height);
  void set_layout(const std::string& layout);
  void set_layout_fallback(const std::string& asked, std::string_view reason);
  void drop_layout_fallback();
  // The framing set by hand: its zoom and keyframes, and the layout it replaced.
  void set_hand_framing(json::Value zoom, json::Value keyframes);
  void drop_hand_framing();
  void set_caption_style(json::Value name);
  // The captions' placement as the user set it, which faces no longer move.
  void set_caption_placement(json::Value fraction);
  void set_highlights(json::Value highlights);
  // A word's choice in "captions"."<list>" ({source_start_ms, <key>}),
  // replaced, or removed by a null value.
  void set_word_choice(std::string_view list, std::uint64_t source_start, std::string_view key, const json::Value& value);
  // A word's timing shifts; none when both are 0.
  void set_word_timing(std::uint64_t source_start, std::int64_t start_shift, std::int64_t end_shift);
  void set_cover(std::uint64_t at_ms);
  void set_metadata(std::string_view key, json::Value value);
  void set_follow(json::Value follow);
  void drop_follow();
  void set_revision(std::uint64_t revision);
  void set_edited_at(std::uint64_t at_ms);

 private:
  // Each setter refreshes only the typed fields read from the member it wrote.
  void read();
  void read_top();
  void read_source();
  void read_frame();
  void read_captions();
  void read_audio();
  void read_overlays();
  void read_member(std::string_view key);
  json::Value json_;
};

}  // namespace tolvo
