#pragma once
// The spoken lines of a project's transcript, with their times, read afresh
// from the engine's transcript.json on every call.
#include "json/answer.hpp"
#include "library/store.hpp"

namespace editing {

json::Answer transcript_words(const library::Library& library, const util::Uuid& id);

}  // namespace editing
