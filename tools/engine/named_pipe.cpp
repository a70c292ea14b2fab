#include "named_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "util/random.hpp"

namespace tolvo {

namespace fs = std::filesystem;

namespace {

// How long a read waits before it looks at `writer_done` and `stopping` again.
constexpr int kLookEveryMs = 100;
// Room for a few pictures in the pipe, so the writer seldom waits on the reader.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

std::expected<NamedPipe, std::string> NamedPipe::make(const std::string& name) {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / ("tolvo-pipe-" + util::random_hex(8));
  if (ec || !fs::create_directory(folder, ec) || ec)
    return std::unexpected(fmt::format("could not make a folder for a pipe: {}", ec.message()));
  const fs::path path = folder / name;
  if (::mkfifo(path.c_str(), 0600) != 0) {
    const int error = errno;
    fs::remove_all(folder, ec);
    return std::unexpected(fmt::format("could not make the pipe {}: {}", path.string(), std::strerror(error)));
  }
  // Without waiting for a writer; a read then finds the end only after one has come and gone.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    fs::remove_all(folder, ec);
    return std::unexpected(fmt::format("could not open the pipe {}: {}", path.string(), std::strerror(error)));
  }
  (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);  // a larger pipe is a courtesy
  return NamedPipe(folder, path, fd);
}

NamedPipe::NamedPipe(NamedPipe&& other) noexcept
    : folder_(std::move(other.folder_)), path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.folder_.clear();
}

NamedPipe::~NamedPipe() {
  close();
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

void NamedPipe::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<std::size_t, std::string> NamedPipe::read(char* into, std::size_t size,
                                                        const std::function<bool()>& writer_done,
                                                        const std::atomic<bool>& stopping) {
  if (fd_ < 0) return std::unexpected(std::string("the pipe is closed"));
  for (;;) {
    const ssize_t got = ::read(fd_, into, size);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno != EAGAIN && errno != EINTR)
      return std::unexpected(fmt::format("could not read the pipe {}: {}", path_.string(), std::strerror(errno)));
    // Nothing now: 0 is the end once a writer has gone, else no writer has come yet.
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, kLookEveryMs);
    if (ready > 0 && (watched.revents & POLLIN)) continue;
    if (ready > 0 && (watched.revents & POLLHUP)) return 0;
    if (stopping) return std::unexpected(std::string("stopped"));
    // The writer's end is reported by POLLHUP above; one that never came is over when its tool is.
    if (ready == 0 && writer_done()) return 0;
  }
}

}  // namespace tolvo
