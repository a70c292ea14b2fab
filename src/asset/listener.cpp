#include "asset/listener.hpp"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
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

}  // namespace

struct MediaListener::Server {
  httplib::Server http;
  std::thread thread;
};

std::expected<std::unique_ptr<MediaListener>, std::string> MediaListener::start(const Scope& scope) {
  std::unique_ptr<MediaListener> listener(new MediaListener());
  listener->server_ = std::make_unique<Server>();
  httplib::Server& http = listener->server_->http;
  const int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected(std::string("could not listen on the loopback address"));
  listener->port_ = static_cast<std::uint16_t>(port);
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
