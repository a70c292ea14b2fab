#include "offline_settings/project_move.hpp"

#include <fmt/format.h>

#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/uuid.hpp"

namespace offline_settings {
namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> fail(const std::error_code& ec) {
  return std::unexpected(util::os_error_text(ec));
}

// Moves one entry; across file systems, copies it and removes the original.
std::expected<void, std::string> move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return {};
  if (ec != std::errc::cross_device_link) return fail(ec);
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return fail(ec);
  fs::remove_all(from, ec);
  if (ec) return fail(ec);
  return {};
}

// Moves what `from` holds into the existing folder `to`.
std::expected<void, std::string> merge(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path source = it->path();
    const fs::path target = to / source.filename();
    auto target_status = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec);
    ec.clear();
    if (!fs::exists(target_status)) {
      if (auto moved = move_entry(source, target); !moved) return moved;
      continue;
    }
    if (fs::is_directory(target_status) && it->is_directory()) {
      if (auto merged = merge(source, target); !merged) return merged;
      continue;
    }
    auto a = util::read_file(source);
    if (!a) return fail(a.error());
    auto b = util::read_file(target);
    if (!b) return fail(b.error());
    if (*a != *b) return std::unexpected(std::string(kDifferentRecord));
    fs::remove(source, ec);
    if (ec) return fail(ec);
  }
  if (ec) return fail(ec);
  fs::remove(from, ec);  // empty by now
  if (ec) return fail(ec);
  return {};
}

}  // namespace

std::expected<void, std::string> move_projects(const fs::path& from, const fs::path& to) {
  for (const auto& folder : {from, to}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
      return std::unexpected(
          fmt::format("could not create the library directory {}: {}", folder.string(), util::os_error_text(ec)));
  }
  std::error_code ec;
  std::vector<fs::path> projects;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory() && util::Uuid::parse(it->path().filename().string())) projects.push_back(it->path());
  }
  if (ec)
    return std::unexpected(
        fmt::format("could not read the library directory {}: {}", from.string(), util::os_error_text(ec)));
  for (const auto& project : projects) {
    const fs::path target = to / project.filename();
    auto moved = fs::exists(target) ? merge(project, target) : move_entry(project, target);
    if (!moved) return moved;
  }
  return {};
}

}  // namespace offline_settings
