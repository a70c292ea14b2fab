// The job queue, driver and pump together, headless, with the stand-in engine,
// a fake downloader and a recording event sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "util/failure.hpp"
#include "app/app_state.hpp"
#include "app/shutdown.hpp"
#include "engine/engine_log.hpp"
#include "jobs/driver.hpp"
#include "jobs/lifecycle.hpp"
#include "jobs/pump.hpp"
#include "jobs/queue.hpp"
#include "logging/log.hpp"
#include "offline_settings/settings.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "source/inspect.hpp"
#include "testing/call_command.hpp"
#include "testing/fake_downloader.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"
#include "testing/video_site.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::TempDir;

// Tests are built beside the engine and its model files.
fs::path bin_dir() { return platform::executable_dir().value_or("build/bin"); }

// One short recording with picture and sound, made once for all tests.
const fs::path& test_video() {
  // A static local is filled by the first caller and kept for the whole test process, so ffmpeg
  // encodes the recording once. If the lambda throws, the static stays unset and the next call
  // tries again.
  static const fs::path path = [] {
    // The process id keeps two test processes that run at the same time from writing to the same
    // file.
    auto p = fs::temp_directory_path() / ("tolvo-jobs-source-" + std::to_string(::getpid()) + ".mp4");
    // The 24 seconds are well over the ten a run needs. The tone plays at full volume from second
    // 8 to 14 and at a tenth of it elsewhere, which gives the recording one part that stands out.
    // The volume filter works out its expression once by default; eval=frame makes it follow the
    // time t.
    platform::Command c{"ffmpeg",
                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=192x108:rate=15:duration=24", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=24", "-af", "volume='if(between(t,8,14),1,0.1)':eval=frame",
                         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", p.string()}};
    // Two separate failures: no result at all from the command, or a result with a failing exit
    // status. The status can only be read when there is a result, so that check comes first.
    auto out = platform::run_to_end(c);
    if (!out || !out->status.success()) throw std::runtime_error("ffmpeg could not make the test video");
    return p;
  }();
  return path;
}


// Each test gets a fresh fixture with its own temporary folder, library and app state. No project
// runs by itself: a test either calls run_next, which works on the calling thread, or start_pump,
// which runs the queue on another thread.
class Jobs : public ::testing::Test {
 protected:
  // Environment variables belong to the whole test process and are inherited by the child
  // processes, so the engine scenario left by an earlier test has to be cleared here.
  void SetUp() override {
    ::setenv("TOLVO_FAKE_VIDEO", test_video().c_str(), 1);
    ::setenv("TOLVO_FAKE_DOWNLOADER_LOG", calls_log.c_str(), 1);
    ::unsetenv("TOLVO_ENGINE_SCENARIO");
    // The order matters from here on: the settings are started on this folder first, and the
    // engine's paths are then taken from the folders handed to that call.
    app_data = dir.path() / "data";
    offline_settings::EngineFolders folders;
    auto settings = offline_settings::start(app_data, folders);
    ASSERT_TRUE(settings) << settings.error();
    paths.ffmpeg = "ffmpeg";
    paths.ffprobe = "ffprobe";
    paths.models_dir = folders.models;
    paths.work_dir = folders.work;
    paths.sources_dir = folders.sources;
    paths.presets_dir = app_data / "presets";
    paths.media_dir = app_data / "media";
    paths.brand_dir = app_data / "brand";
    paths.library_dir = app_data / "library";
    fs::create_directories(paths.media_dir);
    // This needs models_dir from the lines above and has to come before a test creates a project,
    // because create_project refuses when a model file is absent.
    install_models();
    auto library = library::Library::open(settings->projects);
    ASSERT_TRUE(library);
    auto downloader = dir.path() / "yt-dlp";
    testing_support::write_fake_downloader(downloader);
    // The two ends of the channel part ways: the sender goes into the app state, where commands
    // use it, and the receiver waits in the fixture until start_pump hands it to the pump.
    auto [sender, receiver] = work::wake_channel();
    wake.emplace(std::move(receiver));
    // The event sink is shared: the app writes to the same object the fixture holds, so a test can
    // read the events while the app is alive.
    app = std::make_unique<AppState>(std::move(*library), paths, std::move(sender), events, app_data,
                                     download::DownloadStore::create(app_data), "deno",
                                     download::Downloader::create(downloader, app_data));
  }

  // Runs after a failed ASSERT in the test body too, so a pump left running is still ended here.
  void TearDown() override {
    // The pump thread uses the app state, so it has to end before the members are destroyed.
    // Destroying a std::thread that is still joinable would also terminate the whole process.
    stop_pump();
    ::unsetenv("TOLVO_ENGINE_SCENARIO");
  }

  // Copies every model file from beside the test binary and overwrites what is there, so a test
  // that removed one can call it again to put it back.
  void install_models() {
    fs::create_directories(paths.models_dir);
    for (const auto& entry : fs::directory_iterator(bin_dir() / "tolvo-models"))
      fs::copy_file(entry.path(), paths.models_dir / entry.path().filename(), fs::copy_options::overwrite_existing);
  }

  // The receiver is moved into the pump, so a test can start the pump only once. The lambda holds
  // `this`, which is why TearDown has to join the thread.
  void start_pump() {
    pump_thread = std::thread([this] { jobs::pump(*app, std::move(*wake), jobs::drive); });
  }

  // Does nothing when the pump was never started or was already joined, so a test may call it
  // early to read settled state and TearDown may call it again.
  void stop_pump() {
    if (!pump_thread.joinable()) return;
    app->wake = work::wake_channel().first;  // the last sender of the pump's channel goes
    // The join also waits for a run still in progress. Tests that use the hanging engine therefore
    // stop that run first.
    pump_thread.join();
  }

  // Small settings for a 24-second recording: short clips, two unless a test asks for another
  // number, and no descriptions.
  library::JobOptions options(std::uint64_t count = 2) {
    auto o = library::JobOptions::defaults();
    o.describe_clips = false;
    o.clip_count = count;
    o.clip_length = "short";
    return o;
  }

  // Goes through the real create_project command, so the project is checked, saved and queued as
  // it would be for the page. The name is only spaces, which makes the project take its name from
  // the source file. A refusal is recorded as a test failure and answered with a null value.
  Value create(const fs::path& source, std::uint64_t count = 2) {
    Value args{{"name", "  "}, {"sourcePath", source.string()}, {"options", *json::to_value(options(count))}};
    auto answer = testing_support::call_command(*app, "create_project", args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Value();
  }

  // Takes the id for granted: the record must be an answer of a create that succeeded, since
  // neither the lookup nor the parse is checked.
  util::Uuid id_of(const Value& record) { return *util::Uuid::parse(record["id"].get<std::string>()); }

  // Reads the record through the library rather than from an earlier answer, so tests see what was
  // stored. The error text is only evaluated when loading failed; the test then goes on with a
  // default project.
  library::Project load(const util::Uuid& id) {
    auto p = app->library.load(id);
    EXPECT_TRUE(p) << p.error().text();
    return p ? *p : library::Project{};
  }

  // Waits until the project's record satisfies `done`.
  template <class F>
  bool wait_for(const util::Uuid& id, F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The steady clock is used for the deadline because a change of the system's time can't
    // shorten or stretch the wait.
    auto until = std::chrono::steady_clock::now() + testing_support::patience(limit);
    while (std::chrono::steady_clock::now() < until) {
      auto p = app->library.load(id);
      // A load that fails counts as "not yet" and is tried again 20 ms later; it becomes a failure
      // only when the time runs out.
      if (p && done(*p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits until the project's run has a child process registered.
  bool wait_until_started(const util::Uuid& id) {
    // Borrows only the polling of wait_for and ignores the record's content, because a state in
    // the record does not show that there is a process to stop.
    return wait_for(id, [&](const library::Project&) {
      // The run registers its process from another thread, so the map may only be read under its
      // mutex. The lock is released after each look, which lets the run get in between.
      std::lock_guard lock(app->jobs.mutex);
      return app->jobs.value.count(id) > 0;
    });
  }

  // True for any ending, good or bad. Tests that wait on it check the exact state afterwards.
  static bool finished(const library::Project& p) { return !state::not_finished(p.job.state); }

  // Names stay in the order the events were recorded, so comparing the whole list also shows that
  // nothing else was sent.
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : events->events()) names.push_back(e.name);
    return names;
  }

  // Has to stay the first member: calls_log is initialised from it, and as members are destroyed
  // in reverse order the folder outlives the app state that uses it.
  TempDir dir;
  fs::path app_data;
  fs::path calls_log = dir.path() / "calls.jsonl";
  engine::EnginePaths paths;
  std::shared_ptr<events::RecordingSink> events = std::make_shared<events::RecordingSink>();
  std::unique_ptr<AppState> app;
  // Optional because the receiver only exists once SetUp has made the channel.
  std::optional<work::WakeReceiver> wake;
  std::thread pump_thread;
};

// No pump is started here: run_next does the whole run on this thread and returns when it is over,
// so record and events can be read without waiting.
TEST_F(Jobs, LocalProjectRunsFromEndToEnd) {
  auto record = create(test_video());
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["job"]["state"], "queued");
  EXPECT_EQ(record["name"], test_video().stem().string());
  EXPECT_GT(record["job"]["source_duration_ms"].get<std::uint64_t>(), 20000u);
  const auto id = id_of(record);
  EXPECT_EQ(*json::to_value(load(id)), record);  // the answer is what is on disk
  EXPECT_EQ(app->waiting(), std::vector<util::Uuid>{id});

  // The answer only tells that a project was taken from the queue and run. A failed run answers
  // true as well, so the outcome has to be read from the record.
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto done = load(id);
  // An ASSERT, with the stored reason as its message, because the clip checks below mean nothing
  // after a failed run.
  ASSERT_EQ(done.job.state, state::JobState::completed) << done.job.failure_reason.value_or("");
  ASSERT_FALSE(done.clips.empty());
  for (const auto& clip : done.clips) EXPECT_TRUE(fs::exists(clip.path)) << clip.path;
  EXPECT_GT(done.job.processing_ms, 0u);
  EXPECT_EQ(done.sync.state, library::SyncState::pending);
  EXPECT_TRUE(done.job.started_at_ms && done.job.finished_at_ms);
  EXPECT_FALSE(done.job.nothing_found);

  auto all = events->events();
  // Four places are checked by position: the first two events and the last two. Five as the
  // minimum makes sure that they are four different events with at least one between them.
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all.front().name, "queue:changed");
  EXPECT_EQ(all.front().payload["running"], id.to_string());
  EXPECT_EQ(all[1].name, "job:progress");
  // Compared as text, so the order of the keys and the writing of the number as 0.0 are fixed
  // along with the values.
  EXPECT_EQ(json::compact(all[1].payload),
            R"({"project_id":")" + id.to_string() + R"(","state":"validating","progress":0.0,"provisional":false})");
  EXPECT_EQ(all[all.size() - 2].name, "job:finished");
  EXPECT_EQ(all[all.size() - 2].payload["job"]["state"], "completed");
  EXPECT_EQ(all.back().name, "queue:changed");
  EXPECT_TRUE(all.back().payload["running"].is_null());
  EXPECT_FALSE(events->named("job:preview").empty());

  // Progress: provisional values stay inside the quick pass's 70 %, the full
  // pass after it lies above, and what the user sees never goes backwards.
  bool saw_provisional = false, saw_full = false;
  // Starts at 0 because the first progress is 0.0. The comparison below allows equal values, since
  // the bar may stand still but not fall.
  double last = 0;
  for (const auto& e : events->named("job:progress")) {
    double v = e.payload["progress"].get<double>();
    EXPECT_GE(v, last) << json::compact(e.payload);
    last = v;
    EXPECT_LE(v, 1.0);
    // The opening event has progress 0.0 and is not provisional, so an event without the mark is
    // held to the 0.7 minimum only after a provisional one was seen.
    if (e.payload["provisional"].get<bool>()) {
      saw_provisional = true;
      EXPECT_LE(v, 0.7);
    } else if (saw_provisional) {
      saw_full = true;
      EXPECT_GE(v, 0.7);
    }
  }
  // Without this the loop would also pass on a run that had no quick pass or no full pass.
  EXPECT_TRUE(saw_provisional && saw_full);
}

TEST_F(Jobs, ProgressNeverGoesBackEvenWhenTheEngineReportsAStageEndBeforeItsQuickLook) {
  // The project is made before the scenario is set, because creating one probes the recording and
  // that probe has to answer normally. Most tests that use a scenario keep this order.
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "late-quick-look", 1);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  EXPECT_EQ(load(id).job.state, state::JobState::completed);
  auto progress = events->named("job:progress");
  // Guards the index 2 used below; reading past the end of the vector would be undefined.
  ASSERT_GT(progress.size(), 3u);
  // validating's end (0.125) came first; the quick pass's next stage (0.0875
  // on its own scale) does not take the shown progress back.
  EXPECT_EQ(progress[2].payload["progress"], 0.125);
  double last = 0;
  for (const auto& e : progress) {
    const double v = e.payload["progress"].get<double>();
    EXPECT_GE(v, last) << json::compact(e.payload);
    last = v;
  }
  // Holding the bar back must not keep it from reaching the end.
  EXPECT_EQ(last, 1.0);
}

TEST_F(Jobs, EngineFailureKeepsTheErrorText) {
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "fail", 1);
  // True although the run fails: the project was taken and dealt with, and the failure is in its
  // record.
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::failed);
  ASSERT_TRUE(p.job.failure_reason);
  EXPECT_FALSE(p.job.failure_reason->empty());
  // Exactly one: a failed run must not be announced by more than one of the parts that handle it.
  EXPECT_EQ(events->named("job:finished").size(), 1u);
}

TEST_F(Jobs, AToolsOwnWordsGoToTheLogAndItsSentenceToTheProject) {
  // An ffmpeg whose disk fills as it draws the clips.
  const fs::path ffmpeg = dir.path() / "ffmpeg-on-a-full-disk";
  // The script fails only for a call that writes a partly drawn clip, and hands every other call
  // to the real ffmpeg, so the run gets as far as drawing. It has another file name than the
  // program it calls, so the lookup in PATH can't lead back to the script.
  testing_support::write_text(ffmpeg, R"(#!/bin/sh
for a in "$@"; do
  case "$a" in
    */clips/clip-*.partial.mp4) echo 'Error writing trailer of clip.mp4: No space left on device' >&2; exit 1 ;;
  esac
done
exec ffmpeg "$@"
)");
  // The script was written as a plain text file and can't be started until it has the execute
  // permission.
  fs::permissions(ffmpeg, fs::perms::owner_all);
  // Replaces the program in the app's own engine paths. The name of this file then turns up in the
  // logged detail checked at the end.
  app->engine.ffmpeg = ffmpeg;
  const auto id = id_of(create(test_video()));
  // Made right before the run, so what creating the project logged is not among the records.
  logging::Capture capture;
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::failed);
  const std::string reason = p.job.failure_reason.value_or("");
  // The reason has to begin with the general sentence for a full disk, which leaves room for more
  // after it; the next check makes sure that ffmpeg's own words are not part of that.
  EXPECT_TRUE(reason.starts_with(util::failure_sentence(util::FailureKind::disk_full))) << reason;
  EXPECT_EQ(reason.find("No space left on device"), std::string::npos) << reason;
  const auto records = capture.records();
  auto failed = std::find_if(records.begin(), records.end(),
                             [](const logging::Record& r) { return r.message == "the engine's run failed"; });
  // Has to stop the test here, because the checks below read through the iterator and it must not
  // be the end.
  ASSERT_NE(failed, records.end());
  EXPECT_EQ(failed->field("reason"), reason);
  EXPECT_EQ(failed->field("detail"),
            "ffmpeg-on-a-full-disk failed: Error writing trailer of clip.mp4: No space left on device");
}

// The recogniser killed as it listens (as an out-of-memory kill ends it) stops the run, like a kill of the engine.
TEST_F(Jobs, ARecogniserKilledMidRunGivesTheStopSentence) {
  const auto tools = dir / "tools";
  fs::create_directories(tools);
  // Takes 64000 bytes of its input before it kills itself, so it dies while it is being fed rather
  // than at the start. In the shell $$ is the script's own process id, and KILL can't be caught,
  // so the parent sees a death by signal and not an exit code.
  testing_support::write_text(tools / "pocketsphinx_continuous", "#!/bin/sh\nhead -c 64000 > /dev/null\nkill -KILL $$\n");
  fs::permissions(tools / "pocketsphinx_continuous", fs::perms::owner_all);
  // Copied into a string at once, because the pointer from getenv may become invalid when PATH is
  // set below. The tools folder goes in front of the old value so that this recogniser is found
  // before an installed one.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
  const auto id = id_of(create(test_video()));
  // The answer is kept and checked only after PATH is back. An ASSERT here would leave the test
  // early, and later tests would find the false recogniser.
  const bool ran = jobs::run_next(*app, jobs::drive);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(ran);
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::failed);
  EXPECT_EQ(p.job.failure_reason, std::string(engine::kProcessingStopped));
}

TEST_F(Jobs, FailuresBeforeTheEngineAreRecordedByThePump) {
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "unfinished", 1);
  // The engine is started here but ends without reporting a finish. The record still has to get a
  // state, a reason and a finish time, as the checks below ask.
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::failed);
  EXPECT_NE(p.job.failure_reason.value_or("").find("without finishing"), std::string::npos)
      << p.job.failure_reason.value_or("");
  EXPECT_TRUE(p.job.finished_at_ms);
  EXPECT_EQ(events->named("job:finished").size(), 1u);
}

TEST_F(Jobs, CancellingTheRunningJobStopsIt) {
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "hang", 1);
  // The hanging engine would block run_next on this thread for good, so the pump runs it on its
  // own and this thread is free to ask for the stop.
  start_pump();
  ASSERT_TRUE(wait_until_started(id));
  // While it runs, retry and delete refuse whatever the record says.
  EXPECT_EQ(testing_support::call_command(*app, "retry_project", Value{{"id", id.to_string()}}).error(), jobs::kAlreadyRunning);
  EXPECT_EQ(testing_support::call_command(*app, "delete_project", Value{{"id", id.to_string()}}).error(), jobs::kStopBeforeDeleting);

  auto answer = testing_support::call_command(*app, "cancel_job", Value{{"id", id.to_string()}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  ASSERT_TRUE(wait_for(id, finished));
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::cancelled);
  EXPECT_EQ(p.job.failure_reason, std::string(jobs::kStoppedByUser));
  // After the join no other thread touches the set of cancelled ids, so the next line may read it
  // without its mutex. It has to be empty, or the mark would outlast the run it was meant for.
  stop_pump();
  EXPECT_TRUE(app->cancelled.value.empty());
}

// A stop that comes after the queue took the project but before its process
// exists: it is answered, and the process ends as soon as it is started.
TEST_F(Jobs, AStopAskedAsTheRunStartsStopsIt) {
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "hang", 1);
  // Optional, so that a stop that was never asked can be told from one that was asked and refused.
  std::optional<json::Answer> asked;
  // The driver is wrapped: run_next has already taken the project when it calls this, and drive
  // has not begun. The stop is asked on the same thread in between, so the moment is fixed and
  // does not depend on timing.
  ASSERT_TRUE(jobs::run_next(*app, [&](AppState& a, const util::Uuid& running) {
    asked = testing_support::call_command(a, "cancel_job", Value{{"id", running.to_string()}});
    return jobs::drive(a, running);
  }));
  ASSERT_TRUE(asked && *asked) << asked->error();
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::cancelled);
  EXPECT_EQ(p.job.failure_reason, std::string(jobs::kStoppedByUser));
  EXPECT_TRUE(app->cancelled.value.empty());
}

// A stop at each moment of the hand-over from the queue to the running
// process is answered and ends the project as stopped.
TEST_F(Jobs, AStopAtEveryStepOfTheHandOverStopsTheProject) {
  // The first three are moments that run_next reports through its observer. The last one comes
  // later, when the child process is registered, and can only be found by polling.
  enum class Step { queued, guarded, running, process };
  for (Step step : {Step::queued, Step::guarded, Step::running, Step::process}) {
    SCOPED_TRACE(static_cast<int>(step));
    ::unsetenv("TOLVO_ENGINE_SCENARIO");  // the probe at creation answers
    const auto id = id_of(create(test_video()));
    ::setenv("TOLVO_ENGINE_SCENARIO", "hang", 1);
    std::optional<json::Answer> asked;
    // Runs on the pump's thread for the first three steps, from inside the observer, and on the
    // test's thread for the last.
    auto stop = [&] { asked = testing_support::call_command(*app, "cancel_job", Value{{"id", id.to_string()}}); };
    // Not start_pump, because each round needs one single run and an observer passed to run_next.
    std::thread pump([&] {
      (void)jobs::run_next(*app, jobs::drive, [&](jobs::HandOver at) {
        if ((at == jobs::HandOver::queued && step == Step::queued) ||
            (at == jobs::HandOver::guarded && step == Step::guarded) ||
            (at == jobs::HandOver::running && step == Step::running))
          stop();
      });
    });
    if (step == Step::process) {
      ASSERT_TRUE(wait_until_started(id));
      stop();
    }
    // The result is kept instead of asserted at once. If the stop was lost, the hanging engine
    // would never end and the join below would wait for ever, so the stop is asked once more
    // before joining.
    const bool ended = wait_for(id, finished);
    if (!ended) (void)testing_support::call_command(*app, "cancel_job", Value{{"id", id.to_string()}});  // the lost stop, asked again
    // Comes before the checks because `asked` may have been written on the other thread; the join
    // makes that write visible here and ends the use of this round's locals.
    pump.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(*asked) << asked->error();
    EXPECT_TRUE(ended) << "the stop was lost: the run went on";
    EXPECT_EQ(load(id).job.state, state::JobState::cancelled);
    EXPECT_FALSE(app->running_id());
    EXPECT_TRUE(app->waiting().empty());
  }
  EXPECT_TRUE(app->cancelled.value.empty());
}

// An item added to the project while its job runs, as an import does.
void add_media_item(AppState& app, const util::Uuid& id) {
  // The path needs no real file behind it: the tests only count the items in the list.
  library::ProjectMedia m;
  m.id = util::Uuid::random_v4();
  m.kind = "audio";
  m.name = "added.wav";
  m.path = "/added.wav";
  // The item is added inside the library's update, to the record handed over there, and not to a
  // copy loaded earlier. Saving such a copy could undo what the run has stored in the meantime.
  auto added = app.library.update(id, [&](library::Project& p) -> std::expected<void, std::string> {
    p.media.push_back(m);
    return {};
  });
  ASSERT_TRUE(added) << added.error().text();
}

TEST_F(Jobs, MediaAddedDuringARunOutlivesIt) {
  const auto id = id_of(create(test_video()));
  // A normal run on its own thread, so that this one can change the record in the middle of it.
  std::thread runner([&] { (void)jobs::run_next(*app, jobs::drive); });
  ASSERT_TRUE(wait_until_started(id));
  // The engine's process is registered by now, so the run still has its results to store. If it
  // stored a whole record read at the start, this item would be lost.
  add_media_item(*app, id);
  runner.join();
  auto done = load(id);
  EXPECT_EQ(done.job.state, state::JobState::completed) << done.job.failure_reason.value_or("");
  EXPECT_FALSE(done.clips.empty());
  EXPECT_EQ(done.media.size(), 1u);

  // And through a run that is stopped.
  ::setenv("TOLVO_ENGINE_SCENARIO", "hang", 1);
  ASSERT_TRUE(testing_support::call_command(*app, "retry_project", Value{{"id", id.to_string()}}));
  start_pump();
  ASSERT_TRUE(wait_until_started(id));
  add_media_item(*app, id);
  ASSERT_TRUE(testing_support::call_command(*app, "cancel_job", Value{{"id", id.to_string()}}));
  ASSERT_TRUE(wait_for(id, finished));
  stop_pump();
  auto stopped = load(id);
  EXPECT_EQ(stopped.job.state, state::JobState::cancelled);
  // One item from each run: the first has to survive both the retry and the stop.
  EXPECT_EQ(stopped.media.size(), 2u);
}

TEST_F(Jobs, CancellingAQueuedJob) {
  auto set = testing_support::call_command(*app, "set_safe_mode", Value{{"on", true}});
  ASSERT_TRUE(set && *set == Value(true));
  const auto a = id_of(create(test_video()));
  const auto b = id_of(create(test_video()));
  // Drops what creating the two projects sent, so the comparison below sees only the events of the
  // cancel.
  events->clear();
  auto answer = testing_support::call_command(*app, "cancel_job", Value{{"id", a.to_string()}});
  ASSERT_TRUE(answer) << answer.error();
  auto p = load(a);
  EXPECT_EQ(p.job.state, state::JobState::cancelled);
  EXPECT_EQ(p.job.failure_reason, std::string(jobs::kTakenOffQueue));
  EXPECT_TRUE(p.job.finished_at_ms);
  // The whole list is compared: taking a waiting project off sends its finish and no
  // queue:changed.
  EXPECT_EQ(event_names(), std::vector<std::string>{"job:finished"});
  EXPECT_EQ(app->waiting(), std::vector<util::Uuid>{b});
  // Finished, unknown or already taken off: not running.
  for (const auto& id : {a, util::Uuid::random_v4()})
    EXPECT_EQ(testing_support::call_command(*app, "cancel_job", Value{{"id", id.to_string()}}).error(), jobs::kNotRunning);
}

TEST_F(Jobs, SafeModeAndEditingHoldTheQueue) {
  testing_support::call_command(*app, "set_safe_mode", Value{{"on", true}});
  // The pump runs before there is a project, so it is safe mode and not a missing pump that keeps
  // the project waiting.
  start_pump();
  const auto first = id_of(create(test_video()));
  // Nothing can be waited for when nothing should happen, so the pump simply gets 200 ms in which
  // it could wrongly start the project.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(load(first).job.state, state::JobState::queued);
  // The pump announces a project it takes, so no such event means that it never took this one.
  EXPECT_TRUE(events->named("queue:changed").empty());

  // Editing holds it too; its end wakes the pump through the guard.
  auto editing = app->work.editing();
  ASSERT_TRUE(editing);
  // The guard needs the app's sender for this: without a wake at its end, the pump would have no
  // reason to look at the queue again.
  editing->wake_when_finished(app->wake);
  testing_support::call_command(*app, "set_safe_mode", Value{{"on", false}});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Safe mode is off by now, so only the editing guard can be what holds the project.
  EXPECT_EQ(load(first).job.state, state::JobState::queued);
  { auto done = std::move(*editing); }
  // The block above moves the guard into a local that is destroyed at the closing brace. That ends
  // the editing and wakes the pump, and no other command is sent after it.
  EXPECT_TRUE(wait_for(first, finished));
  EXPECT_EQ(load(first).job.state, state::JobState::completed);
  EXPECT_EQ(events->named("safe-mode:changed").size(), 2u);
}

TEST_F(Jobs, MissingModelKeepsProjectsQueued) {
  const auto id = id_of(create(test_video()));
  // Removed only after the project exists, because creating it would be refused without the model.
  fs::remove(paths.models_dir / "face-detector.onnx");
  // False means that nothing was run. The project has to keep its place in the queue instead of
  // failing for a model that can be installed later.
  EXPECT_FALSE(jobs::run_next(*app, jobs::drive));
  EXPECT_EQ(app->waiting(), std::vector<util::Uuid>{id});
  // Creating and retrying refuse with the install sentence.
  Value args{{"name", "x"}, {"sourcePath", test_video().string()}};
  EXPECT_EQ(testing_support::call_command(*app, "create_project", args).error(), "Install face-detector.onnx before processing videos.");
  install_models();
  EXPECT_TRUE(jobs::run_next(*app, jobs::drive));
  ASSERT_EQ(load(id).job.state, state::JobState::completed);

  // Retrying the finished project refuses the same way and leaves it as it was.
  fs::remove(paths.models_dir / "face-detector.onnx");
  // The file's text is kept and compared as a whole, so even a rewrite that changes a single field
  // of the record would show.
  const auto before = testing_support::read_text(app->library.record_path(id));
  EXPECT_EQ(testing_support::call_command(*app, "retry_project", Value{{"id", id.to_string()}}).error(),
            "Install face-detector.onnx before processing videos.");
  EXPECT_EQ(testing_support::read_text(app->library.record_path(id)), before);
  EXPECT_TRUE(app->waiting().empty());
}

// `file`, made by ffmpeg from `inputs`.
fs::path made(const fs::path& file, std::vector<std::string> inputs) {
  // Makes ffmpeg print errors only and overwrite an existing file without asking, as nobody is
  // there to answer.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.push_back(file.string());
  auto out = platform::run_to_end({"ffmpeg", args});
  // Records a failure but still answers the path, so the test using it goes on and shows its own
  // failure too.
  EXPECT_TRUE(out && out->status.success()) << file;
  return file;
}

// Files a run can't use, as users pick them; each refused with the sentence inspect_source gives it.
TEST_F(Jobs, CreateProjectRefusesWhatTheEngineRefusesAndMakesNoProject) {
  const std::string unreadable(source::kUnreadable);
  const std::string too_short = "This recording is shorter than 10 seconds, the least a run can work with.";
  // A readable file with picture and sound of the given length, so that its length is the only
  // thing that can be wrong with it.
  const auto video = [](int seconds) {
    const auto d = std::to_string(seconds);
    return std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=192x108:rate=15:duration=" + d, "-f", "lavfi",
                                    "-i", "sine=frequency=300:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast",
                                    "-c:a", "aac", "-shortest"};
  };
  testing_support::write_text(dir / "empty.mp4", "");
  testing_support::write_text(dir / "notes.mov", "not a video\n");
  testing_support::write_text(dir / "talk.srt", "1\n00:00:01,000 --> 00:00:03,000\nHello there\n");
  testing_support::write_text(dir / "list.m3u8",
                              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsegment-0.ts\n#EXT-X-ENDLIST\n");
  const auto whole = testing_support::read_text(test_video());
  // ffmpeg normally writes the index of an MP4 at its end. The first third of the file still looks
  // like a video but lacks that index, so it can't be read.
  testing_support::write_text(dir / "cut.mp4", whole.substr(0, whole.size() / 3));
  // The files differ in what they lack. Five can't be read as a recording at all; the others can,
  // but one is eight seconds long, the still picture has no sound, and the voice file has no
  // picture.
  struct Case {
    fs::path file;
    std::string sentence;
  } const cases[] = {
      {dir / "empty.mp4", unreadable},
      {dir / "notes.mov", unreadable},
      {dir / "talk.srt", unreadable},
      {dir / "list.m3u8", unreadable},
      {dir / "cut.mp4", unreadable},
      {made(dir / "eight.mp4", video(8)), too_short},
      {made(dir / "still.png", {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"}),
       "This recording has no sound track, which a run needs."},
      {made(dir / "voice.mp3", {"-f", "lavfi", "-i", "sine=frequency=300:duration=12"}),
       "There is no picture in this file to cut clips from."},
  };
  for (const auto& c : cases) {
    Value args{{"name", ""}, {"sourcePath", c.file.string()}, {"options", *json::to_value(options())}};
    auto answer = testing_support::call_command(*app, "create_project", args);
    ASSERT_FALSE(answer) << c.file << " became " << json::compact(*answer);
    EXPECT_EQ(answer.error(), c.sentence) << c.file;
  }
  // A refusal must leave nothing behind, neither a stored project nor a place in the queue.
  EXPECT_TRUE(app->library.list()->empty());
  EXPECT_TRUE(app->waiting().empty());

  // A record made before the door was kept fails its run with the same sentence, no token of the engine's.
  auto old = library::Project::create("Old", dir / "eight.mp4", options(), paths.work_dir);
  // Saved straight to the library, because create_project would refuse the eight-second file. The
  // run itself then has to find the problem.
  ASSERT_TRUE(app->library.save(old));
  app->enqueue(old.id);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  EXPECT_EQ(load(old.id).job.failure_reason, too_short);
  // Looks through the text of every event sent so far, since the engine's word could reach the
  // page in any field and not only in the reason.
  for (const auto& e : events->events())
    for (const char* token : {"too_short", "no_streams", "no_audio_stream", "no_video_stream", "cannot be used"})
      EXPECT_EQ(json::compact(e.payload).find(token), std::string::npos) << e.name << " " << token;
}

TEST_F(Jobs, RestartSettlesInterruptedAndQueuesOldestFirst) {
  // A clock moved by hand gives the three projects the times 1000, 2000 and 3000, and the running
  // one 4000. With the real clock they could share a time, and their order would not be certain.
  util::ManualClock clock(1000);
  std::vector<util::Uuid> queued;
  for (int i = 0; i < 3; ++i) {
    auto p = library::Project::create("p", test_video(), options(), paths.work_dir, clock);
    clock.advance(1000);
    ASSERT_TRUE(app->library.save(p));
    queued.push_back(p.id);
  }
  auto running = library::Project::create("r", test_video(), options(), paths.work_dir, clock);
  // A stage in the middle of a run, saved with no run behind it, is what a program that ended
  // during the work leaves on disk.
  running.job.state = state::JobState::transcribing;
  ASSERT_TRUE(app->library.save(running));

  // Settles the interrupted project in the library but only answers the ids of the waiting ones.
  // Putting them in the queue is left to the caller, as done below, and has to keep their order.
  auto again = jobs::sweep_interrupted(app->library);
  EXPECT_EQ(again, queued);
  auto settled = load(running.id);
  EXPECT_EQ(settled.job.state, state::JobState::cancelled);
  EXPECT_EQ(settled.job.failure_reason, std::string(jobs::kInterrupted));
  for (const auto& id : again) app->enqueue(id);
  EXPECT_EQ(app->waiting(), queued);
}

TEST_F(Jobs, LinkProjectIsFetchedFirst) {
  auto project = library::Project::from_link("Fetched talk", "https://video.example/watch?v=1", std::nullopt, options(),
                                             paths.work_dir);
  // Link projects are saved and queued by hand in these tests, which takes the place of the
  // command that local files go through.
  ASSERT_TRUE(app->library.save(project));
  app->enqueue(project.id);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto p = load(project.id);
  ASSERT_EQ(p.job.state, state::JobState::completed) << p.job.failure_reason.value_or("");
  EXPECT_EQ(p.source_path.filename(), "Fetched talk.mp4");
  EXPECT_TRUE(fs::exists(p.source_path));
  EXPECT_TRUE(p.poster_path && fs::exists(*p.poster_path));
  EXPECT_TRUE(p.job.fetch_started_at_ms && p.job.fetch_ms);
  std::vector<double> fractions;
  for (const auto& e : events->named("job:download")) fractions.push_back(e.payload["fraction"].get<double>());
  // The last value comes twice: the fraction may stay where it is, but it may not fall.
  EXPECT_EQ(fractions, (std::vector<double>{0.5, 1.0, 1.0}));
}

// The downloader rewrites the cookies file it is given: a run gets a private
// copy, and the kept file stays as imported. A bare ffmpeg name would make
// the downloader skip merging; it is handed the program's path.
TEST_F(Jobs, FetchUsesAPrivateCookiesCopyAndAnFfmpegPath) {
  const std::string cookies = "# Netscape HTTP Cookie File\n.example.com\tTRUE\t/\tTRUE\t0\tSID\tsecret\n";
  testing_support::write_text(dir / "exported.txt", cookies);
  // The import makes the app's own kept file; the exported one is only its source.
  ASSERT_TRUE(app->downloads.import_cookies(dir / "exported.txt"));
  const auto kept = app->downloads.cookies_path();

  auto project = library::Project::from_link("With cookies", "https://video.example/watch?v=2", std::nullopt,
                                             options(), paths.work_dir);
  ASSERT_TRUE(app->library.save(project));
  app->enqueue(project.id);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  ASSERT_EQ(load(project.id).job.state, state::JobState::completed);

  auto calls = testing_support::downloader_calls(calls_log);
  // One line is logged for each call of the downloader, so this also shows that the video was
  // fetched once, and it guards the index below.
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  const auto& words = call["arguments"];
  // Answers the argument that follows the first match, or an empty text when the option is absent
  // or is the last word. The bound i + 1 keeps the read inside the list.
  auto after = [&](const std::string& word) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == word) return words[i + 1].get<std::string>();
    return std::string();
  };
  const fs::path given = after("--cookies");
  EXPECT_NE(given, kept);
  // rfind with position 0 only tries the start of the text, so a result of 0 would mean that the
  // path begins with the data folder.
  EXPECT_NE(given.string().rfind(app_data.string(), 0), 0u) << "the copy lies outside the data folder: " << given;
  // The text and mode were noted by the fake downloader while it ran; afterwards the copy is gone.
  // The mode 0600 lets only the owner read and write it.
  EXPECT_EQ(call["cookies"]["text"], cookies);
  EXPECT_EQ(call["cookies"]["mode"], 0600);
  EXPECT_FALSE(fs::exists(given.parent_path())) << "the run's folder is removed afterwards";
  EXPECT_EQ(testing_support::read_text(kept), cookies);
  EXPECT_TRUE(fs::path(after("--ffmpeg-location")).is_absolute()) << after("--ffmpeg-location");
}

// Debian's downloader on a page whose video comes as separate DASH video and
// audio, which only ffmpeg can merge.
TEST_F(Jobs, RealDownloaderMergesSeparateStreamsIntoOneMp4) {
  testing_support::VideoSite site(dir / "site", 24);
  // Puts the real downloader in place of the fake one that the fixture set up.
  app->downloader = download::Downloader::create(platform::resolve_tool("yt-dlp"), app_data);
  const std::string cookies = "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tSID\tsecret\n";
  testing_support::write_text(dir / "exported.txt", cookies);
  ASSERT_TRUE(app->downloads.import_cookies(dir / "exported.txt"));

  auto project =
      library::Project::from_link("Dash talk", site.dash_page_url(), std::nullopt, options(), paths.work_dir);
  ASSERT_TRUE(app->library.save(project));
  app->enqueue(project.id);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto p = load(project.id);
  ASSERT_EQ(p.job.state, state::JobState::completed) << p.job.failure_reason.value_or("");
  EXPECT_EQ(p.source_path.filename(), "Dash talk.mp4");
  // ffprobe prints one line for each stream, so the exact text below shows that the file has one
  // video and one audio stream and no others.
  auto probe = platform::run_to_end(platform::Command{
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", p.source_path.string()}});
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->stdout_bytes, "video\naudio\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(p.source_path.parent_path())) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared. The
  // exact list also shows that the separate streams were removed after merging.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Dash talk.mp4", "poster.jpg"}));
  EXPECT_TRUE(p.poster_path && fs::exists(*p.poster_path));
  EXPECT_EQ(testing_support::read_text(app->downloads.cookies_path()), cookies);
}

TEST_F(Jobs, SignInRefusalGivesTheCookieSentence) {
  auto project = library::Project::from_link("x", "https://video.example/signin", std::nullopt, options(), paths.work_dir);
  ASSERT_TRUE(app->library.save(project));
  app->enqueue(project.id);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  auto p = load(project.id);
  EXPECT_EQ(p.job.state, state::JobState::failed);
  EXPECT_EQ(p.job.failure_reason,
            "The site will not serve a video to a downloader nobody is signed in as. Under Settings, pick a browser to "
            "take cookies from - one you are signed in to that site in - or a cookies file exported from one.");
}

// A link project whose download goes wrong fails with a sentence about the
// download: not the engine's start, not the system's or the downloader's words.
TEST_F(Jobs, DownloadFailuresNameTheDownload) {
  // `arrange` brings about the fault. It runs after the project is saved and before it is queued,
  // so only the download meets it.
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"the sources folder is a file",
       [&] {
         // A plain file where the folder should be makes it impossible to create a folder for the
         // project under that path.
         fs::remove_all(paths.sources_dir);
         testing_support::write_text(paths.sources_dir, "");
       },
       "Nowhere to put the download. TolvoClip can't use one of its folders: part of its path is a file, not a folder. "
       "Choose another folder in Settings."},
      {"the site refuses", [] { ::setenv("TOLVO_FAKE_FETCH", "fail", 1); },
       "The site refused to hand over this video (403). It may be private or not offered where you are."},
      {"no file is left", [] { ::setenv("TOLVO_FAKE_FETCH", "nofile", 1); },
       "The download finished but left no file behind. Try again."},
      {"no downloader", [&] { app->downloader = download::Downloader::create(dir / "no" / "yt-dlp", app_data); },
       "The downloader could not be started. Reinstalling TolvoClip should bring it back."},
  };
  for (const auto& c : cases) {
    auto project = library::Project::from_link(c.label, "https://video.example/watch?v=3", std::nullopt, options(),
                                               paths.work_dir);
    ASSERT_TRUE(app->library.save(project));
    c.arrange();
    app->enqueue(project.id);
    ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
    const auto p = load(project.id);
    EXPECT_EQ(p.job.state, state::JobState::failed) << c.label;
    EXPECT_EQ(p.job.failure_reason, c.reason) << c.label;
    // As the fixture made them.
    ::unsetenv("TOLVO_FAKE_FETCH");
    // Puts the folder back after the first case. Otherwise every later case would fail for the
    // first one's reason and not its own.
    if (fs::is_regular_file(paths.sources_dir)) {
      fs::remove(paths.sources_dir);
      fs::create_directories(paths.sources_dir);
    }
    app->downloader = download::Downloader::create(dir / "yt-dlp", app_data);
  }
}

TEST_F(Jobs, StaleCancelMarkDoesNotStopTheNextRun) {
  const auto id = id_of(create(test_video()));
  {
    std::lock_guard lock(app->cancelled.mutex);
    // The mark names the very project that is run next, so the run has to drop it at the start or
    // it would end as cancelled.
    app->cancelled.value.insert(id);  // left by a stop during an earlier download
  }
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  EXPECT_EQ(load(id).job.state, state::JobState::completed);
}

TEST_F(Jobs, RetryAndDeleteFinishedProjects) {
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "fail", 1);
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  ASSERT_EQ(load(id).job.state, state::JobState::failed);

  auto retried = testing_support::call_command(*app, "retry_project", Value{{"id", id.to_string()}});
  ASSERT_TRUE(retried) << retried.error();
  auto p = load(id);
  EXPECT_EQ(p.job.state, state::JobState::queued);
  // A retry clears the times and the progress of the last run, so the waiting project does not
  // look started or finished.
  EXPECT_FALSE(p.job.started_at_ms || p.job.finished_at_ms || p.job.progress);
  EXPECT_TRUE(p.job.failure_reason);  // kept until the next run starts
  EXPECT_EQ(testing_support::call_command(*app, "retry_project", Value{{"id", id.to_string()}}).error(), jobs::kAlreadyRunning);
  // Made by hand so that the refused delete has something it could wrongly remove.
  fs::create_directories(p.job.working_directory);
  EXPECT_EQ(testing_support::call_command(*app, "delete_project", Value{{"id", id.to_string()}}).error(), jobs::kStopBeforeDeleting);
  EXPECT_TRUE(fs::exists(app->library.record_path(id)));
  EXPECT_TRUE(fs::exists(p.job.working_directory));

  ::unsetenv("TOLVO_ENGINE_SCENARIO");
  ASSERT_TRUE(jobs::run_next(*app, jobs::drive));
  p = load(id);
  ASSERT_EQ(p.job.state, state::JobState::completed);
  // A local project without added media need not have these two folders. They are made here so
  // that the checks after the delete prove something.
  fs::create_directories(paths.media_dir / id.to_string());
  fs::create_directories(paths.sources_dir / id.to_string());
  auto deleted = testing_support::call_command(*app, "delete_project", Value{{"id", id.to_string()}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(fs::exists(p.job.working_directory));
  EXPECT_FALSE(fs::exists(paths.media_dir / id.to_string()));
  EXPECT_FALSE(fs::exists(paths.sources_dir / id.to_string()));
  // The parent folder is checked, because the record's whole folder has to go and not just the
  // file in it.
  EXPECT_FALSE(fs::exists(app->library.record_path(id).parent_path()));
  EXPECT_EQ(testing_support::call_command(*app, "delete_project", Value{{"id", id.to_string()}}).error(),
            "That project is no longer in your library.");
}

TEST_F(Jobs, CreateProjectRefusals) {
  struct Case {
    Value args;
    std::string error;
  };
  auto refused_options = *json::to_value(options());
  refused_options["clip_count"] = 0;
  // The first case is wrong twice, with zero clips and no such file, and the answer shows that the
  // options are checked first. The second leaves the options out and is refused only for its file,
  // so they may be missing.
  const std::vector<Case> cases = {
      {Value{{"name", "x"}, {"sourcePath", "/no/such.mp4"}, {"options", refused_options}}, "Choose at least one clip."},
      {Value{{"name", "x"}, {"sourcePath", "/no/such.mp4"}}, "There is no file at /no/such.mp4."},
      {Value{{"name", "x"}, {"sourcePath", test_video().string()}, {"options", "podcast"}},
       "invalid args `options` for command `create_project`: invalid type: string \"podcast\", expected struct JobOptions"},
      {Value{{"name", "x"}, {"sourcePath", test_video().string()}, {"options", Value::object()}},
       "invalid args `options` for command `create_project`: missing field `preset`"},
      {Value{{"sourcePath", "/x"}}, "invalid args `name` for command `create_project`: command create_project missing required key name"},
  };
  for (const auto& c : cases) {
    auto answer = testing_support::call_command(*app, "create_project", c.args);
    ASSERT_FALSE(answer) << json::compact(c.args);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(app->waiting().empty());
}

TEST_F(Jobs, ExitHookStopsJobProcesses) {
  const auto id = id_of(create(test_video()));
  ::setenv("TOLVO_ENGINE_SCENARIO", "hang", 1);
  start_pump();
  ASSERT_TRUE(wait_until_started(id));
  logging::Capture capture;
  app::stop_jobs(*app);
  EXPECT_TRUE(capture.contains("stopping a job on the way out"));
  // Waits for the run to store its end, because stop_jobs only stops the process and the pump's
  // thread still has to deal with that.
  EXPECT_TRUE(wait_for(id, finished));  // the killed engine ends the run
  // The pump's thread is still alive here, so the map is read under its mutex, unlike in the tests
  // that stop the pump first.
  std::lock_guard lock(app->jobs.mutex);
  EXPECT_TRUE(app->jobs.value.empty());
}

TEST_F(Jobs, ReorderAndListTheQueue) {
  // Keeps the four projects waiting, so only the reorder commands change the queue.
  testing_support::call_command(*app, "set_safe_mode", Value{{"on", true}});
  std::vector<util::Uuid> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(id_of(create(test_video())));
  const auto &a = ids[0], &b = ids[1], &c = ids[2], &d = ids[3];
  // B, A, C, D to start with.
  auto first = testing_support::call_command(*app, "reorder_queue", Value{{"ids", {b.to_string()}}});
  ASSERT_TRUE(first) << first.error();
  // Turns ids into the array of texts in which the queue's view lists them.
  auto text = [](const std::vector<util::Uuid>& order) {
    Value out = Value::array();
    for (const auto& id : order) out.push_back(id.to_string());
    return out;
  };
  struct Case {
    Value asked;
    std::vector<util::Uuid> expected;
  };
  // Each case starts from the order the last one left. The ids asked for go to the front in the
  // order given, and the rest keep theirs. From A, C, B, D the last case asks for D, D, B: D
  // counts once, so D and B lead and A and C follow. Unknown ids are passed over.
  const std::vector<Case> cases = {
      {Value::array({a.to_string(), c.to_string()}), {a, c, b, d}},
      {Value::array({util::Uuid::random_v4().to_string()}), {a, c, b, d}},
      {Value::array(), {a, c, b, d}},
      {Value::array({d.to_string(), d.to_string(), b.to_string()}), {d, b, a, c}},
  };
  for (const auto& k : cases) {
    events->clear();
    auto view = testing_support::call_command(*app, "reorder_queue", Value{{"ids", k.asked}});
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ((*view)["waiting"], text(k.expected)) << json::compact(k.asked);
    // One event even when the order stays the same, as with the unknown id and the empty list.
    ASSERT_EQ(events->named("queue:changed").size(), 1u);
    EXPECT_EQ(events->named("queue:changed")[0].payload, *view);
  }
  EXPECT_FALSE(testing_support::call_command(*app, "reorder_queue", Value{{"ids", Value::array({"not-an-id"})}}));

  // Rows in queue order; a queued project whose record is gone is left out.
  fs::remove_all(app->library.record_path(a).parent_path());
  auto rows = jobs::queued_projects(*app);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0]["id"], d.to_string());
  EXPECT_EQ(*jobs::job_queue(*app), jobs::queue_view(*app));
}

TEST_F(Jobs, QueuedProjectsRunInOrderOneAfterAnother) {
  testing_support::call_command(*app, "set_safe_mode", Value{{"on", true}});
  std::vector<util::Uuid> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(id_of(create(test_video())));
  ::setenv("TOLVO_ENGINE_SCENARIO", "fail", 1);
  events->clear();
  start_pump();
  // Leaving safe mode is what sets the pump going, with all three projects already in the queue.
  testing_support::call_command(*app, "set_safe_mode", Value{{"on", false}});
  ASSERT_TRUE(wait_for(ids.back(), finished));
  // The record of the last project is finished before its closing queue:changed is sure to be
  // sent. Joining the pump makes certain that this event is in the list.
  stop_pump();
  std::vector<Value> running;
  for (const auto& e : events->named("queue:changed")) running.push_back(e.payload["running"]);
  // A null between two ids shows that each run ended before the next began.
  EXPECT_EQ(running, (std::vector<Value>{ids[0].to_string(), nullptr, ids[1].to_string(), nullptr,
                                         ids[2].to_string(), nullptr}));
}

TEST_F(Jobs, AnUpdateKeepsTheFirstProjectFirst) {
  const auto first = id_of(create(test_video()));
  const auto second = id_of(create(test_video()));
  // The guard lives to the end of the test, so the update is still going on when run_next is
  // tried.
  auto update = app->work.update();
  ASSERT_TRUE(update);
  EXPECT_FALSE(jobs::run_next(*app, jobs::drive));
  // The first project must not be taken out and put back at the end, which would let the second
  // one overtake it.
  EXPECT_EQ(app->waiting(), (std::vector<util::Uuid>{first, second}));
  EXPECT_TRUE(events->named("queue:changed").empty());
}

TEST(ProjectName, FromNameOrSource) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  };
  // A given name is trimmed and wins over the source. Otherwise the file name loses its last
  // extension only, so archive.tar.gz gives archive.tar, and the leading dot of .hidden does not
  // start an extension. The root path has no file name, which leaves Untitled.
  for (auto c : std::vector<Case>{{"  ", "/Users/a/Talk Final.mov", "Talk Final"},
                                  {" Keynote ", "/x.mp4", "Keynote"},
                                  {"", "/a/.hidden", ".hidden"},
                                  {"", "/a/archive.tar.gz", "archive.tar"},
                                  {"", "/", "Untitled"}})
    EXPECT_EQ(jobs::project_name(c.name, c.source), c.expected) << c.source;
}

TEST(DownloadMeter, FractionsNeverGoDown) {
  jobs::DownloadMeter meter(std::nullopt);
  EXPECT_EQ(meter.take(50, 100), 0.5);
  // The first file is complete at 100 of 100. The next line reports 10 of 200 for a second file,
  // and the 100 bytes already fetched count in both sums, as (100 + 10) / (100 + 200).
  EXPECT_EQ(meter.take(100, 100), 1.0);
  EXPECT_EQ(meter.take(10, 200), 1.0);  // 110 / 300 computed, 1 kept
  jobs::DownloadMeter unknown(std::nullopt);
  // With neither a total nor an estimate there is nothing to divide by, so no fraction is given.
  EXPECT_EQ(unknown.take(10, std::nullopt), std::nullopt);
  jobs::DownloadMeter estimated(1000);
  // The estimate stands in for the missing total: 250 / 1000.
  EXPECT_EQ(estimated.take(250, std::nullopt), 0.25);
}

// A single pass fills the whole bar; the quick pass fills it up to 0.7 and the
// full pass from exactly there to exactly 1. Each climbs with the engine's own
// value, so the bar never jumps back at the seam or stops short of the end.
TEST(ScaledProgress, PhasesClimbAndMeetAtTheSeam) {
  struct Case {
    int phase;
    double first;
    double last;
  };
  for (auto c : std::vector<Case>{{0, 0.0, 1.0}, {1, 0.0, 0.7}, {2, 0.7, 1.0}}) {
    // Both ends are compared exactly, so a formula that rounds to just under 0.7 or 1 would fail.
    EXPECT_EQ(jobs::scaled_progress(c.phase, 0.0), c.first) << "phase " << c.phase;
    EXPECT_EQ(jobs::scaled_progress(c.phase, 1.0), c.last) << "phase " << c.phase;
    double previous = c.first;
    // Thousandths are fine enough to show a flat stretch or a step back: one step is worth about
    // 0.0007 in the quick pass and 0.0003 in the full one. Each has to raise the value, and
    // rounding must not carry it past the end of its phase.
    for (int step = 1; step <= 1000; ++step) {
      const double value = step / 1000.0;
      const double shown = jobs::scaled_progress(c.phase, value);
      EXPECT_GT(shown, previous) << "phase " << c.phase << " at " << value;
      EXPECT_LE(shown, c.last) << "phase " << c.phase << " at " << value;
      previous = shown;
    }
  }
}

}  // namespace
