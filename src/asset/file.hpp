#pragma once
// Open files and slices of them: how the scheme hands out a file's bytes
// without reading them into memory.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace asset {

// A file descriptor, closed when the value goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads into `out` from `offset` until it is full or the file ends; a read
// cut short by a signal is repeated. Answers the count read.
std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<char> out);

// At most `length` bytes from `offset` (fewer at the end of the file).
std::expected<std::string, std::error_code> served(int fd, std::uint64_t offset, std::uint64_t length);

// `length` bytes of an open file from `offset`. Copies share the file, so a
// slice can be handed to whoever streams it and read from any thread: reads
// never move a shared file position.
struct FileSlice {
  std::shared_ptr<const OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  // Reads from `at` bytes into the slice, at most to its end; 0 at the end.
  std::expected<std::size_t, std::error_code> read(std::uint64_t at, std::span<char> out) const;
};

}  // namespace asset
