#pragma once
// The processing settings: where the working folders live and how many
// processor threads the engine may use. Kept under "processing" in the local
// store's preferences document; read afresh at every use.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace offline_settings {

// The engine folders that the settings decide.
struct EngineFolders {
  std::filesystem::path work;     // workspace / "jobs"
  std::filesystem::path sources;  // workspace / "sources"
  std::filesystem::path models;   // cache
};

struct Settings {
  std::optional<std::filesystem::path> previous_projects;
  std::filesystem::path workspace;
  std::filesystem::path projects;
  std::filesystem::path cache;
  std::filesystem::path temp;
  std::filesystem::path exports;
  std::string profile;
  std::uint64_t custom_threads = 1;

  // What applies while nothing is stored.
  static Settings defaults(const std::filesystem::path& app_data);

  // The stored record, strictly read (a missing key is named), or the
  // defaults when none is stored; fails with the store's or reader's text.
  // Folders stored in an earlier place of the data folder (copied, restored
  // or moved) are read in its present place, by both loads.
  static std::expected<Settings, std::string> load(const std::filesystem::path& app_data);

  // The stored record for showing and repairing: every stored key that can
  // be read, the default for each one that cannot. Fails only when the store
  // cannot be opened or read.
  static std::expected<Settings, std::string> load_for_repair(const std::filesystem::path& app_data);

  // Finishes a change of the projects folder: moves each project's folder
  // from `previous_projects` into `projects`, then clears and stores the
  // record. Nothing moves when both name the same folder.
  std::expected<void, std::string> migrate_projects(const std::filesystem::path& app_data);

  // Points the engine folders at the settings, then creates, in order,
  // projects, cache, temp, exports, the jobs and the sources folders.
  std::expected<void, std::string> apply(EngineFolders& folders) const;

  // Engine threads for the profile on this machine (at least 1).
  std::size_t threads() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The processors online on this machine (at least 1).
std::size_t online_threads();

// The thread table for `online` processors.
std::size_t threads_for(std::string_view profile, std::uint64_t custom_threads, std::size_t online);

// Stores the record as the preferences' "processing" member.
std::expected<void, std::string> store(const Settings& settings, const std::filesystem::path& app_data);

// The same folder, compared component by component (repeated or trailing
// separators and "." do not count), or the same existing directory.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Setup's use: load, migrate and apply. A record that cannot be read or
// applied, or a move that fails, does not stop the start: the defaults (or,
// for a failed move, the previous projects folder) serve this start, a
// warning is logged and the stored record stays for the settings screen.
// Answers the settings in use; fails only when even the defaults cannot be
// applied.
std::expected<Settings, std::string> start(const std::filesystem::path& app_data, EngineFolders& folders);

}  // namespace offline_settings

template <>
struct json::Fields<offline_settings::Settings> {
  using S = offline_settings::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr auto list = std::tuple{
      json::field("previous_projects", &S::previous_projects),
      json::field("workspace", &S::workspace),
      json::field("projects", &S::projects),
      json::field("cache", &S::cache),
      json::field("temp", &S::temp),
      json::field("exports", &S::exports),
      json::field("profile", &S::profile),
      json::field("custom_threads", &S::custom_threads),
  };
};

// Made once, in settings.cpp.
extern template std::expected<offline_settings::Settings, std::string> json::from_value<offline_settings::Settings>(
    const json::Value&);
extern template std::expected<json::Value, std::string> json::to_value<offline_settings::Settings>(
    const offline_settings::Settings&);
