/*
 * Decodes, classifies, trims and repairs UTF-8 text with ICU. The scalar walks rest on
 * next_scalar, which moves forward even over a bad sequence, so loops over a text come to an end.
 * ICU's macros index with int32_t, so a text's length must fit in one. trim and lines return views
 * into the caller's text, which must outlive them.
 */
#include "util/text.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace util {

char32_t next_scalar(std::string_view text, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  // Reads the byte at pos without checking for the end, so callers must pass an i below
  // text.size().
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  // The macro marks an ill-formed sequence with a negative value.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
  // Surrogates and values above U+10FFFF have no UTF-8 form. The second call can't fail in turn,
  // as U+FFFD encodes in three bytes.
  if (error) {
    append_utf8(out, U'\uFFFD');
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

std::string to_lower(std::string_view text) {
  std::string out;
  // The root locale keeps the result the same for all users; under Turkish rules "I" would become
  // a dotless "ı".
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
// Decimal digits of any script, not only 0 to 9.
bool is_digit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
// The Alphabetic property or any number (decimal digits, letter numbers such
// as Roman numerals, other numbers such as fractions and superscripts).
bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}
bool is_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    // next_scalar moves the copy, so start stays on the first character that is not white space.
    if (!is_whitespace(next_scalar(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last scalar.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // A copy again: back must keep marking where the text is cut if this scalar is white space.
    std::size_t probe = back;
    if (!is_whitespace(next_scalar(text, probe))) break;
    end = back;
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  // A bad sequence arrives as one U+FFFD and counts as one.
  for_each_scalar(text, [&](char32_t) { ++n; });
  return n;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII is passed eight bytes at a time.
    for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
      // memcpy reads the word wherever it starts; a cast pointer would need aligned bytes.
      std::memcpy(&w, text.data() + i, 8);
      // The mask picks the top bit of the eight bytes, which is set only outside ASCII. The
      // decoder below then takes one scalar, and the word loop resumes after it.
      if (w & 0x8080808080808080ull) break;
    }
    // The words may have used up the text exactly, and U8_NEXT must not read at its end.
    if (i == text.size()) break;
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
    if (c < 0) return false;
    i = static_cast<std::size_t>(pos);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size() + 8);
  for_each_scalar(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // Without a line break end is npos, so substr takes the rest and the loop stops after it. For
    // "one\r\ntwo\n" the text is empty after "two", so no empty line follows.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

bool is_visible_ascii(std::string_view text) {
  // Bytes from 0x80 up fail whether char is signed (below 32) or unsigned (above 126).
  for (const char c : text)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded; other bytes must be equal, so "É" and "é" differ.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace util
