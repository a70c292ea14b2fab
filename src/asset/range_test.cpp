#include "asset/range.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace asset {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ByteRangeParse, FilesNearTheLargestSizeSaturate) {
  struct Case {
    std::string value;
    std::uint64_t size;
    std::optional<ByteRange> range;
  };
  const Case cases[] = {
      // An open range near the end of the largest file ends at its last byte.
      {"bytes=18446744073709551610-", kMax, ByteRange{kMax - 5, kMax - 1}},
      {"bytes=18446744073709551614-", kMax, ByteRange{kMax - 1, kMax - 1}},
      {"bytes=18446744073709551615-", kMax, std::nullopt},
      // Final bytes and explicit ends alike.
      {"bytes=-10", kMax, ByteRange{kMax - 10, kMax - 1}},
      {"bytes=18446744073709551600-18446744073709551615", kMax, ByteRange{kMax - 15, kMax - 1}},
      // Far from the end the usual cuts still hold.
      {"bytes=0-", kMax, ByteRange{0, kLongestOpenRange - 1}},
      {"bytes=0-18446744073709551615", kMax, ByteRange{0, kLongestRange - 1}},
      {"bytes=-18446744073709551615", kMax, ByteRange{0, kLongestRange - 1}},
      // A last position past 64 bits is past the end, not malformed; a first one is unsatisfiable.
      {"bytes=5-99999999999999999999999", 100, ByteRange{5, 99}},
      {"bytes=99999999999999999999999-", 100, std::nullopt},
      // A count of final bytes past 64 bits is the whole file, as a count just beyond it is.
      {"bytes=-99999999999999999999999", 100, ByteRange{0, 99}},
      {"bytes=-101", 100, ByteRange{0, 99}},
      {"bytes=10-", kMax - 1'000, ByteRange{10, 10 + kLongestOpenRange - 1}},
  };
  for (const auto& c : cases) {
    const auto range = parse_range(c.value, c.size);
    EXPECT_EQ(range, c.range) << c.value;
    if (range) {
      EXPECT_LE(range->start, range->end) << c.value;
      EXPECT_LT(range->end, c.size) << c.value;
      EXPECT_LE(range->length(), kLongestRange) << c.value;
    }
  }
}

TEST(ByteRangeParse, UncutRangesRunAsFarAsTheyAsk) {
  struct Case {
    std::string value;
    std::uint64_t size;
    std::optional<ByteRange> range;
  };
  const Case cases[] = {
      {"bytes=0-", kMax, ByteRange{0, kMax - 1}},
      {"bytes=10-", 5'000'000, ByteRange{10, 4'999'999}},
      {"bytes=0-18446744073709551615", kMax, ByteRange{0, kMax - 1}},
      {"bytes=-18446744073709551615", kMax, ByteRange{0, kMax - 1}},
      {"bytes=100-199", 5'000'000, ByteRange{100, 199}},
      {"bytes=5000000-", 5'000'000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_range(c.value, c.size, kUncut), c.range) << c.value;
}

}  // namespace
}  // namespace asset
