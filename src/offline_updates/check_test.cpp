/*
 * Drives the update check against a test feed whose keys, claims and replies the tests control. A
 * feed test arranges the reply or alters the settings, then calls run(), which hands the fixture's
 * settings to check(). An answer states the release twice, as signed claims and as plain fields,
 * so a test can bend one side and expect the error text for that mismatch. The tests at the end
 * call offered(), feed_url() and compare_versions() directly, without a feed.
 */
#include "offline_updates/check.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "testing/update_feed.hpp"

namespace offline_updates {
namespace {

using testing_support::TlsReply;
using testing_support::UpdateFeed;

// The fields are initialised in the order they are declared: feed needs the path of dir, and
// settings are made by feed, so moving one of them breaks the setup. GoogleTest builds a new
// fixture for each test, so altered settings do not leak into the next one.
class UpdateCheck : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  UpdateFeed feed{dir.path()};
  const std::string package = "release bytes";
  Settings settings = feed.settings(dir / "app");

  // The feed answers with these claims (signed) beside matching release fields.
  void offer(const json::Value& claims) { feed.serve(feed.answer(claims, package)); }
  // The outer expected carries the failure text and the inner optional tells whether an update was
  // found, so a successful check can still hold nothing.
  std::expected<std::optional<Checked>, std::string> run() { return check(settings); }
};

TEST_F(UpdateCheck, OffersAVerifiedNewerRelease) {
  offer(feed.claims(package));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->release.version, "1.1.0");
  EXPECT_EQ(offered((*result)->release.version, (*result)->claims, false).dump(),
            R"({"available":true,"installed":false,"notes":"Faster exports.","version":"1.1.0"})");
  // Once for the signed metadata, once for the updater's release fields.
  EXPECT_EQ(feed.feed_requests(), 2);
}

TEST_F(UpdateCheck, NothingOfferedWithoutANewerRelease) {
  // A 204 reply without a body means that there is no update: the check succeeds with an empty
  // optional instead of failing to parse an answer.
  feed.on_feed([](int) { return TlsReply{204, {}, "", {}, {}}; });
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());

  // The same version, a lower one and a pre-release, which semantic versioning ranks below its
  // release (1.0.4-rc.1 < 1.0.4). These offers are properly signed, so only the version comparison
  // can turn them down.
  for (const std::string version : {"1.0.4", "1.0.3", "1.0.4-rc.1"}) {
    offer(feed.claims(package, version));
    result = run();
    ASSERT_TRUE(result.has_value()) << version << ": " << result.error();
    EXPECT_FALSE(result->has_value()) << version;
  }
}

TEST_F(UpdateCheck, RefusesWhatTheSignedMetadataDoesNotVouchFor) {
  const auto good = feed.claims(package);
  // Changes one claim before feed.answer() signs the claims, so the signature holds and the
  // refusal has to come from the claim itself.
  auto with = [&](const std::string& key, const json::Value& value) {
    auto claims = good;
    claims[key] = value;
    return claims;
  };
  auto without = [&](const std::string& key) {
    auto claims = good;
    claims.erase(key);
    return claims;
  };
  // Changes the outer answer after it was built and leaves the rest as it was, which is how a case
  // spoils the signed text itself.
  auto answer_with = [&](const std::string& key, const json::Value& value) {
    auto answer = feed.answer(good, package);
    answer[key] = value;
    return answer;
  };
  auto answer_without = [&](const std::string& key) {
    auto answer = feed.answer(good, package);
    answer.erase(key);
    return answer;
  };
  // Release fields as offered, beside metadata that claims otherwise.
  auto claiming = [&](const json::Value& claims) {
    // Signed with the feed's own metadata key, so the signature check passes. The plain fields
    // still describe the good release, and the failure comes from comparing the two.
    return answer_with("signed_metadata", testing_support::sign_claims(claims, feed.metadata_key));
  };
  // The feed's clock is in milliseconds, while the exp claim counts seconds.
  const std::uint64_t now_s = UpdateFeed::kNowMs / 1000;
  testing_support::SigningKey stranger;

  struct Case {
    std::string name;
    json::Value answer;
    std::string_view error;
  };
  // The exp cases pin the rule that it must be a whole number strictly above the present second:
  // now_s itself is already too late, and now_s + 10.5 is refused although it lies in the future.
  // The texts of the other claims must match exactly, so "TOLVO" in capitals fails.
  const std::vector<Case> cases = {
      {"no signed metadata", answer_without("signed_metadata"), kNotSigned},
      {"numeric signed metadata", answer_with("signed_metadata", 12), kNotSigned},
      {"answer not an object", json::Value::array({1}), kNotSigned},
      {"metadata not a document", answer_with("signed_metadata", "a.b"), kMalformed},
      {"signed by a stranger", answer_with("signed_metadata", testing_support::sign_claims(good, stranger)),
       kNotTrusted},
      {"exp equal to now", feed.answer(with("exp", now_s), package), kWrongTarget},
      {"exp a second ago", feed.answer(with("exp", now_s - 1), package), kWrongTarget},
      {"exp a fraction", feed.answer(with("exp", now_s + 10.5), package), kWrongTarget},
      {"exp a string", feed.answer(with("exp", std::to_string(now_s + 10)), package), kWrongTarget},
      {"exp negative", feed.answer(with("exp", -1), package), kWrongTarget},
      {"exp missing", feed.answer(without("exp"), package), kWrongTarget},
      {"another channel", feed.answer(with("channel", "offline-beta"), package), kWrongTarget},
      {"another platform", feed.answer(with("platform", "macos"), package), kWrongTarget},
      {"another architecture", feed.answer(with("architecture", "riscv64"), package), kWrongTarget},
      {"another edition", feed.answer(with("edition", "cloud"), package), kWrongTarget},
      {"iss in capitals", feed.answer(with("iss", "TOLVO"), package), kWrongTarget},
      {"another audience", feed.answer(with("aud", "tolvo"), package), kWrongTarget},
      {"claims not an object",
       answer_with("signed_metadata", testing_support::sign_document(
                                          R"({"alg":"EdDSA","typ":"JWT","kid":"prod-v1"})", "[1]", feed.metadata_key)),
       kWrongTarget},
      {"another version claimed", claiming(with("version", "1.2.0")), kChanged},
      {"another signature claimed", claiming(with("signature", "c2lnbmF0dXJl")), kChanged},
  };
  // One feed serves the whole table, each case replacing the answer of the one before. The
  // assertion ends the test before error() is read from a result that holds a value.
  for (const auto& c : cases) {
    feed.serve(c.answer);
    auto result = run();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(UpdateCheck, TheUrlClaimMustBeTheNormalisedAddress) {
  // The updater's address in the URL Standard's text: scheme and host in
  // lower case, "/" after a bare host, no default port, no dot segments.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTPS://Updates.Example.COM/a/../b/./c.tar.gz", "https://updates.example.com/b/c.tar.gz"},
      {"https://updates.example.com", "https://updates.example.com/"},
      {"https://updates.example.com:443/x", "https://updates.example.com/x"},
      {"https://updates.example.com:8443/x?y=1", "https://updates.example.com:8443/x?y=1"},
  };
  // In the first address "a/.." cancels out and "./" drops away, which turns /a/../b/./c.tar.gz
  // into /b/c.tar.gz. Port 443 goes because it is the default for https, while 8443 and the query
  // stay.
  for (const auto& [raw, normal] : cases) EXPECT_EQ(normalised_url(raw), normal) << raw;
  EXPECT_FALSE(normalised_url("not a url").has_value());

  // The feed's address is compared in that form: a claim in another
  // spelling of it differs.
  struct Spelling {
    std::string offered, claimed;
    bool holds;
  };
  for (const auto& c : {Spelling{"https://Updates.Example/r.tar.gz", "https://Updates.Example/r.tar.gz", false},
                        Spelling{"https://Updates.Example/r.tar.gz", "https://updates.example/r.tar.gz", true},
                        Spelling{"https://updates.example", "https://updates.example", false},
                        Spelling{"https://updates.example", "https://updates.example/", true}}) {
    auto claims = feed.claims(package);
    claims["url"] = c.claimed;
    auto answer = feed.answer(claims, package);
    // Set after the answer was built, so the plain field can be spelled differently from the
    // signed claim.
    answer["url"] = c.offered;
    feed.serve(answer);
    auto result = run();
    if (c.holds) {
      EXPECT_TRUE(result.has_value()) << c.claimed << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.claimed;
      EXPECT_EQ(result.error(), kChanged) << c.claimed;
    }
  }
}

TEST_F(UpdateCheck, ReleaseFieldsChangedBetweenTheTwoRequests) {
  const auto claims = feed.claims(package);
  const auto first = feed.answer(claims, package).dump();
  auto second = feed.answer(claims, package);
  // A real signature by the updater's key, but over other bytes, so it differs from the signature
  // that the claims name.
  second["signature"] = testing_support::sign_release("another release", feed.updater_key);
  // The requests are counted from 0: the first one, for the metadata, gets the matching answer,
  // and later ones get the changed signature.
  feed.on_feed([first, second = second.dump()](int nth) {
    return TlsReply{200, {}, nth == 0 ? first : second, {}, {}};
  });
  EXPECT_EQ(run().error(), kChanged);
}

TEST_F(UpdateCheck, TheHostAndTheFeedMustBeSound) {
  offer(feed.claims(package));
  // Besides other schemes, a host with user details, a query or a fragment is refused with the
  // same text, even though the feed has a good offer ready.
  for (const std::string host : {"http://127.0.0.1:1", "ftp://example.com", "https://user@example.com",
                                 "https://example.com?x", "https://example.com#x"}) {
    settings.host = host;
    EXPECT_EQ(run().error(), kNeedsHttps) << host;
  }
  settings = feed.settings(dir / "app");

  // The feed's certificate is trusted through its CA file only.
  settings.ca_file = std::string(kDebianCaFile);
  // Only the word "certificate" is looked for, so the rest of the message may change without
  // breaking the test.
  auto untrusted = run();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
  settings = feed.settings(dir / "app");

  feed.on_feed([](int) { return TlsReply{503, {}, "busy", {}, {}}; });
  EXPECT_NE(run().error().find("503"), std::string::npos);
  feed.on_feed([](int) { return TlsReply{200, {}, "{not json", {}, {}}; });
  EXPECT_EQ(run().error(), "The update server's answer could not be read. Try again later.");

  // A key entry that cannot be used has an error of its own and is not reported as kNotTrusted.
  // The feed was last set to broken JSON, so a good offer is served again and the key is the only
  // thing wrong.
  settings.metadata_keys = R"({"prod-v1":"AAAA"})";
  offer(feed.claims(package));
  EXPECT_EQ(run().error(), "Invalid release public key.");
}

// The client's own words ("Couldn't resolve host name: ...") stay in the log.
TEST_F(UpdateCheck, AnUnreachableFeedIsSaidPlainly) {
  // Names under .invalid are reserved and do not resolve, which counts as being offline. The
  // second host needs no name lookup and fails on connecting, so the server is reported as
  // unreachable instead.
  const std::pair<std::string, std::string_view> cases[] = {
      {"https://tolvo-feed.invalid", kOffline},
      {"https://127.0.0.1:1", kUnreachable},
  };
  for (const auto& [host, sentence] : cases) {
    settings.host = host;
    EXPECT_EQ(run().error(), sentence) << host;
  }
}

TEST(Offered, NotesAreTrimmedOrNull) {
  const std::vector<std::pair<json::Value, json::Value>> cases = {
      {"  Line one\n", "Line one"}, {" \n\t ", nullptr}, {"", nullptr}, {7, nullptr}, {nullptr, nullptr}};
  for (const auto& [notes, expected] : cases) {
    json::Value claims{{"notes", notes}};
    EXPECT_EQ(offered("2.0.0", claims, true)["notes"], expected) << notes.dump();
  }
  // A missing notes key gives the same null as blank notes. Comparing the dumped text also pins
  // the names and order of the keys.
  EXPECT_EQ(offered("2.0.0", json::Value::object(), true).dump(),
            R"({"available":true,"installed":true,"notes":null,"version":"2.0.0"})");
}

TEST(FeedUrl, JoinsTheTarget) {
  EXPECT_EQ(feed_url("https://h.example", "offline", "linux", "x86_64", "1.0.4"),
            "https://h.example/api/v1/updates/offline/linux/x86_64/1.0.4");
}

TEST(CompareVersions, OrdersSemanticVersions) {
  // Numeric parts compare as numbers, so rc.10 is above rc.9 although it sorts lower as text. A
  // word ranks above a number in a pre-release, and build details after "+" do not count. Two-part
  // versions, leading zeros and a "v" prefix are not semantic versions and give nothing.
  const std::vector<std::tuple<std::string, std::string, std::optional<int>>> cases = {
      {"1.0.10", "1.0.9", 1},   {"1.1.0", "1.0.4", 1},        {"1.0.4", "1.0.4", 0},
      {"2.0.0-rc.1", "2.0.0", -1}, {"2.0.0-rc.10", "2.0.0-rc.9", 1}, {"2.0.0-alpha", "2.0.0-1", 1},
      {"1.0.4+build.7", "1.0.4", 0}, {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt},
      {"v1.0.0", "1.0.0", std::nullopt}};
  for (const auto& [a, b, order] : cases) EXPECT_EQ(compare_versions(a, b), order) << a << " vs " << b;
}

}  // namespace
}  // namespace offline_updates
