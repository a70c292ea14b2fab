#pragma once
// What the clip commands reach of the application: the work gate and the
// pump it wakes, the record store, the engine's paths, the data folder and
// the page's events. The command table builds it.
#include <filesystem>

#include "engine/invocation.hpp"
#include "events/event_sink.hpp"
#include "library/store.hpp"
#include "work/wake.hpp"
#include "work/work_state.hpp"

namespace editing {

struct Context {
  const work::WorkState& work;
  const work::WakeSender& wake;
  const library::Library& library;
  const engine::EnginePaths& engine;
  const std::filesystem::path& app_data;
  events::EventSink& events;
};

}  // namespace editing
