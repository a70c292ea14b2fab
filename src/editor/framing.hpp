#pragma once
// The frame of the editor's view: the crop plan of the engine's reframing
// plan, the output size, aspect ratio and safe zones, the hand framing, the
// drawn marker, the fallback and the video shown below the speaker.
#include <vector>

#include "editor/readers.hpp"
#include "library/media.hpp"

namespace editor {

// "frame" of a clip document. Tests whether the filler's file exists.
Json framed(const std::vector<library::ProjectMedia>& media, const Json& spec, std::string_view base);

// The crop plan of a reframing plan (or of nothing).
Json plan_of(const Json* plan);

// Subject boxes {"x", "y", "zoom"[, "shape"]}, one per array element; [] for
// anything but an array.
Json boxes_of(const Json* value);

// {"paths": [...]} of a drawn marker, or null when "/paths" is not an array.
Json marker(const Json* marker);

}  // namespace editor
