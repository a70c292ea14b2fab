#pragma once
// The clip document as the engine holds it: the stored JSON, which stays the
// source of truth (its members keep their stored order, which the render
// digest and the editor's views hang on), and beside it the members read
// once (src/clip_model/document.hpp, shared with the application). Changes go
// through the setters, which write the JSON and read the changed section
// again.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clip_model/document.hpp"
#include "json/value.hpp"

namespace tolvo {

// The document's members by their names here; `Segment`, `Plan`, `Box` and
// `SafeZones` keep their `clip_model::` name, which others here already take.
using clip_model::Stored;
using clip_model::Range;
using clip_model::Rect;
using clip_model::Colour;
using clip_model::Transition;
using clip_model::SegmentFraming;
using clip_model::SegmentAudio;
using clip_model::Removal;
using clip_model::Keyframe;
using clip_model::ManualKey;
using clip_model::Manual;
using clip_model::Frame;
using clip_model::Follow;
using clip_model::TextLook;
using clip_model::Overlay;
using clip_model::Level;
using clip_model::GainPoint;
using clip_model::Music;
using clip_model::Layer;
using clip_model::Mix;
using clip_model::Sound;
using clip_model::CaptionWord;
using clip_model::Phrase;
using clip_model::WordEdit;
using clip_model::Highlight;
using clip_model::WordChoice;
using clip_model::CaptionLook;
using clip_model::Captions;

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

// The caption track's phrases; none when "track"."phrases" is not an array.
const std::vector<Phrase>& phrases_of(const Captions& captions);

class ClipDocument : public clip_model::Document {
 public:
  ClipDocument() : ClipDocument(json::Value::object()) {}
  explicit ClipDocument(json::Value document);

  // The document as stored.
  const json::Value& json() const { return json_; }

  // Each setter writes the stored JSON where the engine always wrote it
  // (members kept in their stored order, new ones added at the end) and
  // reads the document again.

  // Changes the files the document names (clip_model::change_files).
  void change_files(const clip_model::FileChange& change);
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
  void set_work_dir(const std::string& work_dir);
  void set_recording(const std::string& recording);
  void set_captions_enabled(bool enabled);
  void set_caption_look(json::Value look);

  // What an edit changes. Values named json::Value are stored as the edit
  // made them from its request.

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
