// The window application as a user starts it: without a display, on a
// virtual display with a session bus (one instance only), and quitting while
// the engine runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "capabilities/capabilities.hpp"
#include "library/store.hpp"
#include "platform/tools.hpp"
#include "testing/temp_dir.hpp"
#include "testing/watched_process.hpp"
#include "testing/patience.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WatchedProcess;

// The fallback is a relative path, so it only resolves when the tests are started from the folder
// that holds `build`.
fs::path bin_dir() { return platform::executable_dir().value_or("build/bin"); }

// `command -v` is built into the shell, hence the detour through `sh`. The name goes into the
// shell text as it is, so callers pass one plain word. A shell that could not be run counts as
// "not installed" too.
bool installed(const char* program) {
  auto out = platform::run_to_end({"sh", {"-c", std::string("command -v ") + program}});
  return out && out->status.success();
}

platform::Command window_command(std::map<std::string, std::string> env) {
  platform::Command c{bin_dir() / "tolvoclip", {}};
  c.environment = std::move(env);
  // `emplace` leaves a key that is already there alone, so whatever the caller put in `env` wins
  // over these defaults: a scenario of "hang" stays "hang" and does not become empty.
  c.environment.emplace("NO_COLOR", "1");
  c.environment.emplace("TOLVO_ENGINE_SCENARIO", "");
  // A GTK or WebKit call off the main thread ends the window where it is made.
  c.environment.emplace("TOLVO_MAIN_THREAD_CHECK", "1");
  // Nothing listens there: no update check leaves the machine.
  c.environment.emplace("TOLVO_UPDATE_HOST", "https://127.0.0.1:9");
  return c;
}

TEST(Window, WithoutADisplayItSaysSoAndEnds) {
  TempDir dir;
  WatchedProcess app(window_command({{"DISPLAY", ""},
                                     {"WAYLAND_DISPLAY", ""},
                                     {"GDK_BACKEND", "x11"},
                                     {"XDG_DATA_HOME", dir.path().string()}}));
  auto status = app.finish();
  ASSERT_TRUE(status);
  EXPECT_NE(status->code, 0);
  EXPECT_TRUE(app.err_shows("TolvoClip needs a graphical display")) << app.err_text();
  // The missing data folder shows that the program gave up before it wrote anything there.
  EXPECT_FALSE(fs::exists(dir.path() / "com.tolvoclip.desktop.offline"));
}

// A virtual display and a session bus of the test's own.
class OnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies can rely
    // on both servers and on `env`.
    if (!installed("Xvfb") || !installed("dbus-daemon")) GTEST_SKIP() << "Xvfb or dbus-daemon is not installed";
    // With `-displayfd 1` Xvfb picks a free display number itself and prints it on standard
    // output, so tests running side by side do not fight over one number. `-noreset` keeps the
    // server from resetting when its last client leaves.
    display_.emplace(platform::Command{"Xvfb", {"-displayfd", "1", "-screen", "0", "1440x960x24", "-nolisten", "tcp", "-noreset"}});
    ASSERT_TRUE(display_->wait_for([](const auto& out, const auto&) { return !out.empty(); }));
    // `--nofork` keeps the daemon in the process that is being watched, and the address it prints
    // on descriptor 1 is read from there.
    bus_.emplace(platform::Command{"dbus-daemon", {"--session", "--nofork", "--print-address=1"}});
    ASSERT_TRUE(bus_->wait_for([](const auto& out, const auto&) { return !out.empty(); }));
    // Printed "99" becomes DISPLAY ":99". The mark is a fresh UUID for each test, so the process
    // searches that take it do not pick up the processes of another run.
    env = {{"DISPLAY", ":" + first_line(*display_)},
           {"DBUS_SESSION_BUS_ADDRESS", first_line(*bus_)},
           {"XDG_DATA_HOME", dir.path().string()},
           {"TOLVO_TEST_MARK", mark}};
  }

  static std::string first_line(WatchedProcess& p) {
    auto text = p.out_text();
    return text.substr(0, text.find('\n'));
  }

  fs::path data() const { return dir.path() / "com.tolvoclip.desktop.offline"; }

  // Members are destroyed in reverse order, so the bus and the display go before the folder does.
  TempDir dir;
  const std::string mark = util::Uuid::random_v4().to_string();
  std::map<std::string, std::string> env;

 private:
  std::optional<WatchedProcess> display_;
  std::optional<WatchedProcess> bus_;
};

TEST_F(OnDisplay, ASecondLaunchBringsTheRunningWindowForward) {
  WatchedProcess first(window_command(env));
  // The second launch must wait for this record; started earlier, it could become the running
  // instance itself.
  ASSERT_TRUE(first.out_shows("desktop starting")) << first.out_text() << first.err_text();
  for (const char* name : {"models", "media", "jobs", "sources", "library"})
    EXPECT_TRUE(fs::is_directory(data() / name)) << name;

  // The same `env` means the same session bus and data folder, which makes this a second launch
  // and not an independent window.
  WatchedProcess second(window_command(env));
  auto status = second.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(second.out_text().find("desktop starting"), std::string::npos);
  EXPECT_TRUE(first.out_shows("another launch brings the window forward"));
  // With no time to wait, an empty result means that the first window is still running after the
  // second came and went.
  EXPECT_FALSE(first.finish(0ms));

  first.signal(SIGTERM);
  status = first.finish();
  ASSERT_TRUE(status);
  // A code of 0 tells an orderly exit from a process that SIGTERM simply killed.
  EXPECT_EQ(status->code, 0);
}

TEST_F(OnDisplay, QuittingWhileTheEngineRunsLeavesNoEngineBehind) {
  fs::create_directories(data() / "models");
  for (const auto& entry : fs::directory_iterator(bin_dir() / "tolvo-models"))
    fs::copy_file(entry.path(), data() / "models" / entry.path().filename());
  auto library = library::Library::open(data() / "library");
  ASSERT_TRUE(library);
  testing_support::write_text(dir.path() / "talk.mp4", "not really a video");
  auto project = library::Project::create("talk", dir.path() / "talk.mp4",
                                          *capabilities::processing_options(std::nullopt), data() / "jobs");
  // Saved before the launch, because the window has to find the project by itself: no later step
  // asks for the work to start.
  ASSERT_TRUE(library->save(project));

  // Has to be set before `window_command` copies the map.
  env["TOLVO_ENGINE_SCENARIO"] = "hang";
  WatchedProcess app(window_command(env));
  ASSERT_TRUE(app.out_shows("starting the engine")) << app.out_text() << app.err_text();
  const auto until = std::chrono::steady_clock::now() + testing_support::patience(10s);
  // The engine runs and watches its parent (its second thread): the host has noted it by then.
  while (!testing_support::marked_program_runs(mark, "tolvo", 2) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  // Asked once more because the loop also ends when the time is up.
  ASSERT_TRUE(testing_support::marked_program_runs(mark, "tolvo", 2));

  app.signal(SIGTERM);
  auto status = app.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(testing_support::no_marked_process_within(mark, 5s));
  EXPECT_TRUE(app.out_shows("stopping a job on the way out id=" + project.id.to_string()));
}

// The page's process is ended, and ended again as soon as the page has
// loaded again. With `hold_reload` the new process is stopped while it loads
// the page again, for longer than the host's ten seconds of "soon", as on a
// busy machine: "soon" counts from the page having loaded again.
void page_process_ends_twice(WatchedProcess& app, const std::string& mark, bool hold_reload) {
  // Counts from the start of the whole output on each call, so the result is the total since
  // launch, not the loads since the last call.
  auto loads = [&] {
    const std::string out = app.out_text();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = out.find("the page loaded", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  auto wait_for_loads = [&](std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + testing_support::patience(20s);
    while (loads() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    return loads() >= n;
  };
  // Gives the pid that was killed, or 0 when there was no page process or the signal could not be
  // sent.
  auto end_page_process = [&]() -> pid_t {
    const auto pages = testing_support::marked_program_processes(mark, "WebKitWebProcess");
    return !pages.empty() && ::kill(pages.front(), SIGKILL) == 0 ? pages.front() : 0;
  };
  auto next_page_process = [&](pid_t ended) -> pid_t {
    const auto until = std::chrono::steady_clock::now() + testing_support::patience(20s);
    while (std::chrono::steady_clock::now() < until) {
      // The killed process may still be listed for a moment, so its pid is passed over. The short
      // pause matters to the caller, which has to stop the new process before it has loaded the
      // page.
      for (pid_t p : testing_support::marked_program_processes(mark, "WebKitWebProcess"))
        if (p != ended) return p;
      std::this_thread::sleep_for(5ms);
    }
    return 0;
  };
  ASSERT_TRUE(wait_for_loads(1)) << app.out_text() << app.err_text();

  const pid_t ended = end_page_process();
  ASSERT_NE(ended, 0);
  EXPECT_TRUE(app.out_shows("the page's process ended; the page is loaded again reason=\"it crashed\""))
      << app.out_text();
  if (hold_reload) {
    const pid_t next = next_page_process(ended);
    ASSERT_NE(next, 0) << app.out_text();
    ASSERT_EQ(::kill(next, SIGSTOP), 0);
    // Checked after the stop: had the page already loaded, holding the process would no longer
    // delay the load and the case would prove nothing.
    ASSERT_LT(loads(), 2u) << "the page loaded again before its process could be held";
    // Eleven seconds outlast the host's ten. A host counting from the first ending would take the
    // next one for a fresh crash and load the page a third time.
    std::this_thread::sleep_for(11s);
    ASSERT_EQ(::kill(next, SIGCONT), 0);
  }
  EXPECT_TRUE(wait_for_loads(2)) << app.out_text();

  // Ended again at once: left as it is rather than loaded over and over.
  ASSERT_NE(end_page_process(), 0);
  EXPECT_TRUE(app.out_shows("the page's process ended again soon after the page was loaded again")) << app.out_text();

  app.signal(SIGTERM);
  auto status = app.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << "ended by signal " << status->signal.value_or(0) << "\n" << app.err_text();
  // One load at the start and one after the first ending. Counted after the exit, so a late third
  // load would show as well.
  EXPECT_EQ(loads(), 2u) << app.out_text();
}

TEST_F(OnDisplay, APageWhoseProcessEndsIsLoadedAgainButNotInALoop) {
  WatchedProcess app(window_command(env));
  page_process_ends_twice(app, mark, false);
}

TEST_F(OnDisplay, APageWhoseProcessEndsIsNotLoadedInALoopWhenLoadingAgainIsSlow) {
  WatchedProcess app(window_command(env));
  page_process_ends_twice(app, mark, true);
}

}  // namespace
