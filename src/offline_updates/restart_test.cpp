#include <gtest/gtest.h>

#include "offline_updates/install.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "testing/update_feed.hpp"

namespace offline_updates {
namespace {

namespace fs = std::filesystem;
using testing_support::Headless;

// A headless host installed in a folder of its own restarts into the release
// that replaced it there, on the same pipe, as the same process.
TEST(RestartAfterUpdate, RunsTheInstalledReleaseInPlace) {
  testing_support::TempDir dir;
  const auto install_dir = dir / "app";
  fs::create_directories(install_dir);
  fs::copy_file(testing_support::bin_dir() / "tolvoclip-headless", install_dir / "tolvoclip-headless");

  // The release: a stub that answers the next call with its process id.
  testing_support::write_text(dir / "release" / "tolvoclip-headless",
                              "#!/bin/sh\n"
                              "read line\n"
                              "id=$(printf '%s' \"$line\" | sed 's/.*\"id\":\\([0-9]*\\).*/\\1/')\n"
                              "printf '{\"id\":%s,\"ok\":true,\"value\":{\"stub\":%s}}\\n' \"$id\" \"$$\"\n");
  fs::permissions(dir / "release" / "tolvoclip-headless", fs::perms::owner_all);
  testing_support::write_text(dir / "release.tar.gz", testing_support::tar_gz(dir / "release"));

  Headless app(dir / "data", {}, install_dir / "tolvoclip-headless");
  testing_support::value_of(app.call("job_queue"));

  Settings settings;
  settings.install_dir = install_dir;
  settings.main_program = "tolvoclip-headless";
  auto installed = install_package(settings, dir / "release.tar.gz");
  ASSERT_TRUE(installed.has_value()) << installed.error();

  EXPECT_EQ(testing_support::value_of(app.call("restart_after_update")), nullptr);
  auto next = app.call("job_queue");
  EXPECT_EQ(testing_support::value_of(next), (json::Value{{"stub", app.pid()}})) << app.log();
}

}  // namespace
}  // namespace offline_updates
