// pipeline: hears a recording, chooses the moments worth a clip (from the
// words, else the loudness), writes one clip document per moment and shape
// and draws each as render does. Each stage leaves its result in the work
// folder, and a later run reuses what is there; each stage is a unit of its
// own under pipeline/, and this driver runs them in turn.
#include <chrono>

#include "engine.hpp"
#include "pipeline/run.hpp"

namespace tolvo {

namespace pipeline_run {

namespace p = engine::protocol;
using state::JobState;

namespace {

// What a stage is doing, as a failure's sentence says it.
std::string_view doing(JobState s) {
  switch (s) {
    case JobState::validating: return "reading the recording";
    case JobState::normalizing: return "preparing the recording";
    case JobState::analyzing_audio: return "reading the sound";
    case JobState::analyzing_video: return "looking at the picture";
    case JobState::transcribing: return "listening to the words";
    case JobState::tracking_faces: return "finding the faces";
    case JobState::selecting_clips: return "choosing the moments";
    case JobState::rendering: return "drawing the clips";
    default: return "working on the recording";
  }
}

}  // namespace

std::expected<void, std::string> Stages::stage(JobState s, bool reusable, const Work& work, bool report_end) {
  json::Value f = {{"stage", std::string(state::name(s))}};
  at_ = s;
  if (reusable) {
    log.info(p::kStageSkipped, f);
    return {};
  }
  log.info(p::kStageStarted, f);
  auto start = std::chrono::steady_clock::now();
  auto done = work();
  if (!done) return done;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  times_.emplace_back(s, static_cast<std::uint64_t>(ms));
  if (report_end) log.info(p::kStageFinished, f);
  return {};
}

std::expected<void, std::string> Stages::ffmpeg(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"-nostdin", "-v", "error", "-y"});
  auto out = run_tool(env.ffmpeg, arguments);
  if (!out) return std::unexpected(out.error());
  return {};
}

namespace {

// What the stages leave for those after them, and for the full pass after a quick one.
struct Left {
  Validated validated;
  CoreShare share;
  bool shared = false;
  Sound sound;
  Loudness loudness;
  Selection selection;
};

// The stages from the source to the moments chosen, each handed what it reads.
// With `quick_look`, says once the source is validated that a quick first
// pass follows. The quick pass's progress is counted on a scale of its own,
// so validating's end is not reported before it: the end of validating
// would stand above the start of the quick pass's next stage.
std::expected<void, std::string> analyse(Stages& stages, bool quick_look, Left& left, const Drawer& drawer,
                                         PictureWork& picture, Hearing& hearing, std::unique_ptr<EarlyDrawing>& early) {
  auto validated = validating(stages, quick_look, left.validated.facts);
  if (!validated) return std::unexpected(validated.error());
  left.validated = std::move(*validated);
  if (quick_look) stages.log.info(p::kQuickLook);
  // Shared once, before any work beside the stages.
  if (!left.shared) left.share = share_out(stages, left.validated.facts);
  left.shared = true;
  picture.start(left.validated.facts, left.share);
  if (auto written = write_media_facts(stages, left.validated); !written) return written;
  auto sound = normalizing(stages, left.validated.facts);
  if (!sound) return std::unexpected(sound.error());
  left.sound = std::move(*sound);
  auto loudness = analysing_audio(stages, left.sound);
  if (!loudness) return std::unexpected(loudness.error());
  left.loudness = std::move(*loudness);
  if (auto outlined = outline_sound(stages, left.sound); !outlined) return outlined;
  if (auto seen = analysing_video(stages, picture); !seen) return seen;
  auto heard = transcribing(stages, {drawer, left.loudness, left.sound, picture, hearing, early != nullptr});
  if (!heard) return std::unexpected(heard.error());
  if (heard->early) early = std::move(heard->early);
  if (auto tracked = tracking_faces(stages, picture); !tracked) return tracked;
  auto chosen = selecting_clips(stages, left.validated.facts, left.loudness, left.sound);
  if (!chosen) return std::unexpected(chosen.error());
  left.selection = std::move(*chosen);
  return {};
}

}  // namespace

int run_pipeline(const Options& o, const Environment& env, const Log& log) {
  Stages stages(o, env, log);
  auto fail = [&](const std::string& message) {
    log_failure(log, env, message, doing(stages.at()), {{"source", o.source.string()}});
    return 1;
  };
  std::error_code ec;
  fs::create_directories(o.work, ec);
  if (ec) return fail(fmt::format("could not make the work folder {}: {}", o.work.string(), ec.message()));
  Left left;
  Hearing hearing;
  const Drawer drawer{stages, left.validated.facts, left.share};
  PictureWork picture(stages, hearing);
  // Ended first: its drawings call on the rest. Clips drawn early are kept only within one run.
  std::unique_ptr<EarlyDrawing> early;
  auto drop_early = [&] {
    early.reset();
    std::error_code removed;
    fs::remove_all(o.work / kEarlyDir, removed);
  };
  drop_early();
  if (o.first_pass) {
    if (auto done = analyse(stages, true, left, drawer, picture, hearing, early); !done) {
      drop_early();
      return fail(done.error());
    }
    if (auto done = first_look(stages, drawer, left.selection); !done) return fail(done.error());
    log.info(p::kStateChanged, {{"state", "validating"}});
  }
  if (auto done = analyse(stages, false, left, drawer, picture, hearing, early); !done) {
    drop_early();
    return fail(done.error());
  }
  auto rendered = rendering(stages, drawer, left.selection, early.get());
  drop_early();
  if (!rendered) return fail(rendered.error());
  if (auto done = finish(stages, left.validated.facts, left.selection); !done) return fail(done.error());
  return 0;
}

}  // namespace pipeline_run

int pipeline(const Args& args, const Environment& env, const Log& log) {
  auto options = pipeline_run::read_options(args);
  if (!options) {
    log.error(options.error());
    return 2;
  }
  return pipeline_run::run_pipeline(*options, env, log);
}

}  // namespace tolvo
