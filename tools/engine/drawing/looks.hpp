#pragma once
// What the editor's preview shows of a piece and an overlay, as ffmpeg
// filters: the colour grade, the speed, the transition between pieces and
// pictures laid over the frame with their motion.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_document.hpp"
#include "drawing/layout.hpp"

namespace tolvo {

// The grade of a piece ("colour" {exposure, contrast, saturation, warmth,
// look}) as a 3 x 4 colour matrix (rows red, green, blue; the fourth column
// an offset in 0..1), the same the preview applies.
std::vector<double> grade_matrix(const Colour& colour);

// The grade as a filter chain over RGB; empty for a neutral grade.
std::string grade_filter(const Colour& colour);

// The speed of a piece (1 when missing or unusable).
double piece_speed(const clip_model::Segment& piece);

// Whether a piece is of the recording: its "media" missing or null.
bool of_recording(const clip_model::Segment& piece);

// The audio tempo chain for a speed (atempo takes 0.5..2 per stage); empty at 1.
std::string tempo_filter(double speed);

// ffmpeg's xfade name for the editor's transition kind (a dissolve when unknown).
std::string xfade_name(const Transition& transition);

// The transition's length in ms (0 without one).
std::uint64_t transition_ms(const clip_model::Segment& piece);

// Pictures and footage laid over a frame of w x h from "[in]" to "[out]":
// their place, opacity, time on screen and how they arrive and leave. Adds
// the files it reads to `inputs` as four arguments each, numbered from
// `first_input`. Text and overlays whose file is missing are left out.
// `picture_size` tells a file's picture size, which a corner keeps.
std::string overlay_graph(const ClipDocument& document, std::uint32_t w, std::uint32_t h, const std::string& in,
                          const std::string& out, std::vector<std::string>& inputs, std::size_t first_input,
                          const std::function<std::optional<PictureSize>(const std::string&)>& picture_size);

}  // namespace tolvo
