/*
 * Draws clips ahead of need while their recording is still being transcribed. Each new transcript
 * replaces the last one not yet planned; a planner thread turns it into jobs and starts them on
 * threads of their own, up to the plan's limit. Drawings are known by their document's digest, by
 * which a later caller asks for progress or waits for the file. One mutex guards the shared state,
 * and a condition variable wakes the planner and those waiting.
 */
#include "drawing/early_drawing.hpp"

#include <algorithm>
#include <chrono>

namespace tolvo {

namespace {

// How often planning looks again whether it may start, while it may not.
constexpr std::chrono::milliseconds kLookAgain{250};
// Words come every few seconds from each recogniser: a plan at most this often.
constexpr std::chrono::seconds kPlanEvery{1};

}  // namespace

EarlyDrawing::EarlyDrawing(Planner plan, Drawer draw, std::function<bool()> ready)
    : plan_(std::move(plan)), draw_(std::move(draw)), ready_(std::move(ready)) {
  // Started in the body, once the functions it calls are in place.
  planner_ = std::thread([this] { planning(); });
}

// Closing first ends the planner, so nothing adds to the list while it is walked. The joins hold
// no lock, as an ending drawing needs the mutex.
EarlyDrawing::~EarlyDrawing() {
  keep_only({});
  for (auto& d : drawings_)
    if (d->thread.joinable()) d->thread.join();
}

void EarlyDrawing::heard(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || heard_all_) return;
    // Nothing is left to hear: waiting jobs are dropped and no more start, but running drawings go
    // on.
    if (left == 0) {
      heard_all_ = true;
      latest_.reset();
      waiting_.clear();
      at_once_ = 0;
      return;
    }
    latest_ = Heard{transcript, heard, left};
  }
  changed_.notify_all();
}

void EarlyDrawing::planning() {
  std::unique_lock lock(mutex_);
  // Set one interval back so the first plan need not wait.
  auto planned_at = std::chrono::steady_clock::now() - kPlanEvery;
  while (!closed_) {
    // `ready_` runs under the mutex, so it must not call back into this object.
    if (latest_ && ready_() && std::chrono::steady_clock::now() - planned_at >= kPlanEvery) {
      planned_at = std::chrono::steady_clock::now();
      Heard now = std::move(*latest_);
      latest_.reset();
      // Planning runs unlocked so callers are not held up; the flags are therefore checked again
      // afterwards.
      lock.unlock();
      Plan plan = plan_(now.transcript, now.heard, now.left);
      lock.lock();
      if (closed_) break;
      if (heard_all_) continue;
      waiting_.clear();
      std::set<std::string> planned;
      for (auto& job : plan.jobs) {
        std::string digest = stored_render_digest(job.document).value_or("");
        if (digest.empty()) continue;
        // Drawn, or being drawn and still wanted: kept. Stopped or failed: drawn again.
        const Drawing* known = latest(digest);
        if (!known || (known->ended && !known->drawn)) waiting_.push_back(std::move(job));
        planned.insert(std::move(digest));
      }
      // A drawing no longer among the best is stopped: its cores go to those that are.
      for (auto& d : drawings_)
        if (!d->ended && !planned.contains(d->digest)) d->stop.stop();
      at_once_ = plan.at_once;
    }
    start_more();
    // The timeout matters: `ready_` and the interval can come true with no notification.
    changed_.wait_for(lock, kLookAgain);
  }
}

// Searches from the newest, as a digest may have been drawn more than once. The caller holds the
// mutex.
EarlyDrawing::Drawing* EarlyDrawing::latest(const std::string& digest) const {
  auto it = std::find_if(drawings_.rbegin(), drawings_.rend(), [&](const auto& d) { return d->digest == digest; });
  return it == drawings_.rend() ? nullptr : it->get();
}

void EarlyDrawing::start_more() {
  // Stopped drawings count until they end: with a limit of 2, one running and one stopping leave
  // no room.
  auto running = static_cast<unsigned>(std::count_if(drawings_.begin(), drawings_.end(), [](const auto& d) { return !d->ended; }));
  for (auto next = waiting_.begin(); !closed_ && running < at_once_ && next != waiting_.end();) {
    std::string digest = stored_render_digest(next->document).value_or("");
    // A stopped drawing of the same file is let end first.
    if (const Drawing* before = latest(digest); before && !before->ended) {
      ++next;
      continue;
    }
    auto d = std::make_unique<Drawing>();
    d->job = std::move(*next);
    next = waiting_.erase(next);
    d->digest = std::move(digest);
    Drawing* drawing = d.get();
    // The mutex is held here, so even a drawing that finishes at once is listed before it is
    // marked ended.
    drawing->thread = std::thread([this, drawing] {
      auto done = draw_(drawing->job, drawing->stop, [drawing](double share) { drawing->share = share; });
      {
        std::lock_guard guard(mutex_);
        drawing->ended = true;
        drawing->drawn = done.has_value();
      }
      changed_.notify_all();
    });
    drawings_.push_back(std::move(d));
    ++running;
  }
}

// None for a digest unknown, still waiting, stopped or failed.
std::optional<double> EarlyDrawing::drawn_share(const std::string& digest) {
  std::lock_guard lock(mutex_);
  const Drawing* d = latest(digest);
  if (!d || (d->ended && !d->drawn) || (!d->ended && d->stop.stopped())) return std::nullopt;
  return d->ended ? 1.0 : d->share.load();
}

unsigned EarlyDrawing::running() {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(
      std::count_if(drawings_.begin(), drawings_.end(), [](const auto& d) { return !d->ended && !d->stop.stopped(); }));
}

void EarlyDrawing::keep_only(const std::set<std::string>& digests) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting_.clear();
    for (auto& d : drawings_)
      if (!d->ended && !digests.contains(d->digest)) d->stop.stop();
  }
  changed_.notify_all();
  // Joined outside the lock, which the planner needs to leave its loop.
  if (planner_.joinable()) planner_.join();
}

std::optional<std::filesystem::path> EarlyDrawing::take(const std::string& digest,
                                                        const std::function<void(double)>& progress) {
  std::unique_lock lock(mutex_);
  Drawing* latest_drawing = latest(digest);
  if (!latest_drawing) return std::nullopt;
  Drawing& d = *latest_drawing;
  while (!d.ended) {
    const double share = d.share;
    lock.unlock();
    if (progress) progress(share);
    lock.lock();
    // Checked again because the drawing may have ended during the callback, its notification
    // missed.
    if (!d.ended) changed_.wait_for(lock, kLookAgain);
  }
  if (!d.drawn) return std::nullopt;
  return d.job.file;
}

}  // namespace tolvo
