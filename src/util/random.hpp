#pragma once
// The one source of randomness: libsodium's generator.
#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

void random_bytes(void* out, std::size_t size);
std::uint32_t random_below(std::uint32_t upper);
// Random bytes as lower-case hexadecimal (2 * bytes characters).
std::string random_hex(std::size_t bytes);

}  // namespace util
