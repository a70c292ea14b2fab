/*
 * Checks signed documents and key maps against the outcome each should have. The documents are
 * signed here with a test key, and keys_of turns the same key into the map that verify_document
 * searches. Refused documents are made either by altering a signed one or by signing wrong content
 * properly, which decides the step at which they fail. The last tests call public_keys alone, on
 * small maps and on the one built into the program.
 */
#include "offline_updates/metadata.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "offline_updates/settings.hpp"
#include "testing/update_signing.hpp"

namespace offline_updates {
namespace {

using testing_support::base64url;
using testing_support::sign_document;
using testing_support::SigningKey;

// The kid has to be the id that the test key map uses, or the valid document would come back as
// not_trusted.
const std::string kHeader = R"({"alg":"EdDSA","typ":"JWT","kid":"prod-v1"})";
const std::string kPayload = R"({"iss":"tolvo","version":"1.2.0"})";

// Splitting at the last dot gives the signature on one side and, on the other, the two signed
// parts without a trailing dot.
std::string signature_of(const std::string& document) { return document.substr(document.rfind('.') + 1); }
std::string signed_part(const std::string& document) { return document.substr(0, document.rfind('.')); }

KeyMap keys_of(const SigningKey& key) { return *public_keys(testing_support::key_map(key)); }

// S + L, the same signature in a non-canonical encoding.
std::string non_canonical(const std::string& document) {
  // The 64 bytes are R followed by S, 32 each, with S in little-endian order. Only S is changed,
  // so the loop works from byte 32 on.
  auto bytes = *base64url_decode(signature_of(document));
  static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds byte by byte with a carry: 0x20 + 0xed is 0x10d, which stores 0x0d and carries 1. S is
  // below L, so the sum stays below 2L and fits the 32 bytes with no carry left over.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise be added as a
    // negative number.
    unsigned sum = static_cast<unsigned char>(bytes[32 + i]) + order[i] + carry;
    bytes[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return signed_part(document) + "." + base64url(bytes);
}

TEST(VerifyDocument, TableOfDocuments) {
  const SigningKey key;
  const SigningKey other;
  const KeyMap keys = keys_of(key);
  const std::string good = sign_document(kHeader, kPayload, key);
  // The changed header is signed with the right key, so a refusal comes from the header and not
  // from the signature.
  auto with_header = [&](const std::string& header) { return sign_document(header, kPayload, key); };

  struct Case {
    std::string name;
    std::string document;
    std::optional<VerifyError> error;  // none: the payload comes back
  };
  using enum VerifyError;
  // Dropping one of the 64 signature bytes leaves valid base64url of the wrong length, hence
  // not_trusted, while "+/" is outside the URL-safe alphabet, hence malformed. The last two cases
  // carry a valid signature and fail only when the payload is parsed.
  const std::vector<Case> cases = {
      {"valid", good, std::nullopt},
      {"members in another order", with_header(R"({"kid":"prod-v1","typ":"JWT","alg":"EdDSA"})"), std::nullopt},
      {"padding on a part", signed_part(good) + "." + signature_of(good) + "==", malformed},
      {"padded header", base64url(kHeader) + "=." + good.substr(good.find('.') + 1), malformed},
      {"empty", "", malformed},
      {"two parts", signed_part(good), malformed},
      {"four parts", good + ".", malformed},
      {"empty parts", "..", malformed},
      {"standard base64 alphabet", good.substr(0, good.size() - 2) + "+/", malformed},
      {"alg ES256", with_header(R"({"alg":"ES256","typ":"JWT","kid":"prod-v1"})"), malformed},
      {"typ in lower case", with_header(R"({"alg":"EdDSA","typ":"jwt","kid":"prod-v1"})"), malformed},
      {"a fourth member", with_header(R"({"alg":"EdDSA","typ":"JWT","kid":"prod-v1","cty":"x"})"), malformed},
      {"a repeated member", with_header(R"({"alg":"EdDSA","typ":"JWT","kid":"prod-v1","kid":"prod-v1"})"),
       malformed},
      {"a member missing", with_header(R"({"alg":"EdDSA","kid":"prod-v1"})"), malformed},
      {"kid not a string", with_header(R"({"alg":"EdDSA","typ":"JWT","kid":1})"), malformed},
      {"text after the header", with_header(kHeader + " x"), malformed},
      {"header not JSON", with_header("alg=EdDSA"), malformed},
      {"unknown kid", with_header(R"({"alg":"EdDSA","typ":"JWT","kid":"prod-v2"})"), not_trusted},
      {"signed by another key", sign_document(kHeader, kPayload, other), not_trusted},
      {"payload changed",
       base64url(kHeader) + "." + base64url(R"({"iss":"tolvo","version":"9.2.0"})") + "." + signature_of(good),
       not_trusted},
      {"63-byte signature", signed_part(good) + "." + base64url(base64url_decode(signature_of(good))->substr(1)),
       not_trusted},
      {"signature not base64url", signed_part(good) + ".!!", malformed},
      {"non-canonical signature", non_canonical(good), not_trusted},
      {"signed payload not JSON", sign_document(kHeader, "{\"iss\":", key), malformed},
      {"signed payload with text after it", sign_document(kHeader, "{} {}", key), malformed},
  };
  for (const auto& c : cases) {
    auto result = verify_document(c.document, keys);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result.has_value()) << c.name;
      EXPECT_EQ(*result, json::Value::parse(kPayload)) << c.name;
    }
  }
}

// Verification asks only that the payload is JSON, so a caller that needs an object has to check
// for one itself.
TEST(VerifyDocument, PayloadsThatAreNoObjectComeBackAsTheyAre) {
  const SigningKey key;
  for (const std::string payload : {"[1,2]", "42", " \"text\" "}) {
    auto result = verify_document(sign_document(kHeader, payload, key), keys_of(key));
    ASSERT_TRUE(result.has_value()) << payload;
    EXPECT_EQ(*result, json::Value::parse(payload));
  }
}

TEST(VerifyDocument, ExaminesUpToTheSizeLimitOnly) {
  const SigningKey key;
  // A valid document of exactly `size` bytes; base64 skips some lengths,
  // blanks after the header fill the gaps.
  auto valid_of_size = [&](std::size_t size) {
    // Unpadded base64 never has a length of 4k + 1, so growing the payload alone can step over the
    // wanted size. The 43-byte header with 0, 1 or 2 blanks takes 58, 59 or 60 characters, which
    // shifts the total; blanks after the JSON do not stop it from parsing.
    for (int blanks = 0; blanks < 3; ++blanks) {
      // Starts short of the target and grows by one byte a round: for 16384 the first filler is
      // 12138 bytes and the document 16344 characters. The size has to be at least 200, as the
      // subtraction is unsigned.
      for (std::size_t filler = (size - 200) * 3 / 4;; ++filler) {
        auto document = sign_document(kHeader + std::string(blanks, ' '),
                                      json::Value{{"pad", std::string(filler, 'a')}}.dump(), key);
        if (document.size() == size) return document;
        // Longer filler cannot shorten the document, so once past the size only another number of
        // blanks can help.
        if (document.size() > size) break;
      }
    }
    // Reached if no combination fits; the size assertions below then fail.
    return std::string();
  };
  const auto at_limit = valid_of_size(kMaxDocumentBytes);
  const auto over = valid_of_size(kMaxDocumentBytes + 1);
  ASSERT_EQ(at_limit.size(), kMaxDocumentBytes);
  ASSERT_EQ(over.size(), kMaxDocumentBytes + 1);
  EXPECT_TRUE(verify_document(at_limit, keys_of(key)).has_value());
  // The signature is valid here too, so the one extra byte alone causes the refusal.
  EXPECT_EQ(verify_document(over, keys_of(key)).error(), VerifyError::malformed);
}

TEST(VerifyDocument, RefusesWeakKeys) {
  // The identity point (small order): with it the all-zero signature over
  // the identity commitment "verifies" any message under lax rules.
  std::string identity(32, '\0');
  // A point is stored as its y coordinate in little-endian order, and the identity has y = 1.
  identity[0] = 1;
  // R is the identity and S is zero. With the identity as key, both sides of the verification
  // equation are the identity whatever the message says.
  const std::string forged = base64url(kHeader) + "." + base64url(kPayload) + "." + base64url(identity + std::string(32, '\0'));
  // y = 2 is no point of the curve.
  const std::string off_curve = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  struct Case {
    std::string name;
    std::string map;
  };
  for (const auto& c : {Case{"small-order key", R"({"prod-v1":"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})"},
                        Case{"key off the curve", R"({"prod-v1":")" + off_curve + "\"}"}}) {
    auto keys = public_keys(c.map);
    // Both keys decode to 32 bytes, so reading the map accepts them and the refusal has to come
    // from verify_document.
    ASSERT_TRUE(keys.has_value()) << c.name;
    auto result = verify_document(forged, *keys);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), VerifyError::not_trusted) << c.name;
  }
}

TEST(PublicKeys, ReadsTheMapOrSaysWhyNot) {
  // Listed as b before a to show that the result is ordered by id: the first entry is a, whose
  // text starts with "Ag" and so decodes to a first byte of 2.
  auto keys = public_keys(R"({"b":"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","a":"AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(keys->begin()->first, "a");
  EXPECT_EQ(keys->begin()->second[0], 2);

  // "AAAA" is valid base64 but only 3 bytes long. The next text fails in the decoder already and
  // so gets a different message.
  EXPECT_EQ(public_keys(R"({"prod-v1":"AAAA"})").error(), "Invalid release public key.");
  EXPECT_NE(public_keys(R"({"prod-v1":"not base64!"})").error(), "Invalid release public key.");
  // The JSON reader's own text, with where it stopped.
  EXPECT_NE(public_keys(R"({"prod-v1":)").error().find("line 1"), std::string::npos);
  EXPECT_FALSE(public_keys(R"({"prod-v1":3})").has_value());
}

TEST(PublicKeys, TheBuiltInMapHoldsOneKey) {
  auto keys = public_keys(kBuiltInKeys);
  ASSERT_TRUE(keys.has_value()) << keys.error();
  EXPECT_EQ(keys->size(), 1u);
  EXPECT_TRUE(keys->contains("prod-v1"));
  // Pins the exact text: 12 characters up to the key, 44 of padded base64 for 32 bytes and 2 to
  // close make 58, which leaves no room for blanks.
  EXPECT_EQ(kBuiltInKeys.size(), 58u);
}

}  // namespace
}  // namespace offline_updates
