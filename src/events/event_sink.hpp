#pragma once
// Where the back end's named events go (to every window in the application;
// recorded in tests). A failed emit is ignored by callers.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace events {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const json::Value& payload) = 0;
};

class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const json::Value&) override {}
};

struct Event {
  std::string name;
  json::Value payload;
};

// Keeps every event in order; safe to use from several threads.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, const json::Value& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace events
