#pragma once
// Signed update metadata: a compact JWS (EdDSA over Ed25519) whose header
// names the signing key by id, checked against the key map built into the
// program, strictly (no non-canonical signatures, no small-order points).
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace offline_updates {

inline constexpr std::size_t kMaxDocumentBytes = 16384;

using PublicKey = std::array<unsigned char, 32>;
// Key id to the 32 bytes of an Ed25519 public key, ordered by key id.
using KeyMap = std::map<std::string, PublicKey>;

enum class VerifyError : std::uint8_t {
  malformed,    // not a signed document of the expected form
  not_trusted,  // well formed, but no trusted key vouches for it
};

// The key map's JSON text (key id to standard base64 with padding) read into
// memory; the JSON reader's or the decoder's text, or "Invalid release public
// key." for a key that is not 32 bytes. The first failing entry decides.
std::expected<KeyMap, std::string> public_keys(std::string_view map_text);

// The payload of a document signed by a key of `keys`. The payload is parsed
// only once the signature holds.
std::expected<json::Value, VerifyError> verify_document(std::string_view document, const KeyMap& keys);

// Decodes base64url without padding; nothing on any other text.
std::optional<std::string> base64url_decode(std::string_view text);
// Decodes standard base64 with padding.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace offline_updates
