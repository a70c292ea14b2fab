/*
 * Formats milliseconds with integer division, so clock_time drops any part of a second: 65999 ms
 * reads "1:05".
 */
#include "common/time_text.hpp"

#include <fmt/format.h>

namespace tolvo {

std::string clock_time(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60) : fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string seconds(std::uint64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

}  // namespace tolvo
