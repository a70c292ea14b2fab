/*
 * Carries one script message reply from the message to its answer. hold takes references to the
 * reply and its context, send uses them up, and a PendingReply dropped or overwritten unsent
 * passes them to the main thread to be answered there. The whole state is the ownership of Held: a
 * null held_ means sent or moved away.
 */
#include "window/pending_reply.hpp"

#include <string>

#include "app/bridge.hpp"
#include "logging/log.hpp"
#include "window/main_thread.hpp"

namespace window {
namespace {

constexpr std::string_view kTarget = "tolvo::window";
constexpr std::string_view kChannelClosed = "channel closed";

void unref_reply(WebKitScriptMessageReply* reply) { webkit_script_message_reply_unref(reply); }

}  // namespace

struct PendingReply::Held {
  ObjectRef<JSCContext> context;
  Owned<WebKitScriptMessageReply, &unref_reply> reply;

  Held(ObjectRef<JSCContext> c, Owned<WebKitScriptMessageReply, &unref_reply> r)
      : context(std::move(c)), reply(std::move(r)) {}

  // The page parses the answer's text: one string in the script context, not a tree of objects.
  void answer(const json::Value& wire) {
    expect_main_thread("PendingReply::send");
    JSCValue* value = jsc_value_new_string(context.get(), json::compact_ascii(wire).c_str());
    webkit_script_message_reply_return_value(reply.get(), value);
    g_object_unref(value);
  }
};

PendingReply::PendingReply(std::unique_ptr<Held> held) : held_(std::move(held)) {}
PendingReply::PendingReply(PendingReply&& other) noexcept : held_(std::move(other.held_)) {}

PendingReply PendingReply::hold(JSCContext* context, WebKitScriptMessageReply* reply) {
  expect_main_thread("PendingReply::hold");
  // adopt adds no reference of its own, so one is taken here for it to own.
  webkit_script_message_reply_ref(reply);
  return PendingReply(std::make_unique<Held>(ref_object(context),
                                             Owned<WebKitScriptMessageReply, &unref_reply>::adopt(reply)));
}

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept {
  if (this != &other) {
    // The reply being replaced is still owed an answer, so it is abandoned, not just overwritten.
    abandon(std::move(held_));
    held_ = std::move(other.held_);
  }
  return *this;
}

PendingReply::~PendingReply() { abandon(std::move(held_)); }

void PendingReply::abandon(std::unique_ptr<Held> held) {
  if (!held) return;
  // The handles are released where they are used: on the main thread.
  on_main_thread([held = std::shared_ptr<Held>(std::move(held))] {
    held->answer(app::wire_answer(std::unexpected(std::string(kChannelClosed))));
  });
}

void PendingReply::send(const json::Value& wire) && {
  // Taken out first, so sent() is true from here on and the handles are released when this
  // function returns.
  auto held = std::move(held_);
  if (!held) {
    logging::error(kTarget, "a reply to the page was sent twice");
    return;
  }
  held->answer(wire);
}

void SharedReply::send(const json::Value& wire) const {
  std::optional<PendingReply> reply;
  {
    std::lock_guard lock(slot_->mutex);
    // Only the swap is locked: one caller gets the reply, later ones get an empty optional, and
    // the page is answered outside the lock.
    reply.swap(slot_->reply);
  }
  if (!reply) {
    logging::error(kTarget, "a reply to the page was answered twice");
    return;
  }
  std::move(*reply).send(wire);
}

}  // namespace window
