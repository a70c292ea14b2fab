#pragma once
// The template commands: templates are documents of the store's collection
// "templates", eight of them built in and protected by the store.
#include <filesystem>
#include <optional>
#include <string>

#include "json/answer.hpp"
#include "repository/local.hpp"

namespace brand {

// `query`: see list_query.
json::Answer list_templates(const std::filesystem::path& app_data, const repository::local::Query& query);
json::Answer show_template(const std::filesystem::path& app_data, const std::string& id);
// A new template without an id.
json::Answer save_template(const std::filesystem::path& app_data, const std::optional<std::string>& id,
                           const json::Value& fields);
json::Answer delete_template(const std::filesystem::path& app_data, const std::string& id);

}  // namespace brand
