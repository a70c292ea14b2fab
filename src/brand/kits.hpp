#pragma once
// The brand-kit commands: kits are documents of the store's collection
// "brand-kits", addressed by their integer id; a save may attach a logo and
// a music file, which the store copies.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "json/answer.hpp"
#include "repository/local.hpp"

namespace brand {

// `query`: see list_query.
json::Answer list_brand_kits(const std::filesystem::path& app_data, const repository::local::Query& query);
json::Answer list_brand_kit_choices(const std::filesystem::path& app_data);
json::Answer show_brand_kit(const std::filesystem::path& app_data, std::uint64_t kit);
// A kit file's path as given: refused when it cannot name a file.
std::expected<void, std::string> kit_file_given(const std::optional<std::string>& path);
// A new kit without `kit`; `logo` and `music` passed kit_file_given.
json::Answer save_brand_kit(const std::filesystem::path& app_data, const std::optional<std::uint64_t>& kit,
                            const json::Value& fields, const std::optional<std::string>& logo,
                            const std::optional<std::string>& music);
json::Answer delete_brand_kit(const std::filesystem::path& app_data, std::uint64_t kit);

// Counts one more project made under the kit, so its delete question can say
// how many ran under it. A kit that is gone, or a store that fails, is only
// logged: the project stands either way.
void count_project(const std::filesystem::path& app_data, std::uint64_t kit);

}  // namespace brand
