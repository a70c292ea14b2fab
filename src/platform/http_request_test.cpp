/*
 * Runs platform::http::request against servers started on this machine and checks both ends of the
 * exchange: what the server recorded and what the caller got back. The first two tests use a
 * RecordingServer that gives a canned answer, one for the shape of the request and one for the
 * shape of the response. The other two make the transport fail, by address or by silence, and
 * check the start of the error text.
 */
#include "platform/http_request.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using platform::http::Request;
using testing_support::CannedAnswer;
using testing_support::RecordingServer;

// The name is compared exactly, so callers pass it in lower case, as Response keeps it; of
// repeated headers the first one wins.
std::optional<std::string> header_of(const platform::http::Response& response, const std::string& name) {
  for (const auto& [n, v] : response.headers)
    if (n == name) return v;
  return std::nullopt;
}

TEST(HttpRequest, SendsMethodPathHeadersAndBodyAsGiven) {
  RecordingServer server;
  server.answer({200, "{}", "application/json", {}});
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* content_length;  // "" for none
    const char* content_type;    // "" for none
  } cases[] = {
      {"GET", std::nullopt, {{"Accept", "application/json"}, {"X-Trace", "a b"}}, "", ""},
      // A POST without a body goes with an empty one and no form type.
      {"POST", std::nullopt, {{"Authorization", "Bearer t0k"}}, "0", ""},
      {"POST", R"({"a":1})", {{"Content-Type", "application/json"}}, "7", "application/json"},
      {"PUT", "plain", {}, "5", ""},
      {"DELETE", std::nullopt, {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // One server takes all the cases and its record keeps growing, so the count before the call is
    // what shows that exactly one request was added and that back() is this case's.
    auto before = server.requests().size();
    auto answer = platform::http::request({c.method, server.url() + "/api/x?q=1", c.headers, c.body});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1);
    const auto& got = seen.back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.path, "/api/x");
    // A missing body and an empty one look alike here; content-length tells them apart, "0" for
    // the POST without a body and "" for the GET.
    EXPECT_EQ(got.body, c.body.value_or(""));
    for (const auto& [name, value] : c.headers) {
      std::string lower_name;
      // The cast matters because std::tolower is undefined for a negative char.
      for (char ch : name) lower_name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(got.header(lower_name), value) << name;
    }
    EXPECT_EQ(got.header("content-length"), c.content_length);
    EXPECT_EQ(got.header("content-type"), c.content_type);
    EXPECT_FALSE(got.has_header("expect"));
  }
}

TEST(HttpRequest, AnswersStatusBodyAndLowerCasedHeadersWithoutFollowingRedirects) {
  struct Case {
    CannedAnswer answer;
  } cases[] = {
      {{200, R"({"ok":true})", "application/json", {{"X-Request-Id", "r1"}}}},
      {{204, "", "", {{"X-Request-Id", "r2"}}}},
      {{302, "", "", {{"Location", "http://127.0.0.1:1/elsewhere"}, {"X-Request-Id", "r3"}}}},
      {{422, R"({"message":"no"})", "application/json", {{"X-Request-Id", "r4"}}}},
      {{500, "broken", "text/plain", {{"X-Request-Id", "r5"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.status);
    // A new server for each case lets the count below start from zero.
    RecordingServer server;
    server.answer(c.answer);
    auto answer = platform::http::request({"GET", server.url() + "/", {}, std::nullopt});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, c.answer.status);
    EXPECT_EQ(answer->body, c.answer.body);
    // This reads the last canned header, so X-Request-Id has to stay last in each case; the 302
    // case lists Location before it.
    EXPECT_EQ(header_of(*answer, "x-request-id"), c.answer.headers.back().second);
    // A repeated request would make this 2. A followed redirect would go to port 1 instead and
    // show as a failure or another status.
    EXPECT_EQ(server.requests().size(), 1u);
    if (c.answer.status == 302) {
      EXPECT_EQ(header_of(*answer, "location"), "http://127.0.0.1:1/elsewhere");
    }
  }
}

TEST(HttpRequest, TransportFailuresAnswerTheClientsOwnText) {
  testing_support::TempDir dir;
  testing_support::write_text(dir / "secret.txt", "not for the network");
  int closed_port;
  {
    RecordingServer gone;
    // The port outlives its server, which is destroyed at the end of this block, so a connection
    // to it should be refused.
    closed_port = gone.port();
  }
  struct Case {
    std::string url;
    std::string starts_with;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", "Couldn't connect to server"},
      {"file://" + (dir / "secret.txt").string(), "Unsupported protocol"},
      {"ftp://127.0.0.1:" + std::to_string(closed_port) + "/", "Unsupported protocol"},
      {"http://", "URL using bad/illegal format or missing URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto answer = platform::http::request({"GET", c.url, {}, std::nullopt});
    ASSERT_FALSE(answer) << answer->body;
    // Only the start is compared, since the error buffer's detail may follow it.
    EXPECT_TRUE(answer.error().starts_with(c.starts_with)) << answer.error();
  }
}

TEST(HttpRequest, ASilentServerEndsInTheTotalTimeOut) {
  testing_support::SilentServer silent;
  Request request{"POST", silent.url() + "/api/desktop/logout", {}, std::nullopt};
  // Replaces the 20000 ms default, so the test ends soon.
  request.timeout = 300ms;
  auto answer = platform::http::request(request);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Timeout was reached: ")) << answer.error();
}

}  // namespace
