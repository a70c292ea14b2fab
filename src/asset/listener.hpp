#pragma once
// The loopback media listener: the same answers as the "asset" scheme over
// plain HTTP, for the web view's media player, which cannot read custom
// schemes. It listens on 127.0.0.1 only, at a port the system picks, and
// answers only requests whose first path segment is its random secret and
// whose Host header names it; GET and HEAD only. A byte range is answered in
// full: the media player takes an answer's end for the file's end. Bodies are
// streamed from the open file in pieces. Request heads are read by one thread for every
// connection at once, each bounded in time and size, so connections that
// dawdle hold no worker; past a number waiting from one address, the one
// waiting longest is dropped.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "asset/scope.hpp"

namespace asset {

class MediaListener {
 public:
  // Starts serving `scope`, which must outlive the listener, and publishes its
  // base for `local_file_url`.
  static std::expected<std::unique_ptr<MediaListener>, std::string> start(const Scope& scope);
  // Stops serving, waits for the serving thread and withdraws the base.
  ~MediaListener();
  MediaListener(const MediaListener&) = delete;
  MediaListener& operator=(const MediaListener&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>": the origin the page's security policy allows.
  std::string origin() const;
  // "http://127.0.0.1:<port>/<secret>/"; a file's URL is this followed by its
  // encoded path.
  const std::string& base() const { return base_; }
  std::string file_url(const std::filesystem::path& path) const;

 private:
  struct Server;
  MediaListener() = default;

  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::string secret_;
  std::string base_;
};

}  // namespace asset
