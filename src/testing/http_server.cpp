/*
 * Runs two kinds of loopback server on ports the system picks. The recording one serves from its
 * own thread: each request is stored and given the current canned answer under one mutex, which
 * the test's calls to set the answer or copy the requests also take. The silent one has no thread,
 * just a listening socket.
 */
#include "testing/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// The first match wins. A header sent empty also gives "", so has_header tells the two cases
// apart.
std::string RecordedRequest::header(const std::string& lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

bool RecordedRequest::has_header(const std::string& lower_name) const {
  return std::ranges::any_of(headers, [&](const auto& h) { return h.first == lower_name; });
}

RecordingServer::RecordingServer() {
  // Per-method handlers (a pre-routing handler would run before the body is read).
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest seen{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      // cpp-httplib adds the peer's address among the headers itself.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      seen.headers.emplace_back(lower(name), value);
    }
    std::lock_guard lock(mutex_);
    // Stored before the answer goes out, so a client that has its response finds its request in
    // requests().
    requests_.push_back(std::move(seen));
    res.status = answer_.status;
    for (const auto& [name, value] : answer_.headers) res.set_header(name, value);
    if (!answer_.body.empty()) res.set_content(answer_.body, answer_.content_type);
  };
  const std::string any = ".*";
  server_.Get(any, handle);
  server_.Post(any, handle);
  server_.Put(any, handle);
  server_.Patch(any, handle);
  server_.Delete(any, handle);
  server_.Options(any, handle);
  // Binding here, before the thread starts, makes the port known to url() once the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server found no free port");
  // The wait below keeps the destructor's stop() from coming before the server runs, which would
  // leave join() waiting.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
  server_.stop();
  thread_.join();
}

std::string RecordingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces the whole answer: fields the caller leaves out take CannedAnswer's defaults, such as
// status 200, not the earlier values.
void RecordingServer::answer(CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<RecordedRequest> RecordingServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

SilentServer::SilentServer() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the address lets the system choose; getsockname then writes the chosen port back
  // into it.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the silent test server could not listen");
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (socket_ >= 0) ::close(socket_);
}

std::string SilentServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace testing_support
