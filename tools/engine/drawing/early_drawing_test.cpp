// Clips drawn ahead while the words are still heard: the best of each plan
// are drawn, a drawing a later plan leaves out is stopped, one it keeps goes
// on, and one stopped is drawn again when a later plan wants it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "drawing/early_drawing.hpp"

namespace {

using tolvo::EarlyDrawing;

EarlyDrawing::Job job(const std::string& digest) {
  EarlyDrawing::Job out;
  out.document.set_render_digest(digest);
  out.file = digest + ".mp4";
  return out;
}

// A drawer that draws until the test lets it end, or it is stopped.
class Drawers {
 public:
  std::expected<void, std::string> draw(const EarlyDrawing::Job& job, tolvo::ToolStop& stop) {
    const std::string digest = tolvo::stored_render_digest(job.document).value_or("");
    std::unique_lock lock(mutex_);
    ++begun_[digest];
    changed_.notify_all();
    // The stop has no waiting of its own: it is looked at between short waits.
    while (!finished_.contains(digest) && !stop.stopped()) changed_.wait_for(lock, std::chrono::milliseconds(20));
    const bool stopped = stop.stopped();
    (stopped ? stopped_ : drawn_)[digest]++;
    changed_.notify_all();
    if (stopped) return std::unexpected(std::string("stopped"));
    return {};
  }
  void finish(const std::string& digest) {
    std::lock_guard lock(mutex_);
    finished_.insert(digest);
    changed_.notify_all();
  }
  // Waits until `digest` has been begun `times` times, or stopped `times` times.
  void await_begun(const std::string& digest, int times) { await(begun_, digest, times); }
  void await_stopped(const std::string& digest, int times) { await(stopped_, digest, times); }
  int begun(const std::string& digest) {
    std::lock_guard lock(mutex_);
    return begun_[digest];
  }
  int stopped(const std::string& digest) {
    std::lock_guard lock(mutex_);
    return stopped_[digest];
  }

 private:
  void await(std::map<std::string, int>& counts, const std::string& digest, int times) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return counts[digest] >= times; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> begun_, stopped_, drawn_;
  std::set<std::string> finished_;
};

TEST(EarlyDrawing, TheBestAreDrawnAheadAndOnlyThoseALaterPlanDisplacesAreStopped) {
  Drawers drawers;
  // Each plan is the list of digests the transcript names, three at once.
  auto planner = [](const json::Value& transcript, const std::vector<tolvo::Span>&, std::size_t) {
    EarlyDrawing::Plan plan;
    for (const auto& d : transcript) plan.jobs.push_back(job(d.get<std::string>()));
    plan.at_once = 3;
    return plan;
  };
  EarlyDrawing early(
      planner,
      [&](const EarlyDrawing::Job& j, tolvo::ToolStop& stop, const std::function<void(double)>&) {
        return drawers.draw(j, stop);
      },
      [] { return true; });

  early.heard(json::Value::array({"a", "b"}), {}, 2);
  drawers.await_begun("a", 1);
  drawers.await_begun("b", 1);
  EXPECT_TRUE(early.drawn_share("a"));
  EXPECT_TRUE(early.drawn_share("b"));

  // More is heard: "c" displaces "a", "b" stays among the best.
  early.heard(json::Value::array({"c", "b"}), {}, 1);
  drawers.await_begun("c", 1);
  drawers.await_stopped("a", 1);
  EXPECT_FALSE(early.drawn_share("a")) << "a drawing stopped is none to wait for";
  EXPECT_EQ(drawers.stopped("b"), 0);
  EXPECT_EQ(drawers.begun("b"), 1) << "a drawing still wanted goes on, not begun again";
  drawers.finish("b");

  // Still more is heard and "a" is among the best again: it is drawn again.
  early.heard(json::Value::array({"a", "b", "c"}), {}, 1);
  drawers.await_begun("a", 2);
  EXPECT_EQ(drawers.begun("b"), 1) << "a clip drawn is kept, not drawn again";
  drawers.finish("a");
  drawers.finish("c");

  early.keep_only({"a", "b", "c"});
  for (const char* d : {"a", "b", "c"}) {
    SCOPED_TRACE(d);
    const auto file = early.take(d, {});
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, std::string(d) + ".mp4");
    EXPECT_EQ(early.drawn_share(d), 1.0);
  }
  EXPECT_EQ(drawers.stopped("c"), 0);
  EXPECT_FALSE(early.take("d", {})) << "never planned";
}

// Once every word is heard nothing more is planned or started, and the
// drawings begun go on until the rendering stage takes or stops them.
TEST(EarlyDrawing, OnceEverythingIsHeardTheDrawingsBegunGoOn) {
  Drawers drawers;
  std::mutex asked_lock;
  std::vector<std::size_t> asked;
  EarlyDrawing early(
      [&](const json::Value& transcript, const std::vector<tolvo::Span>&, std::size_t left) {
        std::lock_guard guard(asked_lock);
        asked.push_back(left);
        EarlyDrawing::Plan plan;
        // As the pipeline's planner: nothing left to hear, nothing to plan.
        if (left > 0)
          for (const auto& d : transcript) plan.jobs.push_back(job(d.get<std::string>()));
        plan.at_once = 1;
        return plan;
      },
      [&](const EarlyDrawing::Job& j, tolvo::ToolStop& stop, const std::function<void(double)>&) {
        return drawers.draw(j, stop);
      },
      [] { return true; });
  early.heard(json::Value::array({"x", "y"}), {}, 1);
  drawers.await_begun("x", 1);
  early.heard(json::Value::array(), {}, 0);
  EXPECT_TRUE(early.drawn_share("x")) << "the drawing begun was stopped";
  drawers.finish("x");
  early.keep_only({"x"});
  const auto file = early.take("x", {});
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "x.mp4");
  EXPECT_EQ(drawers.stopped("x"), 0);
  EXPECT_EQ(drawers.begun("y"), 0) << "a drawing started after every word was heard";
  std::lock_guard guard(asked_lock);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 0u), 0) << "planned with nothing left to hear";
}

// What is stopped at the end is only what the rendering stage does not take.
TEST(EarlyDrawing, KeepingSomeStopsTheOthersAndTakesTheKeptOnceDrawn) {
  Drawers drawers;
  EarlyDrawing early(
      [](const json::Value&, const std::vector<tolvo::Span>&, std::size_t) {
        return EarlyDrawing::Plan{{job("x"), job("y")}, 2};
      },
      [&](const EarlyDrawing::Job& j, tolvo::ToolStop& stop, const std::function<void(double)>&) {
        return drawers.draw(j, stop);
      },
      [] { return true; });
  early.heard(json::Value::array(), {}, 1);
  drawers.await_begun("x", 1);
  drawers.await_begun("y", 1);
  early.keep_only({"x"});
  drawers.await_stopped("y", 1);
  std::thread finisher([&] { drawers.finish("x"); });
  const auto file = early.take("x", {});
  finisher.join();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "x.mp4");
  EXPECT_FALSE(early.take("y", {}));
  EXPECT_EQ(early.running(), 0u);
}

}  // namespace
