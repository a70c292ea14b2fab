#pragma once
// The template commands: templates are documents of the store's collection
// "templates", eight of them built in and protected by the store.
#include <filesystem>

#include "commands/args.hpp"

namespace brand {

commands::Answer list_templates(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer show_template(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer save_template(const std::filesystem::path& app_data, const json::Value& args);
commands::Answer delete_template(const std::filesystem::path& app_data, const json::Value& args);

}  // namespace brand
