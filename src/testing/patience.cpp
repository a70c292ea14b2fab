/*
 * Reads the factor for test waits from the environment once and keeps it within 1 to 100.
 */
#include "testing/patience.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace testing_support {

int slowdown() {
  static const int factor = [] {
    const char* text = std::getenv("TOLVO_TEST_SLOWDOWN");
    if (!text) return 1;
    const std::string_view view(text);
    int value = 0;
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    // Text such as "3x" parses only in part and counts as 1.
    if (ec != std::errc{} || end != view.data() + view.size() || value < 1) return 1;
    return value > 100 ? 100 : value;
  }();
  return factor;
}

}  // namespace testing_support
