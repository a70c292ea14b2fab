#include "app/setup.hpp"
#include "build_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/config.hpp"
#include "app/leftovers.hpp"
#include "events/names.hpp"
#include "jobs/driver.hpp"
#include "jobs/pump.hpp"
#include "jobs/queue.hpp"
#include "logging/log.hpp"
#include "offline_settings/settings.hpp"
#include "offline_updates/install.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tolvo::app";

// The application's own source folder as it was at build time.
const fs::path kAppSourceDir = fs::path(TOLVO_SOURCE_DIR) / "src" / "app";

std::expected<void, std::string> create_folder(const fs::path& folder) {
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (ec) return std::unexpected(util::os_error_text(ec));
  return {};
}

// The application data folder, made or narrowed to its owner alone: what
// it holds (the store, records, the sign-in) is nobody else's to read.
std::expected<void, std::string> create_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) ec = util::make_private_folders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(util::os_error_text(errno));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(util::os_error_text(errno));
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::chmod(folder.c_str(), st.st_mode & 0700);
  return {};
}

// The running program's path as it was installed.
std::optional<fs::path> running_program() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe;
}

}  // namespace

fs::path presets_dir(const std::expected<fs::path, std::string>& resources) {
  if (resources) {
    auto candidate = *resources / "presets";
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
  }
  return kAppSourceDir / "../../presets";
}

std::expected<void, std::string> setup(Host& host, const Config& config) {
  // What an earlier run left is older than this.
  const auto started = fs::file_time_type::clock::now();
  // 1. The main window.
  auto main = std::find_if(config.windows.begin(), config.windows.end(),
                           [](const WindowConfig& w) { return w.label == kMainWindow; });
  if (main == config.windows.end()) return std::unexpected(std::string(kNoMainWindow));
  if (auto made = host.create_window(*main); !made) return std::unexpected(made.error());

  // 2. The updater.
  if (auto registered = host.register_updater(); !registered) return std::unexpected(registered.error());

  // 3. The application data folder.
  auto app_data = host.app_data_dir();
  if (!app_data) return std::unexpected(app_data.error());
  if (auto made = create_private_folder(*app_data); !made) return std::unexpected(made.error());

  // 4, 5. Programs and paths.
  engine::EnginePaths paths;
  paths.ffmpeg = platform::resolve_tool("ffmpeg");
  paths.ffprobe = platform::resolve_tool("ffprobe");
  paths.models_dir = *app_data / "models";
  paths.work_dir = *app_data / "jobs";
  paths.sources_dir = *app_data / "sources";
  paths.presets_dir = presets_dir(host.resource_dir());
  paths.media_dir = *app_data / "media";
  paths.brand_dir = *app_data / "brand";
  paths.library_dir = *app_data / "library";

  // 6. Folders.
  for (const fs::path* folder : {&paths.models_dir, &paths.media_dir, &paths.work_dir, &paths.sources_dir})
    if (auto made = create_folder(*folder); !made) return std::unexpected(made.error());

  // 7. Settings: loaded, migrated and applied.
  offline_settings::EngineFolders folders{paths.work_dir, paths.sources_dir, paths.models_dir};
  auto settings = offline_settings::start(*app_data, folders);
  if (!settings) return std::unexpected(settings.error());
  paths.work_dir = folders.work;
  paths.sources_dir = folders.sources;
  paths.models_dir = folders.models;
  logging::debug(kTarget, "processing settings applied",
                 {{"work", paths.work_dir}, {"sources", paths.sources_dir}, {"models", paths.models_dir}});

  // 8. The folders the engine writes become loadable by the page.
  for (const fs::path* folder : {&paths.work_dir, &paths.sources_dir, &paths.models_dir})
    if (auto allowed = host.allow_asset_folder(*folder); !allowed) return std::unexpected(allowed.error());

  // 9. The library.
  auto library = library::Library::open(settings->projects);
  if (!library) return std::unexpected(library.error().text());
  // Before any record is read: records of a data folder that moved are read in its new place.
  library->set_work_folders({paths.work_dir, paths.sources_dir, paths.media_dir, *app_data});

  // Partial files an earlier run left, before anything writes again.
  remove_stray_partials(*app_data, library->root(), library->cut_off_folders(), started);
  remove_unnamed_copies(*app_data);
  remove_partial_renders(paths.work_dir, started);

  // 10. Jobs the last exit cut off.
  auto waiting = jobs::sweep_interrupted(*library);

  // 11.
  logging::info(kTarget, "desktop starting", {{"ffmpeg", paths.ffmpeg}, {"models", paths.models_dir}});

  // 12. The pump's wake-up channel.
  auto [wake, wakeups] = work::wake_channel();

  // 13. The shared state.
  auto downloads = download::DownloadStore::create(*app_data);
  // The downloader runs without a script runtime; only some sites need one.
  auto deno = platform::resolve_tool("deno", platform::Need::optional);
  auto downloader_program = platform::resolve_tool("yt-dlp");
  auto downloader = download::Downloader::create(downloader_program, *app_data);
  auto state = std::make_shared<AppState>(std::move(*library), std::move(paths), std::move(wake), host.event_sink(),
                                          *app_data, std::move(downloads), std::move(deno), std::move(downloader));

  state->scope = host.asset_scope();
  state->opener = host.opener();
  state->save_dialog = host.save_dialog();
  if (auto resources = host.resource_dir()) state->resource_dir = *resources;

  // The updater: installs into the running program's folder, whose earlier
  // installations' old files go now.
  if (auto program = running_program()) {
    state->updates = std::make_shared<const offline_updates::Settings>(
        offline_updates::built_in(program->parent_path(), program->filename().string(), std::string(kVersion)));
    offline_updates::remove_leftovers(program->parent_path());
  }
  state->restart = host.restart_hook();

  // Records read in the background after an index change: the library screen shows how far.
  state->library.on_indexing([app = std::weak_ptr<AppState>(state)](library::Library::Indexing indexing) {
    if (auto held = app.lock()) held->emit(events::kLibraryIndexing, {{"read", indexing.read}, {"total", indexing.total}});
  });

  // 14. Registered for the rest of the process.
  host.manage(state);

  // 15. Waiting projects, oldest first, with one wake-up for them all.
  if (!waiting.empty()) {
    {
      std::lock_guard lock(state->queue.mutex);
      std::set<util::Uuid> queued(state->queue.value.begin(), state->queue.value.end());
      for (const auto& id : waiting)
        if (queued.insert(id).second) state->queue.value.push_back(id);
    }
    state->wake.send();
  }

  // 16. The job pump, on a thread of its own for the life of the process.
  std::thread([state, wakeups = std::move(wakeups)]() mutable {
    jobs::pump(*state, std::move(wakeups), jobs::drive);
  }).detach();
  return {};
}

}  // namespace app
