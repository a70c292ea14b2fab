/*
 * Turns each template command into one call on the store that with_store opens. Commands on a
 * single template check its id before they build the item path. An id that fails gets the store's
 * own not-found text, returned from inside the request, so with_store words it like any refusal of
 * the store.
 */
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

json::Answer list_templates(const std::filesystem::path& app_data, const repository::local::Query& query) {
  // The query is captured by reference, which holds because with_store runs the request before it
  // returns.
  return with_store(app_data, [&](const LocalRepository& store) { return store.get("templates", query); });
}

json::Answer show_template(const std::filesystem::path& app_data, const std::string& id) {
  return with_store(app_data, [&](const LocalRepository& store) {
    return names_one(id) ? store.get("templates/" + id, {}) : not_found();
  });
}

json::Answer save_template(const std::filesystem::path& app_data, const std::optional<std::string>& id,
                           const json::Value& fields) {
  return with_store(app_data, [&](const LocalRepository& store) -> Result<json::Value> {
    // Without an id the item is the collection itself, and there is no id to check.
    if (!id) return store.save("templates", fields);
    return names_one(*id) ? store.save("templates/" + *id, fields) : not_found();
  });
}

json::Answer delete_template(const std::filesystem::path& app_data, const std::string& id) {
  return with_store(app_data, [&](const LocalRepository& store) -> Result<json::Value> {
    return names_one(id) ? store.remove("templates/" + id) : not_found();
  });
}

}  // namespace brand
