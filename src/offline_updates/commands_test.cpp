/*
 * Runs the update commands on a complete AppState, with a real install folder and a test feed. The
 * fixture installs an "old" program and puts a signed, packed "new" release on offer; a test then
 * spoils or delays one part and calls the command. Results are judged by what is left behind: the
 * files in the install folder, the names beside it, the guards still counted by the work gate and
 * the wake-ups sent to the pump.
 */
#include "offline_updates/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include "app/app_state.hpp"
#include "commands/contexts.hpp"
#include "offline_updates/check.hpp"
#include "offline_updates/install.hpp"
#include "offline_updates/release.hpp"
#include "testing/call_command.hpp"
#include "testing/engine_paths.hpp"
#include "testing/temp_dir.hpp"
#include "testing/update_feed.hpp"

namespace offline_updates {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TlsReply;
using testing_support::UpdateFeed;
using testing_support::write_text;

// The commands as the command table calls them.
json::Answer offline_update(AppState& app, const json::Value& args) {
  return testing_support::call_command(app, "offline_update", args);
}
json::Answer restart_after_update(AppState& app) {
  // The context is built from the app at the time of the call, so a restart function that a test
  // has set before is the one that runs.
  return offline_updates::restart_after_update(commands::updates_context(app));
}

// Every file below a folder: its bytes and mode.
std::map<std::string, std::pair<std::string, unsigned>> snapshot(const fs::path& folder) {
  // Keyed by the path relative to the folder, so that two folders in different places compare
  // equal when their contents and modes match.
  std::map<std::string, std::pair<std::string, unsigned>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // lstat records a symbolic link itself, not the file it points to.
    struct stat st{};
    ::lstat(entry.path().c_str(), &st);
    files[fs::relative(entry.path(), folder).string()] = {
        entry.is_regular_file() ? read_text(entry.path()) : std::string(), st.st_mode};
  }
  return files;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. After sorting, "app" comes before "app.update-...",
  // and the tests rely on this when they look at names[1].
  std::sort(names.begin(), names.end());
  return names;
}

void write_program(const fs::path& path, const std::string& says) {
  write_text(path, "#!/bin/sh\necho " + says + "\n");
  // This makes mode 0750. Snapshots include the mode, so an installation that lost the execute
  // bits would be noticed.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

class UpdateInstall : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // The comma expression creates the folder before the feed is given its path. dir has to be
  // declared earlier for this to work.
  UpdateFeed feed{(fs::create_directories(dir / "feed"), dir / "feed")};
  // Holds nothing but the app folder, so any other name found here was left by an update.
  fs::path installs = dir / "installs";
  fs::path install_dir = installs / "app";
  std::string package;
  std::unique_ptr<AppState> app;
  // Optional because the receiver only exists once the constructor has made the wake channel.
  std::optional<work::WakeReceiver> wakeups;

  UpdateInstall() {
    write_program(install_dir / "tolvoclip", "old");
    write_text(install_dir / "lib" / "data.txt", "old data");
    write_program(dir / "release" / "tolvoclip", "new");
    write_text(dir / "release" / "lib" / "data.txt", "new data");
    // Exists only in the new release, so a matching snapshot also proves that files were added and
    // not just replaced.
    write_text(dir / "release" / "notes.txt", "added");
    package = testing_support::tar_gz(dir / "release");

    const auto data = dir / "data";
    auto paths = testing_support::engine_paths_under(data);
    auto library = library::Library::open(paths.library_dir);
    auto [sender, receiver] = work::wake_channel();
    wakeups.emplace(std::move(receiver));
    app = std::make_unique<AppState>(std::move(*library), paths, std::move(sender), nullptr, data,
                                     download::DownloadStore::create(data), "deno",
                                     download::Downloader::create("yt-dlp", data));
    // The claims and the served release are both made from the package, so it has to be packed
    // before these calls.
    use(feed.settings(install_dir));
    offer(feed.claims(package));
    feed.serve_release(package);
  }

  // The app holds its settings as const, so a test changes them by putting a new object in place
  // of the old one.
  void use(Settings settings) { app->updates = std::make_shared<const Settings>(std::move(settings)); }
  void offer(const json::Value& claims) { feed.serve(feed.answer(claims, package)); }
  json::Answer update(bool install) { return offline_update(*app, json::Value{{"install", install}}); }
  // Empties the channel and returns how many wake-ups were waiting, so a test can discard earlier
  // ones before it counts.
  std::size_t drain_wakeups() {
    std::size_t taken = 0;
    while (wakeups->try_take()) ++taken;
    return taken;
  }
};

TEST_F(UpdateInstall, ChecksWithoutInstalling) {
  auto answer = update(false);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"available":true,"installed":false,"notes":"Faster exports.","version":"1.1.0"})");
  // A plain check must not fetch the package. The same holds below for an install request when the
  // feed offers nothing.
  EXPECT_EQ(feed.release_requests(), 0);

  feed.on_feed([](int) { return TlsReply{204, {}, "", {}, {}}; });
  EXPECT_EQ(update(true)->dump(), R"({"available":false})");
  EXPECT_EQ(feed.release_requests(), 0);
}

TEST_F(UpdateInstall, InstallsByExchangingTheFolders) {
  const auto before = snapshot(install_dir);
  // While the release arrives: one private file beside the install folder.
  std::vector<std::pair<std::string, unsigned>> beside;
  // Runs while the command waits for the package, the moment when the partial download lies on
  // disk and its name and mode can be seen.
  feed.on_release([&] {
    for (const auto& entry : fs::directory_iterator(installs)) {
      struct stat st{};
      ::stat(entry.path().c_str(), &st);
      beside.emplace_back(entry.path().filename().string(), st.st_mode & 0777);
    }
    return TlsReply{200, {}, package, {}, {}};
  });
  auto answer = update(true);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"available":true,"installed":true,"notes":"Faster exports.","version":"1.1.0"})");
  EXPECT_EQ(snapshot(install_dir), snapshot(dir / "release"));
  // The app folder and the download file; sorting puts the app folder first. Mode 0600 keeps the
  // unfinished file private to its owner.
  ASSERT_EQ(beside.size(), 2u);
  std::sort(beside.begin(), beside.end());
  EXPECT_TRUE(beside[1].first.starts_with("app.update-") && beside[1].first.ends_with(".download")) << beside[1].first;
  EXPECT_EQ(beside[1].second, 0600u);
  EXPECT_EQ(app->work.counts(), work::Counts{});
  // The pump is woken both around the first look at the gate and after the installation. Only a
  // lower bound is checked, so additional wake-ups do no harm.
  EXPECT_GE(drain_wakeups(), 2u);

  // The old files wait beside it for the next start, which removes them.
  auto names = names_in(installs);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("app.update-")) << names[1];
  // The exchange moved the complete old installation to the other name, with its contents and
  // modes unchanged.
  EXPECT_EQ(snapshot(installs / names[1]), before);
  EXPECT_EQ(remove_leftovers(install_dir), 1u);
  EXPECT_EQ(names_in(installs), std::vector<std::string>{"app"});
}

TEST_F(UpdateInstall, FailuresLeaveTheInstallationAsItWas) {
  const auto before = snapshot(install_dir);
  const Settings plain = feed.settings(install_dir);

  auto tampered = package;
  // Flips a single bit in the middle. The claims still describe the good package, but the release
  // signature is verified during the download, so that error comes before the digest comparison.
  tampered[tampered.size() / 2] ^= 0x01;
  testing_support::TempDir bare;
  write_program(bare / "other-program", "new");
  const auto without_program = testing_support::tar_gz(bare.path());

  struct Case {
    std::string name;
    // Called after the loop has restored the good state, so a case only has to state what is
    // different about it.
    std::function<void()> arrange;
    std::string error;  // empty: any text
  };
  const std::vector<Case> cases = {
      {"tampered package", [&] { feed.serve_release(tampered); }, std::string(kBadReleaseSignature)},
      {"sha256 in upper case",
       [&] {
         // The digest has the right value but the wrong spelling, and the comparison is exact.
         auto claims = feed.claims(package);
         std::string digest = claims["sha256"];
         std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
         claims["sha256"] = digest;
         offer(claims);
       },
       std::string(kDigestMismatch)},
      {"another sha256",
       [&] {
         auto claims = feed.claims(package);
         claims["sha256"] = testing_support::sha256_hex("other");
         offer(claims);
       },
       std::string(kDigestMismatch)},
      {"no sha256",
       [&] {
         // Without the claim there is nothing to compare with, and the update must be refused
         // instead of skipping the test.
         auto claims = feed.claims(package);
         claims.erase("sha256");
         offer(claims);
       },
       std::string(kDigestMismatch)},
      {"download cut short",
       [&] {
         // The reply states the full length but ends after half of the bytes. The flag is shared,
         // so copies of the callback agree on whether the piece was sent.
         feed.on_release([&] {
           auto sent = std::make_shared<bool>(false);
           return TlsReply{200, {}, "", [this, sent](std::string& piece) {
                             if (*sent) return false;
                             *sent = true;
                             piece = package.substr(0, package.size() / 2);
                             return true;
                           },
                           package.size()};
         });
       },
       ""},
      {"stated length over the cap",
       [&] {
         auto settings = plain;
         // One byte below the stated length, the smallest excess that must be refused.
         settings.max_release_bytes = package.size() - 1;
         use(settings);
       },
       std::string(kTooLarge)},
      {"endless body",
       [&] {
         auto settings = plain;
         // No length is stated here, so the limit has to be enforced while reading. Pieces of 64
         // KiB fill the 1 MiB cap exactly after 16, and the 17th goes over it.
         settings.max_release_bytes = 1 << 20;
         use(settings);
         feed.on_release([] {
           return TlsReply{200, {}, "", [](std::string& piece) {
                             piece.assign(64 * 1024, 'x');
                             return true;
                           },
                           std::nullopt};
         });
       },
       std::string(kTooLarge)},
      {"stalled download",
       [&] {
         auto settings = plain;
         // The body sends one byte and then pauses for 2500 ms, far beyond this limit of 300 ms.
         // The first byte makes it a stall in the middle of a download and not a server that does
         // not answer.
         settings.stall = std::chrono::milliseconds(300);
         use(settings);
         feed.on_release([] {
           auto count = std::make_shared<int>(0);
           return TlsReply{200, {}, "", [count](std::string& piece) {
                             if ((*count)++ == 0) {
                               piece = "x";
                               return true;
                             }
                             std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                             return false;
                           },
                           std::nullopt};
         });
       },
       std::string(kDownloadStalled)},
      {"redirect to plain http",
       [&] {
         feed.on_release([] {
           return TlsReply{302, {{"Location", "http://127.0.0.1:9/release.tar.gz"}}, "moved", {}, {}};
         });
       },
       ""},
      {"release missing", [&] { feed.on_release([] { return TlsReply{404, {}, "gone", {}, {}}; }); },
       "The update server answered with HTTP status 404."},
      {"signed package without the program",
       [&] {
         package = without_program;
         feed.serve_release(package);
         // New claims for the changed package, so signature and digest both hold and the refusal
         // comes from the missing program.
         offer(feed.claims(package));
       },
       "The update does not hold the program tolvoclip."},
      {"failed exchange",
       [&] {
         auto settings = plain;
         // The exchange is replaced by one that fails after the package was unpacked, so the
         // checks below also prove that the unpacked files are cleared away.
         settings.exchange = [](const fs::path&, const fs::path&) -> std::expected<void, std::string> {
           return std::unexpected(std::string("Operation not permitted (os error 1)"));
         };
         use(settings);
       },
       "Operation not permitted (os error 1)"},
  };
  // Kept aside because one case overwrites the package; the loop restores it before each case.
  const auto release = package;
  for (const auto& c : cases) {
    package = release;
    use(plain);
    offer(feed.claims(package));
    feed.serve_release(package);
    c.arrange();
    // Discards wake-ups of the previous case, so that the count below belongs to this one.
    drain_wakeups();
    auto answer = update(true);
    ASSERT_FALSE(answer.has_value()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
    EXPECT_EQ(snapshot(install_dir), before) << c.name;
    EXPECT_EQ(names_in(installs), std::vector<std::string>{"app"}) << c.name;
    EXPECT_EQ(app->work.counts(), work::Counts{}) << c.name;
    // A failed update has to wake the pump too, or projects that were held back by the gate could
    // stay in the queue.
    EXPECT_GE(drain_wakeups(), 1u) << c.name;
  }
}

TEST_F(UpdateInstall, RefusedWhileWorkRuns) {
  const auto before = snapshot(install_dir);
  {
    // A guard alone is enough to refuse the update, with the gate's own text. The block releases
    // it before the next step.
    auto running = app->work.processing();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(update(true).error(), work::kWorkRunning);
  }
  {
    // Now no guard is held, only the record of a running project, so the refusal comes from idle()
    // with kBusy.
    std::lock_guard lock(app->running.mutex);
    app->running.value = util::Uuid::random_v4();
  }
  EXPECT_EQ(update(true).error(), kBusy);
  EXPECT_EQ(feed.release_requests(), 0);
  {
    std::lock_guard lock(app->running.mutex);
    app->running.value.reset();
  }

  // A queued project the woken pump starts during the download: without its
  // guard yet, then with it.
  std::optional<work::WorkGuard> started;
  // Both passes get through the first tests and are stopped after the download. Without a guard
  // idle() refuses; with one the gate refuses earlier, hence the two error texts.
  for (bool with_guard : {false, true}) {
    feed.on_release([&, with_guard] {
      {
        std::lock_guard lock(app->running.mutex);
        app->running.value = util::Uuid::random_v4();
      }
      // Taking this guard succeeds only because install() has let go of the gate for the time of
      // the download.
      if (with_guard) started.emplace(*app->work.processing());
      return TlsReply{200, {}, package, {}, {}};
    });
    EXPECT_EQ(update(true).error(), with_guard ? std::string(work::kWorkRunning) : std::string(kBusy));
    EXPECT_EQ(snapshot(install_dir), before);
    EXPECT_EQ(names_in(installs), std::vector<std::string>{"app"});
    // Given back before the next pass, and so that the final count finds the gate empty.
    started.reset();
    std::lock_guard lock(app->running.mutex);
    app->running.value.reset();
  }
  EXPECT_EQ(app->work.counts(), work::Counts{});
}

TEST_F(UpdateInstall, RestartOnlyWhenNothingRuns) {
  int restarts = 0;
  app->restart = [&] { ++restarts; };
  {
    // An editing guard blocks the restart as well, not just processing. The gate's own text is
    // replaced by the one about restarting.
    auto editing = app->work.editing();
    ASSERT_TRUE(editing.has_value());
    EXPECT_EQ(restart_after_update(*app).error(), kBusyRestart);
  }
  {
    std::lock_guard lock(app->running.mutex);
    app->running.value = util::Uuid::random_v4();
  }
  EXPECT_EQ(restart_after_update(*app).error(), kBusyRestart);
  // The refused restart had already taken the update guard, and it must be given back on that
  // path.
  EXPECT_EQ(app->work.counts(), work::Counts{});
  {
    std::lock_guard lock(app->running.mutex);
    app->running.value.reset();
  }
  EXPECT_EQ(restarts, 0);

  EXPECT_EQ(*restart_after_update(*app), nullptr);
  EXPECT_EQ(restarts, 1);
  // Nothing may start while the application goes.
  EXPECT_TRUE(app->work.counts().updating);
  // The guard sits in a static inside restart_after_update(), so new work is still refused after
  // the command has returned.
  EXPECT_EQ(app->work.processing().error(), work::kUpdateRunning);
}

}  // namespace
}  // namespace offline_updates
