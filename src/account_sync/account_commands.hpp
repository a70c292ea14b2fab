#pragma once
// The commands named after account services that this edition answers
// locally: the preferences document from the local store, and refusals for
// analytics, run quotes and sharing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "json/answer.hpp"
#include "library/options.hpp"

namespace account_sync {

inline constexpr std::string_view kSharingRefused = "Sharing needs an account, and Offline Edition has none.";

// `account_preferences`: the stored document as stored, else the read defaults.
json::Answer account_preferences(const std::filesystem::path& app_data);
// `save_account_preferences` with `changes`: the merged document with its
// row id. A "processing" key is dropped: those settings change only through
// their own command, which checks them.
json::Answer save_account_preferences(json::Value changes, const std::filesystem::path& app_data);
// `account_analytics` with `days`: refused by the store, which has no analytics.
json::Answer account_analytics(std::uint32_t days, const std::filesystem::path& app_data);
// `quote_run` with `sourceDurationMs` and `options`: refused by the store,
// which keeps no credits; nothing is stored.
json::Answer quote_run(std::uint64_t duration, const std::optional<library::JobOptions>& given,
                       const std::filesystem::path& app_data);
// `clip_sharing` and `share_clip`: refused without touching anything.
json::Answer sharing_refused();

}  // namespace account_sync
