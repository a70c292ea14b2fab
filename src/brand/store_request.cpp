#include "brand/store_request.hpp"

#include "util/text.hpp"

namespace brand {

std::expected<repository::local::Query, std::string> list_query(const json::Value& args, std::string_view command,
                                                                bool with_category) {
  repository::local::Query query;
  auto cursor = json::optional_arg<std::string>(args, "cursor", command);
  if (!cursor) return std::unexpected(cursor.error());
  auto text = json::optional_arg<std::string>(args, "query", command);
  if (!text) return std::unexpected(text.error());
  if (*cursor && !(*cursor)->empty()) query.emplace_back("cursor", **cursor);
  if (*text) {
    auto trimmed = util::trim(**text);
    if (!trimmed.empty()) query.emplace_back("q", std::string(trimmed));
  }
  if (with_category) {
    auto category = json::optional_arg<std::string>(args, "category", command);
    if (!category) return std::unexpected(category.error());
    if (*category && !(*category)->empty()) query.emplace_back("category", **category);
  }
  return query;
}

}  // namespace brand
