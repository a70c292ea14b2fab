/*
 * Checks which events a batch merges, which it keeps, and when it asks for a delivery. A table of
 * added events is compared with the text of what take() returns, a short test follows the return
 * value of add(), and a stress test runs several adding threads against one taking thread. The
 * stress test counts the true answers of add() and compares them with the batches that held
 * something.
 */
#include "app/event_batch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "json/parse.hpp"

namespace {

// The parse result is dereferenced unchecked, so the text has to be valid JSON.
json::Value from(std::string_view text) { return *json::parse(text); }

std::string names_and_payloads(const std::vector<app::PageEvent>& events) {
  std::string out;
  for (const auto& e : events) out += e.name + " " + json::compact_ascii(e.payload) + "\n";
  return out;
}

// `delivered` is the expected output of names_and_payloads: one line per event, the name, a space,
// the compact payload and a line break, in delivery order. `what` is printed when the case fails.
struct Case {
  const char* what;
  std::vector<std::pair<const char*, const char*>> added;
  const char* delivered;
};

TEST(EventBatch, ProgressOfOneJobKeepsItsLatestAndEverythingElseStaysInOrder) {
  const std::vector<Case> cases = {
      {"a job's progress replaces its own waiting progress",
       {{"job:progress", R"({"project_id":"a","state":"processing","progress":0.1,"provisional":false})"},
        {"job:progress", R"({"project_id":"a","state":"processing","progress":0.2,"provisional":false})"},
        {"job:progress", R"({"project_id":"a","state":"processing","progress":0.3,"provisional":false})"}},
       R"(job:progress {"project_id":"a","state":"processing","progress":0.3,"provisional":false}
)"},
      {"two jobs keep one progress each",
       {{"job:progress", R"({"project_id":"a","state":"processing","progress":0.1})"},
        {"job:progress", R"({"project_id":"b","state":"processing","progress":0.5})"},
        {"job:progress", R"({"project_id":"a","state":"processing","progress":0.2})"}},
       R"(job:progress {"project_id":"a","state":"processing","progress":0.2}
job:progress {"project_id":"b","state":"processing","progress":0.5}
)"},
      {"a new state is its own step",
       {{"job:progress", R"({"project_id":"a","state":"validating","progress":0})"},
        {"job:progress", R"({"project_id":"a","state":"processing","progress":0.1})"}},
       R"(job:progress {"project_id":"a","state":"validating","progress":0}
job:progress {"project_id":"a","state":"processing","progress":0.1}
)"},
      {"each clip's render progress is its own",
       {{"render:progress", R"({"project":"a","rank":1,"fraction":0.1})"},
        {"render:progress", R"({"project":"a","rank":2,"fraction":0.4})"},
        {"render:progress", R"({"project":"a","rank":1,"fraction":0.6})"}},
       R"(render:progress {"project":"a","rank":1,"fraction":0.6}
render:progress {"project":"a","rank":2,"fraction":0.4}
)"},
      {"the same payload under another progress name is not merged",
       {{"render:progress", R"({"project":"a","fraction":0.1})"}, {"export:progress", R"({"project":"a","fraction":0.2})"}},
       R"(render:progress {"project":"a","fraction":0.1}
export:progress {"project":"a","fraction":0.2}
)"},
      {"other events are never merged or dropped, even the same twice",
       {{"job:finished", R"({"id":"a"})"},
        {"job:finished", R"({"id":"a"})"},
        {"media:changed", R"(null)"},
        {"job:progress", R"({"project_id":"a","state":"done","progress":1})"},
        {"job:finished", R"({"id":"a"})"}},
       R"(job:finished {"id":"a"}
job:finished {"id":"a"}
media:changed null
job:progress {"project_id":"a","state":"done","progress":1}
job:finished {"id":"a"}
)"},
      {"a progress event that is not an object is kept as it is",
       {{"follow:progress", "0.5"}, {"follow:progress", "0.6"}},
       "follow:progress 0.5\nfollow:progress 0.6\n"},
  };
  for (const auto& c : cases) {
    app::EventBatch batch;
    for (const auto& [name, payload] : c.added) batch.add(name, from(payload));
    EXPECT_EQ(names_and_payloads(batch.take()), c.delivered) << c.what;
    // A second take has to find nothing, or events would be delivered twice.
    EXPECT_TRUE(batch.take().empty()) << c.what;
  }
}

TEST(EventBatch, OnlyTheFirstEventSinceTheLastTakeAsksForADelivery) {
  app::EventBatch batch;
  const auto progress = from(R"({"project_id":"a","state":"processing","progress":0.1})");
  EXPECT_TRUE(batch.add("job:progress", progress));
  EXPECT_FALSE(batch.add("job:progress", progress));
  EXPECT_FALSE(batch.add("job:finished", from("{}")));
  // Three adds leave two events, because the second progress replaced the first.
  EXPECT_EQ(batch.take().size(), 2u);
  EXPECT_TRUE(batch.add("job:finished", from("{}")));
}

// Many threads adding while one takes: every other event arrives exactly once,
// in each thread's order, and one delivery is asked for per non-empty batch.
TEST(EventBatch, EventsFromManyThreadsArriveOnceAndInEachThreadsOrder) {
  // Each thread sends 2000 "step" events, which carry no progress suffix and must all arrive, and
  // 2000 progress events under its own project_id, which may replace each other but not those of
  // another thread.
  app::EventBatch batch;
  constexpr int kThreads = 6, kEach = 2000;
  std::atomic<int> asked{0}, finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        json::Value p = json::Value::object();
        p["thread"] = t;
        p["n"] = i;
        if (batch.add("step", p)) ++asked;
        json::Value progress = json::Value::object();
        progress["project_id"] = std::to_string(t);
        progress["progress"] = i;
        if (batch.add("job:progress", progress)) ++asked;
      }
      ++finished;
    });
  std::vector<int> next(kThreads, 0);
  std::vector<int> last_progress(kThreads, -1);
  int takes_with_events = 0;
  for (;;) {
    // Read before the take, not after it. Otherwise a thread could add its last events and finish
    // between an empty take and this check, and the loop would end with those events still
    // waiting.
    const bool done = finished == kThreads;
    auto events = batch.take();
    if (!events.empty()) ++takes_with_events;
    for (const auto& e : events) {
      if (e.name == "step") {
        const int t = e.payload["thread"].get<int>();
        // No gap is allowed here: the next step of a thread is exactly one above its last.
        ASSERT_EQ(e.payload["n"].get<int>(), next[t]) << "thread " << t;
        ++next[t];
      } else {
        const int t = std::stoi(e.payload["project_id"].get<std::string>());
        // Gaps are fine for progress, since replaced values never arrive, but a value must not
        // repeat or go back.
        ASSERT_GT(e.payload["progress"].get<int>(), last_progress[t]);
        last_progress[t] = e.payload["progress"].get<int>();
      }
    }
    if (done && events.empty()) break;
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(next[t], kEach);
    // Nothing follows a thread's last progress, 1999, so it cannot be replaced and has to arrive.
    EXPECT_EQ(last_progress[t], kEach - 1);
  }
  // The first add after a take finds the batch empty and returns true, and the rest return false
  // until the next take. So there is one request for each batch that held events, and none for an
  // empty take.
  EXPECT_EQ(asked.load(), takes_with_events);
}

}  // namespace
