/*
 * Builds the query pairs of a list request, leaving out blank parts, so that an absent filter and
 * an empty one ask for the same list.
 */
#include "brand/store_request.hpp"

#include "util/text.hpp"

namespace brand {

repository::local::Query list_query(const std::optional<std::string>& cursor, const std::optional<std::string>& text,
                                    const std::optional<std::string>& category) {
  repository::local::Query query;
  if (cursor && !cursor->empty()) query.emplace_back("cursor", *cursor);
  if (text) {
    // White space alone adds no pair; the cursor and category are not trimmed.
    auto trimmed = util::trim(*text);
    if (!trimmed.empty()) query.emplace_back("q", std::string(trimmed));
  }
  if (category && !category->empty()) query.emplace_back("category", *category);
  return query;
}

}  // namespace brand
