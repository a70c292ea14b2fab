#pragma once
// The spoken lines of a project's transcript, with their times, read afresh
// from the engine's transcript.json on every call.
#include "commands/args.hpp"
#include "library/store.hpp"

namespace editing {

commands::Answer transcript_words(const library::Library& library, const json::Value& args);

}  // namespace editing
