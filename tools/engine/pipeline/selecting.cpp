// selecting_clips: the moments worth a clip, from the words heard, else from
// the loudness (read back when an earlier run chose for the same request),
// and a title for each.
#include "common/json_files.hpp"
#include "pipeline/run.hpp"
#include "hearing/sound.hpp"
#include "common/time_text.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

json::Value contributions(const Moment& m) {
  json::Value list = json::Value::array();
  for (const auto& s : m.signals) {
    list.push_back({{"signal", s.name}, {"score", s.score}});
    if (!s.words.empty()) list.back()["words"] = s.words;
  }
  return list;
}

SoundLevels fine_levels(const fs::path& pcm_file) {
  constexpr std::uint64_t kStepMs = 10;
  auto bytes = util::read_file(pcm_file);
  if (!bytes) return {};
  return {kStepMs, window_levels_db(*bytes, kSampleRate * kStepMs / 1000)};
}

json::Value segments_value(const std::vector<Span>& segs) {
  json::Value out = json::Value::array();
  for (auto s : segs) out.push_back({{"start_ms", s.start_ms}, {"end_ms", s.end_ms}});
  return out;
}

namespace {

// The moments an earlier run chose for the same request.
std::vector<Moment> read_back_selection(const json::Value& selection) {
  std::vector<Moment> moments;
  for (const auto& m : json::member(selection, "moments")) {
    Moment moment{unsigned_at(m, "rank"), {}, number_at(m, "score", 0), {}};
    for (const auto& s : json::member(m, "segments"))
      moment.segments.push_back({unsigned_at(s, "start_ms"), unsigned_at(s, "end_ms")});
    const json::Value& signals = json::member(m, "signals");
    if (signals.is_array())
      for (const auto& signal : signals)
        if (json::member(signal, "signal").is_string()) {
          moment.signals.push_back({signal["signal"].get<std::string>(), number_at(signal, "score", 0), {}});
          if (const json::Value& said = json::member(signal, "words"); said.is_array())
            for (const auto& w : said)
              if (w.is_string()) moment.signals.back().words.push_back(w.get<std::string>());
        }
    if (!moment.segments.empty()) moments.push_back(moment);
  }
  return moments;
}

std::optional<std::string> chapter_title(const Options& o, std::uint64_t at_ms) {
  if (!o.chapters) return std::nullopt;
  auto chapters = read_json(*o.chapters);
  if (!chapters || !chapters->is_array()) return std::nullopt;
  for (const auto& c : *chapters) {
    const auto& start = json::member(c, "start_ms");
    const auto& end = json::member(c, "end_ms");
    const auto& title = json::member(c, "title");
    if (start.is_number_unsigned() && end.is_number_unsigned() && title.is_string() &&
        start.get<std::uint64_t>() <= at_ms && at_ms < end.get<std::uint64_t>())
      return title.get<std::string>();
  }
  return std::nullopt;
}

// What a moment is called: what is said in it, else its chapter, else its times.
// A title for a moment that none of the `taken` ones has (in lower case), then taken too.
std::string title_of(const Options& o, const std::vector<Word>& words, const Moment& m,
                     std::set<std::string, std::less<>>& taken) {
  std::vector<std::string> choices = title_choices(words, m.segments);
  if (auto chapter = chapter_title(o, m.segments.front().start_ms)) choices.push_back(*chapter);
  choices.push_back(
      fmt::format("From {} to {}", clock_time(m.segments.front().start_ms), clock_time(m.segments.back().end_ms)));
  return distinct_title(choices, taken);
}

}  // namespace

std::expected<Selection, std::string> selecting_clips(Stages& stages, const MediaFacts& facts, const Loudness& loudness,
                                                      const Sound& sound) {
  const Options& o = stages.options;
  const fs::path transcript_file = stages.file(p::kTranscriptFile);
  const fs::path selection_file = stages.file("selection.json");
  Selection chosen;
  if (auto transcript = read_json(transcript_file)) chosen.words = transcript_words(*transcript);
  json::Value request = {{"count", o.count},
                         {"length", o.length},
                         {"spans", segments_value(o.spans)},
                         {"combine", o.combine},
                         {"duration_ms", facts.duration_ms},
                         {"words", chosen.words.size()},
                         {"chooser", 3}};
  auto selection = read_json(selection_file);
  bool selection_reusable = selection && json::member(*selection, "request") == request;
  if (selection_reusable) chosen.moments = read_back_selection(*selection);
  auto done = stages.stage(JobState::selecting_clips, selection_reusable, [&]() {
    chosen.moments = select_moments({o.count, o.length, o.spans, o.combine, facts.duration_ms}, chosen.words,
                                    {kWindowMs, loudness.rms});
    // Chosen moments start and end in the pauses around their speech; a
    // range the user named, or the whole recording, stays as it is.
    if (o.spans.empty() && o.length != "full") place_at_pauses(chosen.moments, fine_levels(sound.file), facts.duration_ms);
    json::Value list = json::Value::array();
    for (const auto& m : chosen.moments)
      list.push_back({{"rank", m.rank},
                      {"segments", segments_value(m.segments)},
                      {"score", m.score},
                      {"signals", contributions(m)}});
    return write_json(selection_file, {{"request", request}, {"moments", list}});
  });
  if (!done) return std::unexpected(done.error());
  std::set<std::string, std::less<>> taken;
  for (auto& m : chosen.moments) m.title = title_of(o, chosen.words, m, taken);
  return chosen;
}

}  // namespace tolvo::pipeline_run
