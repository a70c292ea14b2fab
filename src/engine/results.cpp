/*
 * Turns what a run left in its work folder into values a project can keep: the parsed outcome, the
 * clip list with earlier verdicts carried over, the reason for an empty result and the timed
 * spoken lines. When an outcome has no clips, its flags are consulted first and the transcript
 * only after them. The test for speech is shared by that explanation and by the list of spoken
 * lines, so both agree on what counts as words.
 */
#include "engine/results.hpp"

#include <numeric>

#include "engine/protocol.hpp"
#include "json/parse.hpp"
#include "library/project.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace engine {

std::vector<library::Clip> PipelineOutcome::clips_for(const std::vector<library::Clip>& earlier,
                                                      std::uint64_t now_ms) const {
  std::vector<library::Clip> out;
  out.reserve(clips.size());
  for (const auto& c : clips) {
    library::Clip clip = c;
    for (const auto& before : earlier) {
      // Only the first earlier clip of this rank is used: the break keeps a later duplicate from
      // replacing its verdict. A rank with no earlier clip keeps the values it came with.
      if (before.rank != c.rank) continue;
      clip.verdict = before.verdict;
      clip.verdict_at_ms = before.verdict_at_ms;
      clip.edited_at_ms = before.edited_at_ms;
      break;
    }
    clip.rendered_at_ms = now_ms;
    out.push_back(std::move(clip));
  }
  return out;
}

std::uint64_t PipelineOutcome::processing_ms() const {
  std::uint64_t sum = 0;
  for (const auto& s : stage_ms) sum += s.ms;
  return sum;
}

std::expected<PipelineOutcome, EngineError> read_outcome(const std::filesystem::path& work_dir) {
  const auto file = work_dir / protocol::kOutcomeFile;
  auto text = util::read_file(file);
  if (!text) return std::unexpected(EngineError{EngineError::Kind::NoOutcome, text.error().message(), file});
  auto outcome = json::from_text<PipelineOutcome>(*text);
  if (!outcome) return std::unexpected(EngineError{EngineError::Kind::BadOutcome, outcome.error(), file});
  // Checked after parsing, so a well-formed outcome that says "rendering" is refused with that
  // state's name as its detail.
  if (state::not_finished(outcome->state))
    return std::unexpected(EngineError{EngineError::Kind::Unfinished, std::string(state::name(outcome->state)), file});
  return std::move(*outcome);
}

std::expected<std::string, std::error_code> read_transcript(const std::filesystem::path& work_dir) {
  auto text = util::read_file(work_dir / protocol::kTranscriptFile);
  if (!text) return std::unexpected(text.error());
  if (!util::is_valid_utf8(*text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return std::move(*text);
}

bool is_spoken(std::string_view text) {
  int depth = 0;
  bool spoken = false;
  util::for_each_scalar(text, [&](char32_t c) {
    // The walk goes on to the end of the text, so once a word is found the remaining scalars are
    // passed over here.
    if (spoken) return;
    switch (c) {
      case U'(':
      case U'[':
        // Round and square brackets share one depth, so either closer ends either opener: "(nested
        // [deep) words]" goes 1, 2, 1, 0 and "words" is met at depth 1.
        ++depth;
        return;
      case U')':
      case U']':
        // A closer with no opener leaves the depth at 0; below that, the words after it would no
        // longer count.
        if (depth > 0) --depth;
        return;
      case U'*':
      case U'\u266A':
        return;
      default:
        if (depth == 0 && util::is_alphanumeric(c)) spoken = true;
    }
  });
  return spoken;
}

NothingFound explain_no_clips(std::string_view transcript, bool scored_the_picture) {
  auto value = json::parse(transcript);
  if (!value || !value->is_object()) return NothingFound::nothing_scored;
  auto segments = value->find("segments");
  if (segments == value->end() || !segments->is_array()) return NothingFound::nothing_scored;
  for (const auto& segment : *segments) {
    if (!segment.is_object()) continue;
    auto text = segment.find("text");
    if (text != segment.end() && text->is_string() && is_spoken(text->get_ref<const std::string&>()))
      return NothingFound::nothing_scored;
  }
  // An empty segment list also ends here, as no segment held speech.
  return scored_the_picture ? NothingFound::nothing_on_screen : NothingFound::no_speech;
}

std::optional<NothingFound> nothing_found_for(const PipelineOutcome& outcome, const std::filesystem::path& work_dir) {
  if (!outcome.clips.empty()) return std::nullopt;
  // Comes before the transcript is read, so a transcript file that is present anyway can't change
  // the answer.
  if (!outcome.transcribed) return NothingFound::untranscribed;
  auto transcript = read_transcript(work_dir);
  if (!transcript) return NothingFound::nothing_scored;
  return explain_no_clips(*transcript, outcome.scored_the_picture);
}

std::vector<SpokenLine> spoken_lines(const json::Value& transcript) {
  std::vector<SpokenLine> out;
  if (!transcript.is_object()) return out;
  auto segments = transcript.find("segments");
  if (segments == transcript.end() || !segments->is_array()) return out;
  for (const auto& segment : *segments) {
    if (!segment.is_object()) continue;
    auto text = segment.find("text");
    if (text == segment.end() || !text->is_string()) continue;
    std::string trimmed(util::trim(text->get_ref<const std::string&>()));
    if (!is_spoken(trimmed)) continue;
    auto range = segment.find("range");
    if (range == segment.end() || !range->is_object()) continue;
    auto start = range->find("start");
    auto end = range->find("end");
    // Both times must be whole and not negative: a start of 1.5 or -3 drops the segment, not the
    // whole list.
    if (start == range->end() || end == range->end() || !start->is_number_unsigned() || !end->is_number_unsigned())
      continue;
    out.push_back({std::move(trimmed), start->get<std::uint64_t>(), end->get<std::uint64_t>()});
  }
  return out;
}

}  // namespace engine
