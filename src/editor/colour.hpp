#pragma once
// Colour in the editor's view: the colour look of an edit segment, filled
// from the neutral look, and the "#rrggbb" text of a stored colour.
#include <optional>
#include <string>

#include "editor/readers.hpp"

namespace editor {

// {"contrast", "exposure", "look", "saturation", "warmth"} of a segment's
// colour, each number missing taken from the neutral look; "look" the
// stored string or null.
Json clip_colour(const clip_model::Colour& colour);
// {"contrast" 1.0, "exposure" 0.0, "look" null, "saturation" 1.0, "warmth" 0.0}.
Json neutral_colour();

// A string as it is; an array [r, g, b] or an object {"r", "g", "b"} as "#"
// and each component in lower-case hexadecimal of at least two digits (a
// component that is not a non-negative JSON integer counts as 0; none is
// clamped); nothing for any other value.
std::optional<std::string> hex(const json::Value& value);

}  // namespace editor
