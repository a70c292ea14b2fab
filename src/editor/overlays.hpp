#pragma once
// One overlay of the editor's view, from element `j` of the clip document's
// "/overlays": what is shown, when, where, how it moves, its crop and
// framing, and the look of a text overlay.
#include <cstddef>

#include "editor/readers.hpp"

namespace editor {

Json overlays(std::size_t j, const clip_model::Overlay& overlay, std::string_view base);

// Every element of "/overlays" in order; [] when it is not an array.
Json overlay_list(const library::ReadOnlyClipDocument& doc, std::string_view base);

}  // namespace editor
