/*
 * Supplies random bytes, bounded numbers and hexadecimal text from libsodium, initialising the
 * library before its generator is used.
 */
#include "util/random.hpp"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace util {
namespace {

void ensure_sodium() {
  // A static local is set up once even when threads arrive together. sodium_init answers 1 when it
  // had already run, so only a negative result is a failure.
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();  // no usable randomness: nothing is safe to do
    return true;
  }();
  (void)ready;
}

}  // namespace

void random_bytes(void* out, std::size_t size) {
  ensure_sodium();
  randombytes_buf(out, size);
}

std::uint32_t random_below(std::uint32_t upper) {
  ensure_sodium();
  // Gives 0 to upper - 1 without the bias a plain remainder would bring.
  return randombytes_uniform(upper);
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  random_bytes(buf.data(), buf.size());
  // sodium_bin2hex also writes a closing NUL: 16 bytes need 33 characters, and pop_back leaves 32.
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), buf.data(), buf.size());
  out.pop_back();
  return out;
}

}  // namespace util
