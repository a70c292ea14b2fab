/*
 * Drives a running MediaListener from the client's side, using httplib for whole requests and bare
 * sockets for requests that are never finished. The fixture gives each test its own folder, scope
 * and listener, and tests turn a file into a request path through the listener's own file_url, so
 * none of them spells out the secret. Bodies are compared with the bytes kept in memory when the
 * file was written. Tests with stalled connections keep those open until the real request is over,
 * then close them.
 */
#include "asset/listener.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "asset/url.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

namespace asset {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text;
using namespace std::chrono_literals;

// A raw connection to the listener.
int connect_to(std::uint16_t port) {
  // The caller owns the returned descriptor and closes it; -1 stands for a failure of either call.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the listener has closed the connection (whatever it sent first),
// false when it is still open after `limit`.
bool closed_within(int fd, std::chrono::milliseconds limit) {
  // One deadline covers the whole wait, so bytes that keep arriving cannot extend it.
  const auto until = std::chrono::steady_clock::now() + limit;
  char buffer[512];
  for (;;) {
    // Cut to whole milliseconds, so less than 1 ms left counts as expired. Returning here also
    // keeps a negative timeout from poll, which would wait without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // Zero is an orderly close and a negative result a broken connection such as a reset; both
    // count as closed. Received bytes are discarded and the wait goes on.
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

// Members are destroyed in reverse order, so the listener stops before the scope it serves from
// and the folder go away. Keep `listener` declared after both.
class ListenerTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  Scope scope;
  std::string video;
  std::unique_ptr<MediaListener> listener;

  void SetUp() override {
    // Larger than one piece of the stream, so a body takes several.
    video.resize(600'000);
    // Neighbouring bytes differ and the pattern repeats only every 256, so a body shifted by a few
    // bytes fails the comparison: position 100 holds 700 % 256 = 188.
    for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>((i * 7) % 256);
    // The space in the name makes every request for this file depend on the path being encoded and
    // decoded correctly.
    write_text(dir / "app" / "clip one.mp4", video);
    // Lies inside the allowed folder and is refused all the same, unlike outside.mp4, which is
    // refused for its place.
    write_text(dir / "app" / "cookies.txt", "secret");
    write_text(dir / "outside.mp4", "x");
    scope.allow_app_data(dir / "app");
    auto started = MediaListener::start(scope);
    // A fatal failure here makes gtest skip the test body, so tests may use `listener` without
    // checking it.
    ASSERT_TRUE(started) << started.error();
    listener = std::move(*started);
  }

  httplib::Client client() const { return httplib::Client("127.0.0.1", listener->port()); }
  // The request target of a URL made by the listener.
  std::string target(const fs::path& path) const {
    // The origin has no trailing slash, so what remains starts with "/" and the secret.
    return listener->file_url(path).substr(listener->origin().size());
  }
};

TEST_F(ListenerTest, ServesRangesAndWholeFilesOverHttp) {
  const std::string path = target(dir / "app" / "clip one.mp4");
  EXPECT_TRUE(listener->base().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(local_file_url(dir / "app" / "clip one.mp4"), listener->origin() + path);

  auto c = client();
  auto part = c.Get(path, {{"Range", "bytes=100-299999"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-299999/600000");
  EXPECT_EQ(part->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(part->get_header_value("X-Content-Type-Options"), "nosniff");
  // Counted, not just read: a second Content-Length would leave the body's length in doubt.
  EXPECT_EQ(part->get_header_value_count("Content-Length"), 1u);
  EXPECT_EQ(part->body, video.substr(100, 299900));

  auto open_ended = c.Get(path, {{"Range", "bytes=599990-"}});
  ASSERT_TRUE(open_ended);
  EXPECT_EQ(open_ended->status, 206);
  EXPECT_EQ(open_ended->body, video.substr(599990));

  auto whole = c.Get(path);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, video);

  auto head = c.Head(path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "600000");
  EXPECT_TRUE(head->body.empty());

  auto head_part = c.Head(path, {{"Range", "bytes=0-99"}});
  ASSERT_TRUE(head_part);
  EXPECT_EQ(head_part->status, 206);
  EXPECT_EQ(head_part->get_header_value("Content-Length"), "100");
  EXPECT_EQ(head_part->get_header_value("Content-Range"), "bytes 0-99/600000");
  EXPECT_TRUE(head_part->body.empty());

  // A last position past the end, even the largest one, means "to the end".
  for (const char* range : {"bytes=599990-700000", "bytes=599990-18446744073709551615"}) {
    auto to_end = c.Get(path, {{"Range", range}});
    ASSERT_TRUE(to_end) << range;
    EXPECT_EQ(to_end->status, 206) << range;
    EXPECT_EQ(to_end->body, video.substr(599990)) << range;
  }

  // Positions run from 0 to 599999, so 600000 is the first that cannot be satisfied.
  auto past = c.Get(path, {{"Range", "bytes=600000-"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);
  EXPECT_EQ(past->get_header_value("Content-Range"), "bytes */600000");
}

TEST_F(ListenerTest, AnswersALongRangeInFull) {
  // Longer than the scheme's longest answer to an open range: the media player reads the end of
  // the answer as the end of the file, so a cut answer would end the video there.
  std::string film(3'000'000, '\0');
  for (std::size_t i = 0; i < film.size(); ++i) film[i] = static_cast<char>((i * 13) % 251);
  write_text(dir / "app" / "film.mp4", film);
  auto c = client();
  // From 0 and from 1,000 more than kLongestOpenRange (1,024,000 bytes) remains, so the default
  // cuts would shorten both answers; from 2,000,000 only 1,000,000 bytes remain.
  for (const std::uint64_t from : {0ull, 1'000ull, 2'000'000ull}) {
    const std::string range = "bytes=" + std::to_string(from) + "-";
    auto part = c.Get(target(dir / "app" / "film.mp4"), {{"Range", range}});
    ASSERT_TRUE(part) << range;
    EXPECT_EQ(part->status, 206) << range;
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes " + std::to_string(from) + "-2999999/3000000") << range;
    EXPECT_EQ(part->body, film.substr(from)) << range;
  }
}

TEST_F(ListenerTest, RefusesWhatTheSchemeRefusesAndStrangers) {
  auto c = client();
  const std::string good = target(dir / "app" / "clip one.mp4");
  struct Case {
    std::string what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // Whatever part of `good` follows, the first segment is forty letters and not the secret.
  const std::string secret_less = "/" + std::string(40, 'a') + "/" + good.substr(good.find("//") + 1);
  // A wrong or absent secret gets the same 404 as a missing file, while a refused file or host
  // gets 403.
  const Case cases[] = {
      {"outside the scope", "GET", target(dir / "outside.mp4"), {}, 403},
      {"a secret", "GET", target(dir / "app" / "cookies.txt"), {}, 403},
      {"missing", "GET", target(dir / "app" / "none.mp4"), {}, 404},
      {"wrong secret", "GET", secret_less, {}, 404},
      {"no secret", "GET", "/", {}, 404},
      {"another host name", "GET", good, {{"Host", "attacker.example:80"}}, 403},
      {"localhost by name", "GET", good, {{"Host", "localhost:" + std::to_string(listener->port())}}, 403},
      {"POST", "POST", good, {}, 405},
      {"DELETE", "DELETE", good, {}, 405},
  };
  for (const auto& cs : cases) {
    httplib::Request req;
    req.method = cs.method;
    req.path = cs.path;
    // httplib adds its own Host header only when the request has none, so the one given by a case
    // is what gets sent.
    req.headers = cs.headers;
    auto res = c.send(req);
    ASSERT_TRUE(res) << cs.what;
    EXPECT_EQ(res->status, cs.status) << cs.what;
    EXPECT_TRUE(res->body.empty()) << cs.what;
  }
}

TEST_F(ListenerTest, IdleConnectionsDoNotHoldUpARangeRequest) {
  // The listener is serving before the stalled connections come.
  ASSERT_TRUE(client().Head(target(dir / "app" / "clip one.mp4")));
  // 64 connections that never send a whole request, opened before the real one.
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (i % 2 == 0) ASSERT_GT(::send(fd, "GET /", 5, MSG_NOSIGNAL), 0);  // half start a request line
    idle.push_back(fd);
  }
  auto c = client();
  c.set_connection_timeout(1s);
  c.set_read_timeout(1s);
  const auto asked = std::chrono::steady_clock::now();
  auto part = c.Get(target(dir / "app" / "clip one.mp4"), {{"Range", "bytes=0-99"}});
  const auto waited = std::chrono::steady_clock::now() - asked;
  // Closed only after the answer, so all 64 were open throughout, and before the assertions, which
  // may leave the test early.
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, video.substr(0, 100));
  EXPECT_LT(waited, 1s);
}

TEST_F(ListenerTest, SlowHeadsHoldUpNoRequest) {
  // More connections than there are workers, each sending its head a byte at
  // a time, as long as the real request lasts.
  std::vector<int> slow;
  for (int i = 0; i < 140; ++i) {
    const int fd = connect_to(listener->port());
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    // Holds no line end, so the request line is never complete. At 50 ms a byte its 4,005 bytes
    // would take some 200 seconds.
    const std::string head = "GET /" + std::string(4000, 'a');
    for (std::size_t at = 0; !done && at < head.size(); ++at) {
      // The listener may already have dropped some of these; without MSG_NOSIGNAL, writing to one
      // could end the test process with SIGPIPE.
      for (int fd : slow) ::send(fd, head.data() + at, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(50ms);
    }
  });
  auto c = client();
  c.set_read_timeout(testing_support::patience(10s));
  auto part = c.Get(target(dir / "app" / "clip one.mp4"), {{"Range", "bytes=0-99"}});
  // The thread must have stopped before the descriptors are closed, or it could write into a later
  // connection that was given the same number.
  done = true;
  dribble.join();
  for (int fd : slow) ::close(fd);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, video.substr(0, 100));
}

TEST_F(ListenerTest, HeadsNotFinishedInTimeOrSizeAreDropped) {
  struct Case {
    const char* what;
    std::size_t bytes_per_send;
  };
  // The first case sends at most 600 bytes over about 30 seconds, so time has to end it; the
  // second adds 4,096 bytes every 50 ms and soon grows large.
  const Case cases[] = {{"a byte at a time", 1}, {"a head larger than allowed", 4096}};
  for (const auto& cs : cases) {
    const int fd = connect_to(listener->port());
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    std::thread sender([&] {
      const std::string chunk = "GET /" + std::string(cs.bytes_per_send, 'x');
      for (int i = 0; !done && i < 600; ++i) {
        // The first send starts at "GET /", later ones skip those 5 characters and send only 'x'.
        // With one byte per send that gives "G", "x", "x" and so on. A failed send means the
        // connection is gone.
        if (::send(fd, chunk.data() + (i == 0 ? 0 : 5), cs.bytes_per_send, MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(50ms);
      }
    });
    EXPECT_TRUE(closed_within(fd, testing_support::patience(25s))) << cs.what;
    done = true;
    sender.join();
    ::close(fd);
  }
}

TEST_F(ListenerTest, OneClientsIdleConnectionsLeaveRoomForTheNextRequest) {
  // Far more idle connections from one address than it may keep waiting: the
  // oldest go, and a fresh request is answered at once.
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_to(listener->port());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  EXPECT_TRUE(closed_within(idle.front(), testing_support::patience(20s))) << "the first idle connection is dropped for the later ones";
  auto c = client();
  c.set_read_timeout(testing_support::patience(10s));
  auto head = c.Head(target(dir / "app" / "clip one.mp4"));
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
}

TEST_F(ListenerTest, KeepsTheConnectionForTheNextRequest) {
  auto c = client();
  c.set_keep_alive(true);
  const std::string path = target(dir / "app" / "clip one.mp4");
  for (int i = 0; i < 3; ++i) {
    // The window moves by one byte each round (0-9, 1-10, 2-11), so an answer left over from the
    // round before would not match.
    auto part = c.Get(path, {{"Range", "bytes=" + std::to_string(i) + "-" + std::to_string(i + 9)}});
    ASSERT_TRUE(part) << i;
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, video.substr(i, 10));
  }
}

TEST_F(ListenerTest, StoppingWithdrawsTheBase) {
  // Read now, as the pointer is null after the reset.
  const auto port = listener->port();
  listener.reset();
  EXPECT_TRUE(local_file_url("/a.mp4").starts_with("asset://localhost/"));
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(std::chrono::milliseconds(500));
  // False only when no answer came at all. A running listener would answer "/" with 404, which
  // counts as a result.
  EXPECT_FALSE(c.Get("/"));
}

}  // namespace
}  // namespace asset
