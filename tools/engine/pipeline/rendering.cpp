// rendering: every moment in every shape, drawn from its clip document as
// `render` draws it, with a cover; a file drawn from the same document is
// kept, and one drawn early for the same picture and sound is taken.
#include <cmath>
#include <mutex>
#include <thread>

#include "common/json_files.hpp"
#include "pipeline/run.hpp"
#include "settings/core_share.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

// The drawing's progress is told again once this much more of the clips is drawn.
constexpr double kToldEveryMs = 1000;
// How long the cores are watched for which of them are idle.
constexpr std::chrono::milliseconds kIdleWatch{250};

namespace {

// One clip in one shape, with the document it is drawn from, built once.
struct ClipTask {
  const Moment* moment;
  const std::string* aspect;
  ClipDocument document;
};

std::vector<ClipTask> clip_tasks(const Drawer& drawer, const Selection& selection) {
  const Options& o = drawer.stages.options;
  std::vector<ClipTask> tasks;
  for (const auto& m : selection.moments)
    for (const auto& a : o.aspects)
      tasks.push_back({&m, &a, drawer.document_for(m, a, clip_file(o, m, a, "mp4"), clip_file(o, m, a, "jpg"))});
  return tasks;
}

// The cores the clips are drawn on once every word is heard: the budget, or
// as many of the cores offered as are idle now, with those the clips still
// drawn early keep busy, when that is more.
unsigned drawing_cores(const CoreShare& share, EarlyDrawing* early) {
  const std::vector<int> cores = offered_core_numbers();
  const unsigned budget = share.budget;
  if (cores.size() <= budget) return budget;
  auto read = [] { return read_core_times(util::read_file("/proc/stat").value_or("")); };
  const auto before = read();
  std::this_thread::sleep_for(kIdleWatch);
  const unsigned idle = idle_cores(before, read(), cores);
  const unsigned ahead = early ? kCoresADrawingAhead * early->running() : 0;
  return std::clamp(idle + ahead, budget, static_cast<unsigned>(cores.size()));
}

// One clip's file (drawn, or taken from those drawn early), its cover and records.
std::expected<void, std::string> draw_task(const Drawer& drawer, EarlyDrawing* early_drawing, const ClipTask& task,
                                           const std::function<void(double)>& share, unsigned parts) {
  const Options& o = drawer.stages.options;
  const Moment& m = *task.moment;
  const fs::path file = clip_file(o, m, *task.aspect, "mp4"), cover = clip_file(o, m, *task.aspect, "jpg"),
                 spec = clip_file(o, m, *task.aspect, engine::kSpecEnding.substr(1));
  const ClipDocument& document = task.document;
  const std::uint64_t cover_ms = document.cover_at_ms.whole().value_or(0);
  std::optional<fs::path> early;
  if (const auto digest = stored_render_digest(document); early_drawing && digest) early = early_drawing->take(*digest, share);
  if (early) {
    std::error_code moved;
    fs::create_directories(file.parent_path(), moved);
    fs::rename(*early, file, moved);
    if (!moved) moved = util::sync_folder(file.parent_path());
    if (moved) return std::unexpected(fmt::format("could not move {} into place: {}", file.string(), moved.message()));
    drawer.stages.log.write("DEBUG", "tolvo::pipeline", "a clip drawn early is kept", {{"file", file.string()}});
    if (auto done = take_still(drawer.stages.env, file, cover_ms, cover); !done) return done;
  } else if (auto done = drawer.draw(document, spec, file, false, share, nullptr, parts, cover, cover_ms); !done) {
    return done;
  }
  if (auto done = write_json(spec, document.json()); !done) return done;
  // The file was just drawn from this document, so it is not behind it.
  return write_render_record(spec, document);
}

// Every clip drawn, up to one a core, the longest first.
std::expected<void, std::string> draw_all(const Drawer& found, EarlyDrawing* early, const std::vector<ClipTask>& tasks) {
  const Options& o = found.stages.options;
  const Log& log = found.stages.log;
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
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
  const Drawer drawer{found.stages, found.facts, found.share, drawing_cores(found.share, early)};
  // A long clip is drawn in stretches side by side, about one a core over
  // all the clips left to draw, so the last to end is no long clip alone.
  auto stretch_over = [&](const std::set<std::size_t>& taken) {
    std::uint64_t left_ms = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i)
      if (!taken.contains(i)) left_ms += lengths[i];
    return std::max(8000.0, static_cast<double>(left_ms) / drawer.budget());
  };
  log.write(p::kLevelDebug, p::kTargetPipeline, "cores for drawing", {{"cores", drawer.cores}, {"budget", drawer.share.budget}});
  double stretch_ms = stretch_over({});
  // The clips drawn early that are still wanted are waited for, unless more
  // of one is left to draw than a stretch: it is drawn again in stretches,
  // which end sooner. The others stop.
  std::set<std::size_t> taken;
  if (early) {
    std::set<std::string> wanted;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      auto digest = stored_render_digest(tasks[i].document);
      if (!digest) continue;
      const auto drawn = early->drawn_share(*digest);
      if (drawn && (1 - *drawn) * static_cast<double>(lengths[i]) <= stretch_ms) {
        wanted.insert(std::move(*digest));
        taken.insert(i);
      }
    }
    early->keep_only(wanted);
  }
  stretch_ms = stretch_over(taken);
  auto parts_of = [&](std::size_t i) {
    return static_cast<unsigned>(std::clamp<double>(std::round(static_cast<double>(lengths[i]) / stretch_ms), 1, drawer.budget()));
  };
  std::mutex lock;
  std::size_t next = 0;
  std::string failure;
  // The share drawn of each clip; the stage's progress is the share of all
  // the clips' seconds drawn, told for every second more and as each clip ends.
  std::vector<double> drawn(tasks.size(), 0.0);
  double whole_ms = 0;
  for (auto kept : lengths) whole_ms += static_cast<double>(std::max<std::uint64_t>(kept, 1));
  double said_ms = 0;
  auto tell = [&](std::size_t i, double share) {
    std::lock_guard guard(lock);
    drawn[i] = std::max(drawn[i], share);
    double drawn_ms = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k) drawn_ms += drawn[k] * static_cast<double>(std::max<std::uint64_t>(lengths[k], 1));
    if (drawn_ms - said_ms < kToldEveryMs && share < 1.0) return;
    said_ms = drawn_ms;
    log.info(p::kStageProgress, {{"stage", "rendering"}, {"fraction", std::round(drawn_ms / whole_ms * 1000) / 1000}});
  };
  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard guard(lock);
        if (!failure.empty() || next >= tasks.size()) return;
        i = order[next++];
      }
      // The file is most of the work; its cover and records follow at once.
      auto done = draw_task(drawer, early, tasks[i], [&](double drawn_share) { tell(i, drawn_share * 0.98); }, parts_of(i));
      if (!done) {
        std::lock_guard guard(lock);
        if (failure.empty()) failure = done.error();
        return;
      }
      tell(i, 1.0);
      std::lock_guard guard(lock);
      if (o.preview) log.info(p::kPreviewReady, {{"path", clip_file(o, *tasks[i].moment, *tasks[i].aspect, "mp4").string()},
                                                 {"rank", tasks[i].moment->rank}});
    }
  };
  const std::size_t at_once = std::clamp<std::size_t>(tasks.size(), 1, drawer.budget());
  std::vector<std::thread> workers;
  for (std::size_t k = 1; k < at_once; ++k) workers.emplace_back(worker);
  worker();
  for (auto& w : workers) w.join();
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace

fs::path clip_file(const Options& o, const Moment& m, const std::string& aspect, std::string_view ext) {
  std::string shape = aspect;
  std::replace(shape.begin(), shape.end(), ':', 'x');
  return o.work / p::kClipsDir / fmt::format("clip-{}-{}.{}", m.rank, shape, ext);
}

ClipDocument Drawer::document_for(const Moment& m, const std::string& aspect, const fs::path& file,
                                 const fs::path& cover, const fs::path& work) const {
  const Options& o = stages.options;
  // The picture as it is shown: a quarter turn stands the stored one on its side.
  const bool turned = std::abs(facts.rotation % 180) == 90;
  ClipDocument document = new_document({m.rank, m.segments, aspect, o.layout.value_or("active_speaker"),
                                       o.caption_style, m.title, turned ? facts.height : facts.width,
                                       turned ? facts.width : facts.height, o.source, work.empty() ? o.work : work,
                                       file, cover});
  if (!o.captions || !o.caption_look.empty()) {
    document.set_captions_enabled(o.captions);
    document.set_caption_look(o.caption_look);
    derive(document);
  }
  return document;
}

std::expected<void, std::string> Drawer::draw(const ClipDocument& document, const fs::path& spec, const fs::path& target,
                                           bool small, const std::function<void(double)>& progress,
                                           ToolStop* early, unsigned parts, const fs::path& cover,
                                           std::uint64_t cover_ms) const {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  DrawOptions options;
  options.target = target;
  options.script = fs::path(target).replace_extension(".ass");
  options.progress = progress;
  options.stop = early;
  options.log_progress = early == nullptr;
  // Drawn ahead: on the two cores it is given, beside the recognisers.
  // Otherwise one thread a core of those found for drawing: the encoder's own
  // choice (one and a half a core) draws a clip a tenth slower for more work.
  options.threads = early ? kCoresADrawingAhead : budget();
  options.parts = parts;
  if (!cover.empty()) {
    options.cover = cover;
    options.cover_ms = cover_ms;
  }
  if (small) {
    options.height = "'min(ih,240)'";
    options.codec_arguments = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart", "-f", "mp4"};
  }
  auto drawn = draw_clip(stages.env, stages.log, spec, document, options);
  fs::remove(options.script, ec);
  fs::path text_lines = options.script;
  fs::remove(text_lines.replace_extension(".text.ass"), ec);
  return drawn;
}

std::expected<void, std::string> first_look(Stages& stages, const Drawer& drawer, const Selection& selection) {
  const Options& o = stages.options;
  if (selection.moments.empty() || o.aspects.empty()) return {};
  stages.log.info(p::kStageStarted, {{"stage", "rendering"}});
  stages.begin(JobState::rendering);
  const Moment& best = selection.moments.front();
  fs::path preview = o.work / "preview" / fmt::format("preview-{}.mp4", best.rank);
  if (!fs::exists(preview)) {
    const ClipDocument document = drawer.document_for(best, o.aspects.front(), preview, {});
    // The quick pass's drawing is the first look alone: its share drawn is the stage's.
    double said = 0;
    auto told = [&](double share) {
      const double fraction = std::round(std::clamp(share, 0.0, 1.0) * 1000) / 1000;
      if (fraction <= said) return;
      said = fraction;
      stages.log.info(p::kStageProgress, {{"stage", "rendering"}, {"fraction", fraction}});
    };
    auto done = drawer.draw(document, preview, preview, true, told);
    if (!done) return done;
  }
  stages.log.info(p::kPreviewReady, {{"path", preview.string()}, {"rank", best.rank}});
  return {};
}

std::expected<void, std::string> rendering(Stages& stages, const Drawer& drawer, const Selection& selection,
                                           EarlyDrawing* early) {
  const Options& o = stages.options;
  const std::vector<ClipTask> tasks = clip_tasks(drawer, selection);
  const bool all_there = !tasks.empty() && std::all_of(tasks.begin(), tasks.end(), [&](const ClipTask& t) {
    const fs::path spec = clip_file(o, *t.moment, *t.aspect, engine::kSpecEnding.substr(1));
    return fs::exists(clip_file(o, *t.moment, *t.aspect, "jpg")) && fs::exists(spec) && !needs_render(spec, t.document);
  });
  return stages.stage(JobState::rendering, all_there, [&] { return draw_all(drawer, early, tasks); });
}

}  // namespace tolvo::pipeline_run
