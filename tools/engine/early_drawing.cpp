/*
 * Draws clips in the background while the transcript is still growing, so a later caller can
 * collect them by render digest. Callers leave the newest transcript in a single slot; one planner
 * thread turns it into jobs and starts a thread for each, up to the plan's limit. One mutex guards
 * slot, queue and drawings, and one condition variable wakes the planner and waiters. Closing
 * through keep_only is final, and take can still wait for what was kept.
 */
#include "early_drawing.hpp"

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
  planner_ = std::thread([this] { planning(); });
}

// Keeping nothing stops each unfinished drawing and joins the planner, so the list cannot grow
// while it is walked. The joins run without the mutex, which a drawing thread needs to mark its
// end.
EarlyDrawing::~EarlyDrawing() {
  keep_only({});
  for (auto& d : drawings_)
    if (d->thread.joinable()) d->thread.join();
}

void EarlyDrawing::heard(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    latest_ = Heard{transcript, heard, left};
  }
  changed_.notify_all();
}

void EarlyDrawing::planning() {
  std::unique_lock lock(mutex_);
  // Set one interval back so the first plan need not wait.
  auto planned_at = std::chrono::steady_clock::now() - kPlanEvery;
  while (!closed_) {
    if (latest_ && ready_() && std::chrono::steady_clock::now() - planned_at >= kPlanEvery) {
      planned_at = std::chrono::steady_clock::now();
      Heard now = std::move(*latest_);
      latest_.reset();
      // Planning runs unlocked so heard and drawn_share are not held up; keep_only may close
      // meanwhile, hence the check after relocking.
      lock.unlock();
      Plan plan = plan_(now.transcript, now.heard, now.left);
      lock.lock();
      if (closed_) break;
      // A new plan replaces the queue, but started drawings run on. A failed one stays listed, so
      // its digest is not drawn again.
      waiting_.clear();
      for (auto& job : plan.jobs) {
        const std::string digest = stored_render_digest(job.document).value_or("");
        const bool known = std::any_of(drawings_.begin(), drawings_.end(), [&](const auto& d) { return d->digest == digest; });
        if (!digest.empty() && !known) waiting_.push_back(std::move(job));
      }
      at_once_ = plan.at_once;
    }
    start_more();
    changed_.wait_for(lock, kLookAgain);
  }
}

// The caller holds the mutex. With a limit of 3, one running and four waiting, two start and two
// stay queued.
void EarlyDrawing::start_more() {
  auto running = static_cast<unsigned>(std::count_if(drawings_.begin(), drawings_.end(), [](const auto& d) { return !d->ended; }));
  while (!closed_ && running < at_once_ && !waiting_.empty()) {
    auto d = std::make_unique<Drawing>();
    d->job = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    d->digest = stored_render_digest(d->job.document).value_or("");
    Drawing* drawing = d.get();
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

std::optional<double> EarlyDrawing::drawn_share(const std::string& digest) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(drawings_.begin(), drawings_.end(), [&](const auto& d) { return d->digest == digest; });
  if (it == drawings_.end() || ((*it)->ended && !(*it)->drawn)) return std::nullopt;
  return (*it)->ended ? 1.0 : (*it)->share.load();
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
  // Joined after the lock is released, since the planner needs the mutex to see closed_.
  if (planner_.joinable()) planner_.join();
}

std::optional<std::filesystem::path> EarlyDrawing::take(const std::string& digest,
                                                        const std::function<void(double)>& progress) {
  std::unique_lock lock(mutex_);
  auto it = std::find_if(drawings_.begin(), drawings_.end(), [&](const auto& d) { return d->digest == digest; });
  if (it == drawings_.end()) return std::nullopt;
  Drawing& d = **it;
  while (!d.ended) {
    const double share = d.share;
    lock.unlock();
    if (progress) progress(share);
    lock.lock();
    // Checked again because the drawing may have ended, and notified, while progress ran unlocked.
    if (!d.ended) changed_.wait_for(lock, kLookAgain);
  }
  if (!d.drawn) return std::nullopt;
  return d.job.file;
}

}  // namespace tolvo
