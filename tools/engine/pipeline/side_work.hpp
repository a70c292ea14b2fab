#pragma once
// Work beside the pipeline's stages: the playback copy, then the picture
// analysis that reads it. The stages that need it join it, and its error
// fails the run then; a run that ends early stops it, killing the tools it
// runs (each removes its partial file).
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <string>

#include "platform/process.hpp"
#include "common/tools.hpp"

namespace tolvo::pipeline_run {

class SideWork {
 public:
  // The job reads `stopping` between its steps and keeps `share` at the part
  // of it done so far (0 to 1).
  using Job = std::function<std::expected<void, std::string>(const std::atomic<bool>& stopping, std::atomic<double>& share)>;

  SideWork() = default;
  SideWork(const SideWork&) = delete;
  SideWork& operator=(const SideWork&) = delete;
  ~SideWork() { stop(); }

  void start(Job job) {
    finished_ = false;
    done_ = std::async(std::launch::async, [this, job = std::move(job)] {
      auto done = job(stopping_, share_);
      finished_ = done.has_value();
      return done;
    });
  }
  // The work has ended well, or none was started.
  bool finished() const { return finished_; }
  // Waits for the work, telling `waiting` its share done about once a second,
  // and answers how it went (fine when none was started).
  std::expected<void, std::string> join(const std::function<void(double)>& waiting = {}) {
    if (!done_.valid()) return {};
    while (done_.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
      if (waiting) waiting(share_);
    return done_.get();
  }
  // Ends the work early: no step starts after, and the tools it runs are killed.
  void stop() {
    if (!done_.valid()) return;
    stopping_ = true;
    stopping_own_tools();
    while (done_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) platform::stop_all_children();
    (void)done_.get();
  }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{true};
  std::atomic<double> share_{0};
  std::future<std::expected<void, std::string>> done_;
};

}  // namespace tolvo::pipeline_run
