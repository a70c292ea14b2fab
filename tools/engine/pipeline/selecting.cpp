// selecting_clips: the moments worth a clip, from the words heard, else from
// the loudness (read back when an earlier run chose for the same request),
// and a title for each.
#include "json_files.hpp"
#include "pipeline/run.hpp"
#include "sound.hpp"
#include "time_text.hpp"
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

// The sound's level every 10 ms, for placing the moments' edges in pauses;
// none when the sound cannot be read.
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

bool Run::selecting_clips() {
  const fs::path transcript_file = o_.work / p::kTranscriptFile;
  const fs::path selection_file = o_.work / "selection.json";
  words_.clear();
  if (auto transcript = read_json(transcript_file)) words_ = transcript_words(*transcript);
  json::Value request = {{"count", o_.count},
                         {"length", o_.length},
                         {"spans", segments_value(o_.spans)},
                         {"combine", o_.combine},
                         {"duration_ms", facts_.duration_ms},
                         {"words", words_.size()},
                         {"chooser", 3}};
  auto selection = read_json(selection_file);
  bool selection_reusable = selection && json::member(*selection, "request") == request;
  if (selection_reusable) read_back_selection(*selection);
  if (!stage(JobState::selecting_clips, selection_reusable, [&]() {
        moments_ = select_moments({o_.count, o_.length, o_.spans, o_.combine, facts_.duration_ms}, words_,
                                  {kWindowMs, rms_});
        // Chosen moments start and end in the pauses around their speech; a
        // range the user named, or the whole recording, stays as it is.
        if (o_.spans.empty() && o_.length != "full")
          place_at_pauses(moments_, fine_levels(o_.work / kSoundFile), facts_.duration_ms);
        json::Value list = json::Value::array();
        for (const auto& m : moments_)
          list.push_back({{"rank", m.rank},
                          {"segments", segments_value(m.segments)},
                          {"score", m.score},
                          {"signals", contributions(m)}});
        return write_json(selection_file, {{"request", request}, {"moments", list}});
      }))
    return false;
  std::set<std::string, std::less<>> taken;
  for (auto& m : moments_) m.title = title_of(m, taken);
  return true;
}

void Run::read_back_selection(const json::Value& selection) {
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
    if (!moment.segments.empty()) moments_.push_back(moment);
  }
}

std::string Run::title_of(const Moment& m, std::set<std::string, std::less<>>& taken) const {
  std::vector<std::string> choices = title_choices(words_, m.segments);
  if (auto chapter = chapter_title(m.segments.front().start_ms)) choices.push_back(*chapter);
  choices.push_back(
      fmt::format("From {} to {}", clock_time(m.segments.front().start_ms), clock_time(m.segments.back().end_ms)));
  return distinct_title(choices, taken);
}

std::optional<std::string> Run::chapter_title(std::uint64_t at_ms) const {
  if (!o_.chapters) return std::nullopt;
  auto chapters = read_json(*o_.chapters);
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

}  // namespace tolvo::pipeline_run
