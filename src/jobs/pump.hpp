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

// Starts one project if it may start now; answers whether one ran.
bool run_next(AppState& app, const Runner& run);

}  // namespace jobs
