#pragma once
// One streamed GET of a model file over libcurl. A file:// address answers
// the way an HTTP server would (200, 206 with its Content-Range, 416), so
// resuming works the same for the copy installed beside the application.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace offline_setup::http {

// The response as it stands before its first body byte.
struct Head {
  long status = 0;
  std::optional<std::string> content_range;
  std::optional<std::uint64_t> length;  // the body's exact length, when stated
};

inline constexpr std::string_view kStalled =
    "The model server stopped sending data. Run setup again to resume the download.";

struct Get {
  std::string url;
  std::uint64_t from = 0;  // above 0: ask for the open range "bytes=<from>-"
  std::chrono::milliseconds connect_timeout{30000};
  // The transfer is aborted when nothing arrives for this long, with this text.
  std::chrono::milliseconds stall{60000};
  std::string_view stalled = kStalled;
  // Only https, for the address and every redirect.
  bool https_only = false;
  // The certificates trusted (else libcurl's default bundle).
  std::optional<std::string> ca_file;
  // Extra request header lines ("Name: value").
  std::vector<std::string> headers;
};

// Takes a response as it arrives.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Once, before the first body byte (for an empty body, at its end).
  // False stops the transfer; `get` then answers `Ending::stopped`.
  virtual bool head(const Head& head) = 0;
  // Every piece of the body in order. A failure stops the transfer and is
  // what `get` answers.
  virtual std::expected<void, std::string> body(std::string_view bytes) = 0;
  // Now and then while the transfer runs, data or not (about once a second
  // at the least). A failure stops the transfer and is what `get` answers.
  virtual std::expected<void, std::string> tick() { return {}; }
};

enum class Ending { complete, stopped };

// Fails with the client's description of a transport failure, the
// receiver's failure, or the request's `stalled` text.
std::expected<Ending, std::string> get(const Get& request, Receiver& receiver);

}  // namespace offline_setup::http
