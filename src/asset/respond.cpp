#include "asset/respond.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "asset/content_type.hpp"
#include "asset/range.hpp"
#include "asset/url.hpp"
#include "util/text.hpp"

namespace asset {
namespace {

bool has_control(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 32 && b != '\t') || b == 127;
  });
}

// The origin, kept as received, when it is the page's own.
std::optional<std::string> page_origin(const std::optional<std::string>& origin, std::string_view page_scheme) {
  if (!origin || !util::is_visible_ascii(*origin)) return {};
  auto parts = url_scheme_host(*origin);
  if (!parts) return {};
  const bool own_scheme = parts->scheme == page_scheme && parts->host == "localhost";
  const bool mapped_host = parts->host == fmt::format("{}.localhost", page_scheme);
  if (!own_scheme && !mapped_host) return {};
  return *origin;
}

int status_for(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return 404;
    case EACCES:
    case EPERM: return 403;
    default: return 500;
  }
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return std::string_view(v);
  return {};
}

std::uint64_t Response::body_size() const {
  if (const auto* slice = std::get_if<FileSlice>(&body)) return slice->length;
  return std::get<std::string>(body).size();
}

Response answer(int status, Headers headers, std::variant<std::string, FileSlice> body) {
  std::erase_if(headers, [](const auto& h) { return has_control(h.second); });
  return Response{status, std::move(headers), std::move(body)};
}

Response respond(const Request& request, const Scope& scope, std::string_view page_scheme) {
  const std::optional<std::string> origin = page_origin(request.origin, page_scheme);
  const bool head = request.method == "HEAD";
  auto finish = [&](int status, Headers headers, std::variant<std::string, FileSlice> body) {
    headers.emplace_back("x-content-type-options", "nosniff");
    if (origin) headers.emplace_back("access-control-allow-origin", *origin);
    return answer(status, std::move(headers), std::move(body));
  };
  auto error = [&](int status) { return finish(status, {}, std::string()); };

  auto encoded = url_path(request.uri);
  if (!encoded) return error(400);
  const std::string path = decode_path(*encoded);

  // The name is checked first (which tells a missing file in the scope from
  // one outside it), then the canonical path is opened and what was opened is
  // checked again: a folder on the way swapped for a link in between shows
  // in the open file's real path, and a link put in place of the file itself
  // is not followed. The answer is read from that same descriptor.
  auto canonical = scope.resolve(path);
  // No file has a NUL byte in its name.
  if (!canonical) return error(canonical.error() == Refusal::Nul ? 404 : 403);

  // Non-blocking, so that a FIFO cannot hold the caller; only regular files
  // are served.
  const int fd = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return error(errno == ELOOP ? 403 : status_for(errno));
  auto file = std::make_shared<const OpenFile>(fd);
  if (!scope.allows_open(fd)) return error(403);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return error(status_for(errno));
  if (!S_ISREG(st.st_mode)) return error(403);
  // A name ending "/." or "/" names a folder, which a file is not.
  if (path.ends_with("/.") || path.ends_with('/')) return error(404);
  const auto size = static_cast<std::uint64_t>(st.st_size);

  auto first = served(fd, 0, std::min<std::uint64_t>(size, kSniffBytes));
  if (!first) return error(status_for(first.error().value()));
  Headers headers{{"content-type", std::string(content_type(path, *first))}};

  // Several ranges at once are answered with the whole file, as by a server that reads no ranges.
  if (request.range && util::is_visible_ascii(*request.range)) headers.emplace_back("accept-ranges", "bytes");
  if (request.range && util::is_visible_ascii(*request.range) && request.range->find(',') == std::string::npos) {
    headers.emplace_back("access-control-expose-headers", "content-range");
    const auto range = parse_range(*request.range, size, request.whole_ranges ? kUncut : RangeCuts{});
    if (!range) {
      headers.emplace_back("content-range", fmt::format("bytes */{}", size));
      return finish(416, std::move(headers), std::string());
    }
    headers.emplace_back("content-range", fmt::format("bytes {}-{}/{}", range->start, range->end, size));
    headers.emplace_back("content-length", std::to_string(range->length()));
    if (head) return finish(206, std::move(headers), std::string());
    return finish(206, std::move(headers), FileSlice{std::move(file), range->start, range->length()});
  }

  headers.emplace_back("content-length", std::to_string(size));
  if (head || size == 0) return finish(200, std::move(headers), std::string());
  return finish(200, std::move(headers), FileSlice{std::move(file), 0, size});
}

}  // namespace asset
