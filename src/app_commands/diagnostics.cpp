#include "app_commands/diagnostics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "library/error.hpp"
#include "util/text.hpp"

namespace app_commands {
namespace fs = std::filesystem;
namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Creates or truncates the file and writes the bytes in one go.
std::error_code write_whole(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = {errno, std::generic_category()};
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
  return ec;
}

}  // namespace

Diagnostics diagnostics(const library::Library& library, const engine::EnginePaths& paths,
                        std::string_view app_version, const util::Clock& clock) {
  Diagnostics report;
  report.app = std::string(app_version);
  report.system = fmt::format("linux {}", kArch);
  auto listed = library.list();
  report.at_ms = clock.now_ms();
  report.tools = {{"ffmpeg", regular_file(paths.ffmpeg)}, {"ffprobe", regular_file(paths.ffprobe)}};
  if (listed) {
    ProjectCounts& counts = report.projects;
    for (const auto& project : *listed) {
      const state::JobState s = project.job.state;
      ++counts.held;
      counts.finished += s == state::JobState::completed;
      counts.failed += s == state::JobState::failed;
      counts.running += state::in_progress(s);
      counts.queued += s == state::JobState::queued;
    }
  }
  return report;
}

commands::Answer diagnostic_bundle(const fs::path& app_data, const library::Library& library,
                                   const engine::EnginePaths& paths, std::string_view app_version,
                                   const util::Clock& clock) {
  const Diagnostics report = diagnostics(library, paths, app_version, clock);
  const fs::path folder = app_data / "diagnostics";
  const fs::path file = folder / fmt::format("diagnostics {}.json", report.at_ms);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(library::LibraryError::io(folder, "make the folder for the report", ec).text());
  auto text = json::to_pretty(report);
  if (!text) return std::unexpected(text.error());
  if (auto failed = write_whole(file, *text))
    return std::unexpected(library::LibraryError::io(file, "write the report", failed).text());
  return json::Value(util::to_valid_utf8(file.native()));
}

}  // namespace app_commands
