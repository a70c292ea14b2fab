/*
 * Runs AuthClient against test servers and checks which addresses create accepts, what the logout
 * request holds and how the answers are classified. The table-driven tests name the current case
 * with SCOPED_TRACE. They use ASSERT where the following lines would read a missing value, which
 * ends the whole test at that case, and EXPECT where the checks can go on.
 */
#include "auth/client.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "testing/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using auth::AuthClient;
using auth::AuthError;
using Kind = auth::AuthError::Kind;
using testing_support::CannedAnswer;
using testing_support::RecordingServer;

TEST(AuthClient, KeepsOnlyHttpAndHttpsAddressesAndPlainHttpOnlyToThisMachine) {
  struct Case {
    std::string stored;
    std::optional<std::string> host;  // none: NotAnAddress
  } cases[] = {
      {" \t https://accounts.example.com/// \n", "https://accounts.example.com"},
      {"\u00a0https://accounts.example.com/base/\u2003", "https://accounts.example.com/base"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.45.6.7", "http://127.45.6.7"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://LocalHost:3000", "http://LocalHost:3000"},
      {"ftp://127.0.0.1/", std::nullopt},
      {"HTTP://127.0.0.1", std::nullopt},
      {"Https://accounts.example.com", std::nullopt},
      {"http:/x", std::nullopt},
      {"///", std::nullopt},
      {"   ", std::nullopt},
      {"accounts.example.com", std::nullopt},
      // The token would cross the network in the clear.
      {"http://accounts.example.com", std::nullopt},
      {"http://192.0.2.1", std::nullopt},
      {"http://128.0.0.1", std::nullopt},
      {"http://localhost.example.com", std::nullopt},
      {"http://127.0.0.1@accounts.example.com", std::nullopt},
      {"http://accounts.example.com#@127.0.0.1", std::nullopt},
      {"http://[::2]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto client = AuthClient::create(c.stored);
    if (c.host) {
      ASSERT_TRUE(client) << client.error().display();
      EXPECT_EQ(client->host(), *c.host);
    } else {
      // The streamed text is evaluated only when the assertion fails, so host() is not called on
      // an expected that holds an error.
      ASSERT_FALSE(client) << client->host();
      EXPECT_EQ(client.error().kind(), Kind::NotAnAddress);
      EXPECT_EQ(client.error().display(), "that does not look like a TolvoClip address");
    }
  }
}

TEST(AuthClient, SignOutPostsTheNoticeAndReadsEveryAnswer) {
  struct Case {
    CannedAnswer answer;
    std::optional<std::string> value;  // compact JSON of a success
    // Must be set whenever value is none, since the failure branch dereferences it.
    std::optional<Kind> kind;
    std::string display;
  } cases[] = {
      {{200, R"({"signed_out": true})"}, R"({"signed_out":true})", {}, ""},
      {{200, "not json", "text/plain"}, "null", {}, ""},
      {{204, ""}, "null", {}, ""},
      {{401, R"({"message": "that session has ended"})"}, {}, Kind::Refused, "that session has ended"},
      {{401, ""}, {}, Kind::Refused, "that was refused"},
      {{403, R"({"message": "not this machine"})"}, {}, Kind::Refused, "not this machine"},
      {{403, ""}, {}, Kind::Refused, "that was refused"},
      {{422, R"({"message": "bad token"})"}, {}, Kind::Refused, "bad token"},
      {{422, R"({"message": 42})"}, {}, Kind::Refused, "that was refused"},
      {{422, R"(["message"])"}, {}, Kind::Refused, "that was refused"},
      {{429, R"({"message": "slow down"})"}, {}, Kind::TooManyAttempts,
       "too many attempts just now. Wait a minute and try again."},
      {{500, R"({"message": "it broke"})"}, {}, Kind::Status, "the site answered with 500"},
      {{302, "", "", {{"Location", "http://127.0.0.1:1/elsewhere"}}}, {}, Kind::Status, "the site answered with 302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.status);
    // A fresh server for each case keeps the request count below at one.
    RecordingServer server;
    server.answer(c.answer);
    // The added blanks and slashes check that the path still arrives as "/api/desktop/logout",
    // with no doubled slash.
    auto client = AuthClient::create(" " + server.url() + "/// ");
    ASSERT_TRUE(client);
    auto outcome = client->sign_out("t0k3n");

    if (c.value) {
      ASSERT_TRUE(outcome) << outcome.error().display();
      EXPECT_EQ(json::compact(*outcome), *c.value);
    } else {
      ASSERT_FALSE(outcome) << json::compact(*outcome);
      // For the 302 row this also shows that the redirect is not followed: its Location names
      // another port, so following it would not report this server's 302.
      EXPECT_EQ(outcome.error().kind(), *c.kind);
      EXPECT_EQ(outcome.error().display(), c.display);
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/desktop/logout");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer t0k3n");
    EXPECT_EQ(seen[0].header("accept"), "application/json");
    EXPECT_EQ(seen[0].header("user-agent"), "tolvo-desktop/1.0.1");
    EXPECT_EQ(seen[0].body, "");
  }
}

TEST(AuthClient, ASilentServerIsUnreachableAfterTheTimeOut) {
  testing_support::SilentServer silent;
  // 300 ms replaces the 20-second default so that the test ends soon.
  auto client = AuthClient::create(silent.url(), {.timeout = 300ms});
  ASSERT_TRUE(client);
  auto outcome = client->sign_out("t0k3n");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), Kind::Unreachable);
  // Only the start and the end are compared, because the text between them is the HTTP client's
  // own detail about the failure.
  EXPECT_TRUE(outcome.error().display().starts_with("Timeout was reached: ")) << outcome.error().display();
  EXPECT_TRUE(outcome.error().display().ends_with(" could not be reached")) << outcome.error().display();
}

TEST(AuthError, DisplaysCarryTheirValues) {
  EXPECT_EQ(AuthError::unreachable("Couldn't connect to server").display(),
            "Couldn't connect to server could not be reached");
  // 65535 is the largest value the 16-bit status can hold, and it must be printed unchanged.
  EXPECT_EQ(AuthError::status(65535).display(), "the site answered with 65535");
}

}  // namespace
