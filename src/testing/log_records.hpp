#pragma once
// Reading the times of JSON log records, as the engine and the application write them.
#include <cstdint>
#include <string>

namespace testing_support {

// A record's time of day in ms, from its "timestamp" (…THH:MM:SS.mmmZ); -1 when it has none.
inline std::int64_t record_day_ms(const std::string& stamp) {
  const auto t = stamp.find('T');
  if (t == std::string::npos || stamp.size() < t + 13) return -1;
  const int h = std::stoi(stamp.substr(t + 1, 2)), m = std::stoi(stamp.substr(t + 4, 2));
  return (h * 3600 + m * 60) * 1000 + static_cast<std::int64_t>(std::stod(stamp.substr(t + 7, 6)) * 1000);
}

}  // namespace testing_support
