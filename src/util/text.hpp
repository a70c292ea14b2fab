#pragma once
// Unicode-aware text helpers shared by every module (ICU underneath).
// All texts are UTF-8; invalid sequences are treated as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace util {

std::string to_lower(std::string_view text);
bool is_letter(char32_t c);
bool is_digit(char32_t c);
// Unicode alphabetic or numeric.
bool is_alphanumeric(char32_t c);
bool is_whitespace(char32_t c);
// Trims Unicode white space from both ends.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
// Number of Unicode scalar values.
std::size_t scalar_count(std::string_view text);
bool is_valid_utf8(std::string_view text);
// Replaces every invalid byte sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// Calls f(char32_t) for each scalar value.
template <class F>
void for_each_scalar(std::string_view text, F&& f);
// Appends one scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);
// Decodes the scalar at `i`, moving `i` past it (U+FFFD for a bad sequence).
char32_t next_scalar(std::string_view text, std::size_t& i);
// Whether every byte is visible ASCII (space to tilde) or a tab, as a
// header value must be.
bool is_visible_ascii(std::string_view text);
// ASCII-only case-insensitive equality.
bool iequals_ascii(std::string_view a, std::string_view b);
// The lines of a text without their "\n" or "\r\n" endings; a final line
// break starts no further line.
std::vector<std::string_view> lines(std::string_view text);

template <class F>
void for_each_scalar(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) f(next_scalar(text, i));
}

}  // namespace util
