#pragma once
// The caption script of a render: the document's caption phrases laid out as
// the editor's preview lays them out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_document.hpp"

namespace tolvo {

// The captions as an ASS script for a picture of w x h: hidden words out,
// corrected text, word colours, highlights and the look applied.
std::optional<std::string> ass_script(const ClipDocument& document, std::uint32_t w, std::uint32_t h);

// How tall each phrase of the document's captions is drawn on a picture of
// w x h, in pixels: its lines and what shows around them; 0 for a phrase
// never shown.
std::vector<double> caption_heights(const ClipDocument& document, std::uint32_t w, std::uint32_t h);

// The document's shown caption phrases as SubRip text, in clip time from
// `from_ms` up to `to_ms`; empty when no phrase is shown there.
std::string subrip_of(const ClipDocument& document, std::uint64_t from_ms, std::uint64_t to_ms);

}  // namespace tolvo
