// pipeline: hears a recording, chooses the moments worth a clip (from the
// words, else the loudness), writes one clip document per moment and shape
// and draws each as render does. Each stage leaves its result in the work
// folder, and a later run reuses what is there; each stage is a unit of its
// own under pipeline/, and this driver runs them in turn.
#include <chrono>
#include <cstdio>
#include <thread>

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

bool Run::analysis_stages(bool quick_look) {
  if (!validating(quick_look)) return false;
  if (quick_look) log_.info(p::kQuickLook);
  share_out();
  start_picture_work();
  if (!write_media_facts()) return false;
  if (!normalizing() || !analysing_audio() || !outline_sound() || !analysing_video()) return false;
  if (!transcribing() || !tracking_faces()) return false;
  return selecting_clips();
}

int Run::execute() {
  std::error_code ec;
  fs::create_directories(o_.work, ec);
  if (ec) return fail(fmt::format("could not make the work folder {}: {}", o_.work.string(), ec.message()));
  drop_early();
  if (o_.first_pass) {
    if (!analysis_stages(true)) {
      drop_early();
      return fail(error_);
    }
    if (!first_look()) return fail(error_);
    log_.info(p::kStateChanged, {{"state", "validating"}});
    moments_.clear();
  }
  if (!analysis_stages()) {
    drop_early();
    return fail(error_);
  }
  const bool rendered = rendering();
  drop_early();
  if (!rendered) return fail(error_);
  return finish();
}

bool Run::stage(JobState s, bool reusable, const Work& work, bool report_end) {
  json::Value f = {{"stage", std::string(state::name(s))}};
  at_ = s;
  if (reusable) {
    log_.info(p::kStageSkipped, f);
    return true;
  }
  log_.info(p::kStageStarted, f);
  auto start = std::chrono::steady_clock::now();
  auto done = work();
  if (!done) return failed(done.error());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  times_.emplace_back(s, static_cast<std::uint64_t>(ms));
  if (report_end) log_.info(p::kStageFinished, f);
  return true;
}

int Run::fail(const std::string& message) const {
  log_failure(log_, env_, message, doing(at_), {{"source", o_.source.string()}});
  return 1;
}

std::expected<void, std::string> Run::ffmpeg(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"-nostdin", "-v", "error", "-y"});
  auto out = run_tool(env_.ffmpeg, arguments);
  if (!out) return std::unexpected(out.error());
  return {};
}

void Run::drop_early() {
  early_.reset();
  std::error_code ec;
  fs::remove_all(o_.work / kEarlyDir, ec);
}

}  // namespace pipeline_run

int pipeline(const Args& args, const Environment& env, const Log& log) {
  auto options = pipeline_run::read_options(args);
  if (!options) {
    log.error(options.error());
    return 2;
  }
  return pipeline_run::Run(*options, env, log).execute();
}

}  // namespace tolvo
