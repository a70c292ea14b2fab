// pipeline: hears a recording, chooses the moments worth a clip (from the
// words, else the loudness), writes one clip document per moment and shape
// and draws each as render does. Each stage leaves its result in the work
// folder, and a later run reuses what is there.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>

#include <fmt/format.h>

#include "clip.hpp"
#include "early_drawing.hpp"
#include "face_finder.hpp"
#include "moments.hpp"
#include "playback_copy.hpp"
#include "sound.hpp"
#include "speech_pieces.hpp"
#include "track.hpp"
#include "settings/core_share.hpp"
#include "engine.hpp"
#include "engine/protocol.hpp"
#include "job_model/state.hpp"
#include "platform/process.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using state::JobState;

constexpr std::uint64_t kWindowMs = 500;
// The playback copy's pieces: short enough that the last ones spread over the
// cores recognition frees, long enough that starting each costs little.
constexpr std::uint64_t kCopyPieceMs = 20000;
constexpr std::uint64_t kSampleRate = kSoundRate;
// Clips drawn before every word is heard, until the rendering stage takes them.
constexpr std::string_view kEarlyDir = "early-clips";
// A clip drawn early lies this far inside the sound heard around it: its
// edges and words are then those it has once everything is heard.
constexpr std::uint64_t kSettledMs = 1000;

// The editor's outline: RMS in dBFS per 100 ms, and the stretches of at
// least half a second below -40 dBFS.
constexpr std::uint64_t kLevelWindowMs = 100;
constexpr double kSilentDb = -40;
constexpr std::uint64_t kShortestSilenceMs = 500;

// The probe facts the editor reads: the stored picture size, the display
// matrix's turn and the frame rates.
json::Value media_document(const MediaFacts& facts) {
  auto fraction = [](const std::optional<std::pair<std::uint32_t, std::uint32_t>>& r) -> json::Value {
    if (!r) return nullptr;
    return {{"numerator", r->first}, {"denominator", r->second}};
  };
  const int turn = ((facts.rotation % 360) + 360) % 360;
  const char* rotation = turn == 90 ? "quarter" : turn == 270 ? "three_quarter" : turn == 180 ? "half" : "none";
  return {{"video",
           {{"rotation", rotation},
            {"coded_width", facts.coded_width ? facts.coded_width : facts.width},
            {"coded_height", facts.coded_height ? facts.coded_height : facts.height},
            {"nominal_frame_rate", fraction(facts.nominal_rate)},
            {"average_frame_rate", fraction(facts.average_rate)}}},
          {"duration_ms", facts.duration_ms}};
}

json::Value audio_analysis(std::string_view pcm) {
  const std::size_t per_window = kSampleRate * kLevelWindowMs / 1000;
  const std::size_t samples = pcm.size() / 2;
  json::Value levels = json::Value::array(), silence = json::Value::array();
  std::optional<std::uint64_t> quiet_from;
  auto close = [&](std::uint64_t end_ms) {
    if (quiet_from && end_ms - *quiet_from >= kShortestSilenceMs)
      silence.push_back({{"range", {{"start", *quiet_from}, {"end", end_ms}}}});
    quiet_from.reset();
  };
  const std::vector<double> dbs = window_levels_db(pcm, per_window);
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    const double db = dbs[i];
    levels.push_back(std::round(db * 10) / 10);
    const std::uint64_t at_ms = i * kLevelWindowMs;
    if (db < kSilentDb) {
      if (!quiet_from) quiet_from = at_ms;
    } else {
      close(at_ms);
    }
  }
  close(static_cast<std::uint64_t>(samples) * 1000 / kSampleRate);
  return {{"envelope", {{"window", kLevelWindowMs}, {"levels_db", levels}}}, {"silence", silence}};
}

struct Options {
  fs::path source, work;
  std::uint64_t count = 5;
  std::string length = "auto";
  std::vector<std::string> aspects = {"9:16"};
  std::vector<Span> spans;
  bool combine = false;
  bool transcribe = true, tracking = true, captions = true, first_pass = false, preview = false;
  std::optional<fs::path> chapters, vocabulary;
  std::optional<std::string> layout, language;
  std::string caption_style;
  json::Value caption_look = json::Value::object();  // the brand kit's caption fields
  std::string threads = "1";
};

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::uint64_t> whole(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(text.c_str(), nullptr, 10);
}

std::expected<Options, std::string> read_options(const Args& args) {
  Options o;
  if (args.words.size() != 1) return std::unexpected(std::string("pipeline takes one source file"));
  std::error_code ec;
  o.source = fs::absolute(args.words.front(), ec);
  auto output = args.value(p::kOutput);
  if (!output) return std::unexpected(std::string("--output is required"));
  o.work = fs::absolute(*output, ec);
  if (auto v = args.value(p::kCount)) {
    auto n = whole(*v);
    if (!n) return std::unexpected(fmt::format("invalid --count {}", *v));
    o.count = *n;
  }
  if (auto v = args.value(p::kLength)) o.length = *v;
  if (auto v = args.value(p::kAspect)) o.aspects = split(*v, ',');
  for (const auto& a : o.aspects) {
    auto parts = split(a, ':');
    if (parts.size() != 2 || !whole(parts[0]) || !whole(parts[1]) || *whole(parts[0]) == 0 || *whole(parts[1]) == 0)
      return std::unexpected(fmt::format("invalid aspect ratio {}", a));
  }
  if (auto v = args.value(p::kSpan)) {
    for (const auto& s : split(*v, ',')) {
      auto dash = s.find('-');
      auto a = whole(s.substr(0, dash)), b = dash == std::string::npos ? std::nullopt : whole(s.substr(dash + 1));
      if (!a || !b) return std::unexpected(fmt::format("invalid span {}", s));
      o.spans.push_back({*a, *b});
    }
  }
  o.combine = args.has(p::kCombineSpans);
  o.transcribe = !args.has(p::kNoTranscription);
  o.tracking = !args.has(p::kNoSubjectTracking);
  o.captions = !args.has(p::kNoCaptions);
  o.first_pass = args.has(p::kFirstPass);
  o.preview = args.has(p::kPreview);
  if (auto v = args.value(p::kChapters)) o.chapters = *v;
  if (auto v = args.value(p::kVocabulary)) o.vocabulary = *v;
  o.layout = args.value(p::kLayout);
  o.language = args.value(p::kLanguage);
  o.caption_style = args.value(p::kCaptionStyle).value_or("");
  // The brand kit's caption colours, capitals and size, as the editor's caption look names them.
  for (auto [flag, key] : {std::pair{p::kBrandHighlight, "highlight_color"}, std::pair{p::kBrandText, "text_color"},
                           std::pair{p::kBrandOutline, "outline_color"}})
    if (auto v = args.value(flag); v && !v->empty()) o.caption_look[key] = *v;
  if (auto v = args.value(p::kBrandUppercase)) o.caption_look["uppercase"] = *v == "true";
  if (auto v = args.value(p::kBrandScale)) {
    char* end = nullptr;
    const double scale = std::strtod(v->c_str(), &end);
    if (end && *end == '\0' && std::isfinite(scale) && scale > 0) o.caption_look["scale"] = scale;
  }
  if (auto v = args.value(p::kThreads)) o.threads = *v;
  return o;
}

// The cores this process may run on.
unsigned offered_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// What a moment's score was made of, as the clip's explanation lists it.
json::Value contributions(const Moment& m) {
  json::Value list = json::Value::array();
  for (const auto& s : m.signals) {
    list.push_back({{"signal", s.name}, {"score", s.score}});
    if (!s.words.empty()) list.back()["words"] = s.words;
  }
  return list;
}

json::Value segments_value(const std::vector<Span>& segs) {
  json::Value out = json::Value::array();
  for (auto s : segs) out.push_back({{"start_ms", s.start_ms}, {"end_ms", s.end_ms}});
  return out;
}

// Work beside the stages: the playback copy, then the picture analysis that
// reads it. The stages that need it join it, and its error fails the run
// then; a run that ends early stops it, killing the tools it runs (each
// removes its partial file).
class SideWork {
 public:
  // The job reads `stopping` between its steps and keeps `share` at the part
  // of it done so far (0 to 1).
  using Job = std::function<std::expected<void, std::string>(const std::atomic<bool>& stopping, std::atomic<double>& share)>;

  SideWork() = default;
  SideWork(const SideWork&) = delete;
  SideWork& operator=(const SideWork&) = delete;
  ~SideWork() { stop(); }

  void start(Job job) {
    finished_ = false;
    done_ = std::async(std::launch::async, [this, job = std::move(job)] {
      auto done = job(stopping_, share_);
      finished_ = done.has_value();
      return done;
    });
  }
  // The work has ended well, or none was started.
  bool finished() const { return finished_; }
  // Waits for the work, telling `waiting` its share done about once a second,
  // and answers how it went (fine when none was started).
  std::expected<void, std::string> join(const std::function<void(double)>& waiting = {}) {
    if (!done_.valid()) return {};
    while (done_.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
      if (waiting) waiting(share_);
    return done_.get();
  }
  // Ends the work early: no step starts after, and the tools it runs are killed.
  void stop() {
    if (!done_.valid()) return;
    stopping_ = true;
    stopping_own_tools();
    while (done_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) platform::stop_all_children();
    (void)done_.get();
  }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{true};
  std::atomic<double> share_{0};
  std::future<std::expected<void, std::string>> done_;
};

class Run {
 public:
  Run(const Options& o, const Environment& env, const Log& log) : o_(o), env_(env), log_(log) {}

  int execute();

 private:
  using Work = std::function<std::expected<void, std::string>()>;
  // Runs one stage, or reuses its earlier result; false when it failed.
  // Without `report_end` the stage's end is left to the next event.
  bool stage(JobState s, bool reusable, const Work& work, bool report_end = true);
  void odd_line(const char* text) const {
    if (odd_) std::fprintf(stderr, "%s\n", text);
  }
  int fail(const std::string& message) const {
    log_.error(message, {{"source", o_.source.string()}});
    return 1;
  }
  std::expected<void, std::string> ffmpeg(std::vector<std::string> arguments) const;
  // The clip document of a moment in one shape, its file and cover named,
  // reading its words and faces from `work` (the work folder when empty).
  json::Value document_for(const Moment& m, const std::string& aspect, const fs::path& file, const fs::path& cover,
                           const fs::path& work = {}) const;
  // Draws a document into `target` as `render` does; `small` for the first
  // look. A drawing that `early` can stop is drawn ahead, without progress records.
  std::expected<void, std::string> draw(const json::Value& document, const fs::path& spec, const fs::path& target,
                                        bool small, const std::function<void(double)>& progress = {},
                                        ToolStop* early = nullptr, unsigned parts = 1) const;
  // The clips worth drawing before every word is heard: the moments chosen
  // from the words heard so far, those already settled, as many as the
  // share of the sound heard makes of the count asked for.
  EarlyDrawing::Plan early_plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) const;
  // What a moment is called: what is said in it, else its chapter, else its times.
  // A title for a moment that none of the `taken` ones has (in lower case), then taken too.
  std::string title_of(const Moment& m, std::set<std::string, std::less<>>& taken) const;
  // With `quick_look`, says once the source is validated that a quick first
  // pass follows. The quick pass's progress is counted on a scale of its own,
  // so validating's end is not reported before it: the end of validating
  // would stand above the start of the quick pass's next stage.
  bool analysis_stages(bool quick_look = false);
  fs::path clip_file(const Moment& m, const std::string& aspect, std::string_view ext) const {
    std::string shape = aspect;
    std::replace(shape.begin(), shape.end(), ':', 'x');
    return o_.work / p::kClipsDir / fmt::format("clip-{}-{}.{}", m.rank, shape, ext);
  }
  std::optional<std::string> chapter_title(std::uint64_t at_ms) const;
  // The picture's facts, unscored, its faces and what moves in it, from the playback copy.
  std::expected<void, std::string> read_picture(const std::function<void(double)>& progress) const;
  // Makes the playback copy, in pieces on the cores recognition leaves; with
  // `finder`, also reads the picture as read_picture does, from the pictures
  // each piece's decoding writes. `progress` hears the share done.
  std::expected<void, std::string> copy_and_read_picture(std::optional<FaceFinder> finder,
                                                         const std::atomic<bool>& stopping,
                                                         const std::function<void(double)>& progress) const;
  // Writes what was seen of the picture.
  std::expected<void, std::string> keep_picture(const PictureAnalysis& seen) const;
  unsigned threads() const {
    return static_cast<unsigned>(std::max(1l, std::strtol(o_.threads.c_str(), nullptr, 10)));
  }
  // The run's thread count as its budget on the cores offered, shared
  // between the recognisers and the picture work by the recording's size;
  // set once the recording is validated, before any work beside the stages.
  const CoreShare& share() const { return share_; }
  void share_out() {
    if (shared_) return;
    double rate = 30;
    if (const auto& r = facts_.average_rate ? facts_.average_rate : facts_.nominal_rate; r && r->second > 0)
      rate = static_cast<double>(r->first) / r->second;
    const auto pieces = static_cast<unsigned>(std::min<std::uint64_t>(most_speech_pieces(facts_.duration_ms), 1024));
    share_ = share_cores(threads(), offered_cores(), {o_.transcribe, facts_.width, facts_.height, rate, pieces});
    shared_ = true;
    log_.write("DEBUG", "tolvo::pipeline", "cores shared",
               {{"budget", share_.budget}, {"recognisers", share_.recognisers}, {"picture", share_.picture}});
  }
  // The threads of the work beside recognition: its share while the
  // recognisers run, so neither slows the other down by taking turns on a
  // core, then the whole budget.
  unsigned side_threads() const { return words_heard_ ? share().budget : share().picture; }

  const Options& o_;
  const Environment& env_;
  const Log& log_;
  // Recognition has ended: the work beside it may take every core.
  std::atomic<bool> words_heard_{false};
  bool odd_ = Scenario::from_env().name == "odd";
  bool late_quick_look_ = Scenario::from_env().name == "late-quick-look";
  std::uint64_t pace_ms_ = Scenario::from_env().pace_ms;
  std::string error_;
  std::vector<std::pair<JobState, std::uint64_t>> times_;
  MediaFacts facts_;
  CoreShare share_;
  bool shared_ = false;
  std::vector<double> rms_;
  std::vector<Word> words_;
  std::vector<Moment> moments_;
  SideWork side_;
  // Ended first: its drawings call on the rest.
  std::unique_ptr<EarlyDrawing> early_;
};

bool Run::stage(JobState s, bool reusable, const Work& work, bool report_end) {
  json::Value f = {{"stage", std::string(state::name(s))}};
  if (reusable) {
    log_.info(p::kStageSkipped, f);
    return true;
  }
  log_.info(p::kStageStarted, f);
  auto start = std::chrono::steady_clock::now();
  if (pace_ms_) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms_));
  auto done = work();
  if (!done) {
    error_ = done.error();
    return false;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  times_.emplace_back(s, static_cast<std::uint64_t>(ms));
  if (report_end) log_.info(p::kStageFinished, f);
  return true;
}

std::expected<void, std::string> Run::ffmpeg(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"-nostdin", "-v", "error", "-y"});
  auto out = run_tool(env_.ffmpeg, arguments);
  if (!out) return std::unexpected(out.error());
  return {};
}

json::Value Run::document_for(const Moment& m, const std::string& aspect, const fs::path& file,
                              const fs::path& cover, const fs::path& work) const {
  json::Value document = new_document({m.rank, m.segments, aspect, o_.layout.value_or("active_speaker"),
                                       o_.caption_style, m.title, facts_.width, facts_.height, o_.source,
                                       work.empty() ? o_.work : work, file, cover});
  if (!o_.captions || !o_.caption_look.empty()) {
    document["captions"]["enabled"] = o_.captions;
    document["captions"]["look"] = o_.caption_look;
    derive(document);
  }
  return document;
}

std::expected<void, std::string> Run::draw(const json::Value& document, const fs::path& spec, const fs::path& target,
                                           bool small, const std::function<void(double)>& progress,
                                           ToolStop* early, unsigned parts) const {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  DrawOptions options;
  options.target = target;
  options.script = fs::path(target).replace_extension(".ass");
  options.progress = progress;
  options.stop = early;
  options.log_progress = early == nullptr;
  // Drawn ahead: on the two cores it is given, beside the recognisers.
  // Otherwise one thread a core of the budget: the encoder's own choice (one
  // and a half a core) draws a clip a tenth slower for more work.
  options.threads = early ? 2 : share().budget;
  options.parts = parts;
  if (small) {
    options.height = "'min(ih,240)'";
    options.codec_arguments = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart", "-f", "mp4"};
  }
  auto drawn = draw_clip(env_, log_, spec, document, options);
  fs::remove(options.script, ec);
  fs::path text_lines = options.script;
  fs::remove(text_lines.replace_extension(".text.ass"), ec);
  return drawn;
}

EarlyDrawing::Plan Run::early_plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) const {
  EarlyDrawing::Plan plan;
  // Once everything is heard, the rendering stage draws the rest on every core.
  if (left == 0) return plan;
  const fs::path dir = o_.work / kEarlyDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The documents read these words and the faces found, as the work folder's will.
  const fs::path faces = o_.work / "faces.json";
  if (fs::exists(faces, ec)) {
    if (!fs::exists(dir / "faces.json", ec)) fs::copy_file(faces, dir / "faces.json", ec);
    if (ec) return plan;
  } else if (o_.tracking) {
    return plan;
  }
  if (!write_json(dir / p::kTranscriptFile, transcript)) return plan;

  const std::uint64_t sound_ms = fs::file_size(o_.work / kSoundFile, ec) / 2 * 1000 / kSampleRate;
  if (ec || sound_ms == 0) return plan;
  std::uint64_t heard_ms = 0;
  for (auto h : heard) heard_ms += h.end_ms - h.start_ms;
  // Settled: inside what is heard, and away from any edge with sound not yet heard beyond it.
  auto settled = [&](const Moment& m) {
    return std::all_of(m.segments.begin(), m.segments.end(), [&](Span s) {
      return std::any_of(heard.begin(), heard.end(), [&](Span h) {
        return (h.start_ms == 0 ? s.start_ms >= h.start_ms : s.start_ms >= h.start_ms + kSettledMs) &&
               (h.end_ms >= sound_ms ? s.end_ms <= h.end_ms : s.end_ms + kSettledMs <= h.end_ms);
      });
    });
  };
  const auto worth = static_cast<std::size_t>(
      std::ceil(static_cast<double>(o_.count) * static_cast<double>(heard_ms) / static_cast<double>(sound_ms)));
  std::size_t taken = 0;
  for (const auto& m : select_moments({o_.count, o_.length, {}, false, facts_.duration_ms},
                                      transcript_words(transcript), {kWindowMs, rms_})) {
    if (taken >= worth) break;
    if (!settled(m)) continue;
    ++taken;
    for (const auto& aspect : o_.aspects) {
      json::Value document = document_for(m, aspect, {}, {}, dir);
      const auto digest = stored_render_digest(document);
      if (!digest) continue;
      const fs::path file = dir / fmt::format("{}.mp4", digest->substr(0, 24));
      document["output"] = file.string();
      plan.jobs.push_back({std::move(document), file});
    }
  }
  // About two cores a drawing, of the budget the recognisers still running leave.
  const CoreShare cores = share();
  const unsigned running = std::min<unsigned>(cores.recognisers, static_cast<unsigned>(left));
  plan.at_once = cores.budget > running ? std::max(1u, (cores.budget - running) / 2) : 0;
  return plan;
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

std::expected<void, std::string> Run::keep_picture(const PictureAnalysis& seen) const {
  if (!seen.warning.empty()) log_.write("WARN", "tolvo::faces", seen.warning);
  // Compact: every edit of a clip reads it.
  const fs::path faces_file = o_.work / "faces.json";
  if (auto written = util::write_atomically(faces_file, json::compact(seen.faces) + "\n"); !written)
    return std::unexpected(fmt::format("could not write {}: {}", faces_file.string(), written.error().message()));
  if (auto written = write_json(o_.work / p::kVisualFile, seen.visual); !written) return written;
  return write_json(o_.work / "video.json", {{"width", facts_.width}, {"height", facts_.height}, {"scored", false}});
}

std::expected<void, std::string> Run::copy_and_read_picture(std::optional<FaceFinder> finder,
                                                            const std::atomic<bool>& stopping,
                                                            const std::function<void(double)>& progress) const {
  const CopyRequest request{o_.source, o_.work, facts_.has_audio, facts_.audio_codec == "aac"};
  const unsigned workers = share().budget;
  // The picture's share while recognition runs, then the whole budget.
  auto width = [this] { return side_threads(); };
  if (!finder)
    return make_copy_in_pieces(env_, request, copy_pieces(facts_.duration_ms, kCopyPieceMs), std::nullopt, workers,
                               width, stopping, progress);
  // The pictures upright, as the copy's decoding turns them.
  const bool turned = std::abs(facts_.rotation % 180) == 90;
  const auto size = face_search_size(turned ? facts_.height : facts_.width, turned ? facts_.width : facts_.height);
  auto analysis = PieceAnalysis::open(facts_.duration_ms, share().picture, size, std::move(*finder), workers, kCopyPieceMs);
  std::vector<CopyPiece> pieces;
  for (const auto& piece : analysis.pieces()) pieces.push_back({piece.from_ms, piece.to_ms});
  CopyPictures pictures{[size](std::uint64_t from_ms) { return face_pictures_filter(size, from_ms); },
                        [&](std::size_t piece, std::string_view seen, std::size_t worker) {
                          analysis.look(piece, seen, worker);
                        }};
  if (auto made = make_copy_in_pieces(env_, request, pieces, pictures, workers, width, stopping, progress); !made)
    return made;
  return keep_picture(analysis.summary());
}

std::expected<void, std::string> Run::read_picture(const std::function<void(double)>& progress) const {
  const fs::path proxy = o_.work / p::kProxyFile, visual_file = o_.work / p::kVisualFile;
  if (o_.tracking) {
    // The faces in it joined into tracks, and what moves where none is.
    auto seen = analyse_picture(env_, proxy, facts_.duration_ms, side_threads(), progress);
    if (!seen) return std::unexpected(seen.error());
    return keep_picture(*seen);
  } else {
    auto visual = moving_subjects(env_, proxy, facts_.duration_ms);
    if (!visual) return std::unexpected(visual.error());
    if (auto written = write_json(visual_file, *visual); !written) return written;
  }
  return write_json(o_.work / "video.json", {{"width", facts_.width}, {"height", facts_.height}, {"scored", false}});
}

bool Run::analysis_stages(bool quick_look) {
  const fs::path probe_file = o_.work / "probe.json";
  const fs::path audio_file = o_.work / kSoundFile;
  const fs::path loudness_file = o_.work / "loudness.json";
  const fs::path video_file = o_.work / "video.json";
  const fs::path transcript_file = o_.work / p::kTranscriptFile;
  const fs::path faces_file = o_.work / "faces.json";
  const fs::path selection_file = o_.work / "selection.json";
  std::error_code ec;
  const auto source_size = fs::file_size(o_.source, ec);

  // validating
  auto probe = read_json(probe_file);
  bool probe_reusable = probe && json::member(*probe, "source") == o_.source.string() &&
                        json::member(*probe, "size") == static_cast<std::uint64_t>(source_size) && !ec;
  if (probe_reusable) {
    facts_.duration_ms = json::member(*probe, "duration_ms").get<std::uint64_t>();
    facts_.width = json::member(*probe, "width").get<std::uint32_t>();
    facts_.height = json::member(*probe, "height").get<std::uint32_t>();
    if (const auto& codec = json::member(*probe, "audio_codec"); codec.is_string()) facts_.audio_codec = codec.get<std::string>();
    if (const auto& turn = json::member(*probe, "rotation"); turn.is_number_integer()) facts_.rotation = turn.get<int>();
  }
  if (!stage(JobState::validating, probe_reusable, [&]() -> std::expected<void, std::string> {
        auto facts = inspect_media(env_, o_.source);
        if (!facts) return std::unexpected(facts.error());
        auto refused = rejections(*facts);
        if (!refused.empty())
          return std::unexpected(fmt::format("the source cannot be used: {}",
                                             json::member(refused[0], "reason").get<std::string>()));
        facts_ = *facts;
        return write_json(probe_file, {{"source", o_.source.string()},
                                       {"size", static_cast<std::uint64_t>(source_size)},
                                       {"duration_ms", facts_.duration_ms},
                                       {"width", facts_.width},
                                       {"height", facts_.height},
                                       {"audio_codec", facts_.audio_codec},
                                       {"rotation", facts_.rotation}});
      }, !quick_look || late_quick_look_))
    return false;
  if (quick_look) log_.info(p::kQuickLook);
  share_out();

  // The playback copy, then the picture analysis that reads it, run beside
  // the stages from here until tracking_faces joins them.
  const fs::path visual_file = o_.work / p::kVisualFile;
  const bool picture_reusable =
      fs::exists(video_file) && fs::exists(visual_file) && (!o_.tracking || fs::exists(faces_file));
  if (!picture_reusable || !fs::exists(o_.work / p::kProxyFile)) {
    side_.start([this, picture_reusable](const std::atomic<bool>& stopping,
                                         std::atomic<double>& share) -> std::expected<void, std::string> {
      // Faces are looked for in the pictures the copy decodes, as it decodes them.
      if (!picture_reusable && o_.tracking && !fs::exists(o_.work / p::kProxyFile))
        if (auto finder = FaceFinder::open())
          return copy_and_read_picture(std::move(*finder), stopping, [&](double made) { share = made; });
      // The copy is most of the work; reading the picture from it is quicker.
      const double copy_share = picture_reusable ? 1.0 : 0.75;
      if (auto copied = copy_and_read_picture(std::nullopt, stopping, [&](double made) { share = made * copy_share; });
          !copied)
        return copied;
      if (picture_reusable || stopping) return {};
      return read_picture([&](double read) { share = copy_share + read * (1 - copy_share); });
    });
  }
  if (const fs::path media_file = o_.work / p::kMediaFile; !fs::exists(media_file)) {
    // Probed again only when validating was reused.
    auto facts = probe_reusable ? inspect_media(env_, o_.source) : std::expected<MediaFacts, std::string>(facts_);
    if (!facts) {
      error_ = facts.error();
      return false;
    }
    if (auto written = write_json(media_file, media_document(*facts)); !written) {
      error_ = written.error();
      return false;
    }
  }
  odd_line("this line is not JSON");

  // normalizing: the sound as mono samples, decoded once for every use
  if (!stage(JobState::normalizing, fs::exists(audio_file), [&]() -> std::expected<void, std::string> {
        fs::path partial = audio_file;
        partial += ".partial";
        std::error_code rename_ec;
        auto done = ffmpeg({"-i", o_.source.string(), "-map", "0:a:0", "-vn", "-ac", "1", "-ar",
                            std::to_string(kSampleRate), "-f", "s16le", partial.string()});
        if (!done) {
          fs::remove(partial, rename_ec);
          return done;
        }
        fs::rename(partial, audio_file, rename_ec);
        if (rename_ec) return std::unexpected(rename_ec.message());
        return {};
      }))
    return false;

  // analyzing_audio: loudness of every half second
  auto loudness = read_json(loudness_file);
  bool loudness_reusable = loudness && json::member(*loudness, "rms").is_array();
  if (loudness_reusable) rms_ = json::member(*loudness, "rms").get<std::vector<double>>();
  if (!stage(JobState::analyzing_audio, loudness_reusable, [&]() -> std::expected<void, std::string> {
        auto bytes = util::read_file(audio_file);
        if (!bytes) return std::unexpected(fmt::format("could not read {}: {}", audio_file.string(), bytes.error().message()));
        const std::size_t per_window = kSampleRate * kWindowMs / 1000;
        const std::size_t samples = bytes->size() / 2;
        rms_.clear();
        for (std::size_t start = 0; start < samples; start += per_window) {
          std::size_t end = std::min(samples, start + per_window);
          double sum = 0;
          for (std::size_t i = start; i < end; ++i) {
            std::int16_t s;
            std::memcpy(&s, bytes->data() + 2 * i, 2);
            sum += static_cast<double>(s) * s;
          }
          rms_.push_back(std::round(std::sqrt(sum / static_cast<double>(end - start)) * 10) / 10);
          std::size_t windows = (samples + per_window - 1) / per_window;
          if (rms_.size() % std::max<std::size_t>(1, windows / 4) == 0)
            log_.info(p::kStageProgress, {{"stage", "analyzing_audio"},
                                          {"fraction", static_cast<double>(rms_.size()) / static_cast<double>(windows)}});
        }
        return write_json(loudness_file, {{"window_ms", kWindowMs}, {"rms", rms_}});
      }))
    return false;

  // The editor's outline of the sound, made once.
  if (const fs::path analysis = o_.work / p::kAudioFile; !fs::exists(analysis)) {
    auto bytes = util::read_file(audio_file);
    if (!bytes) {
      error_ = fmt::format("could not read {}: {}", audio_file.string(), bytes.error().message());
      return false;
    }
    if (auto written = write_json(analysis, audio_analysis(*bytes)); !written) {
      error_ = written.error();
      return false;
    }
  }

  // analyzing_video: the picture's work runs beside; this stage's end is
  // left to transcribing's start, and the work joins before tracking_faces.
  if (!stage(JobState::analyzing_video, picture_reusable, [] { return std::expected<void, std::string>{}; }, false))
    return false;
  odd_line("[1,2,3]");

  // transcribing: words from a subtitle stream, else heard, the clips of the
  // moments already clear drawn meanwhile
  const bool heard = stage(JobState::transcribing, o_.transcribe && fs::exists(transcript_file), [&]() -> std::expected<void, std::string> {
        if (!o_.transcribe) return {};
        TranscribeOptions options{o_.source, o_.work, o_.language, o_.vocabulary, share().recognisers, audio_file, {}};
        if (!early_ && o_.spans.empty() && !o_.combine && o_.length != "full" && o_.count > 0 && !o_.aspects.empty()) {
          early_ = std::make_unique<EarlyDrawing>(
              [this](const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
                return early_plan(transcript, heard, left);
              },
              [this](const EarlyDrawing::Job& job, ToolStop& stop, const std::function<void(double)>& progress) {
                log_.write("DEBUG", "tolvo::pipeline", "drawing a clip early", {{"file", job.file.string()}});
                auto drawn = draw(job.document, job.file, job.file, false, progress, &stop);
                if (!drawn && !stop.stopped())
                  log_.write("WARN", "tolvo::pipeline", "a clip drawn early failed; it is drawn again if chosen",
                             {{"error", drawn.error()}});
                return drawn;
              },
              [this] { return side_.finished(); });
          options.heard_so_far = [this](const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
            early_->heard(transcript, heard, left);
          };
        }
        return transcribe(env_, log_, options);
      });
  words_heard_ = true;
  if (!heard) return false;

  // tracking_faces: the faces are joined into tracks by the picture's work;
  // reused when that was.
  if (!stage(JobState::tracking_faces, o_.tracking && picture_reusable, [&]() -> std::expected<void, std::string> {
        // Faces are found in the playback copy: while its work goes on, its
        // share done stands for this stage's progress.
        double said = 0;
        auto waiting = [&](double share) {
          if (share <= said) return;
          said = share;
          log_.info(p::kStageProgress, {{"stage", std::string(state::name(JobState::tracking_faces))},
                                        {"fraction", std::round(share * 1000) / 1000}});
        };
        if (auto joined = side_.join(waiting); !joined) return joined;
        if (!o_.tracking || fs::exists(faces_file)) return {};
        return write_json(faces_file, {{"faces", json::Value::array()}});
      }))
    return false;
  if (auto joined = side_.join(); !joined) {
    error_ = joined.error();
    return false;
  }
  odd_line(R"({"fields":{"no":"message"}})");

  // selecting_clips: from the words heard, else from the loudness
  words_.clear();
  if (auto transcript = read_json(transcript_file)) words_ = transcript_words(*transcript);
  json::Value request = {{"count", o_.count},
                         {"length", o_.length},
                         {"spans", segments_value(o_.spans)},
                         {"combine", o_.combine},
                         {"duration_ms", facts_.duration_ms},
                         {"words", words_.size()},
                         {"chooser", 2}};
  auto selection = read_json(selection_file);
  bool selection_reusable = selection && json::member(*selection, "request") == request;
  if (selection_reusable) {
    for (const auto& m : json::member(*selection, "moments")) {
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
  if (!stage(JobState::selecting_clips, selection_reusable, [&]() {
        moments_ = select_moments({o_.count, o_.length, o_.spans, o_.combine, facts_.duration_ms}, words_,
                                  {kWindowMs, rms_});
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

int Run::execute() {
  std::error_code ec;
  fs::create_directories(o_.work, ec);
  if (ec) return fail(fmt::format("could not make the work folder {}: {}", o_.work.string(), ec.message()));
  const Scenario scenario = Scenario::from_env();
  // Clips drawn early are kept only within one run.
  const auto drop_early = [&] {
    early_.reset();
    fs::remove_all(o_.work / kEarlyDir, ec);
  };
  drop_early();

  if (o_.first_pass) {
    if (!analysis_stages(true)) {
      drop_early();
      return fail(error_);
    }
    if (!moments_.empty() && !o_.aspects.empty()) {
      log_.info(p::kStageStarted, {{"stage", "rendering"}});
      fs::path preview = o_.work / "preview" / fmt::format("preview-{}.mp4", moments_.front().rank);
      if (!fs::exists(preview)) {
        const json::Value document = document_for(moments_.front(), o_.aspects.front(), preview, {});
        auto done = draw(document, preview, preview, true);
        if (!done) return fail(done.error());
      }
      log_.info(p::kPreviewReady, {{"path", preview.string()}, {"rank", moments_.front().rank}});
    }
    log_.info(p::kStateChanged, {{"state", "validating"}});
    moments_.clear();
  }
  if (!analysis_stages()) {
    drop_early();
    return fail(error_);
  }
  if (scenario.name == "empty") moments_.clear();

  // rendering: every moment in every shape, drawn from its clip document as
  // `render` draws it, with a cover; a file drawn from the same document is kept.
  json::Value clips = json::Value::array();
  const std::size_t total = moments_.size() * o_.aspects.size();
  // Each clip with the document it is drawn from, built once.
  struct Task {
    const Moment* moment;
    const std::string* aspect;
    json::Value document;
  };
  std::vector<Task> tasks;
  for (const auto& m : moments_)
    for (const auto& a : o_.aspects) tasks.push_back({&m, &a, document_for(m, a, clip_file(m, a, "mp4"), clip_file(m, a, "jpg"))});
  const bool all_there = total > 0 && std::all_of(tasks.begin(), tasks.end(), [&](const Task& t) {
    const fs::path spec = clip_file(*t.moment, *t.aspect, engine::kSpecEnding.substr(1));
    return fs::exists(clip_file(*t.moment, *t.aspect, "jpg")) && fs::exists(spec) && !needs_render(spec, t.document);
  });
  const bool rendered = stage(JobState::rendering, all_there, [&]() -> std::expected<void, std::string> {
        // One clip is drawn in one go. Nothing else of the run is left, so
        // every clip is drawn at once, up to one a core: each leaves cores
        // idle between its decoding, captions and encoding, and none waits
        // for another to end. The longest go first, so the last to end is a
        // short one.
        std::vector<std::size_t> order(tasks.size());
        std::vector<std::uint64_t> lengths;
        for (const auto& t : tasks) {
          std::uint64_t kept = 0;
          for (auto span : t.moment->segments) kept += span.end_ms - span.start_ms;
          lengths.push_back(kept);
        }
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // A long clip is drawn in stretches side by side, about one a core
        // over all the clips, so the last to end is no long clip alone.
        std::uint64_t all_ms = 0;
        for (auto l : lengths) all_ms += l;
        const double stretch_ms = std::max(8000.0, static_cast<double>(all_ms) / share().budget);
        auto parts_of = [&](std::size_t i) {
          return static_cast<unsigned>(std::clamp<double>(std::round(static_cast<double>(lengths[i]) / stretch_ms), 1, share().budget));
        };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
        // The clips drawn early that are still wanted are waited for; the others stop.
        if (early_) {
          std::set<std::string> wanted;
          for (const auto& t : tasks)
            if (auto digest = stored_render_digest(t.document)) wanted.insert(std::move(*digest));
          early_->keep_only(wanted);
        }
        std::mutex lock;
        std::size_t next = 0;
        std::string failure;
        // The share drawn of each clip; the stage's progress is their mean.
        std::vector<double> drawn(tasks.size(), 0.0);
        double said = 0;
        auto tell = [&](std::size_t i, double share) {
          std::lock_guard guard(lock);
          drawn[i] = std::max(drawn[i], share);
          double sum = 0;
          for (double d : drawn) sum += d;
          const double fraction = sum / static_cast<double>(total);
          if (fraction - said < 0.02 && fraction < 1.0) return;
          said = fraction;
          log_.info(p::kStageProgress, {{"stage", "rendering"}, {"fraction", std::round(fraction * 1000) / 1000}});
        };
        auto draw_one = [&](std::size_t i) -> std::expected<void, std::string> {
          const Task& t = tasks[i];
          const Moment& m = *t.moment;
          const fs::path file = clip_file(m, *t.aspect, "mp4"), cover = clip_file(m, *t.aspect, "jpg"),
                         spec = clip_file(m, *t.aspect, engine::kSpecEnding.substr(1));
          const json::Value& document = t.document;
          const std::uint64_t cover_ms = unsigned_at(json::member(document, "cover"), "at_ms");
          // The file is most of the work; its cover and records follow at once.
          auto share = [&](double drawn_share) { tell(i, drawn_share * 0.98); };
          std::optional<fs::path> early;
          if (const auto digest = stored_render_digest(document); early_ && digest) early = early_->take(*digest, share);
          if (early) {
            std::error_code moved;
            fs::create_directories(file.parent_path(), moved);
            fs::rename(*early, file, moved);
            if (!moved) moved = util::sync_folder(file.parent_path());
            if (moved)
              return std::unexpected(fmt::format("could not move {} into place: {}", file.string(), moved.message()));
            log_.write("DEBUG", "tolvo::pipeline", "a clip drawn early is kept", {{"file", file.string()}});
          } else if (auto done = draw(document, spec, file, false, share, nullptr, parts_of(i)); !done) {
            return done;
          }
          if (auto done = ffmpeg({"-ss", seconds(cover_ms), "-i", file.string(), "-frames:v", "1", "-update", "1",
                                  cover.string()});
              !done)
            return done;
          if (auto done = write_json(spec, document); !done) return done;
          // The file was just drawn from this document, so it is not behind it.
          return write_render_record(spec, document);
        };
        auto worker = [&] {
          for (;;) {
            std::size_t i;
            {
              std::lock_guard guard(lock);
              if (!failure.empty() || next >= tasks.size()) return;
              i = order[next++];
            }
            auto done = draw_one(i);
            if (!done) {
              std::lock_guard guard(lock);
              if (failure.empty()) failure = done.error();
              return;
            }
            tell(i, 1.0);
            std::lock_guard guard(lock);
            if (o_.preview) log_.info(p::kPreviewReady, {{"path", clip_file(*tasks[i].moment, *tasks[i].aspect, "mp4").string()},
                                                         {"rank", tasks[i].moment->rank}});
          }
        };
        const std::size_t at_once = std::clamp<std::size_t>(tasks.size(), 1, share().budget);
        std::vector<std::thread> workers;
        for (std::size_t k = 1; k < at_once; ++k) workers.emplace_back(worker);
        worker();
        for (auto& w : workers) w.join();
        if (!failure.empty()) return std::unexpected(failure);
        return {};
      });
  drop_early();
  if (!rendered) return fail(error_);

  for (const auto& m : moments_) {
    std::uint64_t kept = 0;
    for (auto s : m.segments) kept += s.end_ms - s.start_ms;
    const std::uint64_t start = m.segments.front().start_ms, end = m.segments.back().end_ms;
    for (const auto& aspect : o_.aspects) {
      clips.push_back({{"rank", m.rank},
                       {"start_ms", start},
                       {"end_ms", end},
                       {"removed_ms", end - start - kept},
                       {"score", m.score},
                       {"excerpt", excerpt_of(words_, m.segments)},
                       {"layout", o_.layout.value_or("active_speaker")},
                       {"layout_fallback", nullptr},
                       {"aspect_ratio", aspect},
                       {"path", clip_file(m, aspect, "mp4").string()},
                       {"subtitle_path", nullptr},
                       {"cover_path", clip_file(m, aspect, "jpg").string()},
                       {"explanation", {{"contributions", contributions(m)}, {"warnings", json::Value::array()}}},
                       {"spec_path", clip_file(m, aspect, engine::kSpecEnding.substr(1)).string()},
                       {"title", m.title},
                       {"description", nullptr},
                       {"hashtags", json::Value::array()},
                       {"prompt_match", nullptr}});
    }
  }
  json::Value stage_ms = json::Value::array();
  for (const auto& [s, ms] : times_) stage_ms.push_back({std::string(state::name(s)), ms});
  json::Value outcome = {{"state", scenario.name == "unfinished" ? "rendering" : "completed"},
                         {"source_duration_ms", facts_.duration_ms},
                         {"stage_ms", stage_ms},
                         {"clips", clips},
                         {"scored_the_picture", false},
                         {"transcribed", o_.transcribe}};
  const fs::path outcome_file = o_.work / p::kOutcomeFile;
  if (scenario.name == "odd") {
    auto written = util::write_atomically(outcome_file, "{\"state\": \"completed\", oops");
    if (!written) return fail(written.error().message());
  } else if (auto written = write_json(outcome_file, outcome); !written) {
    return fail(written.error());
  }
  log_.info(p::kStateChanged, {{"state", "completed"}});
  std::string text = json::compact(outcome) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int pipeline(const Args& args, const Environment& env, const Log& log) {
  auto options = read_options(args);
  if (!options) {
    log.error(options.error());
    return 2;
  }
  return Run(*options, env, log).execute();
}

}  // namespace tolvo
