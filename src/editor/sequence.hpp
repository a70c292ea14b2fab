#pragma once
// The timeline items of the editor's view: one per edit segment when the
// edit is more than the recording cut in order, else none.
#include <cstddef>

#include "editor/readers.hpp"

namespace editor {

// "sequence" of a clip document.
Json sequence(const Json& spec);

// The item for segment `i`.
Json sequence_item(const Json& spec, std::size_t i, const Json& segment);

// The first shot of "/frame/shots" made for this source range, layout name
// and boxes; nothing when none matches.
const Json* clip_framing(const Json* shots, const Json& range, std::string_view layout, const Json& boxes);

}  // namespace editor
