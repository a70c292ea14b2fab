#pragma once
// The answer the page waits for on one bridge message. Move-only: sending
// consumes it, so no path can answer or release it twice. One that goes
// unanswered (its last holder dropped it: a window closing, a dialog that
// went without a response) answers "channel closed" once, on the main thread.
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>

#include "json/value.hpp"
#include "window/handles.hpp"

namespace window {

class PendingReply {
 public:
  // On the main thread, inside the message's signal: holds the reply and its context.
  static PendingReply hold(JSCContext* context, WebKitScriptMessageReply* reply);

  PendingReply(PendingReply&&) noexcept;
  PendingReply& operator=(PendingReply&& other) noexcept;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // From any thread: an unsent reply is answered "channel closed" on the main thread.
  ~PendingReply();

  // On the main thread: returns the wire answer's JSON text to the page.
  void send(const json::Value& wire) &&;
  bool sent() const { return held_ == nullptr; }

 private:
  struct Held;
  explicit PendingReply(std::unique_ptr<Held> held);
  static void abandon(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

// A reply that copies of a callback share (std::function must be copyable):
// the first answer goes to the page, any later one is logged and dropped.
class SharedReply {
 public:
  explicit SharedReply(PendingReply reply) : slot_(std::make_shared<Slot>(std::move(reply))) {}
  // On the main thread.
  void send(const json::Value& wire) const;

 private:
  struct Slot {
    explicit Slot(PendingReply r) : reply(std::move(r)) {}
    std::mutex mutex;
    std::optional<PendingReply> reply;
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace window
