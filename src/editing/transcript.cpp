/*
 * Loads the project, reads the transcript from its job's working directory, parses it and lists
 * the spoken lines, with a failure at any stage ending the call.
 */
#include "editing/transcript.hpp"

#include "engine/results.hpp"
#include "json/parse.hpp"

namespace editing {

json::Answer transcript_words(const library::Library& library, const util::Uuid& id) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  auto text = engine::read_transcript(project->job.working_directory);
  if (!text) return std::unexpected(std::string("This project's transcript is no longer on disk. Run it again."));
  auto transcript = json::parse_document(*text);
  if (!transcript) return std::unexpected("the transcript is damaged: " + transcript.error());
  // Made an array at once, so a transcript without speech answers [].
  json::Value lines = json::Value::array();
  for (const auto& line : engine::spoken_lines(transcript->root))
    lines.push_back({{"start_ms", line.start}, {"end_ms", line.end}, {"text", line.text}});
  return lines;
}

}  // namespace editing
