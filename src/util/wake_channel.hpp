#pragma once
// An unbounded channel of empty messages: senders wake, one receiver waits.
// Each message sent leads to one receive. The channel closes when every
// sender is gone (or close() is called); a send to a closed channel does
// nothing, and a receive on a closed, empty channel answers false.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace util {

class WakeChannel {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t pending = 0;
    std::size_t senders = 0;
    bool closed = false;
  };

  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> shared);
    Sender(const Sender& other);
    Sender& operator=(const Sender& other);
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender&& other) noexcept;
    ~Sender();
    void send() const;
    explicit operator bool() const { return static_cast<bool>(shared_); }

   private:
    void release();
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Waits for one message; false once the channel is closed and empty.
    bool receive();
    // Takes one message if there is one, without waiting.
    bool try_receive();
    std::size_t pending() const;
    void close();

   private:
    std::shared_ptr<Shared> shared_;
  };

  // A connected pair.
  static std::pair<Sender, Receiver> make();
};

}  // namespace util
