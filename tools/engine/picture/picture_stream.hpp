#pragma once
// Raw pictures as a tool writes them, read while they come: a store of fixed
// room, filled once from the front, so what is in never moves and can be
// read while more is written after it.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace tolvo {

class PictureStream {
 public:
  // Room for `room` bytes; memory is taken only as they are written.
  explicit PictureStream(std::size_t room) : data_(new char[std::max<std::size_t>(room, 1)]), room_(room) {}
  PictureStream(const PictureStream&) = delete;
  PictureStream& operator=(const PictureStream&) = delete;

  // Adds `bytes` after those in; what the room cannot hold is dropped.
  void put(std::string_view bytes) {
    std::lock_guard held(lock_);
    const std::size_t n = std::min(bytes.size(), room_ - filled_);
    if (n == 0) return;
    std::memcpy(data_.get() + filled_, bytes.data(), n);
    filled_ += n;
    changed_.notify_all();
  }
  // No more comes.
  void end() {
    std::lock_guard held(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  // Where the bytes lie: those `wait_for` said are in may be read.
  const char* data() const { return data_.get(); }
  // Waits until the first `bytes` are in or no more comes; answers what is in then.
  std::string_view wait_for(std::size_t bytes) const {
    std::unique_lock held(lock_);
    changed_.wait(held, [&] { return filled_ >= bytes || ended_; });
    return {data_.get(), filled_};
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t room_, filled_ = 0;
  bool ended_ = false;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
};

}  // namespace tolvo
