/*
 * Turns stored text into checked JSON values, and values back into text with one fixed key order.
 * read_document parses a body, insists on an object and completes brand kits; stored_text sorts
 * and prints. The starting documents and the quote body are built here too and pass through
 * sorted, so their keys follow the same order as stored text.
 */
#include "repository/document.hpp"

#include <algorithm>
#include <vector>

#include "json/parse.hpp"
#include "json/record.hpp"
#include "util/text.hpp"

namespace repository::local {

namespace {

// Whether `v` nests no deeper than `levels` (recursion stops at the limit).
bool within_depth(const json::Value& v, std::size_t levels) {
  // Each array or object uses up one level: with 1 left, [1] passes and [[1]] does not. Plain
  // values use none.
  if (!v.is_structured()) return true;
  if (levels == 0) return false;
  for (const auto& item : v)
    if (!within_depth(item, levels - 1)) return false;
  return true;
}

// Stored bodies are read on every list request: the plain parser first, and
// the strict reader only to describe a body that fails or nests too deep.
std::expected<json::Value, std::string> parse_body(std::string_view body) {
  // With exceptions off, bad text gives a discarded value instead of a throw.
  json::Value fast = json::Value::parse(body, nullptr, false);
  if (!fast.is_discarded() && within_depth(fast, json::kMaxDepth)) return fast;
  return json::parse(body);
}

}  // namespace

std::expected<json::Value, std::string> read_document(std::string_view collection, std::string_view body) {
  auto value = parse_body(body);
  if (!value) return std::unexpected(value.error());
  // An array or a bare value parses too, but is no record.
  if (!value->is_object()) return std::unexpected(std::string(kInvalidRecord));
  if (collection == "brand-kits") normalize_brand_kit(*value);
  return std::move(*value);
}

void normalize_brand_kit(json::Value& kit) {
  if (!kit.is_object()) return;
  static const std::vector<std::pair<std::string_view, json::Value>> defaults = {
      {"is_default", false},     {"highlight", nullptr},     {"text", nullptr},
      {"outline", nullptr},      {"uppercase", nullptr},     {"scale", nullptr},
      {"caption_style", nullptr}, {"logo_url", nullptr},     {"logo_uuid", nullptr},
      {"logo_name", nullptr},    {"logo_corner", "top_right"}, {"logo_scale", 0.12},
      {"logo_opacity", 1.0},     {"music_uuid", nullptr},    {"music_name", nullptr},
      {"music_gain", -18.0},     {"ducking", true},          {"hook_card", false},
      {"hook_seconds", 2.0},     {"projects_count", 0},
  };
  // Only absent keys are filled; one stored as null keeps its null. This goes first, as the steps
  // below read keys that it puts in place.
  for (const auto& [key, value] : defaults)
    if (!kit.contains(key)) kit[std::string(key)] = value;
  for (std::string_view key : {"highlight", "text", "outline", "caption_style"}) {
    auto& v = kit[std::string(key)];
    if (!v.is_string()) continue;
    // A text of blanks becomes null, and " red " becomes "red".
    auto trimmed = util::trim(v.get_ref<const std::string&>());
    if (trimmed.empty())
      v = nullptr;
    else
      v = std::string(trimmed);
  }
  // Worked out anew each time, over any stored value; an empty music_uuid string still counts as
  // music.
  kit["has_music"] = kit["music_uuid"].is_string();
}

json::Value sorted(const json::Value& value) {
  if (value.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& item : value) out.push_back(sorted(item));
    return out;
  }
  if (!value.is_object()) return value;
  // The keys inside the members are const, so the pairs cannot be swapped; pointers to them are
  // sorted instead, and no value is copied for it.
  std::vector<const std::pair<const std::string, json::Value>*> members;
  members.reserve(value.size());
  for (const auto& member : *value.get_ptr<const json::Value::object_t*>()) members.push_back(&member);
  // std::string's ordering is byte order (char_traits compares as unsigned).
  std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
  json::Value out = json::Value::object();
  // {"b":1,"a":{"d":1,"c":2}} is rebuilt as {"a":{"c":2,"d":1},"b":1}.
  for (auto* member : members) out[member->first] = sorted(member->second);
  return out;
}

std::string stored_text(const json::Value& value) { return json::compact(sorted(value)); }

json::Value default_preferences() {
  return sorted(json::Value{
      {"theme", "system"},
      {"accent", "violet"},
      {"locale", "en"},
      {"notifications_enabled", true},
      {"notifications_seen_at", nullptr},
      {"auto_delete_source", false},
      {"defaults", json::Value::object()},
  });
}

json::Value skeleton() {
  json::Value v = default_preferences();
  v.update(json::Value{
      {"built_in", false},
      {"projects_count", 0},
      {"platforms", json::Value::array()},
      {"options", json::Value::object()},
      {"included", json::Value::array()},
  });
  // Sorted again because the added keys belong among the preferences: "built_in" goes between
  // "auto_delete_source" and "defaults".
  return sorted(v);
}

// Combining is asked for only when there are ranges to combine: a set flag with an empty list goes
// out as false.
json::Value quote_body(std::uint64_t source_duration_ms, const library::JobOptions& options) {
  return sorted(json::Value{
      {"source_duration_ms", source_duration_ms},
      {"clip_count", options.clip_count},
      {"clip_ranges", library::clip_ranges_value(options.clip_ranges)},
      {"combine_clip_ranges", options.combine_clip_ranges && !options.clip_ranges.empty()},
      {"clip_length", options.clip_length},
      {"aspect_ratios", options.aspect_ratios},
      {"captions", options.captions},
      {"describe_clips", options.describe_clips},
      {"subject_tracking", options.subject_tracking},
      {"transcribe", options.transcribe},
      {"translate", options.translate},
  });
}

}  // namespace repository::local
