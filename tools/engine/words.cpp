// Words of a recording: from its subtitle stream when it has one, else heard
// with pocketsphinx (one decoder per core, the sound split at silences).
// Also the editor's proxy copy of the recording.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "clip.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
using json::Value;

// Samples per second. The ffmpeg arguments, the WAV header and the sample-to-millisecond
// conversion in recognise all rely on this one value.
constexpr int kRate = 16000;
// 16000 / 20 = 800 samples. cut_points divides its piece lengths by a literal 50, so the window
// length and that divisor have to change together.
constexpr std::size_t kWindow = kRate / 20;  // 50 ms
constexpr std::uint64_t kPieceMs = 20000;    // cut at the first silence after this
constexpr std::uint64_t kLongestPieceMs = 45000;
constexpr const char* kRecogniser = "pocketsphinx_continuous";

struct Segment {
  std::vector<Word> words;
};

// Runs ffmpeg for its output file alone: whatever it prints is dropped and only failure is passed
// on. -nostdin keeps it from waiting for keys, and -y lets it overwrite a partial file left by an
// earlier run.
std::expected<void, std::string> ffmpeg(const Environment& env, std::vector<std::string> args) {
  args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
  auto out = run_tool(env.ffmpeg, args);
  if (!out) return std::unexpected(out.error());
  return {};
}

// "00:01:02,345" or "00:01:02.345" as ms.
std::optional<std::uint64_t> cue_time(std::string_view t) {
  unsigned h = 0, m = 0, s = 0, ms = 0;
  std::string text(util::trim(t));
  std::replace(text.begin(), text.end(), ',', '.');
  // All four fields must be present. The fraction is read as a plain integer, so it means
  // milliseconds only when written with three digits, as SRT does.
  if (std::sscanf(text.c_str(), "%u:%u:%u.%u", &h, &m, &s, &ms) != 4) return std::nullopt;
  // The ull factor widens the sum to 64 bits. "00:01:02,345" gives 62 * 1000 + 345 = 62345.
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
    // Advances the outer loop's index, so the cue's text is consumed here even if the cue is then
    // dropped. Cue numbers need no handling, as lines without an arrow are passed over.
    for (++i; i < lines.size() && !util::is_blank(lines[i]); ++i) {
      std::string line(lines[i]);
      for (std::size_t lt; (lt = line.find('<')) != std::string::npos;) {  // markup such as <i>
        auto gt = line.find('>', lt);
        // An unclosed '<' removes the rest of the line, which also guarantees that the loop ends.
        line.erase(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
      }
      text += (text.empty() ? "" : " ") + line;
    }
    auto words = split_words(text);
    // Besides dropping unusable cues, this keeps the unsigned subtraction below from wrapping and
    // the division from meeting zero words.
    if (!a || !b || *b <= *a || words.empty()) continue;
    Segment seg;
    // Kept fractional, and each boundary is rounded from the cue's start, so rounding errors don't
    // add up and a word ends exactly where the next begins. Three words over 1000 to 2000 ms get
    // 1000-1333, 1333-1667 and 1667-2000.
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
  // A failed probe or unreadable output counts as having no subtitles, so transcribe goes on to
  // speech recognition instead of stopping.
  if (!out) return std::nullopt;
  auto v = json::parse(*out);
  if (!v) return std::nullopt;
  const Value& streams = json::member(*v, "streams");
  if (!streams.is_array() || streams.empty()) return std::nullopt;
  const Value& language = json::member(json::member(streams[0], "tags"), "language");
  // The empty string still tells the caller that a stream exists; it then uses the subtitles but
  // keeps the language it already had.
  return language.is_string() ? language.get<std::string>() : std::string();
}

void write_wav(const fs::path& file, std::string_view samples) {
  // Appends the low byte first, as RIFF requires, whatever the machine's own byte order. 16000 in
  // four bytes becomes 80 3e 00 00 in hex.
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string out = "RIFF";
  // RIFF counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data chunk
  // header make 36, plus the samples.
  le(out, static_cast<std::uint32_t>(36 + samples.size()), 4);
  out += "WAVEfmt ";
  // In order: format chunk size, PCM, one channel, sample rate, bytes per second, bytes per frame,
  // bits per sample. These must match what recognise asks of ffmpeg.
  le(out, 16, 4), le(out, 1, 2), le(out, 1, 2), le(out, kRate, 4), le(out, kRate * 2, 4), le(out, 2, 2), le(out, 16, 2);
  out += "data";
  le(out, static_cast<std::uint32_t>(samples.size()), 4);
  out.append(samples);
  (void)util::write_atomically(file, out);
}

// Where to cut 16-bit mono sound into pieces: in the middle of a quiet
// stretch once a piece is long enough, or hard at the longest length.
std::vector<std::size_t> cut_points(std::string_view pcm) {
  const std::size_t samples = pcm.size() / 2;
  std::vector<double> rms;
  for (std::size_t s = 0; s < samples; s += kWindow) {
    double sum = 0;
    std::size_t end = std::min(samples, s + kWindow);
    for (std::size_t i = s; i < end; ++i) {
      std::int16_t v;
      std::memcpy(&v, pcm.data() + 2 * i, 2);
      sum += static_cast<double>(v) * v;
    }
    // The last window may be short, so the mean uses its real sample count.
    rms.push_back(std::sqrt(sum / static_cast<double>(end - s)));
  }
  const double loudest = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
  // Relative to the loudest window, so quiet and loud recordings are cut alike: a peak RMS of 8000
  // makes 400 or less quiet. In all-zero sound the limit is 0, and the <= below still counts every
  // window as quiet.
  const double quiet = loudest * 0.05;
  std::vector<std::size_t> cuts;  // in windows
  std::size_t piece_start = 0, run = 0;
  const std::size_t piece = kPieceMs / 50, longest = kLongestPieceMs / 50;
  for (std::size_t w = 0; w < rms.size(); ++w) {
    run = rms[w] <= quiet ? run + 1 : 0;
    // Needs 400 windows in the piece and six quiet ones in a row, 300 ms. The run may have begun
    // before the piece was long enough: quiet from window 395 on is cut at w = 400 with run = 6,
    // at window 397.
    if (w - piece_start >= piece && run >= 6) {
      cuts.push_back(w - run / 2);
      piece_start = cuts.back();
      // Restarting the count keeps silence already used for this cut from pulling the next one
      // back towards it.
      run = 0;
    } else if (w - piece_start >= longest) {
      cuts.push_back(w);
      piece_start = w;
    }
  }
  // The start and the end are boundaries too, so n cuts give n + 1 pieces, each lying between two
  // neighbouring entries.
  std::vector<std::size_t> out{0};
  for (auto c : cuts) out.push_back(c * kWindow);
  out.push_back(samples);
  return out;
}

// One pocketsphinx run's utterances, times moved by `offset_ms`.
std::vector<Segment> heard(std::string_view output, std::uint64_t offset_ms) {
  std::vector<Segment> out;
  Segment current;
  for (auto raw : util::lines(output)) {
    std::string line(util::trim(raw));
    auto parts = split_words(line);
    if (parts.size() != 4) continue;  // the utterance's text line, or noise
    std::string word = parts[0];
    if (word == "<s>") {
      // Words left from an utterance that never reached its end mark are dropped here.
      current = {};
      continue;
    }
    if (word == "</s>") {
      if (!current.words.empty()) out.push_back(std::move(current));
      current = {};
      continue;
    }
    // Silence, noise and filler marks carry times like words do, but nobody said them.
    if (word == "<sil>" || word.front() == '[' || word.front() == '<' || word.front() == '+') continue;
    if (auto mark = word.find('('); mark != std::string::npos && mark > 0) word.resize(mark);  // "to(2)"
    // Seconds from the start of the piece. With an offset of 20000, a start of 1.25 becomes 21250
    // ms.
    const double a = std::strtod(parts[1].c_str(), nullptr), b = std::strtod(parts[2].c_str(), nullptr);
    current.words.push_back({word, offset_ms + static_cast<std::uint64_t>(std::llround(a * 1000)),
                             offset_ms + static_cast<std::uint64_t>(std::llround(b * 1000))});
  }
  // Output that stops before the closing mark still keeps its last words.
  if (!current.words.empty()) out.push_back(std::move(current));
  return out;
}

std::expected<std::vector<Segment>, std::string> recognise(const Environment& env, const TranscribeOptions& o) {
  const fs::path raw = o.work_dir / "speech.pcm";
  fs::path partial = raw;
  partial += ".partial";
  if (auto done = ffmpeg(env, {"-i", o.source.string(), "-vn", "-ac", "1", "-ar", std::to_string(kRate), "-f", "s16le",
                               partial.string()});
      !done)
    return std::unexpected(done.error());
  std::error_code ec;
  fs::rename(partial, raw, ec);
  auto pcm = util::read_file(raw);
  // Removed before the result is checked, so it goes on either path. The workers slice the copy in
  // memory.
  fs::remove(raw, ec);
  if (!pcm) return std::unexpected(fmt::format("could not read the sound: {}", pcm.error().message()));

  if (pcm->size() < 2) return std::vector<Segment>{};
  auto cuts = cut_points(*pcm);
  const std::size_t pieces = cuts.size() - 1;
  // One slot per piece, sized before the threads start. A worker writes only to the slots of
  // pieces it took, and they are read after the joins, so no lock is needed.
  std::vector<std::vector<Segment>> found(pieces);
  std::vector<std::string> failures(pieces);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment hands each piece to exactly one worker. A thread that finishes early
    // takes the next, which evens out pieces of unequal length.
    for (std::size_t i; (i = next++) < pieces;) {
      const fs::path wav = o.work_dir / fmt::format("speech-{}.wav", i);
      // Cuts count samples and the buffer holds bytes, hence the factor of two.
      write_wav(wav, std::string_view(*pcm).substr(cuts[i] * 2, (cuts[i + 1] - cuts[i]) * 2));
      auto out = platform::run_to_end({kRecogniser, {"-infile", wav.string(), "-time", "yes", "-logfn", "/dev/null"}, {}, {}, false, false});
      std::error_code rm;
      fs::remove(wav, rm);
      if (!out) {
        failures[i] = fmt::format("{} could not be run: {}", kRecogniser, out.error());
      } else if (!out->status.success()) {
        failures[i] = fmt::format("{} failed: {}", kRecogniser, util::trim(out->stderr_bytes));
      } else {
        // The piece's start in ms: sample 320000 gives 20000. Cuts fall on 50 ms windows, so the
        // division leaves no remainder.
        found[i] = heard(out->stdout_bytes, cuts[i] * 1000 / kRate);
      }
    }
  };
  std::vector<std::thread> threads;
  // No more threads than pieces, and at least one even when o.threads is 0.
  for (unsigned t = 0; t < std::max(1u, std::min<unsigned>(o.threads, static_cast<unsigned>(pieces))); ++t)
    threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  std::vector<Segment> all;
  // Walking by piece index restores time order, whichever thread finished first. One failed piece
  // fails the whole recording, so no transcript is written with a gap.
  for (std::size_t i = 0; i < pieces; ++i) {
    if (!failures[i].empty()) return std::unexpected(failures[i]);
    for (auto& s : found[i]) all.push_back(std::move(s));
  }
  return all;
}

// Corrections: each heard word (or run of words) that matches, letter case
// aside, becomes the meant text.
void apply_vocabulary(std::vector<Segment>& segments, const fs::path& file) {
  auto list = read_json(file);
  // A vocabulary that can't be read, or isn't a list, leaves the words as heard.
  if (!list || !list->is_array()) return;
  // Entries apply in list order, each to the result of those before it, so an earlier replacement
  // can be matched by a later entry.
  for (const auto& entry : *list) {
    if (!json::member(entry, "heard").is_string() || !json::member(entry, "meant").is_string()) continue;
    auto heard_words = split_words(util::to_lower(entry["heard"].get<std::string>()));
    const std::string meant = entry["meant"].get<std::string>();
    // An empty pattern would match at every position and make the index of its last word wrap.
    if (heard_words.empty()) continue;
    for (auto& seg : segments) {
      auto& w = seg.words;
      for (std::size_t i = 0; i + heard_words.size() <= w.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < heard_words.size() && match; ++k) match = util::to_lower(w[i + k].text) == heard_words[k];
        if (!match) continue;
        w[i].text = meant;
        // Taken before the erase, while the run's last word is still there. If "pocket" (100-400)
        // and "sphinx" (400-900) match one entry, a single word spanning 100-900 remains, even
        // when the meant text contains spaces.
        w[i].end_ms = w[i + heard_words.size() - 1].end_ms;
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(i) + 1, w.begin() + static_cast<std::ptrdiff_t>(i + heard_words.size()));
      }
    }
  }
}

}  // namespace

// Writes transcript.json from subtitles or recognised speech, with vocabulary corrections applied
// to both.
std::expected<void, std::string> transcribe(const Environment& env, const Log& log, const TranscribeOptions& o) {
  std::vector<Segment> segments;
  std::string language = o.language.value_or("en");
  if (auto stream_language = subtitle_language(env, o.source)) {
    // Maps the same first subtitle stream that was probed. Once one exists, a failure to extract
    // it is an error and recognition isn't tried instead.
    auto srt = run_tool(env.ffmpeg, {"-nostdin", "-v", "error", "-i", o.source.string(), "-map", "0:s:0", "-f", "srt", "-"});
    if (!srt) return std::unexpected(srt.error());
    segments = cues_of(*srt);
    // The stream's own tag wins over the requested language.
    if (!stream_language->empty()) language = *stream_language;
  } else if (!language.starts_with("en")) {
    log.write("WARN", "tolvo::transcribe", "no speech recognition for this language; the clips get no words",
              {{"language", language}});
  } else {
    auto found = recognise(env, o);
    if (!found) return std::unexpected(found.error());
    segments = std::move(*found);
  }
  // Done before the segment text is joined, so the text and the word list agree.
  if (o.vocabulary) apply_vocabulary(segments, *o.vocabulary);

  Value list = Value::array();
  for (const auto& seg : segments) {
    if (seg.words.empty()) continue;
    Value words = Value::array();
    std::string text;
    for (const auto& w : seg.words) {
      words.push_back({{"text", w.text}, {"start", w.start_ms}, {"end", w.end_ms}});
      text += (text.empty() ? "" : " ") + w.text;
    }
    list.push_back({{"text", text},
                    {"range", {{"start", seg.words.front().start_ms}, {"end", seg.words.back().end_ms}}},
                    {"words", words}});
  }
  return write_json(o.work_dir / "transcript.json", {{"language", language}, {"segments", list}});
}

std::expected<void, std::string> make_proxy(const Environment& env, const fs::path& source, const fs::path& work_dir,
                                            const std::string& threads) {
  const fs::path proxy = work_dir / "proxy.mp4";
  std::error_code ec;
  // An existing proxy is kept without comparing it to the source, so a work directory has to
  // belong to one recording.
  if (fs::is_regular_file(proxy, ec)) return {};
  fs::path partial = proxy;
  // Ends in .mp4 because ffmpeg picks the container from the extension.
  partial += ".partial.mp4";
  // The '?' lets recordings without sound through. Height is capped at 360 but never raised, and
  // -2 keeps the width even, as yuv420p needs: 1920x1080 becomes 640x360. A key frame every second
  // keeps seeking quick, and faststart puts the index first so playback can begin before the whole
  // file is loaded.
  auto done = ffmpeg(env, {"-i", source.string(), "-map", "0:v:0", "-map", "0:a:0?", "-vf", "scale=-2:'min(ih,360)'",
                           "-c:v", "libx264", "-preset", "ultrafast", "-crf", "30", "-pix_fmt", "yuv420p",
                           "-force_key_frames", "expr:gte(t,n_forced*1)", "-c:a", "aac", "-b:a", "64k", "-movflags",
                           "+faststart", "-threads", threads, partial.string()});
  if (!done) {
    fs::remove(partial, ec);
    return done;
  }
  // Renaming comes last, so an interrupted encode never leaves a proxy.mp4 that the check at the
  // top would accept.
  fs::rename(partial, proxy, ec);
  if (ec) return std::unexpected(fmt::format("could not move {} into place: {}", proxy.string(), ec.message()));
  return {};
}

}  // namespace tolvo
