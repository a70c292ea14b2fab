#pragma once
// Events on their way to the page, gathered between deliveries. Events are
// added from any thread and taken in one batch on the thread that delivers
// them. A progress event ("...:progress") of a job replaces the one of the
// same job still waiting, so a busy run sends its latest progress once per
// delivery instead of every step; every other event is kept, in order.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace app {

struct PageEvent {
  std::string name;
  json::Value payload;
};

class EventBatch {
 public:
  // True when the batch was empty, so the caller arranges a delivery.
  bool add(std::string_view name, const json::Value& payload);
  // Every waiting event, in the order added; the batch is empty after.
  std::vector<PageEvent> take();

  // What makes two progress events the same job's: the event's name, the
  // project, the clip and the state; none for an event that is not progress.
  static std::optional<std::string> progress_key(std::string_view name, const json::Value& payload);

 private:
  struct Waiting {
    PageEvent event;
    std::optional<std::string> key;
  };
  std::mutex mutex_;
  std::vector<Waiting> waiting_;
};

// One script that hands each event to window.__TOLVO__.emit in order; a
// listener that throws does not keep the events after it from the page.
std::string emit_script(const std::vector<PageEvent>& events);

}  // namespace app
