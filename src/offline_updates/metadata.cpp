/*
 * Reads a JSON map of Ed25519 public keys and checks signed three-part documents against it.
 * verify_document takes the size, the dots and the header first, then finds the key by the
 * header's kid, checks the signature, and parses the payload last. Wrong form gives malformed; an
 * unknown or unfit key, or a signature that does not hold, gives not_trusted. Both base64 forms go
 * through decode, which also starts libsodium before the other calls to it are reached.
 */
#include "offline_updates/metadata.hpp"

#include <sodium.h>

#include <optional>

#include "json/parse.hpp"

namespace offline_updates {

namespace {

std::optional<std::string> decode(std::string_view text, int variant) {
  if (sodium_init() < 0) return std::nullopt;
  // Four characters hold three bytes, and the extra 3 cover the rounding: 43 characters give room
  // for 35 bytes, of which a key uses 32.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, variant) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium reports success even when it stops early at a foreign
  // character. Only this comparison refuses such a tail, for instance "==" after unpadded text.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// The header: exactly "alg", "typ" and "kid", each a string, once each.
struct Header {
  std::string alg, typ, kid;
};

std::optional<Header> read_header(const std::string& bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc || !doc->root.is_object() || doc->root.size() != 3) return std::nullopt;
  // A repeated name need not show in the member count: with kid given twice the object can still
  // have three members.
  if (auto info = doc->positions.find(doc->root); info && !info->duplicate_keys.empty()) return std::nullopt;
  Header header;
  // Finding all three names among exactly three members also rules out any other member.
  for (auto [key, out] : {std::pair{"alg", &header.alg}, {"typ", &header.typ}, {"kid", &header.kid}}) {
    auto it = doc->root.find(key);
    if (it == doc->root.end() || !it->is_string()) return std::nullopt;
    *out = it->get<std::string>();
  }
  return header;
}

}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> base64_decode(std::string_view text) { return decode(text, sodium_base64_VARIANT_ORIGINAL); }

std::expected<KeyMap, std::string> public_keys(std::string_view map_text) {
  auto doc = json::parse_document(map_text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->root.is_object()) return std::unexpected(std::string("the key map is not a JSON object"));
  // Every value is checked to be a string before the first one is decoded, so a number under "b"
  // is reported ahead of bad base64 under "a". The decoding then runs in order of key id.
  std::map<std::string, std::string> texts;
  for (const auto& [id, value] : doc->root.items()) {
    if (!value.is_string()) return std::unexpected("the key " + id + " is not a text");
    texts[id] = value.get<std::string>();
  }
  KeyMap keys;
  for (const auto& [id, text] : texts) {
    auto bytes = base64_decode(text);
    if (!bytes) return std::unexpected("the key " + id + " is not valid base64");
    // The copy below fills a fixed array of 32 bytes and relies on this check.
    if (bytes->size() != 32) return std::unexpected(std::string("Invalid release public key."));
    PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    keys.emplace(id, key);
  }
  return keys;
}

std::expected<json::Value, VerifyError> verify_document(std::string_view document, const KeyMap& keys) {
  using enum VerifyError;
  if (document.size() > kMaxDocumentBytes) return std::unexpected(malformed);

  const auto first = document.find('.');
  if (first == std::string_view::npos) return std::unexpected(malformed);
  const auto second = document.find('.', first + 1);
  // Exactly two dots are allowed: "a.b" and "a.b.c." are both refused.
  if (second == std::string_view::npos || document.find('.', second + 1) != std::string_view::npos)
    return std::unexpected(malformed);
  const auto header_part = document.substr(0, first);
  const auto payload_part = document.substr(first + 1, second - first - 1);
  const auto signature_part = document.substr(second + 1);

  auto header_bytes = base64url_decode(header_part);
  if (!header_bytes) return std::unexpected(malformed);
  auto header = read_header(*header_bytes);
  if (!header || header->alg != "EdDSA" || header->typ != "JWT") return std::unexpected(malformed);

  auto key = keys.find(header->kid);
  if (key == keys.end()) return std::unexpected(not_trusted);
  // Refuses a key that is no point of the curve or has small order, before the signature is looked
  // at. public_keys checks only the length, so such a key can be in the map.
  if (crypto_core_ed25519_is_valid_point(key->second.data()) != 1) return std::unexpected(not_trusted);

  auto signature = base64url_decode(signature_part);
  if (!signature) return std::unexpected(malformed);
  // The verify call takes no signature length and reads 64 bytes, so a shorter one must not reach
  // it.
  if (signature->size() != crypto_sign_BYTES) return std::unexpected(not_trusted);

  // libsodium refuses non-canonical S, small-order R and keys, and
  // non-canonical key encodings.
  const auto message = document.substr(0, second);
  // The signature covers the first two parts and the dot between them as sent, still in base64url.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  key->second.data()) != 0)
    return std::unexpected(not_trusted);

  auto payload_bytes = base64url_decode(payload_part);
  if (!payload_bytes) return std::unexpected(malformed);
  auto payload = json::parse(*payload_bytes);
  if (!payload) return std::unexpected(malformed);
  return std::move(*payload);
}

}  // namespace offline_updates
