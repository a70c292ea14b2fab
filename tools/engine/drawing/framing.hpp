#pragma once
// The framing graph of a render: the clip's window moving through its
// keyframes, pieces framed on their own (a fill, a fit, a layout's boxes),
// the video below, and a layout chosen for the whole clip, as ffmpeg filters
// drawn as the editor's preview draws them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clip/clip_document.hpp"
#include "common/tools.hpp"

namespace tolvo {

// Where the crop starts along one axis: a pixel when it holds still, else a
// piecewise-linear expression of the output's time through the keyframes
// that lie in pieces of the recording.
std::string crop_position(const std::vector<Keyframe>& keys, const std::vector<clip_model::Segment>& segments, std::uint64_t span_start,
                          const char* axis, std::uint32_t whole, std::uint32_t part, std::string_view t = "t");

// How far each keyframe punches into its window, as a zoom over the output's
// time for `zoompan` (whose input time is `it`); none when nothing punches in.
std::optional<std::string> punch_zoom(const std::vector<Keyframe>& keys, const std::vector<clip_model::Segment>& segments,
                                      std::uint64_t span_start, std::string_view t = "it");

// The recording and the output a piece is framed from and into.
struct FramingGeometry {
  std::uint32_t sw, sh;  // the recording, in pixels
  std::uint32_t w, h;    // the output
  double F, S;           // their shapes, width over height
};

// The graph from `in` to `out` of a piece whose framing is its own (a fill, a
// fit, or a layout with boxes); none when the piece takes the clip's framing.
// `filled` says the clip has a video below, which the lower part keeps for;
// `below` gives the chain of that video at the piece's time (black without one).
std::optional<std::string> own_framing_graph(const SegmentFraming& framing, const FramingGeometry& g, bool filled, const std::string& in,
                                             const std::string& out, const std::string& tag,
                                             const std::function<std::string()>& below = {});

// The video below a piece: its file, and where in it the clip starts.
struct VideoBelow {
  std::string file;
  std::uint64_t from_ms;
  bool still;  // a picture, held for the whole clip
};

// The document's video below; none when it names none or its file shows no picture.
std::optional<VideoBelow> video_below(const Environment& env, const Frame& frame);

// The four arguments opening the video below as an input; a video looped, so
// its timestamps run on past its end and it plays again from its start.
std::vector<std::string> video_below_input(const VideoBelow& v);

// The chain of the video below under a piece at `at_ms` of the clip, for `length_ms`.
std::string video_below_chain(std::size_t input, const VideoBelow& v, std::uint64_t at_ms, std::uint64_t length_ms);

// How a layout chosen for the whole clip draws a piece with no framing of its
// own, as the editor's preview draws it from the clip's plan: the clip's window
// above and the video below under it (`lower` rows), or the whole recording
// fitted over a blurred copy of itself. None: the clip's window alone.
struct ClipLayoutDrawing {
  int lower;  // rows of the video below; 0 for the whole recording
};

// How the clip's layout draws its pieces on an output `h` high.
// `below_shown` says the clip's video below can be read; without it a pane each shows the whole recording.
std::optional<ClipLayoutDrawing> clip_layout_drawing(const clip_model::Plan& reframe, std::uint32_t h, bool below_shown);

// The graph from `in` to `out` of a piece drawn by the clip's layout; `window`
// is the chain cutting the clip's window (at the output's size) from the piece,
// `below` the chain of the video below at the piece's time. The window above
// the video below is cut about its middle to its pane's shape, never stretched.
std::string clip_layout_graph(const ClipLayoutDrawing& d, const FramingGeometry& g, const std::string& window, const std::string& in,
                              const std::string& out, const std::string& tag, const std::function<std::string()>& below);

}  // namespace tolvo
