// Setup's failure paths and folder rules, in-process with a host stand-in.
// (Setups that run to the end start the job pump; they are driven through the
// headless host in headless_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/host.hpp"
#include "build_paths.hpp"
#include "app/setup.hpp"
#include "offline_settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Records what setup asks of its host and can be told to fail at the window or at a chosen folder
// grant. The null scope and opener are enough because each setup run here ends before the shared
// state is built.
class FakeHost final : public app::Host {
 public:
  explicit FakeHost(fs::path data) : data_(std::move(data)) {}

  std::expected<void, std::string> create_window(const app::WindowConfig& window) override {
    // Recorded before the error is returned, so a test can see that a window was asked for even
    // when it was refused.
    windows.push_back(window.label);
    if (window_error) return std::unexpected(*window_error);
    return {};
  }
  std::expected<void, std::string> register_updater() override { return {}; }
  std::expected<fs::path, std::string> app_data_dir() override { return data_; }
  std::expected<fs::path, std::string> resource_dir() override { return data_ / "resources"; }
  std::expected<void, std::string> allow_asset_folder(const fs::path& folder) override {
    granted.push_back(folder);
    // The folder is already counted here, so refuse_grant counts from 1: 3 refuses the third
    // folder, and the default 0 matches no call.
    if (grant_error && granted.size() == refuse_grant) return std::unexpected(*grant_error);
    return {};
  }
  std::shared_ptr<asset::Scope> asset_scope() override { return nullptr; }
  std::shared_ptr<platform::Opener> opener() override { return nullptr; }
  std::shared_ptr<events::EventSink> event_sink() override { return std::make_shared<events::NullSink>(); }
  void manage(std::shared_ptr<AppState>) override { managed = true; }

  std::vector<std::string> windows;
  std::vector<fs::path> granted;
  std::optional<std::string> window_error;
  std::optional<std::string> grant_error;
  std::size_t refuse_grant = 0;
  bool managed = false;

 private:
  fs::path data_;
};

TEST(Setup, AConfigurationWithoutAMainWindowStopsBeforeAnythingElse) {
  TempDir dir;
  FakeHost host(dir.path() / "data");
  auto config = app::built_in_config();
  // Setup looks the window up by label, so renaming it is enough for the search to come up empty.
  // That search precedes any use of the host, hence no window and no data folder.
  config.windows.front().label = "other";
  auto result = app::setup(host, config);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the configuration names no main window");
  EXPECT_TRUE(host.windows.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

TEST(Setup, AWindowThatCannotBeMadeStopsWithTheFrameworksText) {
  TempDir dir;
  FakeHost host(dir.path() / "data");
  host.window_error = "no display";
  auto result = app::setup(host, app::built_in_config());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no display");
  EXPECT_EQ(host.windows, std::vector<std::string>{"main"});
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

TEST(Setup, AFolderThatCannotBeMadeGivesTheSystemsText) {
  TempDir dir;
  // The file passes the data folder step: mkdir reports that the name exists, and a non-folder is
  // left as it is without an error. Setup fails a little later, when it makes "models" beneath a
  // path that is a file. Only the "(os error " part is compared, so the error number stays open.
  testing_support::write_text(dir.path() / "data", "a file where the folder should be");
  FakeHost host(dir.path() / "data");
  auto result = app::setup(host, app::built_in_config());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

TEST(Setup, TheEngineFoldersOfTheAppliedSettingsJoinTheAssetScope) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  auto settings = offline_settings::Settings::defaults(data);
  // The two settings act differently: the workspace gets "jobs" and "sources" appended, while the
  // cache folder is used as the models folder itself.
  settings.workspace = dir.path() / "elsewhere";
  settings.cache = dir.path() / "cache";
  ASSERT_TRUE(offline_settings::store(settings, data));

  FakeHost host(data);
  host.grant_error = "scope refused";
  // Refusing the third and last grant lets all three folders be recorded, yet ends setup before
  // the library is opened or the job pump started.
  host.refuse_grant = 3;
  auto result = app::setup(host, app::built_in_config());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "scope refused");
  EXPECT_EQ(host.granted,
            (std::vector<fs::path>{dir.path() / "elsewhere" / "jobs", dir.path() / "elsewhere" / "sources",
                                   dir.path() / "cache"}));
  // The application data folder's own engine folders are made all the same.
  for (const char* name : {"models", "media", "jobs", "sources"}) EXPECT_TRUE(fs::is_directory(data / name)) << name;
  EXPECT_FALSE(host.managed);
}

TEST(Setup, PresetsComeFromTheResourceFolderElseTheDevelopmentTree) {
  TempDir dir;
  fs::create_directories(dir.path() / "with" / "presets");
  testing_support::write_text(dir.path() / "plain" / "presets", "not a folder");

  EXPECT_EQ(app::presets_dir(dir.path() / "with"), dir.path() / "with" / "presets");
  // Compared as raw text with the ".." parts left in, since presets_dir joins this path without
  // resolving it or checking that it exists.
  const fs::path fallback = fs::path(TOLVO_SOURCE_DIR) / "src" / "app" / "../../presets";
  EXPECT_EQ(app::presets_dir(dir.path() / "plain").native(), fallback.native());
  EXPECT_EQ(app::presets_dir(std::unexpected(std::string("unknown"))).native(), fallback.native());
}

TEST(AppDataFolder, FollowsXdgDataHomeWhenItIsAbsolute) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied into strings because the pointers from getenv may no longer be valid once the loop
  // changes the environment.
  const std::optional<std::string> kept_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  const std::optional<std::string> kept_home = home ? std::optional<std::string>(home) : std::nullopt;

  struct Case {
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    // "error" stands for a result without a folder, expected when both variables are unset. A
    // relative or empty XDG_DATA_HOME is passed over: "relative/xdg" with home "/home/u" gives
    // /home/u/.local/share plus the identifier.
    std::string expected;
  } cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg/com.example.app"},
      {"relative/xdg", "/home/u", "/home/u/.local/share/com.example.app"},
      {"", "/home/u", "/home/u/.local/share/com.example.app"},
      {nullptr, "/home/u", "/home/u/.local/share/com.example.app"},
      {nullptr, nullptr, "error"},
  };
  for (const auto& c : cases) {
    // Both variables are set or removed in every round, so no case inherits a value from the one
    // before.
    c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    auto dir = app::default_app_data_dir("com.example.app");
    EXPECT_EQ(dir ? dir->string() : std::string("error"), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  // A variable that was unset at the start is removed again, not left empty. The loop uses only
  // EXPECT, so a mismatch does not skip this restoring.
  kept_xdg ? ::setenv("XDG_DATA_HOME", kept_xdg->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  kept_home ? ::setenv("HOME", kept_home->c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
