#include "brand/templates.hpp"

#include "brand/store_request.hpp"

namespace brand {
namespace {

using repository::local::LocalRepository;
using repository::local::Result;

// The store reads only up to the next "/" of an item, so an id holding one
// would reach another template: such an id names none.
bool names_one(const std::string& id) { return id.find('/') == std::string::npos; }

Result<json::Value> not_found() { return std::unexpected(std::string(repository::local::kNotFound)); }

}  // namespace

json::Answer list_templates(const std::filesystem::path& app_data, const json::Value& args) {
  auto query = list_query(args, "list_templates", true);
  if (!query) return std::unexpected(query.error());
  return with_store(app_data, [&](const LocalRepository& store) { return store.get("templates", *query); });
}

json::Answer show_template(const std::filesystem::path& app_data, const json::Value& args) {
  auto id = json::arg<std::string>(args, "template", "show_template");
  if (!id) return std::unexpected(id.error());
  return with_store(app_data, [&](const LocalRepository& store) {
    return names_one(*id) ? store.get("templates/" + *id, {}) : not_found();
  });
}

json::Answer save_template(const std::filesystem::path& app_data, const json::Value& args) {
  auto id = json::optional_arg<std::string>(args, "template", "save_template");
  if (!id) return std::unexpected(id.error());
  auto fields = json::arg<json::Value>(args, "fields", "save_template");
  if (!fields) return std::unexpected(fields.error());
  return with_store(app_data, [&](const LocalRepository& store) -> Result<json::Value> {
    if (!*id) return store.save("templates", *fields);
    return names_one(**id) ? store.save("templates/" + **id, *fields) : not_found();
  });
}

json::Answer delete_template(const std::filesystem::path& app_data, const json::Value& args) {
  auto id = json::arg<std::string>(args, "template", "delete_template");
  if (!id) return std::unexpected(id.error());
  return with_store(app_data, [&](const LocalRepository& store) -> Result<json::Value> {
    return names_one(*id) ? store.remove("templates/" + *id) : not_found();
  });
}

}  // namespace brand
