#pragma once
// One run of the pipeline: its options, the work beside its stages and the
// stages themselves, one unit each (validating.cpp, normalizing.cpp, ...),
// each a function of what it reads answering what it leaves; pipeline.cpp
// runs them in turn.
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

#include "common/arguments.hpp"
#include "clip/clip.hpp"
#include "drawing/early_drawing.hpp"
#include "engine/protocol.hpp"
#include "picture/face_finder.hpp"
#include "job_model/state.hpp"
#include "common/log.hpp"
#include "common/media_probe.hpp"
#include "hearing/moments.hpp"
#include "pipeline/side_work.hpp"
#include "settings/core_share.hpp"
#include "common/tools.hpp"
#include "picture/track.hpp"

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
// How many of the cores offered stood idle between one look and the next
// (none at the first), as /proc/stat counts their time.
class IdleLook {
 public:
  unsigned look();

 private:
  std::map<int, CoreTimes> seen_;
};
// What a moment's score was made of, as the clip's explanation lists it.
json::Value contributions(const Moment& m);
json::Value segments_value(const std::vector<Span>& segs);

// What every stage reads (the run's options, tools and log) and how a stage
// is run and reported; the stage last begun, and how long each took.
class Stages {
 public:
  using Work = std::function<std::expected<void, std::string>()>;

  Stages(const Options& o, const Environment& e, const Log& l) : options(o), env(e), log(l) {}

  // Runs one stage, or reuses its earlier result; answers the work's failure.
  // Without `report_end` the stage's end is left to the next event.
  std::expected<void, std::string> stage(state::JobState s, bool reusable, const Work& work, bool report_end = true);
  // A stage begun outside `stage`: a failure's sentence says what was being done.
  void begin(state::JobState s) { at_ = s; }
  state::JobState at() const { return at_; }
  const std::vector<std::pair<state::JobState, std::uint64_t>>& times() const { return times_; }
  std::expected<void, std::string> ffmpeg(std::vector<std::string> arguments) const;
  // The file of `name` in the work folder.
  fs::path file(std::string_view name) const { return options.work / name; }

  const Options& options;
  const Environment& env;
  const Log& log;

 private:
  // The stage last begun.
  state::JobState at_ = state::JobState::queued;
  std::vector<std::pair<state::JobState, std::uint64_t>> times_;
};

// How far recognition has gone, told by transcribing to the work beside it.
struct Hearing {
  // Recognition has ended: the work beside it may take every core.
  std::atomic<bool> words_heard{false};
  // The pieces of the sound still heard or waiting, as recognition last told.
  std::atomic<std::size_t> pieces_left{~std::size_t{0}};

  // The threads of the work beside recognition out of `share`: its share
  // while the recognisers run, so neither slows the other down by taking
  // turns on a core, with the cores of those that have no piece left to
  // hear, then the whole budget.
  unsigned side_threads(const CoreShare& share) const {
    if (words_heard) return share.budget;
    const auto hearing = static_cast<unsigned>(std::min<std::size_t>(share.recognisers, pieces_left));
    return std::max(share.picture, share.budget > hearing ? share.budget - hearing : 1u);
  }
};

// validating.cpp: the source's facts, probed or read back.
struct Validated {
  MediaFacts facts;
  bool reused = false;  // read back from an earlier run of the same file
};
// The facts of the source, probed; read back over `known` when an earlier
// run probed the same file. With `quick_look`, validating's end is left to
// the quick pass's announcement.
std::expected<Validated, std::string> validating(Stages& stages, bool quick_look, const MediaFacts& known);
// The probe facts the editor reads, written once.
std::expected<void, std::string> write_media_facts(const Stages& stages, const Validated& validated);
// The run's thread count as its budget on the cores offered, shared between
// the recognisers and the picture work by the recording's size.
CoreShare share_out(const Stages& stages, const MediaFacts& facts);

// picture.cpp: the playback copy, then the picture analysis that reads it,
// run beside the stages until tracking_faces joins them.
class PictureWork {
 public:
  PictureWork(const Stages& stages, const Hearing& hearing) : stages_(stages), hearing_(hearing) {}

  // Starts the work for the source of `facts`, unless an earlier run left it
  // done; the cores are those of `share`.
  void start(const MediaFacts& facts, const CoreShare& share);
  // The picture's facts were all left by an earlier run.
  bool reused() const { return reused_; }
  bool finished() const { return side_.finished(); }
  // Waits for the work, telling `waiting` its share done about once a second.
  std::expected<void, std::string> join(const std::function<void(double)>& waiting = {}) { return side_.join(waiting); }

 private:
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

  const Stages& stages_;
  const Hearing& hearing_;
  MediaFacts facts_;
  CoreShare share_;
  bool reused_ = false;
  SideWork side_;
};

// normalizing.cpp: the sound as mono samples, decoded once for every use.
struct Sound {
  fs::path file;  // 16-bit samples at kSampleRate
};
std::expected<Sound, std::string> normalizing(Stages& stages, const MediaFacts& facts);

// analysing_audio.cpp: loudness of every half second, and the editor's outline of the sound.
struct Loudness {
  std::vector<double> rms;  // one a kWindowMs window
};
std::expected<Loudness, std::string> analysing_audio(Stages& stages, const Sound& sound);
std::expected<void, std::string> outline_sound(const Stages& stages, const Sound& sound);

// tracking_faces.cpp: the picture's work; analysing_video's end is left to transcribing's start.
std::expected<void, std::string> analysing_video(Stages& stages, const PictureWork& picture);
std::expected<void, std::string> tracking_faces(Stages& stages, PictureWork& picture);

// rendering.cpp: clip documents and their drawing, as `render` draws them.
struct Drawer {
  const Stages& stages;
  const MediaFacts& facts;
  const CoreShare& share;
  unsigned cores = 0;  // the cores found for drawing; 0 before the rendering stage

  // What drawing a clip may keep busy: the cores found for drawing, else the budget.
  unsigned budget() const { return cores ? cores : share.budget; }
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
};
fs::path clip_file(const Options& o, const Moment& m, const std::string& aspect, std::string_view ext);

// transcribing.cpp: words from a subtitle stream, else heard, the clips
// of the moments already clear drawn meanwhile.
struct Heard {
  // The clips being drawn before every word is heard, when they were begun.
  std::unique_ptr<EarlyDrawing> early;
};
struct Hearers {
  const Drawer& drawer;
  const Loudness& loudness;
  const Sound& sound;
  const PictureWork& picture;
  Hearing& hearing;
  bool drawn_early = false;  // clips are being drawn early already
};
std::expected<Heard, std::string> transcribing(Stages& stages, const Hearers& with);

// selecting.cpp: the moments, from the words heard, else from the loudness, and their titles.
struct Selection {
  std::vector<Word> words;
  std::vector<Moment> moments;
};
std::expected<Selection, std::string> selecting_clips(Stages& stages, const MediaFacts& facts, const Loudness& loudness,
                                                      const Sound& sound);
// The sound's level every 10 ms, for placing chosen moments' edges in the
// pauses around their speech; none when the sound cannot be read.
SoundLevels fine_levels(const fs::path& pcm_file);

// rendering.cpp: every moment in every shape drawn, with its cover.
// The first look of a quick first pass: the best moment in the first shape, small.
std::expected<void, std::string> first_look(Stages& stages, const Drawer& drawer, const Selection& selection);
// `early` holds the clips drawn before every word was heard, if any.
std::expected<void, std::string> rendering(Stages& stages, const Drawer& drawer, const Selection& selection,
                                           EarlyDrawing* early);

// outcome.cpp: the clips made and how the run went, written and printed.
std::expected<void, std::string> finish(const Stages& stages, const MediaFacts& facts, const Selection& selection);

// One run of the pipeline: its stages in turn, each handed what it reads.
int run_pipeline(const Options& o, const Environment& env, const Log& log);

}  // namespace tolvo::pipeline_run
