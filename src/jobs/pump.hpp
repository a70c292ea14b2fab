#pragma once
// The job pump: one long-lived thread that runs queued projects one at a
// time, in queue order, while safe mode is off, no editing runs and no update
// holds the work gate.
#include <functional>

#include "app/app_state.hpp"
#include "engine/invocation.hpp"
#include "work/wake.hpp"

namespace jobs {

// Runs one project to its end; the driver in production.
using Runner = std::function<std::expected<void, engine::EngineError>(AppState&, const util::Uuid&)>;

// Checks once, then after every run and every wake-up message; returns when
// the wake-up channel is closed and empty.
void pump(AppState& app, work::WakeReceiver wake, const Runner& run);

// The moments of handing a queued project to its run, for tests that stop
// a project at each of them: the queue holds it, the work guard is taken, it
// is the running one (its process not started yet).
enum class HandOver { queued, guarded, running };
using HandOverPause = std::function<void(HandOver)>;

// Starts one project if it may start now; answers whether one ran.
bool run_next(AppState& app, const Runner& run, const HandOverPause& pause = {});

}  // namespace jobs
