#pragma once
// Signing for update tests: Ed25519 key pairs, signed metadata documents and
// release signatures, made with libsodium.
#include <array>
#include <string>

#include "json/value.hpp"

namespace testing_support {

struct SigningKey {
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
  SigningKey();  // a fresh pair
  std::string public_base64() const;
};

std::string base64url(const std::string& bytes);
// `header_text` is the header JSON as it is encoded; the signature covers
// "<header>.<payload>" in base64url without padding.
std::string sign_document(const std::string& header_text, const std::string& payload_text, const SigningKey& key);
// A document with the usual header {"alg":"EdDSA","typ":"JWT","kid":kid}.
std::string sign_claims(const json::Value& claims, const SigningKey& key, const std::string& kid = "prod-v1");
// The key map's JSON text naming one key.
std::string key_map(const SigningKey& key, const std::string& kid = "prod-v1");

// Ed25519ph over the bytes, as standard base64.
std::string sign_release(const std::string& bytes, const SigningKey& key);

}  // namespace testing_support
