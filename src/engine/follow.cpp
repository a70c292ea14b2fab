/*
 * Pulls events one at a time; `take` and the log push run inside this call, before the next event
 * is read.
 */
#include "engine/follow.hpp"

namespace engine {

std::optional<int> follow_child(platform::Child& child, FailureLog& failures, const LineTaker& take) {
  using Kind = platform::ChildEvent::Kind;
  while (auto event = child.next()) {
    if (event->kind == Kind::terminated) return event->status.code;
    if (event->kind == Kind::error)
      failures.push(event->text);
    else
      take(*event);
  }
  return std::nullopt;
}

}  // namespace engine
