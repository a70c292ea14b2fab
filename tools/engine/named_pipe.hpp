#pragma once
// A named pipe in a folder of its own under the temporary folder, for a tool
// to write into while this process reads it as it fills. Opened for reading
// at once, so the writer never waits to open it; the writer may also never
// come (it failed first), which the reader is told how to notice.
#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvo {

class NamedPipe {
 public:
  // A pipe called `name`, or why none could be made.
  static std::expected<NamedPipe, std::string> make(const std::string& name);
  NamedPipe(NamedPipe&& other) noexcept;
  NamedPipe& operator=(NamedPipe&&) = delete;
  NamedPipe(const NamedPipe&) = delete;
  ~NamedPipe();  // closes it and removes it with its folder

  const std::filesystem::path& path() const { return path_; }

  // Up to `size` bytes, waiting for them: how many, or 0 at the end, once a
  // writer has come and gone or `writer_done` answers true while none is
  // writing. Fails when `stopping` is set while it waits.
  std::expected<std::size_t, std::string> read(char* into, std::size_t size, const std::function<bool()>& writer_done,
                                               const std::atomic<bool>& stopping);
  // Closes the reading end: the writer's writes fail from then on.
  void close();

 private:
  NamedPipe(std::filesystem::path folder, std::filesystem::path path, int fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}

  std::filesystem::path folder_, path_;
  int fd_ = -1;
};

}  // namespace tolvo
