/*
 * Finds the stored copies of a project's record, lists them as points in time and puts one back on
 * request. Listing and restoring go through the same two steps: copies gathers the candidate
 * files, and described turns each readable one into a point. A point is identified by its time
 * alone, so restoring searches again for the time the caller was shown. Restoring holds the
 * project from the search through the save. A separate command writes the present record to a new
 * file under the application's data folder.
 */
#include "library/recovery.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "events/names.hpp"
#include "library/commands.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace library {
namespace fs = std::filesystem;

namespace {

// The file name without its last extension; names without one whole.
std::string without_extension(const fs::path& path) { return path.filename().stem().native(); }

// Gives 0 when the file cannot be examined or is dated before 1970. Otherwise 12 s and 345,678,901
// ns give 12345, the rest being cut off.
std::uint64_t modified_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// Letters and numbers of any script pass, as does the plain blank. Separators, dots and control
// characters do not, so a name cannot lead into another folder.
bool kept_in_safe_name(char32_t c) {
  if (c == U' ') return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::vector<std::pair<PointKind, fs::path>> copies(const fs::path& record) {
  std::vector<std::pair<PointKind, fs::path>> found{{PointKind::current, record},
                                                    {PointKind::backup, library::backup_path(record)}};
  std::error_code ec;
  // Without a checkpoints folder this sets ec, and only the record and its backup remain as
  // candidates.
  fs::directory_iterator it(record.parent_path() / "checkpoints", ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().extension() == ".json") found.emplace_back(PointKind::checkpoint, it->path());
    }
  }
  // The first two paths were entered without looking, so those that are not regular files are
  // dropped here.
  std::erase_if(found, [](const auto& item) { return !util::is_regular_file(item.second); });
  return found;
}

std::optional<library::Project> read(const fs::path& path) {
  auto bytes = util::read_file(path);
  if (!bytes) return std::nullopt;
  auto project = library::read_project(*bytes);
  if (!project) return std::nullopt;
  return std::move(*project);
}

std::optional<RecoveryPoint> described(PointKind kind, const fs::path& path) {
  auto project = read(path);
  if (!project) return std::nullopt;
  const auto stem = without_extension(path);
  std::optional<std::uint64_t> at;
  // A file name that is a whole decimal number is taken as the time: "1765000000000.json" gives
  // 1765000000000. For names such as "project.json" the time of the last change stands in.
  if (util::is_valid_utf8(stem)) at = library::parse_decimal(stem);
  return RecoveryPoint{kind, at ? *at : modified_ms(path), project->name, project->clips.size(),
                       std::string(state::name(project->job.state))};
}

std::vector<RecoveryPoint> points(const fs::path& record) {
  std::vector<RecoveryPoint> out;
  for (const auto& [kind, path] : copies(record))
    if (auto point = described(kind, path)) out.push_back(std::move(*point));
  // Newest first. With equal times the order from copies stays: record, backup, checkpoints.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at_ms > b.at_ms; });
  return out;
}

std::string safe_name(std::string_view name) {
  std::string out;
  // Maps character by character: "A/B: c" becomes "A-B- c". A name that is empty or only blanks
  // ends up as "project".
  util::for_each_scalar(name, [&](char32_t c) { util::append_utf8(out, kept_in_safe_name(c) ? c : U'-'); });
  std::string trimmed(util::trim(out));
  return trimmed.empty() ? "project" : trimmed;
}

json::Answer recovery_points(const library::Library& library, events::EventSink&, const util::Uuid& id) {
  auto value = json::to_value(points(library.record_path(id)));
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

json::Answer restore_recovery_point(const library::Library& library, events::EventSink& events, const util::Uuid& id,
                                    std::uint64_t at_ms) {
  const std::string not_found(kNoSuchPoint);

  auto lock = library.hold(id);
  std::optional<fs::path> chosen;
  for (const auto& [kind, path] : copies(library.record_path(id))) {
    // The current record is listed as a point but is no choice here, being the one to be replaced.
    if (kind == PointKind::current) continue;
    auto point = described(kind, path);
    // The first match wins, so with equal times the backup goes before a checkpoint.
    if (point && point->at_ms == at_ms) {
      chosen = path;
      break;
    }
  }
  if (!chosen) return std::unexpected(not_found);
  // Reads the file again through the library; a failure now is reported like a point that does not
  // exist.
  auto read_back = library.read_exactly(*chosen);
  auto project = read_back ? std::optional<library::Project>(std::move(*read_back)) : std::nullopt;
  // A copy of another project must never be written over this one or anywhere else.
  if (!project || project->id != id) return std::unexpected(not_found);
  if (auto saved = library.save(*project); !saved) return std::unexpected(saved.error().text());
  auto answer = library::record_answer(library, *project);
  // Sent only after the save succeeded, so listeners hear of a record already in place.
  if (answer) events.emit(events::kProjectChanged, *answer);
  return answer;
}

json::Answer save_recovery_copy(const library::Library& library,
                                    const std::expected<fs::path, std::string>& app_data, const util::Uuid& id) {
  if (!app_data) return std::unexpected(app_data.error());
  const auto folder = *app_data / "copies";
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  // The time in milliseconds keeps successive copies apart, as in "Weekly show
  // 1765000000000.json".
  const auto target = folder / (safe_name(project->name) + " " + std::to_string(library.clock().now_ms()) + ".json");
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (ec) return std::unexpected(library::LibraryError::io(folder, "make the folder for the copy", ec).text());
  // Can fail on a loaded record, for instance when a path in it is not valid UTF-8.
  auto bytes = library::to_pretty(*project);
  if (!bytes) return std::unexpected(library::LibraryError::corrupt(target, bytes.error()).text());
  if (auto written = util::write_atomically(target, *bytes); !written)
    return std::unexpected(library::LibraryError::io(target, "write the copy", written.error()).text());
  // A JSON string has to be valid UTF-8, which a file path need not be.
  return json::Value(util::to_valid_utf8(target.native()));
}

}  // namespace library
