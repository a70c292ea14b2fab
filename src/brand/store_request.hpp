#pragma once
// The template and brand-kit commands each make one request of the local
// document store, opened afresh at the application data folder: the
// store's answer goes to the page as it is, its refusal after "the site
// refused this project: ", a failure to open it as its own text.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "account_sync/sync_error.hpp"
#include "json/answer.hpp"
#include "repository/local.hpp"

namespace brand {

inline std::string refused(std::string reason) { return account_sync::SyncError::refused(std::move(reason)).display(); }

template <class Request>
json::Answer with_store(const std::filesystem::path& app_data, Request&& request) {
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  repository::local::Result<json::Value> answer = request(*store);
  if (!answer) return std::unexpected(refused(std::move(answer.error())));
  return std::move(*answer);
}

// The query of a list: `cursor` as given when not empty, then `q`, the
// trimmed `query` when something is left of it, then `category` as given
// when not empty (for templates only).
repository::local::Query list_query(const std::optional<std::string>& cursor, const std::optional<std::string>& query,
                                    const std::optional<std::string>& category = std::nullopt);

}  // namespace brand
