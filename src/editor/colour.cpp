/*
 * Turns stored colour settings into JSON for the view: a segment's look is laid over the neutral
 * one, and a colour stored as text, array or object becomes one string.
 */
#include "editor/colour.hpp"

#include <fmt/format.h>

namespace editor {

namespace {

using clip_model::Colour;

constexpr std::pair<std::optional<double> Colour::*, std::string_view> kMembers[] = {
    {&Colour::contrast, "contrast"}, {&Colour::exposure, "exposure"}, {&Colour::saturation, "saturation"},
    {&Colour::warmth, "warmth"}};

const json::Value* member(const json::Value& v, std::string_view key) {
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// Unsigned is tested first, because a value above the signed 64-bit range would not survive the
// signed read below.
std::uint64_t component(const json::Value* v) {
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return 0;
}

}  // namespace

Json neutral_colour() {
  return Json{{"contrast", 1.0}, {"exposure", 0.0}, {"look", nullptr}, {"saturation", 1.0}, {"warmth", 0.0}};
}

Json clip_colour(const Colour& colour) {
  Json look = neutral_colour();
  // An unset member is skipped, which leaves the neutral number in place; a stored 0 is set and
  // does replace it.
  for (auto [from, to] : kMembers)
    if (const auto& v = colour.*from) look[std::string(to)] = *v;
  if (colour.look) look["look"] = *colour.look;
  return look;
}

std::optional<std::string> hex(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  const json::Value *r = nullptr, *g = nullptr, *b = nullptr;
  if (value.is_array()) {
    if (value.size() > 0) r = &value[0];
    if (value.size() > 1) g = &value[1];
    if (value.size() > 2) b = &value[2];
  } else if (value.is_object()) {
    r = member(value, "r"), g = member(value, "g"), b = member(value, "b");
  } else {
    return std::nullopt;
  }
  // Two digits are a minimum, not a limit: [1, 2, 3] gives "#010203", but a component of 300 adds
  // three digits, "12c".
  return fmt::format("#{:02x}{:02x}{:02x}", component(r), component(g), component(b));
}

}  // namespace editor
