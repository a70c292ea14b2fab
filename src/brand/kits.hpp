#pragma once
// The brand-kit commands: kits are documents of the store's collection
// "brand-kits", addressed by their integer id; a save may attach a logo and
// a music file, which the store copies.
#include <cstdint>
#include <filesystem>

#include "json/arguments.hpp"

namespace brand {

json::Answer list_brand_kits(const std::filesystem::path& app_data, const json::Value& args);
json::Answer list_brand_kit_choices(const std::filesystem::path& app_data, const json::Value& args);
json::Answer show_brand_kit(const std::filesystem::path& app_data, const json::Value& args);
json::Answer save_brand_kit(const std::filesystem::path& app_data, const json::Value& args);
json::Answer delete_brand_kit(const std::filesystem::path& app_data, const json::Value& args);

// Counts one more project made under the kit, so its delete question can say
// how many ran under it. A kit that is gone, or a store that fails, is only
// logged: the project stands either way.
void count_project(const std::filesystem::path& app_data, std::uint64_t kit);

}  // namespace brand
