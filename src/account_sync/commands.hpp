#pragma once
// The synchronisation commands of this edition: the settings view, and the
// per-project upload choice, which may only be turned off.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/answer.hpp"
#include "json/record.hpp"
#include "util/guarded.hpp"

namespace library {
class Library;
}

namespace account_sync {

// What the settings view reads of the application: the stored session's file
// and the outcome of the last synchronisation.
struct Context {
  const std::filesystem::path& session_file;
  const util::Guarded<std::optional<std::uint64_t>>& last_synced_at_ms;
  const util::Guarded<std::optional<std::string>>& last_sync_error;
};

inline constexpr std::string_view kUploadsUnavailable = "Media uploads are unavailable in Offline Edition.";

struct SyncSettings {
  std::string host;  // the stored session's, as stored; "" without one
  bool paired = false;
  std::optional<std::uint64_t> last_synced_at_ms;
  std::optional<std::string> last_error;
};

// -> SyncSettings
json::Answer sync_settings(const Context& c);
// -> the saved project record
json::Answer set_uploads_clips(const library::Library& library, const util::Uuid& id, bool uploads);

}  // namespace account_sync

template <>
struct json::Fields<account_sync::SyncSettings> {
  using S = account_sync::SyncSettings;
  static constexpr std::string_view name = "SyncSettings";
  static constexpr auto list =
      std::tuple{json::field("host", &S::host), json::field("paired", &S::paired),
                 json::field("last_synced_at_ms", &S::last_synced_at_ms), json::field("last_error", &S::last_error)};
};
