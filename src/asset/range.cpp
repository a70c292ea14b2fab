#include "asset/range.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace asset {
namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// HTTP's positions are digits only: no sign, no white space.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One or more decimal digits, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s)) return {};
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return {};
  return n;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size, RangeCuts cuts) {
  value = trim(value);
  if (!value.starts_with("bytes=")) return {};
  value.remove_prefix(6);
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = value.substr(0, dash);
  const std::string_view last_text = value.substr(dash + 1);
  if (size == 0) return {};

  std::uint64_t start = 0;
  std::uint64_t end = size - 1;
  std::uint64_t longest = cuts.named_end;
  if (!first_text.empty() && !last_text.empty()) {
    auto first = number(first_text);
    // A last position past 64 bits is past any end: to the end.
    auto last = all_digits(last_text) && !number(last_text) ? std::numeric_limits<std::uint64_t>::max()
                                                            : number(last_text);
    if (!first || !last) return {};
    start = *first;
    end = std::min(*last, size - 1);
  } else if (!first_text.empty()) {
    auto first = number(first_text);
    if (!first) return {};
    start = *first;
    longest = cuts.open;
  } else if (!last_text.empty()) {
    // A count past 64 bits is past any file's size: the whole file, as any count beyond it is.
    auto count = all_digits(last_text) && !number(last_text) ? std::numeric_limits<std::uint64_t>::max()
                                                             : number(last_text);
    if (!count) return {};
    start = *count > size ? 0 : size - *count;
  } else {
    return {};
  }
  if (start > end) return {};
  // start + (longest - 1) may pass 2^64 for a file that large: saturated.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - start;
  end = std::min(end, start + std::min(room, longest - 1));
  return ByteRange{start, end};
}

}  // namespace asset
