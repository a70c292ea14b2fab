#pragma once
// What this edition offers, and the checks on a project's processing
// options before it is queued and before each run.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "library/options.hpp"

namespace capabilities {

struct DesktopCapabilities {
  std::string edition;
  bool local_processing = false;
  std::optional<std::uint64_t> max_clips_per_project;
  bool cloud_ai = false;
  bool account_sync = false;
  bool media_uploads = false;
  bool credits = false;
  bool browse_projects = true;
};

// The offline edition's fixed answer.
DesktopCapabilities desktop_capabilities();

inline constexpr std::string_view kCloudRefusal = "Cloud options are unavailable in Offline Edition.";
inline constexpr std::string_view kNoClipRefusal = "Choose at least one clip.";

// Options for a new project: the defaults (without clip descriptions) when
// none were given, then checked.
std::expected<library::JobOptions, std::string> processing_options(std::optional<library::JobOptions> options);
// A new project's options when none were given.
library::JobOptions processing_defaults();
std::expected<void, std::string> validate_processing_options(const library::JobOptions& options);

}  // namespace capabilities

template <>
struct json::Fields<capabilities::DesktopCapabilities> {
  using D = capabilities::DesktopCapabilities;
  static constexpr std::string_view name = "DesktopCapabilities";
  static constexpr auto list = std::tuple{
      json::field("edition", &D::edition),
      json::field("local_processing", &D::local_processing),
      json::field("max_clips_per_project", &D::max_clips_per_project),
      json::field("cloud_ai", &D::cloud_ai),
      json::field("account_sync", &D::account_sync),
      json::field("media_uploads", &D::media_uploads),
      json::field("credits", &D::credits),
      json::field("browse_projects", &D::browse_projects),
  };
};
