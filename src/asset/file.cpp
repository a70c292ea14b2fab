/*
 * Owns file descriptors and reads byte ranges from them. read_at is the loop beneath both other
 * readers: served collects its bytes in a string, and FileSlice::read turns a place in the slice
 * into one in the file.
 */
#include "asset/file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace asset {

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  // Self-assignment would otherwise close the descriptor and go on holding its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<std::string, std::error_code> served(int fd, std::uint64_t offset, std::uint64_t length) {
  // All of `length` is allocated before the first read, so callers must keep it bounded.
  std::string bytes(length, '\0');
  auto n = read_at(fd, offset, bytes);
  if (!n) return std::unexpected(n.error());
  bytes.resize(*n);
  return bytes;
}

std::expected<std::size_t, std::error_code> FileSlice::read(std::uint64_t at, std::span<char> out) const {
  // Also keeps length - at from wrapping.
  if (at >= length) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), length - at));
  return read_at(file->fd(), offset + at, out.first(wanted));
}

}  // namespace asset
