// The media listener's answer time to the page while 140 other connections
// each send one byte of a head a second (and connect again when dropped):
// a 100-byte range request on a new connection every 100 ms for the run,
// its median and longest wait. A plain program:
//   build/bin/bench_listener [--seconds N] [--slow N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asset/listener.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Opens a blocking IPv4 connection to the loopback address. The caller owns the returned
// descriptor and must close it; after a failed connect the socket is closed here and -1 comes
// back.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// One request on a fresh connection: the time to the end of the answer, or
// a negative time when none came within 30 s.
double ask(std::uint16_t port, const std::string& request) {
  // Taken before connecting, so the wait includes the connection's setup.
  const auto start = Clock::now();
  const int fd = connect_to(port);
  if (fd < 0) return -1;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buffer[4096];
  // The answer ends 100 body bytes after the blank line, matching the range 0-99: with the blank
  // line found at 180, reading goes on until 284 bytes are in. The npos test must come first,
  // since npos + 104 would wrap round to 103.
  while (got.find("\r\n\r\n") == std::string::npos || got.size() < got.find("\r\n\r\n") + 4 + 100) {
    pollfd p{fd, POLLIN, 0};
    // Worked out again on each pass, so the 30 s cover the whole answer and not each read.
    const auto left = std::chrono::seconds(30) - (Clock::now() - start);
    if (left <= Clock::duration::zero() ||
        ::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0)
      break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Only a partial-content answer counts; a 200 with the whole file is a failure too.
  if (!got.starts_with("HTTP/1.1 206")) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20, slow_count = 140;
  // Options are read in name and value pairs, so a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--slow")) slow_count = std::atoi(argv[i + 1]);
  }
  const fs::path folder = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
  fs::create_directories(folder);
  const fs::path file = folder / "clip.mp4";
  // The temporary stream closes at the end of this statement, so the 1,048,576 bytes are written
  // out before the listener starts.
  std::ofstream(file, std::ios::binary) << std::string(1 << 20, 'v');
  asset::Scope scope;
  scope.allow_app_data(folder);
  auto listener = asset::MediaListener::start(scope);
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.error().c_str());
    return 1;
  }
  const auto port = (*listener)->port();
  // Cutting the origin's length off the front of the URL leaves the path that the request line
  // needs.
  const std::string target = (*listener)->file_url(file).substr((*listener)->origin().size());
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nRange: bytes=0-99\r\nConnection: close\r\n\r\n";

  std::atomic<bool> done{false};
  std::atomic<long> reconnects{0};
  std::thread slow([&] {
    // -1 marks a slot without a connection; each pass tries such slots again.
    std::vector<int> fds(slow_count, -1);
    // Holds no line break, so the request line never ends however long the run is.
    const std::string head = "GET /" + std::string(100000, 'a');
    for (std::size_t at = 0; !done; ++at) {
      for (auto& fd : fds) {
        if (fd < 0) fd = connect_to(port);
        // MSG_NOSIGNAL turns a write to a dropped connection into an error, where SIGPIPE would
        // end the program.
        if (fd >= 0 && ::send(fd, head.data() + at % head.size(), 1, MSG_NOSIGNAL) < 0) {
          ::close(fd);
          fd = connect_to(port);
          ++reconnects;
        }
      }
      // The second is slept in tenths so that the end of the run is noticed quickly.
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the slow ones are in place

  std::vector<double> waits;
  int unanswered = 0;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    const double ms = ask(port, request);
    if (ms < 0) ++unanswered;
    else waits.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The thread uses locals of main by reference, so it is joined before they go.
  done = true;
  slow.join();
  listener->reset();
  fs::remove_all(folder);
  std::sort(waits.begin(), waits.end());
  // With an even count this is the upper of the middle two: the third of four.
  const double median = waits.empty() ? 0 : waits[waits.size() / 2];
  const double longest = waits.empty() ? 0 : waits.back();
  std::printf("%d slow connections, %d s: %zu requests answered, %d unanswered within 30 s; "
              "median %.2f ms, longest %.2f ms; slow connections dropped and made again: %ld\n",
              slow_count, seconds, waits.size(), unanswered, median, longest, reconnects.load());
  return unanswered == 0 ? 0 : 1;
}
