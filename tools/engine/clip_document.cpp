// Clip documents: building one, and deriving segments, frame, caption phrases
// and the render digest from the choices it holds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "clip.hpp"
#include "looks.hpp"
#include "speaker.hpp"
#include "engine/clip_files.hpp"
#include "job_model/models.hpp"
#include "json/parse.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
using json::Value;

// A pause must be longer than this to break a phrase: after a word ending at 4000, one starting at
// 4700 stays and one at 4701 opens a new phrase.
constexpr std::uint64_t kPhraseGapMs = 700;
// Used when the caption look gives no count, or gives 0.
constexpr std::uint64_t kWordsPerPhrase = 3;
constexpr double kDefaultPlacement = 0.72;

Value range(std::uint64_t start, std::uint64_t end) { return Value{{"start", start}, {"end", end}}; }

// The choices keyed by a word's source start, as [{source_start_ms, <key>}].
const Value* keyed(const Value& list, std::uint64_t source_start) {
  if (!list.is_array()) return nullptr;
  // The first entry for a time wins. An entry without a usable time reads as UINT64_MAX, which
  // keeps it from matching a real word.
  for (const auto& item : list)
    if (unsigned_at(item, "source_start_ms", UINT64_MAX) == source_start) return &item;
  return nullptr;
}

// A word as highlights name it: without leading and trailing punctuation, in lower case.
std::string bare_word(std::string_view text) {
  // Bytes of 0x80 and above are never trimmed, so the parts of a UTF-8 letter at the edge of a
  // word stay whole. The cast is needed because std::isalnum is undefined for negative values.
  // "Hello," becomes "hello", and the apostrophe inside "don't!" stays.
  auto edge = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)); };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && edge(text.back())) text.remove_suffix(1);
  return util::to_lower(text);
}

// The colour of the highlight that names this word, for a word without a colour of its own.
const Value* highlight_of(const Value& captions, const Value& text) {
  const Value& marks = json::member(captions, "highlights");
  if (!marks.is_array() || !text.is_string()) return nullptr;
  const std::string word = bare_word(text.get<std::string>());
  // A word made of punctuation alone is bare of everything and would otherwise match a highlight
  // that is just as empty.
  if (word.empty()) return nullptr;
  // The first highlight with both the same bare word and a colour wins; one without a colour is
  // passed over and the search goes on.
  for (const auto& m : marks)
    if (json::member(m, "text").is_string() && bare_word(m["text"].get<std::string>()) == word &&
        json::member(m, "color").is_string())
      return &m["color"];
  return nullptr;
}

struct Crop {
  double width, height;  // fractions of the source frame
};

// The largest window of the wanted shape that fits the picture, with one side always full. For
// 9:16 from 1920x1080, want is 0.5625 and have about 1.778, so the window is about 0.316 wide and
// 1 high. A zero in any size gives the whole picture.
Crop crop_fractions(std::uint64_t aw, std::uint64_t ah, std::uint32_t sw, std::uint32_t sh) {
  if (aw == 0 || ah == 0 || sw == 0 || sh == 0) return {1, 1};
  const double want = static_cast<double>(aw) / static_cast<double>(ah);
  const double have = static_cast<double>(sw) / static_cast<double>(sh);
  if (have > want) return {want / have, 1};
  return {1, have / want};
}

// Rounds down to an even number and never below 2, so 607.5 becomes 606.
std::uint32_t even(double v) { return static_cast<std::uint32_t>(std::max(2.0, std::floor(v / 2) * 2)); }

struct Centre {
  std::uint64_t time_ms;  // from the span's start
  double x, y;
  double punch = 1;  // how far the window narrows about its middle
};

constexpr std::uint64_t kFollowStepMs = 500;

// Where the followed subjects are at each step of the followed range: the
// middle of all their tracked boxes, read from the tracker's answers.
std::vector<Centre> followed_centres(const Value& document, std::uint64_t span_start) {
  const Value& follow = json::member(document, "follow");
  const Value& dir = json::member(document, "work_dir");
  // Without targets or a work folder there is nothing to follow, and window_centres goes on to its
  // next source.
  if (!json::member(follow, "targets").is_array() || !dir.is_string()) return {};
  const Value& range = json::member(follow, "range");
  // A range without ends is open: it begins at 0 and never closes.
  const std::uint64_t from = unsigned_at(range, "start_ms", 0), to = unsigned_at(range, "end_ms", UINT64_MAX);
  struct Bounds {
    // Starts inside out, with the near edges at 1 and the far ones at 0, so that the first box
    // sets all four through min and max.
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  };
  // The map keeps the steps in order of time, whichever target's samples come first.
  std::map<std::uint64_t, Bounds> steps;
  for (const auto& target : follow["targets"]) {
    const Value& key = json::member(target, "track");
    // The key becomes a file name in the follow folder, so one with a separator or a dot is passed
    // over; the other targets still count.
    if (!key.is_string() || key.get<std::string>().find_first_of("/\\.") != std::string::npos) continue;
    auto track = read_json(fs::path(dir.get<std::string>()) / "follow" / (key.get<std::string>() + ".json"));
    const Value& samples = track ? json::member(*track, "samples") : Value();
    if (!samples.is_array()) continue;
    // Reset for each target, so that several targets can add their boxes to the same step.
    std::uint64_t last_step = UINT64_MAX;
    for (const auto& sample : samples) {
      const std::uint64_t at = unsigned_at(sample, "at_ms", UINT64_MAX);
      const Value& r = json::member(sample, "rect");
      // UINT64_MAX stands for a sample without a usable time. Samples outside the followed range
      // or before the span are left out as well.
      if (at == UINT64_MAX || at < from || at > to || at < span_start || !r.is_object()) continue;
      // One sample a step for each target.
      if (at / kFollowStepMs == last_step) continue;
      last_step = at / kFollowStepMs;
      // A step is named by its beginning: a sample at 1730 falls in step 3 and is stored under
      // 1500.
      Bounds& b = steps[last_step * kFollowStepMs];
      // The box grows to take in each target. Two subjects reaching from 0.1 to 0.3 and from 0.6
      // to 0.9 make a box from 0.1 to 0.9, whose middle is 0.5.
      b.x0 = std::min(b.x0, number_at(r, "x", 0)), b.y0 = std::min(b.y0, number_at(r, "y", 0));
      b.x1 = std::max(b.x1, number_at(r, "x", 0) + number_at(r, "width", 0));
      b.y1 = std::max(b.y1, number_at(r, "y", 0) + number_at(r, "height", 0));
    }
  }
  std::vector<Centre> out;
  for (const auto& [at, b] : steps)
    out.push_back({at - span_start, std::clamp((b.x0 + b.x1) / 2, 0.0, 1.0), std::clamp((b.y0 + b.y1) / 2, 0.0, 1.0)});
  return out;
}

// The centres of the clip's window (w x h of the picture) over time: the hand
// framing's keyframes, else where the followed subjects are, else where the
// speaker's face is, else the middle of the picture.
std::vector<Centre> window_centres(const Value& document, std::uint64_t span_start, std::uint64_t span_end, double w,
                                   double h, const std::vector<Span>& pieces) {
  const Value& manual = json::member(json::member(document, "frame"), "manual");
  const Value& keys = json::member(manual, "keyframes");
  std::vector<Centre> out;
  if (keys.is_array())
    for (const auto& k : keys) {
      const std::uint64_t at = unsigned_at(k, "source_ms", span_start);
      const Value& centre = json::member(k, "center");
      // Source time becomes time from the span's start, and a keyframe from before the span moves
      // to 0, so it still sets the opening position.
      out.push_back({at > span_start ? at - span_start : 0, std::clamp(number_at(centre, "x", 0.5), 0.0, 1.0),
                     std::clamp(number_at(centre, "y", 0.5), 0.0, 1.0), number_at(k, "punch", 1)});
    }
  // A manual object shuts out the automatic sources even when it has no keyframes; the window then
  // rests in the middle.
  if (out.empty() && !manual.is_object()) out = followed_centres(document, span_start);
  const Value& targets = json::member(json::member(document, "follow"), "targets");
  const Value& dir = json::member(document, "work_dir");
  // The speaker is looked for only when no subject is followed. With targets that have no samples
  // yet, the window stays in the middle and does not turn to the speaker.
  if (out.empty() && !manual.is_object() && (!targets.is_array() || targets.empty()) && dir.is_string())
    for (const auto& c : speaker_centres(dir.get<std::string>(), span_start, span_end, w, h, pieces))
      out.push_back({c.time_ms, c.x, c.y});
  // Callers can count on at least one centre, so the frame always has a keyframe.
  if (out.empty()) out.push_back({0, 0.5, 0.5});
  // Keyframes made by hand may come in any order. The stable sort keeps those with equal times as
  // they were given, which matters when several were moved to 0.
  std::stable_sort(out.begin(), out.end(), [](const Centre& a, const Centre& b) { return a.time_ms < b.time_ms; });
  return out;
}

}  // namespace

// Missing, negative, fractional and textual values all give the fallback. Callers that must tell
// "absent" from a real time pass UINT64_MAX.
std::uint64_t unsigned_at(const Value& v, std::string_view key, std::uint64_t fallback) {
  const Value& m = json::member(v, key);
  return m.is_number_unsigned() ? m.get<std::uint64_t>() : fallback;
}

double number_at(const Value& v, std::string_view key, double fallback) {
  const Value& m = json::member(v, key);
  return m.is_number() ? m.get<double>() : fallback;
}

// Flattens the transcript's segments into one list in file order. Entries without text are
// skipped, and a missing confidence counts as 1.
std::vector<Word> transcript_words(const Value& transcript) {
  std::vector<Word> out;
  const Value& segments = json::member(transcript, "segments");
  if (!segments.is_array()) return out;
  for (const auto& segment : segments) {
    const Value& words = json::member(segment, "words");
    if (!words.is_array()) continue;
    for (const auto& w : words) {
      const Value& text = json::member(w, "text");
      if (!text.is_string()) continue;
      out.push_back({text.get<std::string>(), unsigned_at(w, "start"), unsigned_at(w, "end"),
                     std::clamp(number_at(w, "confidence", 1.0), 0.0, 1.0)});
    }
  }
  return out;
}

std::string excerpt_of(const std::vector<Word>& words, const std::vector<Span>& spans) {
  std::string out;
  for (const auto& w : words) {
    // A word belongs where it starts, and a span's end is outside it: with spans 0-1000 and
    // 1000-2000, a word starting at 1000 is in the second. A word is written once even if spans
    // overlap.
    bool inside = std::any_of(spans.begin(), spans.end(),
                              [&](const Span& s) { return w.start_ms >= s.start_ms && w.start_ms < s.end_ms; });
    if (!inside) continue;
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

// Needs at least one segment, with the segments in order of time, since the span runs from the
// first one's start to the last one's end. The aspect must be two numbers around a colon;
// std::stoull throws on anything it cannot read as a number.
Value new_document(const NewClip& clip) {
  const std::uint64_t start = clip.segments.front().start_ms, end = clip.segments.back().end_ms;
  Value removals = Value::array();
  // What lies between two segments becomes a removal, and segments that touch leave none. Segments
  // 1000-4000 and 6000-9000 give a span of 1000-9000 with 4000-6000 removed for the reason "gap".
  for (std::size_t i = 1; i < clip.segments.size(); ++i)
    if (clip.segments[i - 1].end_ms < clip.segments[i].start_ms)
      removals.push_back({{"range", range(clip.segments[i - 1].end_ms, clip.segments[i].start_ms)}, {"reason", "gap"}});
  auto colon = clip.aspect.find(':');
  const std::uint64_t aw = std::stoull(clip.aspect.substr(0, colon)), ah = std::stoull(clip.aspect.substr(colon + 1));
  Value document = {
      {"version", kDocumentVersion},
      {"revision", 0},
      {"rank", clip.rank},
      {"recording", clip.recording.string()},
      {"work_dir", clip.work_dir.string()},
      {"output", clip.output.string()},
      {"cover_path", clip.cover.string()},
      {"source",
       {{"span", range(start, end)},
        {"media", Value::array()},
        {"width", clip.source_width},
        {"height", clip.source_height},
        {"edit", {{"segments", Value::array()}, {"removals", removals}}}}},
      {"aspect_ratio", {{"name", clip.aspect}, {"width", aw}, {"height", ah}}},
      {"frame",
       {{"reframe",
         {{"layout", clip.layout},
          {"aspect_ratio", {{"width", aw}, {"height", ah}}},
          {"keyframes", Value::array()},
          {"safe_zones", {{"top", 0.08}, {"bottom", 0.18}, {"left", 0.05}, {"right", 0.12}}}}}}},
      {"captions",
       {{"enabled", true},
        {"track",
         {{"style", {{"name", clip.caption_style}, {"placement", {{"anywhere", {{"fraction", kDefaultPlacement}}}}}}},
          {"phrases", Value::array()}}},
        {"word_edits", Value::array()},
        {"boundaries", Value::array()},
        {"highlights", Value::array()},
        {"look", Value::object()},
        {"corrections", Value::array()},
        {"colors", Value::array()},
        {"hidden", Value::array()}}},
      {"cover", {{"at_ms", cover_time_ms(clip.work_dir, clip.segments)}}},
      {"metadata", {{"title", clip.title}, {"description", nullptr}, {"hashtags", Value::array()}}},
      {"markers", Value::array()},
  };
  // The segments, keyframes and phrases were left empty above; this fills them and adds the
  // frame's size and the render digest.
  derive(document);
  return document;
}

namespace {

// A piece of the recording as the clip plays it: its stretch of the source
// and where the clip plays it.
struct Placed {
  Span source;
  std::uint64_t output_start, output_end;
};

// Lays the segments out; answers the pieces of the recording, which carry captions.
std::vector<Placed> lay_segments(Value& source, std::uint64_t start, std::uint64_t end) {
  // Segments: the span less its removals, in order.
  std::vector<Span> cuts;
  // A missing or malformed list is replaced in the document itself, so later readers find an
  // array.
  Value& removals = source["edit"]["removals"];
  if (!removals.is_array()) removals = Value::array();
  for (const auto& r : removals) {
    const Value& rr = json::member(r, "range");
    // Each removal is trimmed to the span, and one lying wholly outside it comes out empty or
    // backward and is dropped. The list in the document keeps its untrimmed times, so they count
    // again if the span grows.
    std::uint64_t a = std::max(start, unsigned_at(rr, "start")), b = std::min(end, unsigned_at(rr, "end"));
    if (a < b) cuts.push_back({a, b});
  }
  std::sort(cuts.begin(), cuts.end(), [](Span x, Span y) { return x.start_ms < y.start_ms; });
  std::vector<Span> kept;
  // `at` is where the next kept stretch may begin. For a span of 0 to 10000 with cuts 2000-5000
  // and 4000-6000, the stretches kept are 0-2000 and 6000-10000; the maximum below handles the
  // overlap.
  std::uint64_t at = start;
  for (auto c : cuts) {
    if (c.start_ms > at) kept.push_back({at, c.start_ms});
    at = std::max(at, c.end_ms);
  }
  if (at < end) kept.push_back({at, end});
  // A timeline of pieces, when the editor sent one, replaces them: laid end
  // to end, each as long as its stretch at its speed.
  std::vector<Placed> recorded;  // the pieces of the recording, which carry captions
  Value segments = Value::array();
  std::uint64_t out = 0;
  const Value& sequence = json::member(source["edit"], "sequence");
  if (sequence.is_array() && !sequence.empty()) {
    for (const auto& piece : sequence) {
      const Value& range_in = json::member(piece, "source");
      // An end before the start is raised to it, so the length becomes 0 and the subtraction
      // cannot wrap.
      const std::uint64_t a = unsigned_at(range_in, "start"), b = std::max(a, unsigned_at(range_in, "end"));
      double speed = number_at(piece, "speed", 1);
      // Written as a negation so that a NaN speed is caught too; such speeds play as 1 and keep
      // the division sound.
      if (!(speed > 0.01)) speed = 1;
      // 6000 ms of source at speed 1.5 fills 4000 ms of the clip.
      const auto length = static_cast<std::uint64_t>(std::llround(static_cast<double>(b - a) / speed));
      // A transition overlaps the piece into the one before it.
      const std::uint64_t overlap = std::min({transition_ms(piece), length, out});
      const std::uint64_t start_at = out - overlap;
      // The segment keeps the members of its piece, such as audio and framing, and gains the place
      // where it plays.
      Value segment = piece;
      segment["output"] = range(start_at, start_at + length);
      // A piece that names no media comes from the recording, so the transcript's times apply to
      // it.
      if (json::member(piece, "media").is_null()) recorded.push_back({{a, b}, start_at, start_at + length});
      segments.push_back(std::move(segment));
      out = start_at + length;
    }
  } else {
    for (auto s : kept) {
      segments.push_back({{"source", range(s.start_ms, s.end_ms)}, {"output", range(out, out + s.end_ms - s.start_ms)}});
      recorded.push_back({s, out, out + s.end_ms - s.start_ms});
      out += s.end_ms - s.start_ms;
    }
  }
  source["edit"]["segments"] = segments;
  return recorded;
}

void frame_windows(Value& document, const Value& source, std::uint64_t start, std::uint64_t end,
                   const std::vector<Placed>& recorded) {
  // Frame: the crop the aspect ratio gives, at the source's own size.
  const auto sw = static_cast<std::uint32_t>(unsigned_at(source, "width")),
             sh = static_cast<std::uint32_t>(unsigned_at(source, "height"));
  // A document without an aspect ratio is treated as 9:16.
  const std::uint64_t aw = unsigned_at(document["aspect_ratio"], "width", 9),
                      ah = unsigned_at(document["aspect_ratio"], "height", 16);
  Crop crop = crop_fractions(aw, ah, sw, sh);
  double zoom = 1;
  const Value& manual = json::member(document["frame"], "manual");
  // A zoom below 1 counts as 1, since the window cannot be wider than the one the aspect ratio
  // gives.
  if (manual.is_object()) zoom = std::max(1.0, number_at(manual, "zoom", 1));
  // Both sides shrink alike and the shape holds: a window of 0.316 by 1 at zoom 2 becomes 0.158 by
  // 0.5.
  const double w = crop.width / zoom, h = crop.height / zoom;
  Value keyframes = Value::array();
  std::vector<Span> pieces;
  for (const auto& r : recorded) pieces.push_back(r.source);
  for (const auto& c : window_centres(document, start, end, w, h, pieces)) {
    // Turns the centre into the window's top left corner and keeps the window inside the picture.
    // With a width of 0.316, a centre at x 0.95 would put the corner at 0.792, so it is held at
    // 0.684.
    const double x = std::clamp(c.x - w / 2, 0.0, 1.0 - w), y = std::clamp(c.y - h / 2, 0.0, 1.0 - h);
    Value key = {{"time", c.time_ms}, {"crop", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
    // Punch-in stays within 3 and within four times the widest window with the zoom.
    const double punch = std::clamp(c.punch, 1.0, std::max(1.0, std::min(3.0, 4 / zoom)));
    if (punch != 1) key["punch"] = punch;
    keyframes.push_back(std::move(key));
  }
  Value& reframe = document["frame"]["reframe"];
  reframe["aspect_ratio"] = {{"width", aw}, {"height", ah}};
  reframe["keyframes"] = std::move(keyframes);
  // The frame keeps the size asked for; a zoomed window is scaled up to it.
  document["frame"]["width"] = even(crop.width * sw);
  document["frame"]["height"] = even(crop.height * sh);
}

void caption_phrases(Value& document, std::uint64_t start, std::uint64_t end, const std::vector<Placed>& recorded) {
  // Caption phrases from the transcript's words in the kept segments.
  Value& captions = document["captions"];
  // Without a work folder or a readable transcript the list stays empty, and the captions end with
  // no phrases.
  std::vector<Word> words;
  const Value& work_dir = json::member(document, "work_dir");
  if (work_dir.is_string())
    if (auto transcript = read_json(fs::path(work_dir.get<std::string>()) / "transcript.json"))
      words = transcript_words(*transcript);
  const Value& look = json::member(captions, "look");
  std::uint64_t per_phrase = unsigned_at(look, "words_per_caption", kWordsPerPhrase);
  if (per_phrase == 0) per_phrase = kWordsPerPhrase;
  // A word that plays nowhere (cut out, or in a deleted piece) stays in the
  // track so that it can be put back: in phrases of its own, timed as an
  // empty stretch at the join it was cut from, so it is never drawn.
  auto join_of = [&](const Word& word) {
    // Finds the recorded piece with the latest source end at or before the word and answers where
    // that piece stops playing. With source 0-2000 played first, a word cut at 3000 is placed at
    // 2000. With no such piece it is 0.
    std::uint64_t join = 0, latest = 0;
    for (const auto& r : recorded)
      if (r.source.end_ms <= word.start_ms && r.source.end_ms >= latest) latest = r.source.end_ms, join = r.output_end;
    return join;
  };
  Value phrases = Value::array();
  Value phrase;
  std::optional<std::uint64_t> last_end;
  std::size_t last_segment = SIZE_MAX;
  std::optional<std::uint64_t> last_join;  // of the last word when it plays nowhere
  // Stores the phrase being built, if it has words, and opens an empty one. Its range runs from
  // the first word's start to the last word's end. The call right after this makes the first
  // phrase, and the one after the loop stores the last.
  auto close = [&] {
    if (phrase.is_object() && !phrase["words"].empty()) {
      phrase["range"] = range(phrase["words"].front()["range"]["start"].get<std::uint64_t>(),
                              phrase["words"].back()["range"]["end"].get<std::uint64_t>());
      phrases.push_back(std::move(phrase));
    }
    phrase = Value{{"range", range(0, 0)}, {"words", Value::array()}};
  };
  close();
  for (const auto& word : words) {
    std::size_t seg = SIZE_MAX;
    for (std::size_t i = 0; i < recorded.size(); ++i)
      if (word.start_ms >= recorded[i].source.start_ms && word.start_ms < recorded[i].source.end_ms) seg = i;
    std::optional<std::uint64_t> join;
    if (seg == SIZE_MAX) {
      // Words outside the span are dropped, while those inside it that were cut go on with a join.
      // The pieces are searched first, so a piece taken from beyond the span still brings its
      // words.
      if (word.start_ms < start || word.start_ms >= end) continue;
      join = join_of(word);
    }
    const Value* boundary = keyed(json::member(captions, "boundaries"), word.start_ms);
    const std::string kind = boundary && json::member(*boundary, "kind").is_string()
                                 ? json::member(*boundary, "kind").get<std::string>()
                                 : "auto";
    // A phrase ends of itself at a change of piece, after a long pause or when it is full. Pauses
    // are measured in source time.
    bool natural = seg != last_segment || (last_end && word.start_ms > *last_end + kPhraseGapMs) ||
                   phrase["words"].size() >= per_phrase;
    // Played and cut words never share a phrase, nor do words cut at different joins.
    const bool apart = !phrase["words"].empty() && join != last_join;
    // A "join" overrides the piece change, the pause and the count, but not the parting of played
    // and cut words. A "split" always breaks.
    if (apart || kind == "split" || (kind != "join" && natural)) close();
    Value item = {{"text", word.text}, {"range", range(join.value_or(0), join.value_or(0))}, {"source", range(word.start_ms, word.end_ms)}};
    if (!join) {
      const std::uint64_t base = recorded[seg].output_start;
      const Span& piece = recorded[seg].source;
      // A word that runs past the end of its piece stops with it.
      const std::uint64_t word_end = std::min(word.end_ms, piece.end_ms);
      // Moves the word from source time to clip time. For a piece 6000-10000 that plays from 2000,
      // a word at 6500-6900 is shown at 2500-2900. Adding the base before subtracting keeps the
      // unsigned sums from wrapping.
      item["range"] = range(base + word.start_ms - piece.start_ms, base + word_end - piece.start_ms);
    }
    // The correction is applied before the colours are chosen, so highlights match the text shown
    // and not the one transcribed.
    if (const Value* fix = keyed(json::member(captions, "corrections"), word.start_ms))
      item["text"] = json::member(*fix, "text");
    // A colour chosen for this very word comes before the highlight's.
    if (const Value* colour = keyed(json::member(captions, "colors"), word.start_ms))
      item["color"] = json::member(*colour, "color");
    else if (const Value* mark = highlight_of(captions, item["text"]))
      item["color"] = *mark;
    if (const Value* hidden = keyed(json::member(captions, "hidden"), word.start_ms))
      item["hidden"] = json::member(*hidden, "hidden").is_boolean() && json::member(*hidden, "hidden").get<bool>();
    phrase["words"].push_back(std::move(item));
    last_end = word.end_ms;
    last_segment = seg;
    last_join = join;
  }
  close();
  captions["track"]["phrases"] = phrases;
}

}  // namespace

// Rebuilds what follows from the choices, so it has to run after each change to them. The segments
// come first because the frame and captions use the pieces they yield, and the digest comes last
// because it covers all three.
void derive(Value& document) {
  Value& source = document["source"];
  const std::uint64_t start = unsigned_at(source["span"], "start"), end = unsigned_at(source["span"], "end");
  const std::vector<Placed> recorded = lay_segments(source, start, end);
  frame_windows(document, source, start, end, recorded);
  caption_phrases(document, start, end, recorded);
  document[std::string(engine::kRenderDigest)] = render_digest(document);
}

// Hashes what the rendered clip depends on. Title, markers, cover and revision are left out, so
// editing them does not change the digest. Corrections, colours, hidden words and boundaries are
// not listed since they take effect through the phrases in the track, which must therefore be
// derived first.
std::string render_digest(const Value& document) {
  const Value& captions = json::member(document, "captions");
  Value picture = {
      {"version", json::member(document, "version")},
      {"recording", json::member(document, "recording")},
      {"segments", json::member(json::member(json::member(document, "source"), "edit"), "segments")},
      {"frame", json::member(document, "frame")},
      {"audio", json::member(document, "audio")},
      {"overlays", json::member(document, "overlays")},
      {"captions",
       {{"enabled", json::member(captions, "enabled")},
        {"track", json::member(captions, "track")},
        {"word_edits", json::member(captions, "word_edits")},
        {"highlights", json::member(captions, "highlights")},
        {"look", json::member(captions, "look")}}},
  };
  return models::sha256_hex(json::compact(picture));
}

std::optional<std::string> stored_render_digest(const Value& document) {
  const Value& digest = json::member(document, engine::kRenderDigest);
  if (!digest.is_string()) return std::nullopt;
  return digest.get<std::string>();
}

// Records the digest the document holds, without computing it again, so the document should have
// been derived before. Where the spec has no record path, nothing is written and that counts as
// success.
std::expected<void, std::string> write_render_record(const fs::path& spec, const Value& document) {
  const auto record = engine::render_record_of(spec);
  if (!record) return {};
  const auto digest = stored_render_digest(document);
  return write_json(*record, engine::render_record(digest ? std::optional<std::string_view>(*digest) : std::nullopt));
}

// Compares what lies on disk with the document. The document's own digest, when it has one,
// replaces the one in the state found on disk; otherwise that state is judged as it was read. A
// document without an output is looked up with an empty path.
bool needs_render(const fs::path& spec, const Value& document) {
  const Value& output = json::member(document, "output");
  engine::RenderState state = engine::render_on_disk(spec, output.is_string() ? fs::path(output.get<std::string>()) : fs::path());
  if (auto digest = stored_render_digest(document)) state.digest = std::move(*digest);
  return engine::render_is_behind(state);
}

}  // namespace tolvo
