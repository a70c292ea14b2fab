#pragma once
// The frame of the editor's view: the crop plan of the engine's reframing
// plan, the output size, aspect ratio and safe zones, the hand framing, the
// drawn marker, the fallback and the video shown below the speaker.
#include <vector>

#include "editor/readers.hpp"
#include "library/media.hpp"

namespace editor {

// "frame" of a clip document. Tests whether the filler's file exists.
Json framed(const std::vector<library::ProjectMedia>& media, const library::ReadOnlyClipDocument& doc, std::string_view base);

// The crop plan of a reframing plan.
Json plan_of(const clip_model::Plan& plan);

// Subject boxes {"x", "y", "zoom"[, "shape"]}, one per box.
Json boxes_of(const std::vector<clip_model::Box>& boxes);

// {"paths": [...]} of a drawn marker, or null when it has no list of paths.
Json marker(const std::optional<std::vector<std::vector<clip_model::MarkPoint>>>& marker);

}  // namespace editor
