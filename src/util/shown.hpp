#pragma once
// A value given to the application as a message shows it, however long.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace util {

// The visible escape of one character that would act on the text around it
// rather than show: line breaks as \n and \r, a tab as \t, other control
// characters as \xNN (C0, DEL) or \uNNNN (C1, the line and paragraph
// separators), and the marks and embeddings
// that turn the direction of what follows (U+200E/F, U+202A-202E,
// U+2066-2069) as \uNNNN. Empty for a character shown as it is.
inline std::string escaped(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == '\t') return "\\t";
  if (c < 0x20 || c == 0x7F) return {'\\', 'x', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
  const bool c1 = (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
  const bool bidi = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  if (!c1 && !bidi) return {};
  return {'\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
}

// At most `most` characters of `text`, with "…" where it was cut and every
// character that would act rather than show written as its visible escape
// (`escaped`), so the value stays within its sentence's line and leaves the
// sentence's direction alone; bytes that are not UTF-8 become U+FFFD.
inline std::string shown(std::string_view text, std::size_t most = 80) {
  // Enough bytes for `most` characters and one more: the rest is never looked at.
  const std::string valid = to_valid_utf8(text.substr(0, std::min(text.size(), (most + 1) * 4)));
  std::string out;
  std::size_t count = 0;
  for (std::size_t at = 0; at < valid.size();) {
    std::size_t end = at + 1;
    while (end < valid.size() && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) ++end;
    if (count == most) return out + "\u2026";
    // Valid UTF-8: the lead byte's bits, then six from each continuation.
    const auto lead = static_cast<unsigned char>(valid[at]);
    char32_t c = end - at == 1 ? lead : lead & (0x3F >> (end - at - 1));
    for (std::size_t i = at + 1; i < end; ++i) c = (c << 6) | (static_cast<unsigned char>(valid[i]) & 0x3F);
    if (const std::string escape = escaped(c); !escape.empty()) out += escape;
    else out.append(valid, at, end - at);
    ++count;
    at = end;
  }
  return out;
}

}  // namespace util
