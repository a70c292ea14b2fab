#pragma once
// The documents of the local store: reading a stored body, the fixed
// starting documents, brand-kit defaults and the canonical key order.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "library/options.hpp"

namespace repository::local {

inline constexpr std::string_view kInvalidRecord = "The local record is invalid.";

// Parses a stored body: one JSON object (only white space after it); a
// brand kit comes back normalised.
std::expected<json::Value, std::string> read_document(std::string_view collection, std::string_view body);

// Fills a brand kit's missing defaults, trims its colour and style texts and
// derives `has_music`. Never fails.
void normalize_brand_kit(json::Value& kit);

// A copy whose objects list their members in ascending byte order of the
// keys, at every depth.
json::Value sorted(const json::Value& value);
// Compact text of `sorted(value)`.
std::string stored_text(const json::Value& value);

// What a document saved for the first time starts from, whatever its
// collection.
json::Value skeleton();
// The preferences answered while none are stored.
json::Value default_preferences();

// The body of a credits quote request.
json::Value quote_body(std::uint64_t source_duration_ms, const library::JobOptions& options);

}  // namespace repository::local
