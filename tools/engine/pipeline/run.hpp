#pragma once
// One run of the pipeline: its options, the work beside its stages and the
// stages themselves, one unit each (validating.cpp, normalizing.cpp, ...);
// pipeline.cpp runs them in turn.
#include <algorithm>
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "arguments.hpp"
#include "clip.hpp"
#include "early_drawing.hpp"
#include "engine/protocol.hpp"
#include "face_finder.hpp"
#include "job_model/state.hpp"
#include "log.hpp"
#include "media_probe.hpp"
#include "moments.hpp"
#include "pipeline/side_work.hpp"
#include "settings/core_share.hpp"
#include "tools.hpp"
#include "track.hpp"

namespace tolvo::pipeline_run {

namespace fs = std::filesystem;

constexpr std::uint64_t kWindowMs = 500;
// The playback copy's pieces: short enough that the last ones spread over the
// cores recognition frees, long enough that starting each costs little.
constexpr std::uint64_t kCopyPieceMs = 20000;
constexpr std::uint64_t kSampleRate = kSoundRate;
// Clips drawn before every word is heard, until the rendering stage takes them.
constexpr std::string_view kEarlyDir = "early-clips";
// Each clip drawn ahead keeps about two cores busy.
constexpr unsigned kCoresADrawingAhead = 2;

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

std::expected<Options, std::string> read_options(const Args& args);

// The cores this process may run on: how many, and their numbers.
unsigned offered_cores();
std::vector<int> offered_core_numbers();
// What a moment's score was made of, as the clip's explanation lists it.
json::Value contributions(const Moment& m);
json::Value segments_value(const std::vector<Span>& segs);

class Run {
 public:
  Run(const Options& o, const Environment& env, const Log& log) : o_(o), env_(env), log_(log) {}

  int execute();

 private:
  using Work = std::function<std::expected<void, std::string>()>;
  // One clip in one shape, with the document it is drawn from, built once.
  struct ClipTask {
    const Moment* moment;
    const std::string* aspect;
    ClipDocument document;
  };

  // Runs one stage, or reuses its earlier result; false when it failed.
  // Without `report_end` the stage's end is left to the next event.
  bool stage(state::JobState s, bool reusable, const Work& work, bool report_end = true);
  // False with `error_` set to `message`.
  bool failed(std::string message) {
    error_ = std::move(message);
    return false;
  }
  int fail(const std::string& message) const;
  std::expected<void, std::string> ffmpeg(std::vector<std::string> arguments) const;
  // Clips drawn early are kept only within one run.
  void drop_early();

  // With `quick_look`, says once the source is validated that a quick first
  // pass follows. The quick pass's progress is counted on a scale of its own,
  // so validating's end is not reported before it: the end of validating
  // would stand above the start of the quick pass's next stage.
  bool analysis_stages(bool quick_look = false);

  // validating.cpp: the source's facts, probed or read back.
  bool validating(bool quick_look);
  // The probe facts the editor reads, written once.
  bool write_media_facts();
  // The run's thread count as its budget on the cores offered, shared
  // between the recognisers and the picture work by the recording's size;
  // set once the recording is validated, before any work beside the stages.
  void share_out();
  const CoreShare& share() const { return share_; }
  unsigned threads() const;
  // The threads of the work beside recognition: its share while the
  // recognisers run, so neither slows the other down by taking turns on a
  // core, with the cores of those that have no piece left to hear, then the
  // whole budget.
  unsigned side_threads() const {
    if (words_heard_) return share().budget;
    const auto hearing = static_cast<unsigned>(std::min<std::size_t>(share().recognisers, pieces_left_));
    return std::max(share().picture, share().budget > hearing ? share().budget - hearing : 1u);
  }

  // picture.cpp: the playback copy, then the picture analysis that reads it,
  // run beside the stages until tracking_faces joins them.
  void start_picture_work();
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

  // normalizing.cpp: the sound as mono samples, decoded once for every use.
  bool normalizing();
  // analysing_audio.cpp: loudness of every half second, and the editor's outline of the sound.
  bool analysing_audio();
  bool outline_sound();
  // tracking_faces.cpp: the picture's work; analysing_video's end is left to transcribing's start.
  bool analysing_video();
  bool tracking_faces();

  // transcribing.cpp: words from a subtitle stream, else heard, the clips
  // of the moments already clear drawn meanwhile.
  bool transcribing();
  // The clips worth drawing before every word is heard: the moments chosen
  // from the words heard so far, best first, those already settled.
  EarlyDrawing::Plan early_plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) const;
  // The cores offered that were idle since the last plan, with those the
  // drawings ahead keep busy (none at the first plan).
  unsigned free_for_drawing_ahead() const;

  // selecting.cpp: the moments, from the words heard, else from the loudness, and their titles.
  bool selecting_clips();
  // The moments an earlier run chose for the same request.
  void read_back_selection(const json::Value& selection);
  // What a moment is called: what is said in it, else its chapter, else its times.
  // A title for a moment that none of the `taken` ones has (in lower case), then taken too.
  std::string title_of(const Moment& m, std::set<std::string, std::less<>>& taken) const;
  std::optional<std::string> chapter_title(std::uint64_t at_ms) const;

  // rendering.cpp: every moment in every shape drawn, with its cover.
  // The first look of a quick first pass: the best moment in the first shape, small.
  bool first_look();
  bool rendering();
  std::vector<ClipTask> clip_tasks() const;
  // Every clip drawn, up to one a core, the longest first.
  std::expected<void, std::string> draw_all(const std::vector<ClipTask>& tasks);
  // The cores the clips are drawn on once every word is heard: the budget, or
  // as many of the cores offered as are idle now, with those the clips still
  // drawn early keep busy, when that is more.
  unsigned drawing_cores() const;
  // What drawing a clip may keep busy: the cores found for drawing, else the budget.
  unsigned draw_budget() const { return drawing_ ? drawing_ : share().budget; }
  // One clip's file (drawn, or taken from those drawn early), its cover and records.
  std::expected<void, std::string> draw_task(const ClipTask& task, const std::function<void(double)>& share,
                                             unsigned parts);
  // The clip document of a moment in one shape, its file and cover named,
  // reading its words and faces from `work` (the work folder when empty).
  ClipDocument document_for(const Moment& m, const std::string& aspect, const fs::path& file, const fs::path& cover,
                           const fs::path& work = {}) const;
  // Draws a document into `target` as `render` does, and its cover when
  // named; `small` for the first look. A drawing that `early` can stop is drawn ahead, without progress records.
  std::expected<void, std::string> draw(const ClipDocument& document, const fs::path& spec, const fs::path& target,
                                        bool small, const std::function<void(double)>& progress = {},
                                        ToolStop* early = nullptr, unsigned parts = 1, const fs::path& cover = {},
                                        std::uint64_t cover_ms = 0) const;
  fs::path clip_file(const Moment& m, const std::string& aspect, std::string_view ext) const;

  // outcome.cpp: the clips made and how the run went, written and printed.
  int finish() const;
  json::Value clip_list() const;

  const Options& o_;
  const Environment& env_;
  const Log& log_;
  // Recognition has ended: the work beside it may take every core.
  std::atomic<bool> words_heard_{false};
  // The pieces of the sound still heard or waiting, as recognition last told.
  std::atomic<std::size_t> pieces_left_{~std::size_t{0}};
  std::string error_;
  // The stage last begun: a failure's sentence says what was being done.
  state::JobState at_ = state::JobState::queued;
  std::vector<std::pair<state::JobState, std::uint64_t>> times_;
  MediaFacts facts_;
  // What validating and the picture's work found done by an earlier run.
  bool probe_reused_ = false, picture_reused_ = false;
  CoreShare share_;
  bool shared_ = false;
  unsigned drawing_ = 0;  // the cores drawing_cores() found; 0 before the rendering stage
  // The cores' times at the last plan of the drawings ahead (planned on one thread only).
  mutable std::map<int, CoreTimes> cores_seen_;
  std::vector<double> rms_;
  std::vector<Word> words_;
  std::vector<Moment> moments_;
  SideWork side_;
  // Ended first: its drawings call on the rest.
  std::unique_ptr<EarlyDrawing> early_;
};

}  // namespace tolvo::pipeline_run
