#pragma once
// Lines of text laid over the clip, drawn by the render as an ASS script in
// the shipped typefaces: their place, size, colour, look, opacity and motion.
#include <cstdint>
#include <optional>
#include <string>

#include "clip/clip_document.hpp"
#include "json/value.hpp"

namespace tolvo {

// The document's text overlays as an ASS script for a frame of w x h; none
// when the clip has no text to draw.
std::optional<std::string> text_lines_script(const ClipDocument& document, std::uint32_t w, std::uint32_t h);

// Why an overlay as the editor sends it carries a colour the render cannot
// read: a text colour or outline takes "#rrggbb", a text's box "#rrggbb" or
// "#rrggbbaa". None when every colour is readable.
std::optional<std::string> overlay_colour_fault(const json::Value& overlay);

}  // namespace tolvo
