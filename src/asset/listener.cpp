#include "asset/listener.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "asset/respond.hpp"
#include "asset/url.hpp"
#include "log/log.hpp"
#include "util/random.hpp"

namespace asset {
namespace {

// The most a body is sent in one piece.
constexpr std::size_t kPiece = 256 * 1024;

// A connection that sends nothing, or stops reading, is dropped after a few
// seconds; and there are workers enough that many stalled connections at
// once leave room for the web view's own requests.
constexpr time_t kReadTimeoutSeconds = 3;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr std::size_t kWorkers = 128;

std::optional<std::string> header_of(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return {};
  return req.get_header_value(name);
}

// Hands an answer to the server. Content type and length are the server's to
// write (it would send them twice otherwise); a slice becomes a provider that
// reads the file piece by piece as the socket takes it.
void deliver(Response response, httplib::Response& res) {
  res.status = response.status;
  std::string type;
  std::uint64_t declared = 0;
  for (auto& [name, value] : response.headers) {
    if (name == "content-type") {
      type = value;
    } else if (name == "content-length") {
      std::from_chars(value.data(), value.data() + value.size(), declared);
    } else {
      res.set_header(name, value);
    }
  }
  if (auto* slice = std::get_if<FileSlice>(&response.body)) {
    auto buffer = std::make_shared<std::vector<char>>(std::min<std::uint64_t>(slice->length, kPiece));
    res.set_content_provider(
        slice->length, type,
        [slice = *slice, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          auto n = slice.read(offset, std::span(buffer->data(), std::min(length, buffer->size())));
          // A file cut short or unreadable ends the connection; the status is gone.
          if (!n || *n == 0) return false;
          return sink.write(buffer->data(), *n);
        });
    return;
  }
  const auto& bytes = std::get<std::string>(response.body);
  if (!bytes.empty()) {
    res.set_content(bytes, type);
  } else if (declared > 0) {
    // HEAD: the length is announced, the provider is never asked.
    res.set_content_provider(declared, type, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  } else if (!type.empty()) {
    res.set_content(std::string(), type);
  }
}

// cpp-httplib listens with a backlog of 5: handshakes past it in a burst of
// connections are dropped and retried only a second or more later. Its
// listening socket, found by its address, is given the system's longest.
void lengthen_backlog(std::uint16_t port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    int listening = 0;
    socklen_t length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) continue;
    sockaddr_in address{};
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
        ntohs(address.sin_port) != port || ntohl(address.sin_addr.s_addr) != INADDR_LOOPBACK)
      continue;
    ::listen(fd, SOMAXCONN);
  }
}

}  // namespace

struct MediaListener::Server {
  httplib::Server http;
  std::thread thread;
};

std::expected<std::unique_ptr<MediaListener>, std::string> MediaListener::start(const Scope& scope) {
  std::unique_ptr<MediaListener> listener(new MediaListener());
  listener->server_ = std::make_unique<Server>();
  httplib::Server& http = listener->server_->http;
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_keep_alive_timeout(kReadTimeoutSeconds);
  http.set_write_timeout(kWriteTimeoutSeconds);
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  const int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected(std::string("could not listen on the loopback address"));
  listener->port_ = static_cast<std::uint16_t>(port);
  lengthen_backlog(listener->port_);
  listener->secret_ = util::random_hex(16);
  listener->base_ = fmt::format("http://127.0.0.1:{}/{}/", port, listener->secret_);

  const std::string origin = listener->origin();
  const std::string host = fmt::format("127.0.0.1:{}", port);
  const std::string prefix = fmt::format("/{}/", listener->secret_);
  http.set_pre_routing_handler([&scope, origin, host, prefix](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A page elsewhere reaching the port under another name is turned away.
    if (req.get_header_value("Host") != host) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!req.target.starts_with(prefix)) {
      res.status = 404;
      return httplib::Server::HandlerResponse::Handled;
    }
    // The range is ours to read (from the header, as the scheme does); the
    // server must not cut the body again.
    const_cast<httplib::Request&>(req).ranges.clear();
    Request request{req.method, origin + req.target.substr(prefix.size() - 1), header_of(req, "Range"),
                    header_of(req, "Origin")};
    deliver(respond(request, scope), res);
    return httplib::Server::HandlerResponse::Handled;
  });

  listener->server_->thread = std::thread([&http] { http.listen_after_bind(); });
  // `stop` only reaches a server that has begun listening.
  for (int i = 0; i < 2000 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  publish_media_base(listener->base_);
  logging::info("tolvo::asset", "media listener started", {{"port", port}});
  return listener;
}

MediaListener::~MediaListener() {
  withdraw_media_base(base_);
  if (server_) {
    server_->http.stop();
    if (server_->thread.joinable()) server_->thread.join();
  }
}

std::string MediaListener::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string MediaListener::file_url(const std::filesystem::path& path) const { return url_under(base_, path); }

}  // namespace asset
