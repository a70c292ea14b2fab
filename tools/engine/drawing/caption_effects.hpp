#pragma once
// What the burnt-in captions draw around their words, as the editor's preview
// does: the caption style's colours, the box behind the words, the shadow, the
// words still to come dimmed, and the spoken word lit, sized and blocked; the
// clip's own look laid over the style.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_document.hpp"
#include "drawing/layout.hpp"

namespace tolvo {

struct Rgba {
  unsigned r = 0, g = 0, b = 0, a = 0;
  bool shown() const { return a > 0; }
};

struct CaptionEffects {
  Rgba text, highlight;
  Rgba background;
  double padding = 0;  // of the font size, beside the words (half of it above and below)
  Rgba shadow;
  double shadow_offset = 0;  // of the font size, downwards
  std::optional<Rgba> upcoming;
  Rgba block;  // behind the spoken word
  double spoken_scale = 1;
  double font_size = 0.052;      // of the picture's height
  double outline_width = 0.14;   // of the font size
  Rgba outline{0, 0, 0, 255};
  bool uppercase = true;
  bool black = false;            // the heaviest weight, else bold
  std::string arrival;           // how each caption arrives ("fade_in", "pop_in", ...; empty: it appears)
};

// One moment of a caption's arrival: its opacity, scale and how far below its
// place it is (of the frame's height), at a share of the arrival's time.
struct ArrivalStep {
  double at, opacity, scale, drop;
};

// How a caption arrives, as the preview animates it: over `ms` from its first
// word, through the steps. None for one that just appears ("word_by_word"
// shows each word as it is said instead).
struct Arrival {
  std::int64_t ms = 0;
  std::vector<ArrivalStep> steps;
};
std::optional<Arrival> arrival_of(const std::string& kind);

// The effects of the document's captions: the style named by their track (an
// unknown one is "bold_social") with the look's fields over it.
CaptionEffects caption_effects(const Captions& captions);

// A script time, H:MM:SS.cc.
std::string ass_time(std::int64_t ms);

// "&HBBGGRR&", for colour tags.
std::string ass_bgr(const Rgba& c);

// "&HAABBGGRR" (alpha 0 opaque), for styles and alpha-carrying tags.
std::string ass_rgba(const Rgba& c);

struct ShownWord {
  std::string text;                   // ready for the script
  std::optional<std::string> colour;  // the word's own, "&HBBGGRR&"
  std::int64_t start_ms = 0, end_ms = 0;
  bool starts_line = false;  // the line wraps before it, where the preview's does
};

// The styles "Box" and "Block" the events below draw with; `bold` as a style's
// Bold field (-1 bold, or a weight), `spacing` between letters in pixels, and
// the side margins the lines wrap between, as the words' own style has them.
std::string caption_effect_styles(const CaptionEffects& fx, const std::string& family, double size, int bold,
                                  double spacing, int margin_left, int margin_right);

// Where a phrase's line is drawn: centred at (x, y) on a frame `frame_height`
// tall, in the face's weight (a style's Bold field holds only bold or not).
struct CaptionPlace {
  int x = 0, y = 0, weight = 700, frame_height = 0;
  double line = 0;  // pixels from one line's middle to the next's
  Face face;        // the words' face, for the widths of boxes behind them
  double spacing = 0;  // pixels after each character
  std::string tags;    // overriding the style's size, spacing and outline for this phrase
};

// The Dialogue lines of one phrase from `start` to `end` ms, `size` the
// letters' em in pixels: one event per spoken word (lit from its start until
// the next word's), each with the box behind the line, the block behind the
// spoken word and the words, a line each (lines start at words marked so);
// the first ones split at the arrival's steps.
std::string caption_events(const std::vector<ShownWord>& words, std::int64_t start, std::int64_t end,
                           const CaptionEffects& fx, double size, const CaptionPlace& place);

}  // namespace tolvo
