#pragma once
// Recovery points: the kept copies of a project record (the record, its
// backup and its checkpoints) offered back to the user, and stand-alone
// copies of a record written to a `copies` folder for the user to keep.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/event_sink.hpp"
#include "json/answer.hpp"
#include "library/store.hpp"

namespace library {

enum class PointKind : std::uint8_t { current, backup, checkpoint };

struct RecoveryPoint {
  PointKind kind = PointKind::current;
  std::uint64_t at_ms = 0;
  std::string name;
  std::uint64_t clips = 0;
  std::string job;  // the job state's name

  friend bool operator==(const RecoveryPoint&, const RecoveryPoint&) = default;
};

// The kept copies that are regular files: current, backup, then every
// "*.json" in `checkpoints` in listing order.
std::vector<std::pair<PointKind, std::filesystem::path>> copies(const std::filesystem::path& record);
// The record in one file, or none.
std::optional<library::Project> read(const std::filesystem::path& path);
// The point of one kept copy, or none when it is not a readable record.
std::optional<RecoveryPoint> described(PointKind kind, const std::filesystem::path& path);
// Every readable kept copy, newest first (ties keep the order of `copies`).
std::vector<RecoveryPoint> points(const std::filesystem::path& record);

// A project name made safe for a file name: letters, digits and spaces kept,
// everything else a hyphen, trimmed; "project" when nothing is left.
std::string safe_name(std::string_view name);

// The answer when no copy of the project is kept for the time asked, or the
// copy found there belongs to another project.
inline constexpr std::string_view kNoSuchPoint =
    "That recovery point is no longer kept. Choose another one from the list.";

// Commands, with their arguments as the command table read them.
// -> array of points, newest first.
json::Answer recovery_points(const library::Library& library, events::EventSink& events, const util::Uuid& id);
// id: UUID, atMs: u64 -> the restored record; emits "project:changed".
json::Answer restore_recovery_point(const library::Library& library, events::EventSink& events, const util::Uuid& id,
                                    std::uint64_t at_ms);
// -> the path of the copy written under <app data>/copies.
// `app_data` is the application data folder, or the reason it is unknown.
json::Answer save_recovery_copy(const library::Library& library,
                                    const std::expected<std::filesystem::path, std::string>& app_data,
                                    const util::Uuid& id);

}  // namespace library

template <>
struct json::EnumNames<library::PointKind> {
  static constexpr std::array<std::string_view, 3> names = {"current", "backup", "checkpoint"};
};

template <>
struct json::Fields<library::RecoveryPoint> {
  using P = library::RecoveryPoint;
  static constexpr std::string_view name = "RecoveryPoint";
  static constexpr auto list = std::tuple{
      json::field("kind", &P::kind),   json::field("at_ms", &P::at_ms), json::field("name", &P::name),
      json::field("clips", &P::clips), json::field("job", &P::job),
  };
};
