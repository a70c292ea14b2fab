#include "offline_settings/settings.hpp"

#include <unistd.h>

#include <algorithm>

#include "logging/log.hpp"
#include "offline_settings/project_move.hpp"
#include "offline_settings/write_check.hpp"
#include "repository/local.hpp"
#include "util/atomic_file.hpp"
#include "util/data_home.hpp"
#include "util/os_error.hpp"

namespace offline_settings {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "tolvo::settings";

// The stored "processing" value: null when none is stored. Only reads, so it
// needs no free space and makes no store.
std::expected<json::Value, std::string> stored_value(const fs::path& app_data) {
  auto repo = repository::local::LocalRepository::existing(app_data / "local");
  if (!repo) return std::unexpected(repo.error());
  if (!*repo) return json::Value(nullptr);
  auto prefs = (*repo)->get("preferences", {});
  if (!prefs) return std::unexpected(prefs.error());
  return json::member(*prefs, "processing");
}

template <class T>
void take(const json::Value& value, std::string_view key, T& into) {
  const auto& member = json::member(value, key);
  if (member.is_null()) return;
  if (auto read = json::from_value<T>(member)) into = std::move(*read);
}

std::expected<void, std::string> make_folder(const fs::path& folder) {
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected(util::os_error_text(ec));
  return {};
}

// The folders as read in the data folder's present place, where they name
// an earlier place of it (util::moved_into).
Settings placed(Settings s, const fs::path& app_data) {
  const fs::path home = fs::absolute(app_data);
  for (fs::path* folder : {&s.workspace, &s.projects, &s.cache, &s.temp, &s.exports})
    if (auto moved = util::moved_into(*folder, home)) *folder = std::move(*moved);
  if (s.previous_projects)
    if (auto moved = util::moved_into(*s.previous_projects, home)) s.previous_projects = std::move(*moved);
  return s;
}

fs::path tidy(const fs::path& p) {
  auto text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

Settings Settings::defaults(const fs::path& app_data) {
  Settings s;
  s.workspace = app_data;
  s.projects = app_data / "library";
  s.cache = app_data / "models";
  s.temp = app_data / "temporary";
  s.exports = app_data / "exports";
  s.profile = "balanced";
  s.custom_threads = 1;
  return s;
}

std::expected<Settings, std::string> Settings::load(const fs::path& app_data) {
  auto value = stored_value(app_data);
  if (!value) return std::unexpected(value.error());
  if (value->is_null()) return defaults(app_data);
  auto read = json::from_value<Settings>(*value);
  if (!read) return std::unexpected(read.error());
  return placed(std::move(*read), app_data);
}

std::expected<Settings, std::string> Settings::load_for_repair(const fs::path& app_data) {
  auto value = stored_value(app_data);
  if (!value) return std::unexpected(value.error());
  Settings s = defaults(app_data);
  if (value->is_null()) return s;
  if (auto strict = json::from_value<Settings>(*value)) return placed(std::move(*strict), app_data);
  logging::warn(kTarget, "stored processing settings are damaged; showing defaults for unreadable keys",
                {{"value", json::compact(*value)}});
  std::filesystem::path previous;
  take(*value, "previous_projects", previous);
  if (!previous.empty()) s.previous_projects = previous;
  take(*value, "workspace", s.workspace);
  take(*value, "projects", s.projects);
  take(*value, "cache", s.cache);
  take(*value, "temp", s.temp);
  take(*value, "exports", s.exports);
  take(*value, "profile", s.profile);
  take(*value, "custom_threads", s.custom_threads);
  return placed(std::move(s), app_data);
}

std::expected<void, std::string> store(const Settings& settings, const fs::path& app_data) {
  auto value = json::to_value(settings);
  if (!value) return std::unexpected(value.error());
  auto repo = repository::local::LocalRepository::create(app_data / "local");
  if (!repo) return std::unexpected(repo.error());
  auto saved = repo->save("preferences", json::Value{{"processing", std::move(*value)}});
  if (!saved) return std::unexpected(saved.error());
  return {};
}

bool same_folder(const fs::path& a, const fs::path& b) {
  if (tidy(a) == tidy(b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

std::expected<void, std::string> Settings::migrate_projects(const fs::path& app_data) {
  if (!previous_projects) {
    remove_journal(app_data);  // a finished move killed before its journal went
    return {};
  }
  if (same_folder(*previous_projects, projects)) {
    remove_journal(app_data);
    previous_projects.reset();
    return store(*this, app_data);
  }
  // The projects this move takes: those a journal already names (a move cut
  // off, or one being turned back), else the previous folder's.
  MoveJournal journal{*previous_projects, projects, {}};
  auto earlier = read_journal(app_data);
  if (earlier && ((same_folder(earlier->from, journal.from) && same_folder(earlier->to, journal.to)) ||
                  (same_folder(earlier->from, journal.to) && same_folder(earlier->to, journal.from)))) {
    journal.projects = earlier->projects;
  } else {
    journal.projects = project_folders(journal.from);
  }
  if (auto written = write_journal(journal, app_data); !written) return written;
  std::string stopped_at;
  if (auto moved = move_projects(journal.from, journal.to, journal.projects, &stopped_at); !moved) {
    // What was moved (the projects before the one that failed) goes back, so
    // the previous folder holds every project.
    std::vector<std::string> taken;
    for (const auto& name : journal.projects)
      if (name < stopped_at) taken.push_back(name);
    if (auto back = move_projects(journal.to, journal.from, taken); !back)
      logging::error(kTarget, "projects moved to the new folder could not be brought back",
                     {{"from", journal.to.string()}, {"to", journal.from.string()}, {"error", back.error()}});
    else
      remove_journal(app_data);
    return moved;
  }
  logging::info(kTarget, "moved the projects folder",
                {{"from", previous_projects->string()}, {"to", projects.string()}, {"count", journal.projects.size()}});
  previous_projects.reset();
  if (auto stored = store(*this, app_data); !stored) return stored;
  remove_journal(app_data);
  return {};
}

std::expected<void, std::string> Settings::apply(EngineFolders& folders) const {
  folders.work = workspace / "jobs";
  folders.sources = workspace / "sources";
  folders.models = cache;
  for (const fs::path* folder : std::initializer_list<const fs::path*>{&projects, &cache, &temp, &exports, &folders.work, &folders.sources})
    if (auto made = make_folder(*folder); !made) return made;
  return {};
}

std::size_t threads_for(std::string_view profile, std::uint64_t custom_threads, std::size_t online) {
  const std::size_t n = std::max<std::size_t>(online, 1);
  if (profile == "performance") return n;
  if (profile == "eco") return std::max<std::size_t>(1, n / 4);
  if (profile == "custom")
    return custom_threads == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(custom_threads, n));
  return std::max<std::size_t>(1, n / 2);
}

std::size_t online_threads() {
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::size_t Settings::threads() const { return threads_for(profile, custom_threads, online_threads()); }

std::expected<Settings, std::string> start(const fs::path& app_data, EngineFolders& folders) {
  const Settings fallback = Settings::defaults(app_data);
  // Every write check is made by a run that had the store: none before it.
  const auto had_store = repository::local::LocalRepository::existing(app_data / "local");
  const bool checks_made_before = !had_store || had_store->has_value();
  // The store is made (or brought up to date) once here; reads never make it.
  if (auto made = repository::local::account_client(app_data); !made)
    logging::warn(kTarget, "the local store could not be prepared", {{"error", made.error()}});
  auto loaded = Settings::load(app_data);
  if (!loaded) {
    logging::warn(kTarget, "processing settings could not be read; using the defaults for this start",
                  {{"error", loaded.error()}});
    loaded = fallback;
  }
  Settings settings = *loaded;
  // What write checks a killed save left in the folders it named.
  // Each folder is listed once, however many settings name it, and only
  // when it changed since a listing found it clean (a projects folder may
  // hold thousands of entries).
  std::vector<fs::path> listed;
  for (const Settings* named : {static_cast<const Settings*>(&settings), &fallback})
    for (const fs::path* folder : {&named->workspace, &named->projects, &named->cache, &named->temp, &named->exports})
      if (std::find(listed.begin(), listed.end(), *folder) == listed.end()) listed.push_back(*folder);
  const std::size_t checks = remove_write_checks(listed, app_data / "local" / kWriteChecksSeen, !checks_made_before);
  if (checks > 0) logging::info(kTarget, "removed write checks an earlier run left", {{"count", checks}});
  if (auto migrated = settings.migrate_projects(app_data); !migrated) {
    // The projects that were not moved are still in the previous folder; the
    // stored record keeps asking for the move, so the next start tries again.
    logging::warn(kTarget, "projects could not be moved to the new folder; keeping the previous one for this start",
                  {{"error", migrated.error()}});
    settings.projects = *settings.previous_projects;
  }
  if (auto applied = settings.apply(folders); !applied) {
    logging::warn(kTarget, "processing settings could not be applied; using the defaults for this start",
                  {{"error", applied.error()}});
    settings = fallback;
    if (auto again = settings.apply(folders); !again) return std::unexpected(again.error());
  }
  return settings;
}

}  // namespace offline_settings

template std::expected<offline_settings::Settings, std::string> json::from_value<offline_settings::Settings>(
    const json::Value&);
template std::expected<json::Value, std::string> json::to_value<offline_settings::Settings>(
    const offline_settings::Settings&);
