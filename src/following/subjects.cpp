/*
 * Finds the subjects visible at one moment and gives each a box interpolated between two
 * sightings. The file reader parses the document, the search picks for each subject the sightings
 * around the moment, and the blend computes the box. Malformed points and subjects are passed
 * over, so a damaged document yields fewer subjects and not an error.
 */
#include "following/subjects.hpp"

#include <cmath>

#include "util/atomic_file.hpp"

namespace following {

namespace {

using json::Value;

// Inclusive: sightings at 1000 and 1500 are joined, at 1000 and 1501 they are not.
constexpr std::uint64_t kLongestGapMs = 500;

double number_or_zero(const Value& v) {
  // Unsigned is asked first because is_number_integer also holds for unsigned values, and the
  // largest of those do not fit an int64.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return 0;
}

double rounded(double v, double scale) { return std::round(v * scale) / scale; }

// A point is used when its time is a non-negative integer and its bounds an object.
std::optional<std::uint64_t> usable_time(const Value& point) {
  const Value& time = json::member(point, "time");
  if (!json::member(point, "bounds").is_object()) return std::nullopt;
  if (time.is_number_unsigned()) return time.get<std::uint64_t>();
  // A time written as 1000.0 is a float and fails both tests, so its point is not used.
  if (time.is_number_integer() && time.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(time.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

SeenSubject seen_between(const Value& a, const Value& b, double f) {
  const Value& from = json::member(a, "bounds");
  const Value& to = json::member(b, "bounds");
  auto at = [&](std::string_view key) {
    const double va = number_or_zero(json::member(from, key));
    const double vb = number_or_zero(json::member(to, key));
    // From 0.2 to 0.4 with f = 0.5 this gives 0.3.
    return rounded(va + (vb - va) * f, 10000);
  };
  return {at("x"), at("y"), at("width"), at("height"), rounded(number_or_zero(json::member(a, "confidence")), 100)};
}

std::vector<SeenSubject> subjects_at(const Value& visual, std::uint64_t t) {
  std::vector<SeenSubject> out;
  const Value& subjects = json::member(visual, "subjects");
  if (!subjects.is_array()) return out;
  for (const auto& subject : subjects) {
    const Value& points = json::member(subject, "points");
    if (!points.is_array() || points.empty()) continue;
    const Value* earlier = nullptr;
    const Value* later = nullptr;
    std::uint64_t earlier_ms = 0, later_ms = 0;
    for (const auto& point : points) {
      auto time = usable_time(point);
      if (!time) continue;
      // Keeps the last usable point at or before t and the first one after it. These are the
      // nearest two when the points are in ascending time.
      if (*time <= t) {
        earlier = &point;
        earlier_ms = *time;
      } else if (!later) {
        later = &point;
        later_ms = *time;
      }
    }
    if (!earlier) continue;
    // The subtraction cannot wrap, as later_ms is above t and earlier_ms is not.
    if (later && later_ms - earlier_ms <= kLongestGapMs && later_ms > earlier_ms) {
      const double span = static_cast<double>(std::max<std::uint64_t>(later_ms - earlier_ms, 1));
      out.push_back(seen_between(*earlier, *later, static_cast<double>(t - earlier_ms) / span));
    } else if (earlier_ms == t) {
      // Without a close enough neighbour a subject shows only at the exact time of a sighting:
      // with points at 1000 and 2000 it is there at 1000 and gone at 1200.
      out.push_back(seen_between(*earlier, *earlier, 0));
    }
  }
  return out;
}

json::Value subjects_in_file(const std::filesystem::path& visual, std::uint64_t at_ms) {
  Value out = Value::array();
  auto text = util::read_file(visual);
  if (!text) return out;
  // The plain reader: this runs on the bridge's serial thread, and nothing
  // here needs the strict reader's positions.
  const Value document = Value::parse(*text, nullptr, false);
  if (document.is_discarded()) return out;
  for (const auto& seen : subjects_at(document, at_ms)) out.push_back(*json::to_value(seen));
  return out;
}

}  // namespace following
