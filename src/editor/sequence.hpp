#pragma once
// The timeline items of the editor's view: one per edit segment when the
// edit is more than the recording cut in order, else none.
#include <cstddef>

#include "editor/readers.hpp"

namespace editor {

// "sequence" of a clip document.
Json sequence(const library::ReadOnlyClipDocument& doc);

// The item for segment `i`.
Json sequence_item(std::size_t i, const library::ReadOnlyClipDocument& doc, const clip_model::Segment& segment);

// The first shot of "/frame/shots" made for this source range, layout name
// and boxes; nothing when none matches.
const clip_model::Shot* clip_framing(const std::vector<clip_model::Shot>& shots, const Json& range, std::string_view layout,
                                  const Json& boxes);

}  // namespace editor
