/*
 * Takes a snapshot of the installation and can save it as JSON. diagnostics probes the two media
 * tools and tallies projects by job state; diagnostic_bundle calls it, then makes the folder,
 * serialises and writes, returning the first failure as text.
 */
#include "app_commands/diagnostics.hpp"

#include <fmt/format.h>

#include "library/error.hpp"
#include "offline_setup/status.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace app_commands {
namespace fs = std::filesystem;

namespace {

// A bare name is looked up on PATH, as the engine's run of it would be.
ToolCheck check_tool(std::string name, const fs::path& program) {
  const fs::path at = platform::located(program);
  ToolCheck check{std::move(name)};
  // A folder or a missing item leaves found false and path empty.
  check.found = util::is_regular_file(at);
  if (check.found) check.path = util::to_valid_utf8(at.native());
  return check;
}

}  // namespace

Diagnostics diagnostics(const library::Library& library, const engine::EnginePaths& paths,
                        std::string_view app_version, const util::Clock& clock) {
  Diagnostics report;
  report.app = std::string(app_version);
  report.system = fmt::format("{} {}", offline_setup::platform_name(), offline_setup::architecture_name());
  auto listed = library.list();
  report.at_ms = clock.now_ms();
  report.tools = {check_tool("ffmpeg", paths.ffmpeg), check_tool("ffprobe", paths.ffprobe)};
  // A failed listing leaves the counts at zero instead of failing the report.
  if (listed) {
    ProjectCounts& counts = report.projects;
    for (const auto& project : *listed) {
      const state::JobState s = project.job.state;
      ++counts.held;
      // Each comparison adds 0 or 1. A cancelled job matches none of them, so the four counts can
      // sum to less than held: one completed and one cancelled project give held 2, finished 1.
      counts.finished += s == state::JobState::completed;
      counts.failed += s == state::JobState::failed;
      counts.running += state::in_progress(s);
      counts.queued += s == state::JobState::queued;
    }
  }
  return report;
}

json::Answer diagnostic_bundle(const fs::path& app_data, const library::Library& library,
                                   const engine::EnginePaths& paths, std::string_view app_version,
                                   const util::Clock& clock) {
  const Diagnostics report = diagnostics(library, paths, app_version, clock);
  const fs::path folder = app_data / "diagnostics";
  // Named by the report's own at_ms, so name and content agree; two reports in the same
  // millisecond share a name.
  const fs::path file = folder / fmt::format("diagnostics {}.json", report.at_ms);
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (ec) return std::unexpected(library::LibraryError::io(folder, "make the folder for the report", ec).text());
  auto text = json::to_pretty(report);
  if (!text) return std::unexpected(text.error());
  if (auto written = util::write_atomically(file, *text); !written)
    return std::unexpected(library::LibraryError::io(file, "write the report", written.error()).text());
  return json::Value(util::to_valid_utf8(file.native()));
}

}  // namespace app_commands
