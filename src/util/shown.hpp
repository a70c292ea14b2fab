#pragma once
// A value given to the application as a message shows it, however long.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace util {

// At most `most` bytes of `text`, cut at a character boundary, with "…"
// where it was cut; bytes that are not UTF-8 become U+FFFD.
inline std::string shown(std::string_view text, std::size_t most = 80) {
  if (text.size() <= most) return to_valid_utf8(text);
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a character
  return to_valid_utf8(text.substr(0, end)) + "\u2026";
}

}  // namespace util
