// Clip documents: building one, and deriving segments, frame, caption phrases
// and the render digest from the choices it holds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "drawing/caption_places.hpp"
#include "clip/clip.hpp"
#include "common/json_files.hpp"
#include "drawing/looks.hpp"
#include "picture/speaker.hpp"
#include "engine/clip_files.hpp"
#include "job_model/models.hpp"
#include "json/parse.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr std::uint64_t kPhraseGapMs = 700;
constexpr std::uint64_t kWordsPerPhrase = 3;
constexpr double kDefaultPlacement = 0.72;

Value range(std::uint64_t start, std::uint64_t end) { return Value{{"start", start}, {"end", end}}; }

// The choice kept for the word starting at `source_start`.
const WordChoice* keyed(const std::vector<WordChoice>& list, std::uint64_t source_start) {
  for (const auto& item : list)
    if (item.source_start_ms.value_or(UINT64_MAX) == source_start) return &item;
  return nullptr;
}

// A word as highlights name it: without leading and trailing punctuation, in lower case.
std::string bare_word(std::string_view text) {
  auto edge = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)); };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && edge(text.back())) text.remove_suffix(1);
  return util::to_lower(text);
}

// The colour of the highlight that names this word, for a word without a colour of its own.
const Value* highlight_of(const Captions& captions, const Value& text) {
  if (!text.is_string()) return nullptr;
  const std::string word = bare_word(text.get<std::string>());
  if (word.empty()) return nullptr;
  for (const auto& m : captions.highlights)
    if (m.text && bare_word(*m.text) == word && m.color->is_string()) return m.color.get();
  return nullptr;
}

struct Crop {
  double width, height;  // fractions of the source frame
};

Crop crop_fractions(std::uint64_t aw, std::uint64_t ah, std::uint32_t sw, std::uint32_t sh) {
  if (aw == 0 || ah == 0 || sw == 0 || sh == 0) return {1, 1};
  const double want = static_cast<double>(aw) / static_cast<double>(ah);
  const double have = static_cast<double>(sw) / static_cast<double>(sh);
  if (have > want) return {want / have, 1};
  return {1, have / want};
}

std::uint32_t even(double v) { return static_cast<std::uint32_t>(std::max(2.0, std::floor(v / 2) * 2)); }

struct Centre {
  std::uint64_t time_ms;  // from the span's start
  double x, y;
  double punch = 1;  // how far the window narrows about its middle
};

constexpr std::uint64_t kFollowStepMs = 500;

// Where the followed subjects are at each step of the followed range: the
// middle of all their tracked boxes, read from the tracker's answers.
std::vector<Centre> followed_centres(const ClipDocument& document, std::uint64_t span_start) {
  if (!document.work_dir || !document.follow) return {};
  const Follow& follow = *document.follow;
  const std::uint64_t from = follow.range.start_ms.whole().value_or(0), to = follow.range.end_ms.whole().value_or(UINT64_MAX);
  struct Bounds {
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  };
  std::map<std::uint64_t, Bounds> steps;
  for (const auto& target : follow.targets) {
    const auto& key = target.track;
    if (!key || key->find_first_of("/\\.") != std::string::npos) continue;
    auto track = read_json(fs::path(*document.work_dir) / "follow" / (*key + ".json"));
    const Value& samples = track ? json::member(*track, "samples") : Value();
    if (!samples.is_array()) continue;
    std::uint64_t last_step = UINT64_MAX;
    for (const auto& sample : samples) {
      const std::uint64_t at = unsigned_at(sample, "at_ms", UINT64_MAX);
      const Value& r = json::member(sample, "rect");
      if (at == UINT64_MAX || at < from || at > to || at < span_start || !r.is_object()) continue;
      // One sample a step for each target.
      if (at / kFollowStepMs == last_step) continue;
      last_step = at / kFollowStepMs;
      Bounds& b = steps[last_step * kFollowStepMs];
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
std::vector<Centre> window_centres(const ClipDocument& document, std::uint64_t span_start, std::uint64_t span_end, double w,
                                   double h, const std::vector<Span>& pieces) {
  const Frame& frame = document.frame;
  std::vector<Centre> out;
  if (frame.manual)
    for (const auto& k : frame.manual->keyframes) {
      const std::uint64_t at = k.source_ms.value_or(span_start);
      out.push_back({at > span_start ? at - span_start : 0, std::clamp(k.x.value_or(0.5), 0.0, 1.0),
                     std::clamp(k.y.value_or(0.5), 0.0, 1.0), k.punch.value_or(1)});
    }
  if (out.empty() && !frame.manual) out = followed_centres(document, span_start);
  if (out.empty() && !frame.manual && (!document.follow || document.follow->listed == 0) && document.work_dir)
    for (const auto& c : speaker_centres(*document.work_dir, span_start, span_end, w, h, pieces))
      out.push_back({c.time_ms, c.x, c.y});
  if (out.empty()) out.push_back({0, 0.5, 0.5});
  std::stable_sort(out.begin(), out.end(), [](const Centre& a, const Centre& b) { return a.time_ms < b.time_ms; });
  return out;
}

}  // namespace

std::uint64_t unsigned_at(const Value& v, std::string_view key, std::uint64_t fallback) {
  const Value& m = json::member(v, key);
  return m.is_number_unsigned() ? m.get<std::uint64_t>() : fallback;
}

double number_at(const Value& v, std::string_view key, double fallback) {
  const Value& m = json::member(v, key);
  return m.is_number() ? m.get<double>() : fallback;
}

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
    bool inside = std::any_of(spans.begin(), spans.end(),
                              [&](const Span& s) { return w.start_ms >= s.start_ms && w.start_ms < s.end_ms; });
    if (!inside) continue;
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

ClipDocument new_document(const NewClip& clip) {
  const std::uint64_t start = clip.segments.front().start_ms, end = clip.segments.back().end_ms;
  Value removals = Value::array();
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
  ClipDocument out(std::move(document));
  derive(out);
  return out;
}

namespace {

// A piece of the recording as the clip plays it: its stretch of the source
// and where the clip plays it.
struct Placed {
  Span source;
  std::uint64_t output_start, output_end;
};

// Lays the segments out; answers the pieces of the recording, which carry captions.
std::vector<Placed> lay_segments(ClipDocument& document, std::uint64_t start, std::uint64_t end) {
  // Segments: the span less its removals, in order.
  std::vector<Span> cuts;
  for (const auto& r : document.removals) {
    std::uint64_t a = std::max(start, r.range.start.whole().value_or(0)), b = std::min(end, r.range.end.whole().value_or(0));
    if (a < b) cuts.push_back({a, b});
  }
  std::sort(cuts.begin(), cuts.end(), [](Span x, Span y) { return x.start_ms < y.start_ms; });
  std::vector<Span> kept;
  std::uint64_t at = start;
  for (auto c : cuts) {
    if (c.start_ms > at) kept.push_back({at, c.start_ms});
    at = std::max(at, c.end_ms);
  }
  if (at < end) kept.push_back({at, end});
  // A timeline of pieces, when the editor sent one, replaces them: laid end
  // to end, each as long as its stretch at its speed.
  std::vector<Placed> recorded;  // the pieces of the recording, which carry captions
  std::vector<LaidSegment> segments;
  std::uint64_t out = 0;
  if (!document.sequence.empty()) {
    for (std::size_t i = 0; i < document.sequence.size(); ++i) {
      const clip_model::Segment& piece = document.sequence[i];
      const std::uint64_t a = piece.source.start.whole().value_or(0), b = std::max(a, piece.source.end.whole().value_or(0));
      double speed = piece.speed.value_or(1);
      if (!(speed > 0.01)) speed = 1;
      const auto length = static_cast<std::uint64_t>(std::llround(static_cast<double>(b - a) / speed));
      // A transition overlaps the piece into the one before it.
      const std::uint64_t overlap = std::min({transition_ms(piece), length, out});
      const std::uint64_t start_at = out - overlap;
      segments.push_back({i, 0, 0, start_at, start_at + length});
      if (of_recording(piece)) recorded.push_back({{a, b}, start_at, start_at + length});
      out = start_at + length;
    }
  } else {
    for (auto s : kept) {
      segments.push_back({std::nullopt, s.start_ms, s.end_ms, out, out + s.end_ms - s.start_ms});
      recorded.push_back({s, out, out + s.end_ms - s.start_ms});
      out += s.end_ms - s.start_ms;
    }
  }
  document.set_segments(segments);
  return recorded;
}

void frame_windows(ClipDocument& document, std::uint64_t start, std::uint64_t end, const std::vector<Placed>& recorded) {
  // Frame: the crop the aspect ratio gives, at the source's own size.
  const auto sw = static_cast<std::uint32_t>(document.source_width.value_or(0)),
             sh = static_cast<std::uint32_t>(document.source_height.value_or(0));
  const std::uint64_t aw = document.aspect_width.value_or(9), ah = document.aspect_height.value_or(16);
  Crop crop = crop_fractions(aw, ah, sw, sh);
  double zoom = 1;
  if (document.frame.manual) zoom = std::max(1.0, document.frame.manual->zoom.value_or(1));
  const double w = crop.width / zoom, h = crop.height / zoom;
  std::vector<WindowKey> keys;
  std::vector<Span> pieces;
  for (const auto& r : recorded) pieces.push_back(r.source);
  for (const auto& c : window_centres(document, start, end, w, h, pieces)) {
    const double x = std::clamp(c.x - w / 2, 0.0, 1.0 - w), y = std::clamp(c.y - h / 2, 0.0, 1.0 - h);
    // Punch-in stays within 3 and within four times the widest window with the zoom.
    const double punch = std::clamp(c.punch, 1.0, std::max(1.0, std::min(3.0, 4 / zoom)));
    keys.push_back({c.time_ms, x, y, w, h, punch});
  }
  // The frame keeps the size asked for; a zoomed window is scaled up to it.
  document.set_window(aw, ah, keys, even(crop.width * sw), even(crop.height * sh));
}

void caption_phrases(ClipDocument& document, std::uint64_t start, std::uint64_t end, const std::vector<Placed>& recorded) {
  // Caption phrases from the transcript's words in the kept segments.
  const Captions& captions = document.captions;
  std::vector<Word> words;
  if (document.work_dir)
    if (auto transcript = read_json(fs::path(*document.work_dir) / "transcript.json")) words = transcript_words(*transcript);
  std::uint64_t per_phrase = captions.look.words_per_caption.value_or(kWordsPerPhrase);
  if (per_phrase == 0) per_phrase = kWordsPerPhrase;
  // A word that plays nowhere (cut out, or in a deleted piece) stays in the
  // track so that it can be put back: in phrases of its own, timed as an
  // empty stretch at the join it was cut from, so it is never drawn.
  auto join_of = [&](const Word& word) {
    std::uint64_t join = 0, latest = 0;
    for (const auto& r : recorded)
      if (r.source.end_ms <= word.start_ms && r.source.end_ms >= latest) latest = r.source.end_ms, join = r.output_end;
    return join;
  };
  std::vector<std::vector<TrackWord>> phrases(1);
  std::optional<std::uint64_t> last_end;
  std::size_t last_segment = SIZE_MAX;
  std::optional<std::uint64_t> last_join;  // of the last word when it plays nowhere
  auto close = [&] {
    if (!phrases.back().empty()) phrases.emplace_back();
  };
  for (const auto& word : words) {
    std::size_t seg = SIZE_MAX;
    for (std::size_t i = 0; i < recorded.size(); ++i)
      if (word.start_ms >= recorded[i].source.start_ms && word.start_ms < recorded[i].source.end_ms) seg = i;
    std::optional<std::uint64_t> join;
    if (seg == SIZE_MAX) {
      if (word.start_ms < start || word.start_ms >= end) continue;
      join = join_of(word);
    }
    const WordChoice* boundary = keyed(captions.boundaries, word.start_ms);
    const std::string kind = boundary && boundary->kind ? *boundary->kind : "auto";
    const std::vector<TrackWord>& phrase = phrases.back();
    bool natural = seg != last_segment || (last_end && word.start_ms > *last_end + kPhraseGapMs) || phrase.size() >= per_phrase;
    // Played and cut words never share a phrase, nor do words cut at different joins.
    const bool apart = !phrase.empty() && join != last_join;
    if (apart || kind == "split" || (kind != "join" && natural)) close();
    TrackWord item{word.text, join.value_or(0), join.value_or(0), word.start_ms, word.end_ms, std::nullopt, std::nullopt};
    if (!join) {
      const std::uint64_t base = recorded[seg].output_start;
      const Span& piece = recorded[seg].source;
      const std::uint64_t word_end = std::min(word.end_ms, piece.end_ms);
      item.start = base + word.start_ms - piece.start_ms, item.end = base + word_end - piece.start_ms;
    }
    if (const WordChoice* fix = keyed(captions.corrections, word.start_ms)) item.text = *fix->text;
    if (const WordChoice* colour = keyed(captions.colors, word.start_ms))
      item.color = *colour->color;
    else if (const Value* mark = highlight_of(captions, item.text))
      item.color = *mark;
    if (const WordChoice* hidden = keyed(captions.hidden, word.start_ms)) item.hidden = hidden->hidden;
    phrases.back().push_back(std::move(item));
    last_end = word.end_ms;
    last_segment = seg;
    last_join = join;
  }
  document.set_phrases(phrases);
}

}  // namespace

void derive(ClipDocument& document) {
  const std::uint64_t start = document.span.start.whole().value_or(0), end = document.span.end.whole().value_or(0);
  const std::vector<Placed> recorded = lay_segments(document, start, end);
  frame_windows(document, start, end, recorded);
  caption_phrases(document, start, end, recorded);
  // Phrases that would cross a face shown beside them are drawn clear of it.
  const auto placements = clear_of_faces(document);
  if (std::any_of(placements.begin(), placements.end(), [](const auto& p) { return p.has_value(); }))
    document.set_phrase_placements(placements);
  document.set_render_digest(render_digest(document));
}

// The digest is of the stored members, in their stored order.
std::string render_digest(const ClipDocument& clip) {
  const Value& document = clip.json();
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

std::optional<std::string> stored_render_digest(const ClipDocument& document) { return document.render_digest; }

std::expected<void, std::string> write_render_record(const fs::path& spec, const ClipDocument& document) {
  const auto record = engine::render_record_of(spec);
  if (!record) return {};
  const auto digest = stored_render_digest(document);
  return write_json(*record, engine::render_record(digest ? std::optional<std::string_view>(*digest) : std::nullopt));
}

bool needs_render(const fs::path& spec, const ClipDocument& document) {
  engine::RenderState state = engine::render_on_disk(spec, document.output ? fs::path(*document.output) : fs::path());
  if (auto digest = stored_render_digest(document)) state.digest = std::move(*digest);
  return engine::render_is_behind(state);
}

}  // namespace tolvo
