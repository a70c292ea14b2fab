#pragma once
// Answering one request for a local file: the scope check, the content type,
// whole files and single byte ranges. Pure apart from reading the file system:
// the WebKit scheme handler and the loopback listener both hand their requests
// here and send the answer on. Bodies of files are slices of the open file,
// streamed by the caller, never read into memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "asset/file.hpp"
#include "asset/scope.hpp"

namespace asset {

// The scheme of the application's own page; a request from "<scheme>://localhost"
// (or from the host "<scheme>.localhost") may read the answer cross-origin.
inline constexpr std::string_view kPageScheme = "tolvo";

struct Request {
  std::string method = "GET";
  // "asset://localhost/<encoded path>", or any URL whose path is that; the
  // host is not looked at.
  std::string uri;
  std::optional<std::string> range;   // the "range" header
  std::optional<std::string> origin;  // the "origin" header
  // Ranges answered in full, however long, in place of the scheme's cuts: WebKit's
  // media player takes the end of a range answer for the end of the file, and
  // past it neither plays nor seeks.
  bool whole_ranges = false;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 500;
  // Lower-case names, in the order they are to be sent.
  Headers headers;
  // Small bytes (empty for errors and HEAD), or the slice of the file to send.
  std::variant<std::string, FileSlice> body;

  std::optional<std::string_view> header(std::string_view name) const;
  std::uint64_t body_size() const;
};

// Never fails: every outcome is an answer.
//   400 the URI does not parse; 403 a relative path, a ".." component, a path
//   outside the scope, a file whose real path is outside it once open, a
//   secret (by name or by identity: a hard link to one), or the system
//   refusing access; 404 a
//   missing file in the scope; 500 a NUL byte in the path, a folder, any other
//   failure; 416 an unsatisfiable or malformed range. A range is answered
//   cut to the scheme's longest answers unless the request asks for it whole.
// Every answer carries "x-content-type-options: nosniff", and ends with
// "access-control-allow-origin" when the origin is the page's own.
Response respond(const Request& request, const Scope& scope, std::string_view page_scheme = kPageScheme);

// A status and headers with every header whose value holds a control
// character (below 32 other than tab, or 127) left out.
Response answer(int status, Headers headers, std::variant<std::string, FileSlice> body = std::string());

}  // namespace asset
