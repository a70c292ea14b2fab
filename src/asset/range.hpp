#pragma once
// The single byte range a request may ask for, read from its "range" value.
#include <cstdint>
#include <optional>
#include <string_view>

namespace asset {

// The longest answer to a range that names its last byte, and to a count of
// final bytes.
inline constexpr std::uint64_t kLongestRange = 64ull * 1024 * 1024;
// The longest answer to a range that names only its first byte.
inline constexpr std::uint64_t kLongestOpenRange = 1'024'000;

// How long an answer to each kind of range may be.
struct RangeCuts {
  std::uint64_t named_end = kLongestRange;   // a range naming its last byte, or a count of final bytes
  std::uint64_t open = kLongestOpenRange;    // a range naming only its first byte
};
// Every range answered in full.
inline constexpr RangeCuts kUncut{UINT64_MAX, UINT64_MAX};

// Inclusive byte positions.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length() const { return end - start + 1; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The bytes to answer for `value` on a file of `size` bytes, already cut to
// the longest answer `cuts` allow; none when the range is malformed (anything but
// "bytes=" and digits around one "-", the value's own surrounding white space
// aside) or unsatisfiable. A
// count of final bytes beyond the file (even past 64 bits) is the whole file.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size, RangeCuts cuts = {});

}  // namespace asset
