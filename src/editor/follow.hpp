#pragma once
// "follow" of the editor's view: the subjects a clip follows, with their
// drawn anchors, and the settings and review lists of following.
#include "editor/readers.hpp"

namespace editor {

// `follow` is the clip document's "/follow"; null when it was not read (its
// "targets" is not an array).
Json following(const std::optional<clip_model::Follow>& follow);

}  // namespace editor
