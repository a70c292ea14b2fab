/*
 * Hashes bytes with libsodium and writes the digest as hexadecimal text; a file is checked by
 * hashing its whole content.
 */
#include "job_model/models.hpp"

#include <sodium.h>

#include <fstream>
#include <iterator>

namespace models {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    // High half first: byte 0x0a becomes "0a", keeping two characters per byte.
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

bool is_published(const std::filesystem::path& path, std::string_view expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  const std::string actual = sha256_hex(bytes);
  // Must precede the loop, which indexes `expected` by the digest's length.
  if (expected.size() != actual.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    char e = expected[i];
    // Only `expected` is folded, since sha256_hex writes lower case.
    if (e >= 'A' && e <= 'Z') e = static_cast<char>(e - 'A' + 'a');
    if (e != actual[i]) return false;
  }
  return true;
}

}  // namespace models
