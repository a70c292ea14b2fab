#pragma once
// The diagnostic report: a small JSON file about this installation (version,
// system, media tools present and where, project counts), written on request into the
// "diagnostics" folder of the application data folder. It holds no names,
// paths or texts of projects.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/invocation.hpp"
#include "json/answer.hpp"
#include "json/record.hpp"
#include "library/store.hpp"
#include "util/clock.hpp"

namespace app_commands {

struct ToolCheck {
  std::string name;
  // The tool's path names a regular file, links followed; a bare name is
  // looked for on PATH.
  bool found = false;
  std::string path;  // where it was found; empty when it was not
};

struct ProjectCounts {
  std::uint64_t held = 0;
  std::uint64_t finished = 0;
  std::uint64_t failed = 0;
  std::uint64_t running = 0;  // in one of the stages validating to rendering
  std::uint64_t queued = 0;
};

struct Diagnostics {
  std::uint64_t at_ms = 0;
  std::string app;
  std::string system;  // operating system and processor architecture
  std::vector<ToolCheck> tools;
  ProjectCounts projects;
};

// The report as of now; a library that cannot be listed counts as empty.
Diagnostics diagnostics(const library::Library& library, const engine::EnginePaths& paths,
                        std::string_view app_version, const util::Clock& clock);

// `diagnostic_bundle`: writes "diagnostics/diagnostics <at_ms>.json" under the
// application data folder (pretty JSON, no final line break) and answers its
// path.
json::Answer diagnostic_bundle(const std::filesystem::path& app_data, const library::Library& library,
                                   const engine::EnginePaths& paths, std::string_view app_version,
                                   const util::Clock& clock = util::system_clock());

}  // namespace app_commands

template <>
struct json::Fields<app_commands::ToolCheck> {
  using S = app_commands::ToolCheck;
  static constexpr std::string_view name = "ToolCheck";
  static constexpr auto list = std::tuple{json::field("name", &S::name), json::field("found", &S::found),
                                          json::field("path", &S::path)};
};

template <>
struct json::Fields<app_commands::ProjectCounts> {
  using S = app_commands::ProjectCounts;
  static constexpr std::string_view name = "ProjectCounts";
  static constexpr auto list = std::tuple{
      json::field("held", &S::held),       json::field("finished", &S::finished),
      json::field("failed", &S::failed),   json::field("running", &S::running),
      json::field("queued", &S::queued),
  };
};

template <>
struct json::Fields<app_commands::Diagnostics> {
  using S = app_commands::Diagnostics;
  static constexpr std::string_view name = "Diagnostics";
  static constexpr auto list = std::tuple{
      json::field("at_ms", &S::at_ms), json::field("app", &S::app),           json::field("system", &S::system),
      json::field("tools", &S::tools), json::field("projects", &S::projects),
  };
};
