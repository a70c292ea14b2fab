#pragma once
// An HTTPS server on 127.0.0.1 for tests, with a certificate for that address
// made when it starts (OpenSSL's C API). Clients trust it through `ca_file`
// only. One handler answers every GET.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct TlsReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body sent piece by piece: each call gives the next piece; false ends
  // the response there (before `length` bytes if one is stated: cut short).
  std::function<bool(std::string& piece)> stream;
  std::optional<std::uint64_t> length;  // stated length of a streamed body
};

struct TlsRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& name) const;
};

class TlsServer {
 public:
  using Handler = std::function<TlsReply(const TlsRequest& request)>;

  // Writes the certificate and key into `folder`; throws when it cannot.
  TlsServer(const std::filesystem::path& folder, Handler handler);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path ca_file_;
};

}  // namespace testing_support
