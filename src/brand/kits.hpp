#pragma once
// The brand-kit commands: kits are documents of the store's collection
// "brand-kits", addressed by their integer id; a save may attach a logo and
// a music file, which the store copies.
#include <filesystem>

#include "commands/args.hpp"

namespace brand {

commands::Answer list_brand_kits(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer list_brand_kit_choices(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer show_brand_kit(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer save_brand_kit(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer delete_brand_kit(const std::filesystem::path& app_data, const json::Value& args);

}  // namespace brand
