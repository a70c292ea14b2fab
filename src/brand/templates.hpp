#pragma once
// The template commands: templates are documents of the store's collection
// "templates", eight of them built in and protected by the store.
#include <filesystem>

#include "json/arguments.hpp"

namespace brand {

json::Answer list_templates(const std::filesystem::path& app_data, const json::Value& args);
json::Answer show_template(const std::filesystem::path& app_data, const json::Value& args);
json::Answer save_template(const std::filesystem::path& app_data, const json::Value& args);
json::Answer delete_template(const std::filesystem::path& app_data, const json::Value& args);

}  // namespace brand
