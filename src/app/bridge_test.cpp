// The bridge between the hosts and the dispatcher: order and thread of
// at-once calls, tasks beside them, exactly one answer in the wire form.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/bridge.hpp"
#include "testing/patience.hpp"

namespace {

using json::Value;
using namespace std::chrono_literals;

// Collects wire answers by call name.
class Answers {
 public:
  // The lambda keeps `this`, so each test declares its Answers before the bridge, which is then
  // destroyed first.
  app::Bridge::Deliver to(std::string name) {
    return [this, name](Value wire) {
      std::lock_guard lock(mutex_);
      order_.push_back(name);
      wires_[name].push_back(std::move(wire));
      changed_.notify_all();
    };
  }
  // The answers of `name` once `count` have come (or what came in 10 s).
  std::vector<Value> of(const std::string& name, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    // With a count of 0 this holds at once, so of(name, 0) looks at what has come without waiting.
    changed_.wait_for(lock, testing_support::patience(10s), [&] { return wires_[name].size() >= count; });
    return wires_[name];
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> order_;
  std::map<std::string, std::vector<Value>> wires_;
};

TEST(Bridge, WireFormOfAnswers) {
  EXPECT_EQ(app::wire_answer(Value{{"a", 1}}), Value::parse(R"({"ok": true, "value": {"a": 1}})"));
  // A null result still gets its "value" key, so success without a value keeps the same shape.
  EXPECT_EQ(app::wire_answer(Value(nullptr)), Value::parse(R"({"ok": true, "value": null})"));
  EXPECT_EQ(app::wire_answer(std::unexpected(std::string("That job is not running."))),
            Value::parse(R"({"ok": false, "error": "That job is not running."})"));
}

TEST(Bridge, ReadingACallFromItsMessage) {
  // No cmd, a cmd that is not a string, and a message that is not an object all read as no call.
  EXPECT_FALSE(app::read_call(Value::parse(R"({"args": {}})")));
  EXPECT_FALSE(app::read_call(Value::parse(R"({"cmd": 3})")));
  EXPECT_FALSE(app::read_call(Value::parse(R"(["get_project"])")));
  for (const char* text : {R"({"cmd": "job_queue"})", R"({"cmd": "job_queue", "args": null})"}) {
    auto call = app::read_call(Value::parse(text));
    ASSERT_TRUE(call) << text;
    EXPECT_EQ(call->name, "job_queue");
    EXPECT_EQ(call->args, Value::object()) << text;
  }
  auto call = app::read_call(Value::parse(R"({"cmd": "get_project", "args": [1]})"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, Value::parse("[1]")) << "arguments of another kind are the dispatcher's to refuse";
}

// Three calls go in before attach and four after; the queue must join both groups without
// reordering.
TEST(Bridge, AtOnceCallsRunOnOneThreadInArrivalOrderIncludingThoseBeforeAttach) {
  Answers answers;
  app::Bridge bridge(2);
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) bridge.call("early" + std::to_string(i), Value::object(), answers.to("early" + std::to_string(i)));
  bridge.attach([&](commands::Call& call, const commands::TaskStarter&) {
    // Returning false without replying leaves the answer to the bridge, which sends the not-found
    // sentence.
    if (call.name == "unknown") return false;
    threads.push_back(std::this_thread::get_id());  // only the bridge thread writes
    call.reply(Value(call.name));
    return true;
  });
  for (int i = 0; i < 3; ++i) bridge.call("late" + std::to_string(i), Value::object(), answers.to("late" + std::to_string(i)));
  bridge.call("unknown", Value::object(), answers.to("unknown"));
  // All seven calls are answered on the bridge thread itself, so once drain returns the answers
  // are complete and `threads` can be read without a lock.
  bridge.drain();

  EXPECT_EQ(answers.order(),
            (std::vector<std::string>{"early0", "early1", "early2", "late0", "late1", "late2", "unknown"}));
  // Six, not seven: the unknown call returns before its thread is noted.
  ASSERT_EQ(threads.size(), 6u);
  for (const auto& t : threads) {
    EXPECT_EQ(t, threads.front());
    EXPECT_NE(t, std::this_thread::get_id());
  }
  EXPECT_EQ(answers.of("late1").front(), Value::parse(R"({"ok": true, "value": "late1"})"));
  EXPECT_EQ(answers.of("unknown").front(), Value::parse(R"({"ok": false, "error": "Command unknown not found"})"));
}

// With 2 workers, slow blocks one, task runs on the other and quick is answered on the bridge
// thread, so only slow is outstanding until the release.
TEST(Bridge, ABlockedTaskHoldsBackNeitherAtOnceCallsNorOtherTasks) {
  Answers answers;
  app::Bridge bridge(2);
  std::promise<void> release;
  // Shared, as the closures copy the future into each task and a std::future cannot be copied.
  std::shared_future<void> released = release.get_future().share();
  bridge.attach([&](commands::Call& call, const commands::TaskStarter& start_task) {
    if (call.name == "quick") {
      call.reply(Value(1));
      return true;
    }
    start_task([reply = call.reply, name = call.name, released] {
      if (name == "slow") released.wait();
      reply(Value(name));
    });
    return true;
  });
  bridge.call("slow", Value::object(), answers.to("slow"));
  bridge.call("task", Value::object(), answers.to("task"));
  bridge.call("quick", Value::object(), answers.to("quick"));
  EXPECT_EQ(answers.of("quick").size(), 1u);
  EXPECT_EQ(answers.of("task").size(), 1u);
  EXPECT_TRUE(answers.of("slow", 0).empty());
  release.set_value();
  EXPECT_EQ(answers.of("slow").front(), Value::parse(R"({"ok": true, "value": "slow"})"));
}

// Two of the five slow tasks fill the pool; the other three and then "task" find pool_busy at 2
// and get threads of their own. On a plain pool of two, "task" would queue behind them until the
// wait ran out.
TEST(Bridge, MoreBlockedTasksThanWorkersHoldBackNoOtherTask) {
  Answers answers;
  app::Bridge bridge(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bridge.attach([&](commands::Call& call, const commands::TaskStarter& start_task) {
    start_task([reply = call.reply, name = call.name, released] {
      if (name == "slow") released.wait();
      reply(Value(name));
    });
    return true;
  });
  for (int i = 0; i < 5; ++i) bridge.call("slow", Value::object(), answers.to("slow"));
  bridge.call("task", Value::object(), answers.to("task"));
  EXPECT_EQ(answers.of("task").size(), 1u);
  EXPECT_TRUE(answers.of("slow", 0).empty());
  release.set_value();
  // All five use one name, so their answers gather in one list, and the count makes the wait last
  // until the fifth.
  EXPECT_EQ(answers.of("slow", 5).size(), 5u);
  // A task answers before it is counted out, so this settle is what shows tasks_running returning
  // to zero.
  EXPECT_TRUE(bridge.settle(10s));
}

TEST(Bridge, SettlingWaitsForTheAnswersOfTasksAlreadyStarted) {
  Answers answers;
  app::Bridge bridge(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bridge.attach([&](commands::Call& call, const commands::TaskStarter& start_task) {
    start_task([reply = call.reply, released] {
      released.wait();
      reply(Value("late"));
    });
    return true;
  });
  bridge.call("slow", Value::object(), answers.to("slow"));
  // The release comes from another thread because settle blocks this one.
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release.set_value();
  });
  EXPECT_TRUE(bridge.settle(10s));
  // Read without waiting: settle has returned true, so the reply has already run.
  EXPECT_EQ(answers.order(), std::vector<std::string>{"slow"});
  releaser.join();
}

TEST(Bridge, SettlingGivesUpOnATaskThatOutlastsTheBound) {
  Answers answers;
  app::Bridge bridge(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bridge.attach([&](commands::Call& call, const commands::TaskStarter& start_task) {
    start_task([reply = call.reply, released] {
      released.wait();
      reply(Value("late"));
    });
    return true;
  });
  bridge.call("stuck", Value::object(), answers.to("stuck"));
  // The call leaves the bridge thread as soon as its task is started, so what uses up the 100 ms
  // is the task, still counted in tasks_running.
  EXPECT_FALSE(bridge.settle(100ms));
  EXPECT_TRUE(answers.order().empty());
  // Needed before the test ends, too, as the bridge's destructor waits for the task without a
  // bound.
  release.set_value();
  EXPECT_TRUE(bridge.settle(10s));
  EXPECT_EQ(answers.order(), std::vector<std::string>{"stuck"});
}

TEST(Bridge, EveryCallIsAnsweredExactlyOnce) {
  Answers answers;
  {
    // The inner scope destroys the bridge before the checks, so no further answer can arrive while
    // they run.
    app::Bridge bridge(2);
    bridge.attach([&](commands::Call& call, const commands::TaskStarter& start_task) {
      if (call.name == "twice") {
        call.reply(Value(1));
        call.reply(Value(2));
      } else if (call.name == "throws") {
        throw std::runtime_error("boom");
      } else if (call.name == "task-throws") {
        // Thrown on the task's thread, where start_task catches it, not the handler around the
        // dispatcher.
        start_task([] { throw std::runtime_error("bang"); });
      } else if (call.name == "answers-then-throws") {
        // The bridge replies to the exception as well, and once drops that second answer.
        call.reply(Value("first"));
        throw std::runtime_error("late");
      }
      return true;
    });
    for (std::string name : {"twice", "throws", "task-throws", "answers-then-throws"})
      bridge.call(name, Value::object(), answers.to(name));
    bridge.drain();
  }  // the bridge waits for running tasks as it goes
  // Comparing the whole list checks the count too: a second delivery would make it two entries
  // long.
  EXPECT_EQ(answers.of("twice"), (std::vector<Value>{Value::parse(R"({"ok": true, "value": 1})")}));
  EXPECT_EQ(answers.of("throws"),
            (std::vector<Value>{Value::parse(R"({"ok": false, "error": "the command failed inside: boom"})")}));
  EXPECT_EQ(answers.of("task-throws"),
            (std::vector<Value>{Value::parse(R"({"ok": false, "error": "the command failed inside: bang"})")}));
  EXPECT_EQ(answers.of("answers-then-throws"),
            (std::vector<Value>{Value::parse(R"({"ok": true, "value": "first"})")}));
}

}  // namespace
