/*
 * Converts between UUID text and 16 raw bytes. Uuid::parse picks the form by length, and for the
 * longer forms by wrapper too, then hands the bare or dashed part on; both routes end in
 * parse_hex, so one digit check serves them all. Version and variant bits are set in random_v4 but
 * not tested when parsing.
 */
#include "util/uuid.hpp"

#include "util/random.hpp"

namespace util {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> parse_hex(std::string_view digits) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Reads 32 characters without a bounds check. Both callers ensure that length: parse tests for
    // it, and parse_hyphenated keeps 36 less 4 dashes.
    int hi = hex_value(digits[2 * i]), lo = hex_value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Uuid(bytes);
}

std::optional<Uuid> parse_hyphenated(std::string_view t) {
  if (t.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < 36; ++i) {
    bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison refuses both a missing dash and a stray one.
    if (dash_place != (t[i] == '-')) return std::nullopt;
    if (!dash_place) digits += t[i];
  }
  return parse_hex(digits);
}

}  // namespace

Uuid Uuid::random_v4() {
  std::array<std::uint8_t, 16> b{};
  random_bytes(b.data(), b.size());
  // Byte 6 gets high nibble 4 (0xab becomes 0x4b) and byte 8 gets top bits 10 (0xff becomes 0xbf),
  // as version 4 requires.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() == 32) return parse_hex(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return parse_hyphenated(text.substr(1, 36));
  constexpr std::string_view urn = "urn:uuid:";
  if (text.size() == 45 && text.starts_with(urn)) return parse_hyphenated(text.substr(9));
  return parse_hyphenated(text);
}

std::string Uuid::to_string() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes_[i] >> 4];
    out += digits[bytes_[i] & 0x0f];
  }
  return out;
}

}  // namespace util
