// Words of a recording: from its subtitle stream when it has one, else heard
// with pocketsphinx (as many decoders at once as the run's threads, the sound
// cut into pieces at pauses). Also the editor's proxy copy of the recording.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "engine/protocol.hpp"
#include "job_model/state.hpp"
#include "json/parse.hpp"
#include "common/json_files.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "hearing/speech_pieces.hpp"
#include "common/time_text.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr std::uint32_t kRate = kSoundRate;
constexpr const char* kRecogniser = "pocketsphinx_continuous";

struct Segment {
  std::vector<Word> words;
};

// "00:01:02,345" or "00:01:02.345" as ms.
std::optional<std::uint64_t> cue_time(std::string_view t) {
  unsigned h = 0, m = 0, s = 0, ms = 0;
  std::string text(util::trim(t));
  std::replace(text.begin(), text.end(), ',', '.');
  if (std::sscanf(text.c_str(), "%u:%u:%u.%u", &h, &m, &s, &ms) != 4) return std::nullopt;
  return ((h * 60ull + m) * 60 + s) * 1000 + ms;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// SRT cues as segments, each cue's words spread evenly over the cue.
std::vector<Segment> cues_of(const std::string& srt) {
  std::vector<Segment> out;
  auto lines = util::lines(srt);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto arrow = lines[i].find("-->");
    if (arrow == std::string_view::npos) continue;
    auto a = cue_time(lines[i].substr(0, arrow)), b = cue_time(lines[i].substr(arrow + 3));
    std::string text;
    for (++i; i < lines.size() && !util::is_blank(lines[i]); ++i) {
      std::string line(lines[i]);
      for (std::size_t lt; (lt = line.find('<')) != std::string::npos;) {  // markup such as <i>
        auto gt = line.find('>', lt);
        line.erase(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
      }
      text += (text.empty() ? "" : " ") + line;
    }
    auto words = split_words(text);
    if (!a || !b || *b <= *a || words.empty()) continue;
    Segment seg;
    const double each = static_cast<double>(*b - *a) / static_cast<double>(words.size());
    for (std::size_t k = 0; k < words.size(); ++k)
      seg.words.push_back({words[k], *a + static_cast<std::uint64_t>(std::llround(each * k)),
                           *a + static_cast<std::uint64_t>(std::llround(each * (k + 1)))});
    out.push_back(std::move(seg));
  }
  return out;
}

// The first subtitle stream's language ("" when untagged), or none.
std::optional<std::string> subtitle_language(const Environment& env, const fs::path& source) {
  auto out = run_tool(env.ffprobe, {"-v", "error", "-select_streams", "s", "-show_entries", "stream=index:stream_tags=language",
                                    "-of", "json", source.string()});
  if (!out) return std::nullopt;
  auto v = json::parse(*out);
  if (!v) return std::nullopt;
  const Value& streams = json::member(*v, "streams");
  if (!streams.is_array() || streams.empty()) return std::nullopt;
  const Value& language = json::member(json::member(streams[0], "tags"), "language");
  return language.is_string() ? language.get<std::string>() : std::string();
}

// A timed line of pocketsphinx's output: "word start end probability".
struct TimedLine {
  std::string word;
  double start = 0, end = 0;
  double probability = 1;
};

std::optional<TimedLine> timed_line(std::string_view raw) {
  auto parts = split_words(util::trim(raw));
  if (parts.size() != 4) return std::nullopt;
  TimedLine line{parts[0]};
  char* stop = nullptr;
  line.start = std::strtod(parts[1].c_str(), &stop);
  if (*stop != '\0') return std::nullopt;
  line.end = std::strtod(parts[2].c_str(), &stop);
  if (*stop != '\0') return std::nullopt;
  line.probability = std::strtod(parts[3].c_str(), &stop);
  if (*stop != '\0') return std::nullopt;
  return line;
}

// The utterances of one piece's timed lines, times moved by `offset_ms`.
std::vector<Segment> heard(const std::vector<TimedLine>& lines, std::uint64_t offset_ms) {
  std::vector<Segment> out;
  Segment current;
  for (const auto& line : lines) {
    std::string word = line.word;
    if (word == "<s>" || word == "</s>") {
      if (!current.words.empty()) out.push_back(std::move(current));
      current = {};
      continue;
    }
    if (word == "<sil>" || word.front() == '[' || word.front() == '<' || word.front() == '+') continue;
    if (auto mark = word.find('('); mark != std::string::npos && mark > 0) word.resize(mark);  // "to(2)"
    current.words.push_back({word, offset_ms + static_cast<std::uint64_t>(std::llround(line.start * 1000)),
                             offset_ms + static_cast<std::uint64_t>(std::llround(line.end * 1000)),
                             std::isfinite(line.probability) ? std::clamp(line.probability, 0.0, 1.0) : 1.0});
  }
  if (!current.words.empty()) out.push_back(std::move(current));
  return out;
}

// How far the recogniser has heard, over all pieces, reported as the
// transcribing stage's progress whenever it has grown by a step.
class Hearing {
 public:
  // `at_once` pieces are heard at a time.
  Hearing(const Log& log, const std::vector<SpeechPiece>& pieces, unsigned at_once)
      : log_(log), pieces_(pieces), heard_(pieces.size(), 0) {
    for (const auto& p : pieces) total_ += p.end - p.start;
    json::Value listed = json::Value::array();
    for (const auto& p : pieces) listed.push_back(json::Value::array({p.start * 1000 / kRate, p.end * 1000 / kRate}));
    log_.info(engine::protocol::kStageProgress,
              {{"stage", state::name(state::JobState::transcribing)},
               {"fraction", 0.0},
               {"pieces_ms", listed},
               {"recognisers", at_once}});
  }

  // The recogniser is `seconds` into piece `i`.
  void at(std::size_t i, double seconds) {
    const auto samples = static_cast<std::uint64_t>(std::max(0.0, seconds) * kRate);
    std::lock_guard lock(mutex_);
    heard_[i] = std::max(heard_[i], std::min(samples, pieces_[i].end - pieces_[i].start));
    report(false);
  }
  void done(std::size_t i) {
    std::lock_guard lock(mutex_);
    heard_[i] = pieces_[i].end - pieces_[i].start;
    report(true);
  }

 private:
  // A record for every step heard, and at least one a second while it grows.
  static constexpr double kStep = 0.01;
  static constexpr std::chrono::seconds kQuiet{1};

  void report(bool always) {
    std::uint64_t sum = 0;
    for (auto h : heard_) sum += h;
    const double fraction = total_ ? static_cast<double>(sum) / static_cast<double>(total_) : 1.0;
    const auto now = std::chrono::steady_clock::now();
    if (fraction <= shown_ || (fraction < shown_ + kStep && !always && now - shown_at_ < kQuiet)) return;
    shown_ = fraction;
    shown_at_ = now;
    log_.info(engine::protocol::kStageProgress,
              {{"stage", state::name(state::JobState::transcribing)}, {"fraction", std::round(fraction * 1000) / 1000}});
  }

  const Log& log_;
  const std::vector<SpeechPiece>& pieces_;
  std::mutex mutex_;
  std::vector<std::uint64_t> heard_;  // samples
  std::uint64_t total_ = 0;
  double shown_ = 0;
  std::chrono::steady_clock::time_point shown_at_ = std::chrono::steady_clock::now();
};

// A vocabulary correction: the heard words (lower case) and the meant text.
struct Correction {
  std::vector<std::string> heard;
  std::string meant;
};

// The corrections of a vocabulary file; none when it cannot be read.
std::vector<Correction> read_vocabulary(const std::optional<fs::path>& file) {
  std::vector<Correction> out;
  if (!file) return out;
  auto list = read_json(*file);
  if (!list || !list->is_array()) return out;
  for (const auto& entry : *list) {
    if (!json::member(entry, "heard").is_string() || !json::member(entry, "meant").is_string()) continue;
    auto heard_words = split_words(util::to_lower(entry["heard"].get<std::string>()));
    if (!heard_words.empty()) out.push_back({std::move(heard_words), entry["meant"].get<std::string>()});
  }
  return out;
}

// Each heard word (or run of words) that matches a correction, letter case
// aside, becomes the meant text.
void apply_vocabulary(std::vector<Segment>& segments, const std::vector<Correction>& corrections) {
  for (const auto& [heard_words, meant] : corrections) {
    for (auto& seg : segments) {
      auto& w = seg.words;
      for (std::size_t i = 0; i + heard_words.size() <= w.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < heard_words.size() && match; ++k) match = util::to_lower(w[i + k].text) == heard_words[k];
        if (!match) continue;
        w[i].text = meant;
        w[i].end_ms = w[i + heard_words.size() - 1].end_ms;
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(i) + 1, w.begin() + static_cast<std::ptrdiff_t>(i + heard_words.size()));
      }
    }
  }
}

// The transcript as transcript.json holds it.
Value transcript_value(const std::vector<Segment>& segments, const std::string& language) {
  Value list = Value::array();
  for (const auto& seg : segments) {
    if (seg.words.empty()) continue;
    Value words = Value::array();
    std::string text;
    for (const auto& w : seg.words) {
      words.push_back({{"text", w.text}, {"start", w.start_ms}, {"end", w.end_ms}});
      // How sure the recogniser was, where it was not quite.
      if (w.confidence < 1) words.back()["confidence"] = std::round(w.confidence * 1000) / 1000;
      text += (text.empty() ? "" : " ") + w.text;
    }
    list.push_back({{"text", text},
                    {"range", {{"start", seg.words.front().start_ms}, {"end", seg.words.back().end_ms}}},
                    {"words", words}});
  }
  return {{"language", language}, {"segments", list}};
}

// The recogniser reads its sound from a pipe: what it has taken shows how far
// it has heard within a couple of seconds (the pipe's and its reader's
// buffers), even inside an utterance whose words come only at its end.
constexpr std::size_t kFeedBytes = kRate / 4 * 2;  // a quarter second
constexpr double kBufferedSeconds = 2.1;

// What the pieces have heard so far, kept for the transcript and told on as
// transcript.json will hold it: each piece's words up to its last ended
// utterance, which the recogniser prints whole and never changes after.
class SoFar {
 public:
  SoFar(const Log& log, const TranscribeOptions& o, const std::vector<Correction>& corrections,
        const std::string& language, const std::vector<SpeechPiece>& pieces)
      : log_(log), o_(o), corrections_(corrections), language_(language), pieces_(pieces), found_(pieces.size()),
        heard_to_(pieces.size(), 0), ended_(pieces.size(), false) {}

  // Piece `i` has heard `segments`, every utterance ending before `heard_ms`
  // (source time), and all of them once `ended`.
  void tell(std::size_t i, std::vector<Segment> segments, std::uint64_t heard_ms, bool ended) {
    std::lock_guard lock(mutex_);
    found_[i] = std::move(segments);
    heard_to_[i] = std::max(heard_to_[i], heard_ms);
    ended_[i] = ended;
    if (ended)
      log_.write("DEBUG", "tolvo::transcribe", "a piece of the sound was heard",
                 {{"piece_ms", json::Value::array({start_ms(i), end_ms(i)})}});
    if (!o_.heard_so_far) return;
    std::vector<Segment> all = joined_locked();
    std::vector<Span> heard;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const Span range{start_ms(k), ended_[k] ? end_ms(k) : std::clamp(heard_to_[k], start_ms(k), end_ms(k))};
      if (range.end_ms == range.start_ms) continue;
      if (!heard.empty() && heard.back().end_ms == range.start_ms)
        heard.back().end_ms = range.end_ms;
      else
        heard.push_back(range);
    }
    apply_vocabulary(all, corrections_);
    o_.heard_so_far(transcript_value(all, language_), heard,
                    static_cast<std::size_t>(std::count(ended_.begin(), ended_.end(), false)));
  }

  // Every piece's words, in order.
  std::vector<Segment> joined() {
    std::lock_guard lock(mutex_);
    return joined_locked();
  }

 private:
  std::vector<Segment> joined_locked() const {
    std::vector<Segment> all;
    for (const auto& piece : found_) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }
  std::uint64_t start_ms(std::size_t i) const { return pieces_[i].start * 1000 / kRate; }
  std::uint64_t end_ms(std::size_t i) const { return pieces_[i].end * 1000 / kRate; }

  const Log& log_;
  const TranscribeOptions& o_;
  const std::vector<Correction>& corrections_;
  const std::string& language_;
  const std::vector<SpeechPiece>& pieces_;
  std::mutex mutex_;
  std::vector<std::vector<Segment>> found_;
  std::vector<std::uint64_t> heard_to_;
  std::vector<bool> ended_;
};

// Runs the recogniser over one piece of raw sound, telling `hearing` how far
// it has got from what it has taken and the times of its streamed lines, and
// `so_far` (when given) its words at the end of each utterance.
std::expected<std::vector<Segment>, std::string> recognise_piece(const fs::path& recogniser, std::string_view samples,
                                                                 std::uint64_t offset_ms, Hearing& hearing, std::size_t index,
                                                                 SoFar* so_far) {
  // Raw samples: a file not named .wav is read as 16 kHz 16-bit mono. An
  // utterance ends after 0.3 s of quiet rather than 0.5 s: shorter utterances
  // cost less to search and end sooner, so words come steadily, and as many
  // are heard right.
  auto child = platform::spawn({recogniser,
                                {"-infile", "/dev/stdin", "-time", "yes", "-vad_postspeech", "30", "-logfn", "/dev/null"},
                                {},
                                {},
                                true,
                                false});
  if (!child) return std::unexpected(fmt::format("speech recognition could not be started: {}", child.error()));
  std::thread feeder([&] {
    for (std::size_t at = 0; at < samples.size(); at += kFeedBytes) {
      if (!child->write_stdin(samples.substr(at, kFeedBytes))) break;  // it ended early; its status tells
      const double taken = static_cast<double>(std::min(samples.size(), at + kFeedBytes)) / 2 / kRate;
      hearing.at(index, taken - kBufferedSeconds);
    }
    child->close_stdin();
  });
  std::vector<TimedLine> lines;
  platform::ExitStatus status;
  while (auto event = child->next()) {
    if (event->kind == platform::ChildEvent::Kind::terminated) status = event->status;
    if (event->kind != platform::ChildEvent::Kind::stdout_line) continue;
    if (auto line = timed_line(event->text)) {
      hearing.at(index, line->end);
      lines.push_back(std::move(*line));
      if (so_far && lines.back().word == "</s>")
        so_far->tell(index, heard(lines, offset_ms), offset_ms + static_cast<std::uint64_t>(std::llround(lines.back().end * 1000)),
                     false);
    }
  }
  feeder.join();
  // Killed (an out-of-memory kill, say): nothing about the recording.
  end_if_stopped(recogniser, status);
  if (!status.success()) {
    return std::unexpected(fmt::format("speech recognition failed at {} of the recording ({} ended with code {})",
                                       clock_time(offset_ms), kRecogniser, status.code.value_or(0)));
  }
  hearing.done(index);
  return heard(lines, offset_ms);
}

std::expected<std::vector<Segment>, std::string> recognise(const Log& log, const TranscribeOptions& o,
                                                           const std::vector<Correction>& corrections,
                                                           const std::string& language) {
  auto pcm = util::read_file(o.sound);
  if (!pcm) return std::unexpected(fmt::format("could not read the sound: {}", pcm.error().message()));
  if (pcm->size() < 2) return std::vector<Segment>{};
  const char* path = std::getenv("PATH");
  auto recogniser = platform::find_on_search_path(kRecogniser, path ? path : "");
  if (!recogniser) return std::unexpected(fmt::format("speech recognition is not installed ({} was not found)", kRecogniser));

  const std::vector<SpeechPiece> pieces = speech_pieces(*pcm, kRate, o.threads);
  const unsigned at_once = std::max(1u, std::min<unsigned>(o.threads, static_cast<unsigned>(pieces.size())));
  Hearing hearing(log, pieces, at_once);
  std::vector<std::string> failures(pieces.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  SoFar so_far(log, o, corrections, language, pieces);
  auto worker = [&] {
    for (std::size_t i; !failed && (i = next++) < pieces.size();) {
      const auto& piece = pieces[i];
      auto out = recognise_piece(*recogniser, std::string_view(*pcm).substr(piece.start * 2, (piece.end - piece.start) * 2),
                                 piece.start * 1000 / kRate, hearing, i, o.heard_so_far ? &so_far : nullptr);
      if (out) {
        so_far.tell(i, std::move(*out), piece.end * 1000 / kRate, true);
      } else {
        failures[i] = out.error();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < at_once; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  for (const auto& failure : failures)
    if (!failure.empty()) return std::unexpected(failure);
  return so_far.joined();
}

}  // namespace

std::expected<void, std::string> transcribe(const Environment& env, const Log& log, const TranscribeOptions& o) {
  std::vector<Segment> segments;
  std::string language = o.language.value_or("en");
  const std::vector<Correction> corrections = read_vocabulary(o.vocabulary);
  if (auto stream_language = subtitle_language(env, o.source)) {
    auto srt = run_tool(env.ffmpeg, {"-nostdin", "-v", "error", "-i", o.source.string(), "-map", "0:s:0", "-f", "srt", "-"});
    if (!srt) return std::unexpected(srt.error());
    segments = cues_of(*srt);
    if (!stream_language->empty()) language = *stream_language;
  } else if (!language.starts_with("en")) {
    log.write("WARN", "tolvo::transcribe", "no speech recognition for this language; the clips get no words",
              {{"language", language}});
  } else {
    auto found = recognise(log, o, corrections, language);
    if (!found) return std::unexpected(found.error());
    segments = std::move(*found);
  }
  apply_vocabulary(segments, corrections);

  return write_json(o.work_dir / "transcript.json", transcript_value(segments, language));
}

}  // namespace tolvo
