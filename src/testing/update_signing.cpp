/*
 * Signs metadata documents in the compact JWT form, and release files with detached signatures.
 * sign_claims() adds a header and hands over to sign_document(), and all base64 goes through
 * encode(). Constructing a SigningKey is also what initialises libsodium.
 */
#include "testing/update_signing.hpp"

#include <sodium.h>

namespace testing_support {

namespace {

// libsodium's length counts the terminating zero it writes: 32 bytes in the standard variant need
// 45 characters here and yield 44.
std::string encode(const unsigned char* bytes, std::size_t size, int variant) {
  std::string out(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, variant);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace

SigningKey::SigningKey() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) return;
  crypto_sign_keypair(public_key.data(), secret_key.data());
}

std::string SigningKey::public_base64() const {
  return encode(public_key.data(), public_key.size(), sodium_base64_VARIANT_ORIGINAL);
}

std::string base64url(const std::string& bytes) {
  return encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string sign_document(const std::string& header_text, const std::string& payload_text, const SigningKey& key) {
  const std::string message = base64url(header_text) + "." + base64url(payload_text);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.secret_key.data());
  // The raw signature may contain zero bytes, so the string is built with an explicit size.
  return message + "." + base64url(std::string(reinterpret_cast<const char*>(signature), sizeof signature));
}

std::string sign_claims(const json::Value& claims, const SigningKey& key, const std::string& kid) {
  const json::Value header{{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", kid}};
  return sign_document(header.dump(), claims.dump(), key);
}

std::string key_map(const SigningKey& key, const std::string& kid) {
  return json::Value{{kid, key.public_base64()}}.dump();
}

// The multi-part calls hash the bytes and sign the hash, so this signature does not verify with
// the one-shot functions that suit sign_document().
std::string sign_release(const std::string& bytes, const SigningKey& key) {
  crypto_sign_state state;
  crypto_sign_init(&state);
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, key.secret_key.data());
  return encode(signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
}

}  // namespace testing_support
