#pragma once
// A long plain clip drawn as stretches of its timeline side by side, each
// from its own seek, and joined; what the one pass hands over to it.
#include <expected>
#include <string>
#include <vector>

#include "drawing/drawing.hpp"

namespace tolvo {

// One stretch: source seconds [from, to), the clip time of its first
// picture, and how long its pictures last.
struct Part {
  double from = 0, to = 0, offset = 0, length = 0;
};

// The stretches a plain clip is drawn in: cut midway between two pictures,
// so each picture falls in exactly one; none when the clip is not plain, is
// too short, or its pictures do not come at one steady rate.
std::vector<Part> plan_parts(const Environment& env, const ClipSource& c, const Pieces& pieces, const ClipGraph& g,
                             const DrawOptions& options);

// Draws the stretches side by side into a folder beside the target, then
// joins them into the partial file and moves it into place.
std::expected<void, std::string> run_parts(const Environment& env, const Log& log, const ClipSource& c, const ClipGraph& g,
                                           const DrawOptions& options, const std::string& token,
                                           const std::vector<Part>& parts);

}  // namespace tolvo
