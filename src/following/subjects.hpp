#pragma once
// The subjects the visual analysis saw ("visual.json"), as the editor asks
// for them at one moment of the source: each box between its two nearest
// sightings, when they lie at most 500 ms apart.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "json/record.hpp"

namespace following {

struct SeenSubject {
  double x = 0, y = 0, width = 0, height = 0;  // 4 decimal places
  double confidence = 0;                       // 2 decimal places
  friend bool operator==(const SeenSubject&, const SeenSubject&) = default;
};

// The subjects of the document seen at `at_ms`, in the document's order.
std::vector<SeenSubject> subjects_at(const json::Value& visual, std::uint64_t at_ms);

// The command's answer from the "visual.json" at `visual`: the subjects as
// JSON objects, or [] when the file is missing, unreadable or not JSON.
json::Value subjects_in_file(const std::filesystem::path& visual, std::uint64_t at_ms);

// The box a fraction `f` of the way from point `a` to point `b`, with the
// confidence of `a`.
SeenSubject seen_between(const json::Value& a, const json::Value& b, double f);

}  // namespace following

template <>
struct json::Fields<following::SeenSubject> {
  using S = following::SeenSubject;
  static constexpr std::string_view name = "SeenSubject";
  static constexpr auto list = std::tuple{
      json::field("x", &S::x),           json::field("y", &S::y), json::field("width", &S::width),
      json::field("height", &S::height), json::field("confidence", &S::confidence),
  };
};
