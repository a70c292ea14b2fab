// Every command's arguments through the dispatcher, from a call line as the
// headless host reads it: {"cmd": name, "args": {...}}. The application runs
// on a private data folder with one project in its library. Commands that
// only read, or change state held in memory, run whole; every other command
// (tasks, and those that write records, settings or files, start programs or
// take paths) has only its arguments read, by the reader the dispatcher runs
// before any body.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/app_state.hpp"
#include "app/bridge.hpp"
#include "check.hpp"
#include "commands/dispatch.hpp"
#include "commands/table.hpp"
#include "json/parse.hpp"
#include "library/options.hpp"
#include "library/project.hpp"
#include "testing/engine_paths.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectId = "6f1c2a4e-0b7a-4a43-9a4f-1f2d3c4b5a69";

// A refused reading names the argument and its fault; a refused check is a
// sentence for the user, which starts with a capital letter (not all of them
// end with a full stop: "That file could not be read: the path is not
// absolute").
bool is_refusal(const std::string& why) {
  if (why.starts_with("invalid args `")) return true;
  return why.size() > 1 && why.front() >= 'A' && why.front() <= 'Z';
}

const std::set<std::string_view> kRunWhole = {
    "list_projects_page", "library_digest",   "search_library",       "get_project",   "recovery_points",
    "queued_projects",    "reorder_queue",    "set_safe_mode",        "safe_mode",     "desktop_capabilities",
    "sources_usage",      "disk_space",       "trouble_opening",      "list_vocabulary", "offline_settings",
    "job_queue",          "cancel_job",       "session",              "sync_settings", "cancel_browser_sign_in",
    "clip_sharing",       "share_clip",       "find_footage",         "fetch_footage", "find_sounds",
    "fetch_sound",
};

struct Application {
  Application() {
    std::string pattern = (fs::temp_directory_path() / "tolvo-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    const fs::path data = folder / "data";
    engine::EnginePaths paths = testing_support::engine_paths_under(data);
    // No program is ever started; these names lead nowhere.
    paths.ffmpeg = folder / "missing" / "ffmpeg";
    paths.ffprobe = folder / "missing" / "ffprobe";
    auto library = library::Library::open(paths.library_dir);
    FUZZ_CHECK(library.has_value());
    auto [sender, waker] = work::wake_channel();
    receiver = std::make_unique<work::WakeReceiver>(std::move(waker));
    state = std::make_unique<AppState>(std::move(*library), paths, std::move(sender),
                                       std::make_shared<events::NullSink>(), data,
                                       download::DownloadStore::create(data), folder / "missing" / "deno",
                                       download::Downloader::create(folder / "missing" / "yt-dlp", data));
    auto project = library::Project::create("talk", "/srv/videos/talk.mp4", library::JobOptions::defaults(),
                                            paths.work_dir);
    project.id = *util::Uuid::parse(kProjectId);
    FUZZ_CHECK(state->library.save(project).has_value());
  }
  ~Application() {
    state.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  fs::path folder;
  std::unique_ptr<work::WakeReceiver> receiver;
  std::unique_ptr<AppState> state;
};

Application* application = nullptr;

void run_whole(const commands::Command& row, app::PageCall call) {
  const auto read = commands::read_arguments(row, call.args, call.positions.get());
  int replies = 0;
  std::optional<json::Answer> answer;
  commands::Call dispatched{call.name, std::move(call.args),
                            [&](json::Answer a) {
                              ++replies;
                              answer = std::move(a);
                            },
                            std::move(call.positions)};
  std::vector<std::function<void()>> tasks;
  const bool handled = commands::dispatch_command(*application->state, dispatched,
                                                  [&](std::function<void()> task) { tasks.push_back(std::move(task)); });
  FUZZ_CHECK(handled);
  for (auto& task : tasks) task();
  FUZZ_CHECK(replies == 1 && answer.has_value());
  if (!read) FUZZ_CHECK(!answer->has_value() && answer->error() == read.error());
  if (!answer->has_value()) FUZZ_CHECK(!answer->error().empty());
  (void)json::compact(app::wire_answer(*answer));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TOLVO_LOG", "off", 1);
  static Application app;
  application = &app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = json::parse_call(fuzz::text(data, size));
  if (!message || !message->root.is_object()) return 0;
  auto call = app::read_call(std::move(*message));
  if (!call) return 0;

  const commands::Command* row = commands::find_command(call->name);
  if (!row || !row->read) {
    bool replied = false;
    commands::Call unknown{call->name, call->args, [&](json::Answer) { replied = true; }};
    FUZZ_CHECK(!commands::dispatch_command(*application->state, unknown, [](std::function<void()>) {}));
    FUZZ_CHECK(!replied);
    return 0;
  }
  if (kRunWhole.contains(row->name)) {
    run_whole(*row, std::move(*call));
    return 0;
  }
  const auto read = commands::read_arguments(*row, call->args, call->positions.get());
  if (!read) FUZZ_CHECK(is_refusal(read.error()));
  return 0;
}
