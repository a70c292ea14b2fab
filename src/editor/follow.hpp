#pragma once
// "follow" of the editor's view: the subjects a clip follows, with their
// drawn anchors, and the settings and review lists of following.
#include "editor/readers.hpp"

namespace editor {

// `follow` is the clip document's "/follow" or nothing; null unless its
// "targets" is an array.
Json following(const Json* follow);

}  // namespace editor
