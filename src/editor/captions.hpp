#pragma once
// "captions" of the editor's view: the caption track's phrases and words,
// each word on the clip's timeline and in the recording with the user's
// timing edit, and the switch, style, boundaries, highlights and look.
#include "editor/readers.hpp"

namespace editor {

// `span_start`: "/source/span/start" of the document, 0 when absent. Written
// straight as compact text.
void write_captions(std::string& out, const library::ReadOnlyClipDocument& doc, double span_start);
std::string captions(const library::ReadOnlyClipDocument& doc, double span_start);

// The time in the recording of a time on the clip's timeline: through the
// first edit segment holding it, else from the span start.
double source_time(const std::vector<clip_model::Segment>& segments, double span_start, double t);

}  // namespace editor
