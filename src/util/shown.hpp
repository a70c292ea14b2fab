#pragma once
// A value given to the application as a message shows it, however long.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace util {

// At most `most` characters of `text`, with "…" where it was cut and its line
// breaks written as \n and \r, so the value stays within its sentence's line;
// bytes that are not UTF-8 become U+FFFD.
inline std::string shown(std::string_view text, std::size_t most = 80) {
  // Enough bytes for `most` characters and one more: the rest is never looked at.
  const std::string valid = to_valid_utf8(text.substr(0, std::min(text.size(), (most + 1) * 4)));
  std::string out;
  std::size_t count = 0;
  for (std::size_t at = 0; at < valid.size();) {
    std::size_t end = at + 1;
    while (end < valid.size() && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) ++end;
    if (count == most) return out + "\u2026";
    if (valid[at] == '\n') out += "\\n";
    else if (valid[at] == '\r') out += "\\r";
    else out.append(valid, at, end - at);
    ++count;
    at = end;
  }
  return out;
}

}  // namespace util
