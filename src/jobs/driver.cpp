/*
 * Runs one project's job from its stored record to a final state. drive loads the record, clears
 * the last run's traces, downloads the source if it is not on disk, and then runs the engine. Both
 * stages work on one local copy of the project, written back through store, and register their
 * child process with the application so that a stop can be matched to it. Downloader counts pass
 * through DownloadMeter and engine events through RunProgress before they are emitted. A run that
 * fails or is stopped is recorded in the job and answered as success; errors are returned for what
 * kept a run from being carried out or recorded.
 */
#include "jobs/driver.hpp"

#include <algorithm>
#include <functional>

#include "capabilities/capabilities.hpp"
#include "download/fetch.hpp"
#include "engine/engine_log.hpp"
#include "engine/follow.hpp"
#include "engine/results.hpp"
#include "engine/run.hpp"
#include "events/names.hpp"
#include "events/payload_keys.hpp"
#include "jobs/links.hpp"
#include "logging/log.hpp"
#include "offline_settings/settings.hpp"
#include "util/text.hpp"
#include "vocabulary/vocabulary.hpp"

namespace jobs {
namespace {

constexpr std::string_view kTarget = "tolvo::engine::driver";

using Result = std::expected<void, engine::EngineError>;

// A run owns only parts of its project's record: the job summary, the
// fetched source and, at its end, the clips and their sync state. Each store
// changes those parts of the record as it is on disk now, under its lock, so
// media added, a rename or a verdict given meanwhile stays; the run's copy
// then takes the record as saved.
using Change = std::function<void(library::Project& record)>;

// `project` is replaced by the saved record, so a change made to it outside the job is lost unless
// `more` copies it across. If the update fails, `project` keeps its unsaved changes.
std::expected<void, engine::EngineError> store(AppState& app, library::Project& project, const Change& more = {}) {
  auto saved = app.library.update(project.id, [&](library::Project& record) -> std::expected<void, std::string> {
    record.job = project.job;
    if (more) more(record);
    return {};
  });
  if (!saved) return std::unexpected(engine::EngineError::library(saved.error().text()));
  project = std::move(*saved);
  return {};
}

// The job summary alone.
std::expected<void, engine::EngineError> save(AppState& app, library::Project& project) { return store(app, project); }

// The job summary and the fetched source.
std::expected<void, engine::EngineError> save_source(AppState& app, library::Project& project) {
  // Reads `project` while the update runs, before store overwrites it with the saved record.
  return store(app, project, [&](library::Project& record) {
    record.source_path = project.source_path;
    record.source_filename = project.source_filename;
    record.source_removed_at_ms = project.source_removed_at_ms;
    record.poster_path = project.poster_path;
  });
}


// Hands each output line to `take` until the child ends; the facility's own
// error reports go to the failure log. Answers the exit code (none after a
// signal).
std::optional<int> follow(platform::Child& child, engine::FailureLog& failures,
                          const std::function<void(platform::ChildEvent::Kind, const std::string&)>& take) {
  return engine::follow_child(child, failures, [&](const platform::ChildEvent& line) { take(line.kind, line.text); });
}

// Without a source address there is nothing to fetch, even if the file is gone. An error while
// looking at the path counts as no file, and so leads to a download.
bool needs_download(const library::Project& project) {
  if (!project.source_url) return false;
  std::error_code ec;
  return !std::filesystem::is_regular_file(project.source_path, ec);
}

Result download_stage(AppState& app, library::Project& project) {
  const auto folder = app.engine.sources_dir / project.id.to_string();
  // The start callback returns nothing, so a failed save is kept here until the download has
  // ended.
  std::optional<engine::EngineError> unsaved;
  DownloadMeter meter(project.source_size_approx);
  auto fetched = link_runner(app).fetch_following(
      *project.source_url, folder, project.name,
      [&](const platform::ChildHandle& child) {
        app.register_job(project.id, child);
        project.job.fetch_started_at_ms = app.library.clock().now_ms();
        if (auto saved = save(app, project); !saved) {
          // Nothing would follow the download any more: stop it.
          unsaved = saved.error();
          child.kill();
        }
      },
      [&](const download::Progress& progress) {
        // No fraction is known until there is a total or an estimate; the page then gets null
        // rather than a made-up number.
        auto fraction = meter.take(progress.downloaded, progress.total);
        json::Value payload = json::Value::object();
        payload[events::kJobProject] = project.id.to_string();
        payload["downloaded"] = progress.downloaded;
        payload["total"] = progress.total ? json::Value(*progress.total) : json::Value(nullptr);
        payload["fraction"] = fraction ? json::Value(*fraction) : json::Value(nullptr);
        app.emit(events::kJobDownload, payload);
      });
  if (!fetched) return std::unexpected(engine::EngineError::message(fetched.error().message()));
  (void)app.take_job(project.id);
  // Checked before the exit code, because the kill above would otherwise pass for an ordinary
  // failed download.
  if (unsaved) return std::unexpected(*unsaved);
  // A stop asked for during the download ends the run as stopped; one that
  // came as the download ended by itself stops the engine as it starts.
  if (fetched->exit_code != 0 && app.take_cancel_mark(project.id)) {
    project.job.state = state::JobState::cancelled;
    project.job.failure_reason = std::string(kStoppedByUser);
    project.job.finished_at_ms = app.library.clock().now_ms();
    if (auto saved = save(app, project); !saved) return saved;
    if (auto payload = json::to_value(project)) app.emit(events::kJobFinished, *payload);
    return {};
  }
  if (!fetched->file) return std::unexpected(engine::EngineError::message(fetched->file.error().message()));
  project.fetched(*fetched->file, download::downloaded_poster(folder));
  const auto now = app.library.clock().now_ms();
  const auto started = project.job.fetch_started_at_ms.value_or(now);
  // Guards the unsigned subtraction: from 5000 to 8000 gives 3000, but a clock set back in between
  // gives 0 instead of a huge number.
  project.job.fetch_ms = now >= started ? now - started : 0;
  return save_source(app, project);
}

// Brings the engine from preparation to a stored outcome. Failures before the start are returned
// as errors, while a run that started and then failed is written into the job.
Result engine_stage(AppState& app, library::Project& project) {
  project.job.state = state::JobState::validating;
  if (auto saved = save(app, project); !saved) return saved;
  app.emit(events::kJobProgress, progress_payload(project.id, state::JobState::validating, 0.0, false));

  if (auto chapters = engine::prepare_source_chapters(project); !chapters) return std::unexpected(chapters.error());
  const auto& app_data = app.app_data_dir;
  auto vocabulary = vocabulary::Vocabulary::of(app_data).write_for_run(project.job.working_directory);
  if (!vocabulary) return std::unexpected(engine::EngineError::start(vocabulary.error()));
  auto settings = offline_settings::Settings::load(app_data);
  if (!settings) return std::unexpected(engine::EngineError::start(settings.error()));
  auto arguments = engine::pipeline_arguments(project, *vocabulary, settings->threads());

  std::string shown;
  for (const auto& a : arguments) shown += (shown.empty() ? "" : " ") + a;
  logging::info(kTarget, "starting the engine", {{"arguments", shown}});

  engine::Launch launch;
  const auto temp = engine::path_text(settings->temp);
  // Unix programs look at TMPDIR and Windows ones at TMP or TEMP, so all three point to the chosen
  // folder.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) launch.environment[name] = temp;
  auto child = engine::start(app.engine, std::move(arguments), launch);
  if (!child) return std::unexpected(child.error());
  app.register_job(project.id, child->handle());

  engine::FailureLog failures;
  RunProgress ring;
  const auto exit_code = follow(*child, failures, [&](platform::ChildEvent::Kind kind, const std::string& line) {
    // Only the other output carries events. Lines there that do not parse as events are kept as
    // material for the failure reason.
    if (kind == platform::ChildEvent::Kind::stdout_line) return;
    auto parsed = engine::parse_log_line(line);
    if (!parsed) {
      failures.push(line);
      return;
    }
    // There is no return after this, so a preview event still reaches the progress tracking below.
    if (parsed->kind == engine::EngineEvent::Kind::PreviewReady) {
      json::Value payload = json::Value::object();
      payload[events::kJobProject] = project.id.to_string();
      payload["rank"] = parsed->rank;
      payload["path"] = parsed->path;
      app.emit(events::kJobPreview, payload);
    }
    const auto told = ring.take(*parsed, project.job.state);
    if (!told) return;
    // The local job is changed first because save writes it from there. The outcome of this save
    // is ignored; the next store writes the whole job again.
    project.job.state = told->state;
    project.job.progress = told->progress;
    (void)save(app, project);
    app.emit(events::kJobProgress, progress_payload(project.id, told->state, told->progress, told->provisional));
  });

  (void)app.take_job(project.id);
  // A run that ended by itself before the stop reached it keeps its outcome.
  const bool stopped = app.take_cancel_mark(project.id) && exit_code != 0;
  const auto now = app.library.clock().now_ms();
  project.job.finished_at_ms = now;
  // The mark was taken whatever the exit code, so it does not linger after this run. A missing
  // exit code, as after a signal, also differs from 0 and counts as stopped when the mark was set.
  if (stopped) {
    project.job.state = state::JobState::cancelled;
    project.job.failure_reason = std::string(kStoppedByUser);
  } else if (engine::stopped_midway(exit_code)) {
    project.job.state = state::JobState::failed;
    project.job.failure_reason = std::string(engine::kProcessingStopped);
  } else if (exit_code != 0) {
    // `exit_code` is dereferenced in this branch, which relies on runs without one having been
    // sorted out above.
    project.job.state = state::JobState::failed;
    // The tools' own words stay out of the reason the page shows: the log has them.
    const std::string detail = failures.details_text();
    // `failures` is moved from here, which is why the details were copied out first.
    project.job.failure_reason = std::move(failures).into_reason(exit_code);
    logging::warn(kTarget, "the engine's run failed",
                  {{"id", project.id.to_string()},
                   {"exit_code", *exit_code},
                   {"reason", *project.job.failure_reason},
                   {"detail", detail}});
  } else {
    auto outcome = engine::read_outcome(project.job.working_directory);
    // Ended well without its final record: it stopped before it finished.
    if (!outcome && outcome.error().kind == engine::EngineError::Kind::NoOutcome)
      return std::unexpected(engine::EngineError::message(std::string(engine::kProcessingStopped)));
    if (!outcome) return std::unexpected(outcome.error());
    project.job.processing_ms = outcome->processing_ms();
    project.job.source_duration_ms = outcome->source_duration_ms;
    // An exit code of 0 does not by itself mean completed; the state comes from the engine's own
    // record.
    project.job.state = outcome->state;
    // The clips are made from those on disk now, with any verdict given
    // during the run.
    auto finished = store(app, project, [&](library::Project& record) {
      // Must come before the nothing_found test, which looks at the new clips and not at those of
      // an earlier run.
      record.clips = outcome->clips_for(record.clips, now);
      record.job.nothing_found =
          record.clips.empty() ? engine::nothing_found_for(*outcome, record.job.working_directory) : std::nullopt;
      record.sync.state = library::SyncState::pending;
    });
    if (!finished) return finished;
    // store has replaced `project` with the saved record, so this payload already holds the new
    // clips.
    if (auto payload = json::to_value(project)) app.emit(events::kJobFinished, *payload);
    return {};
  }
  // Shared by stopped, interrupted and failed runs; the successful one has stored its result and
  // returned above.
  if (auto saved = save(app, project); !saved) return saved;
  if (auto payload = json::to_value(project)) app.emit(events::kJobFinished, *payload);
  return {};
}

}  // namespace

// Turns counts that restart with each file into one fraction that never falls. With an estimate of
// 400, a finished file of 100 gives 0.25; at 10 of 100 in the next, the base is 100 and the
// fraction 110 / 400 = 0.275.
std::optional<double> DownloadMeter::take(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (previous_ && downloaded < previous_->downloaded) {
    // The downloader has moved on to its next file.
    if (previous_->total && *previous_->total > previous_->downloaded)
      base_ += *previous_->total;
    else
      base_ += previous_->downloaded;
  }
  previous_ = Line{downloaded, total};
  // A total that proves too small is raised to the count: 120 of 100 is taken as 120 of 120.
  const std::uint64_t current = total ? std::max(downloaded, *total) : downloaded;
  // With neither figure the count would be divided by itself and show 1.0 from the start.
  if (!total && !estimate_) return std::nullopt;
  std::uint64_t denominator = base_ + current;
  // The estimate can only enlarge the denominator; once the real sizes exceed it, they decide.
  if (estimate_ && *estimate_ > denominator) denominator = *estimate_;
  // A first line of 0 bytes with a total of 0 would otherwise divide by zero.
  if (denominator == 0) return std::nullopt;
  double fraction = std::min(1.0, static_cast<double>(base_ + downloaded) / static_cast<double>(denominator));
  // A new file enlarges the denominator and can lower the raw fraction, so the highest one so far
  // is answered.
  kept_ = std::max(kept_, fraction);
  return kept_;
}

// At value 0.5, phase 1 gives 0.35 and phase 2 gives 0.85; any other phase leaves the value as it
// is.
double scaled_progress(int phase, double value) {
  // The share of the bar the quick first pass fills; the full pass fills the rest.
  constexpr double kQuickShare = 0.7;
  switch (phase) {
    case 1: return value * kQuickShare;
    case 2: return value * (1.0 - kQuickShare) + kQuickShare;
    default: return value;
  }
}

// A quick look event opens phase 1, and the return to queued or validating marks the start of the
// full pass. The phase is settled before scaling, so a full pass starting at 0 is placed at 0.7.
std::optional<RunProgress::Told> RunProgress::take(const engine::EngineEvent& event, state::JobState current) {
  auto progress = event.progress();
  if (event.kind == engine::EngineEvent::Kind::QuickLook) {
    phase_ = 1;
  } else if (phase_ == 1) {
    // An event without progress is judged by the state the job already has.
    auto in_question = progress ? progress->state : current;
    if (in_question == state::JobState::queued || in_question == state::JobState::validating) phase_ = 2;
  }
  // Comes after the phase change, so events without progress can still move the phase.
  if (!progress) return std::nullopt;
  // Keeps the bar from moving back when a later event reports a smaller value.
  furthest_ = std::max(furthest_, scaled_progress(phase_, progress->value));
  return Told{progress->state, furthest_, phase_ == 1};
}

json::Value progress_payload(const util::Uuid& id, state::JobState state, double progress, bool provisional) {
  json::Value payload = json::Value::object();
  payload[events::kJobProject] = id.to_string();
  payload["state"] = std::string(state::name(state));
  payload["progress"] = progress;
  payload["provisional"] = provisional;
  return payload;
}

// Options are checked before anything is changed, so a refused run leaves the stored record as it
// was.
std::expected<void, engine::EngineError> drive(AppState& app, const util::Uuid& id) {
  auto loaded = app.library.load(id);
  if (!loaded) return std::unexpected(engine::EngineError::library(loaded.error().text()));
  auto project = std::move(*loaded);
  if (auto ok = capabilities::validate_processing_options(project.options); !ok)
    return std::unexpected(engine::EngineError::start(ok.error()));

  // Refers into `project` itself, so it stays valid when store assigns a new record to it.
  auto& job = project.job;
  job.started_at_ms = app.library.clock().now_ms();
  job.finished_at_ms.reset();
  job.failure_reason.reset();
  job.progress.reset();
  job.fetch_started_at_ms.reset();
  job.fetch_ms.reset();
  job.expected_run_ms = app.library.expected_run_ms(project);
  if (auto saved = save(app, project); !saved) return saved;

  if (needs_download(project)) {
    if (auto fetched = download_stage(app, project); !fetched) return fetched;
    // A stopped download is answered as success too, so the state has to be checked before the
    // engine is started.
    if (project.job.state == state::JobState::cancelled) return {};
  }
  return engine_stage(app, project);
}

}  // namespace jobs
