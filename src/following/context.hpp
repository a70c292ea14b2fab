#pragma once
// What the tracking commands reach of the application: the work gate and the
// pump it wakes, the record store, the engine's paths, the resources shipped
// with the application, the running trackers and the page's events. The
// command table builds it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/invocation.hpp"
#include "events/event_sink.hpp"
#include "following/tracking.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "util/guarded.hpp"
#include "work/wake.hpp"
#include "work/work_state.hpp"

namespace following {

struct Context {
  const work::WorkState& work;
  const work::WakeSender& wake;
  const library::Library& library;
  const engine::EnginePaths& engine;
  const std::optional<std::filesystem::path>& resource_dir;
  // Running subject trackers and stop requests, and the counter of runs.
  util::Guarded<Tracking<platform::ChildHandle>>& trackers;
  std::atomic<std::uint64_t>& runs;
  events::EventSink& events;
};

}  // namespace following
