/*
 * Packs and unpacks the bundle's Brotli streams, looks files up by path, names their content types
 * and digests a page's inline scripts. compress and decompress form a pair joined by File::size,
 * which must hold the length before compression, since decompress sizes its buffer from it and
 * refuses any other result. The script scan walks the HTML once from left to right: find_letters
 * locates a tag, read_attributes steps over its attributes, and digest_source hashes the text up
 * to the closing tag. The functions share no mutable state.
 */
#include "embedded/bundle.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>

#include "util/text.hpp"

namespace embedded {
namespace {

// Position of `needle` in `text` from `from`, letter case ignored.
std::size_t find_letters(std::string_view text, std::string_view needle, std::size_t from) {
  // Adding on the left avoids subtracting sizes, which would wrap around when the needle is longer
  // than the text. A start beyond the end simply finds nothing.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at)
    if (util::iequals_ascii(text.substr(at, needle.size()), needle)) return at;
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads the attributes of a start tag from just after its name; answers the
// position after its ">" (npos when the tag never closes) and whether one of
// them is "src".
std::pair<std::size_t, bool> read_attributes(std::string_view html, std::size_t at) {
  bool has_src = false;
  // Each turn reads one attribute and moves forward by at least one character: a stray "=" gives
  // an empty name but is then consumed as the sign before a value.
  while (at < html.size()) {
    while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') return {at + 1, has_src};
    const std::size_t name_start = at;
    while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/') ++at;
    // The whole name is compared, so "data-src" does not count as "src".
    if (util::iequals_ascii(html.substr(name_start, at - name_start), "src")) has_src = true;
    while (at < html.size() && is_space(html[at])) ++at;
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (at < html.size() && is_space(html[at])) ++at;
      // A quoted value is skipped up to its matching quote, so a ">" inside it does not end the
      // tag. An unquoted value ends at a space or ">", and a "/" belongs to it, as in src=/a/b.js.
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        const char quote = html[at];
        const std::size_t end = html.find(quote, at + 1);
        // A quote that never closes swallows the rest of the page, so the tag counts as never
        // closed.
        if (end == std::string_view::npos) break;
        at = end + 1;
      } else {
        while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
      }
    }
  }
  return {std::string_view::npos, has_src};
}

std::string digest_source(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The 32 digest bytes become 44 base64 characters, and the macro's length includes the closing
  // NUL on which the string built below relies.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

}  // namespace

// Returns a pointer into the bundle's own array, valid as long as that array lives. With duplicate
// paths the first one wins.
const File* find(const Bundle& bundle, std::string_view path) {
  auto it = std::find_if(bundle.files.begin(), bundle.files.end(), [&](const File& f) { return f.path == path; });
  return it == bundle.files.end() ? nullptr : &*it;
}

std::expected<std::string, Error> decompress(const File& file) {
  std::string out(file.size, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  std::size_t decoded = out.size();
  // The exact size is known, so one call fills the buffer; a stream that
  // would write more or less than that is refused.
  const auto result = BrotliDecoderDecompress(file.compressed.size(),
                                              reinterpret_cast<const std::uint8_t*>(file.compressed.data()), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // Both tests are needed: a stream that is too long fails for want of room, while one that is too
  // short decodes successfully with a smaller count.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::unexpected(Error::Corrupt);
  return out;
}

std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for sizes it cannot express
  std::size_t written = out.size();
  // Failure is answered with an empty string. That cannot be confused with success, because even
  // empty input compresses to a stream of at least one byte.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &written,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return {};
  out.resize(written);
  return out;
}

std::string_view content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"js", "text/javascript"},  {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"}, {"map", "application/json"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},     {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"woff", "font/woff"},       {"woff2", "font/woff2"},    {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/dir.d/file" the dot is at 4 and the
  // slash at 6, so there is no extension. The npos test keeps a path without any slash from being
  // caught by the comparison.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string_view extension = path.substr(dot + 1);
  for (const auto& [ext, type] : kTypes)
    if (util::iequals_ascii(ext, extension)) return type;
  return "application/octet-stream";
}

std::vector<std::string> inline_script_digests(std::string_view html) {
  std::vector<std::string> digests;
  std::size_t at = 0;
  // For "<script>alert(1)</script>" the name ends at 7, the body starts at 8 and the closing tag
  // at 16, so the eight characters "alert(1)" are hashed and the search resumes at 24.
  while ((at = find_letters(html, "<script", at)) != std::string_view::npos) {
    const std::size_t name_end = at + 7;
    // "<scripts" or "<script-x" is another element.
    if (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' && html[name_end] != '/') {
      at = name_end;
      continue;
    }
    auto [body, has_src] = read_attributes(html, name_end);
    // A tag or script that never closes ends the scan; digests already collected are still
    // returned.
    if (body == std::string_view::npos) break;
    const std::size_t end = find_letters(html, "</script", body);
    if (end == std::string_view::npos) break;
    // The text is hashed untrimmed, since a single changed space gives another digest. An empty
    // inline script gets a digest too.
    if (!has_src) digests.push_back(digest_source(html.substr(body, end - body)));
    at = end + 8;
  }
  return digests;
}

}  // namespace embedded
