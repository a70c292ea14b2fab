/*
 * Runs queued calls on one serial thread and moves tasks onto others. Bridge::call queues a
 * Pending; State::run passes it to State::handle, which wraps its Deliver with once and invokes
 * the dispatcher, and that may start a task through start_task. One mutex guards the queue, the
 * counters and the extra threads, and one condition variable announces the changes that run, drain
 * and settle wait for. Nothing is handled before attach, and the destructor joins the threads
 * before the State they use goes away.
 */
#include "app/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "app/app_state.hpp"
#include "logging/log.hpp"
#include "util/shown.hpp"

namespace app {
namespace {

constexpr std::string_view kTarget = "tolvo::bridge";

struct Pending {
  std::string name;
  json::Value args;
  Bridge::Deliver deliver;
  std::shared_ptr<const json::Positions> positions;
};

// Delivers the first answer and drops any later one.
commands::Reply once(const std::string& name, Bridge::Deliver deliver) {
  // Copies of the reply share this flag, so the command's reply and the bridge's own failure reply
  // compete for one delivery, even from two threads.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, name, deliver = std::move(deliver)](commands::Answered answer) {
    if (answered->exchange(true)) {
      logging::error(kTarget, "a command answered twice", {{"command", name}});
      return;
    }
    deliver(wire_answer(answer.answer, answer.kind));
  };
}

std::string failed_inside(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("the command failed inside: ") + e.what();
  } catch (...) {
    return "the command failed inside";
  }
}

}  // namespace

json::Value wire_answer(const json::Answer& answer, std::string_view failure_kind) {
  json::Value wire = json::Value::object();
  wire["ok"] = answer.has_value();
  if (answer) {
    wire["value"] = *answer;
  } else {
    wire["error"] = answer.error();
    if (!failure_kind.empty()) wire["kind"] = std::string(failure_kind);
  }
  return wire;
}

json::Value not_a_command(std::string_view detail) {
  logging::warn("tolvo::app", "a message that is not a command was refused", {{"detail", util::shown(detail, 300)}});
  return wire_answer(std::unexpected(std::string(kNotACommand)));
}

std::optional<PageCall> read_call(const json::Value& message) {
  const json::Value& cmd = json::member(message, "cmd");
  if (!cmd.is_string()) return std::nullopt;
  json::Value args = json::member(message, "args");
  if (args.is_null()) args = json::Value::object();
  return PageCall{cmd.get<std::string>(), std::move(args), nullptr};
}

std::optional<PageCall> read_call(json::Document message) {
  json::Value& root = message.root;
  const json::Value& cmd = json::member(root, "cmd");
  if (!cmd.is_string()) return std::nullopt;
  std::string name = cmd.get<std::string>();
  // Moved out whole: its containers keep the addresses the positions know.
  json::Value args;
  if (auto it = root.find("args"); it != root.end()) args = std::move(*it);
  if (args.is_null()) args = json::Value::object();
  return PageCall{std::move(name), std::move(args),
                  std::make_shared<const json::Positions>(std::move(message.positions))};
}

struct Bridge::State {
  explicit State(std::size_t workers) : workers(workers), pool(workers) {}

  struct ExtraThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Pending> queue;
  Dispatch dispatch;
  bool stopping = false;
  // Both counts only grow and the queue is first in, first out, so handled reaching an earlier
  // handed_in means those calls are through.
  std::uint64_t handed_in = 0;
  std::uint64_t handled = 0;
  std::uint64_t tasks_running = 0;
  std::size_t workers;
  std::size_t pool_busy = 0;
  asio::thread_pool pool;
  std::vector<ExtraThread> extra;
  std::thread serial;

  // A task that finds every worker busy (long engine runs, say) gets a
  // thread of its own, so the calls behind it are still answered.
  void start_task(std::function<void()> work, commands::Reply reply) {
    bool spare = false;
    {
      // Checking for a worker and claiming it share one lock, so two tasks cannot claim the same
      // one. With 2 workers, a third unfinished task finds pool_busy at 2 and no spare.
      std::lock_guard lock(mutex);
      spare = pool_busy < workers;
      if (spare) ++pool_busy;
      // Raised while the dispatcher is still running, before handled counts the call, so settle
      // cannot see the call gone and its task not yet counted.
      ++tasks_running;
      std::erase_if(extra, [](ExtraThread& t) {
        if (!*t.done) return false;
        // done is set under this mutex, so a thread seen as done is past its own locked section
        // and join does not wait on the lock held here.
        t.thread.join();
        return true;
      });
    }
    auto run = [this, work = std::move(work), reply = std::move(reply)](std::atomic<bool>* done) {
      try {
        work();
      } catch (...) {
        // An exception leaving a std::thread would end the process, so it becomes an answer,
        // dropped by once if the task had already replied.
        reply(std::unexpected(failed_inside(std::current_exception())));
      }
      {
        std::lock_guard lock(mutex);
        --tasks_running;
        if (done)
          *done = true;
        else
          --pool_busy;
      }
      changed.notify_all();
    };
    if (spare) {
      asio::post(pool, [run = std::move(run)]() mutable { run(nullptr); });
      return;
    }
    // Held while the thread is made and listed: the task needs this mutex to report its end, so it
    // is in extra before it can be done.
    std::lock_guard lock(mutex);
    auto done = std::make_shared<std::atomic<bool>>(false);
    extra.push_back({std::thread([run = std::move(run), done]() mutable { run(done.get()); }), done});
  }

  void handle(Pending pending) {
    auto reply = once(pending.name, std::move(pending.deliver));
    commands::Call call{std::move(pending.name), std::move(pending.args), reply, std::move(pending.positions)};
    commands::TaskStarter starter = [this, reply](std::function<void()> work) { start_task(std::move(work), reply); };
    try {
      if (!dispatch(call, starter)) reply(std::unexpected(commands::not_found(call.name)));
    } catch (...) {
      reply(std::unexpected(failed_inside(std::current_exception())));
    }
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Wakes for a call it can handle, or to stop. When stopping with a dispatcher attached it
      // first empties the queue; without one it ends and leaves the queue as it is.
      changed.wait(lock, [&] { return (dispatch && !queue.empty()) || (stopping && (queue.empty() || !dispatch)); });
      if (queue.empty() || !dispatch) return;
      Pending next = std::move(queue.front());
      queue.pop_front();
      // The dispatcher may start tasks or hand in further calls, and both take this non-recursive
      // mutex.
      lock.unlock();
      handle(std::move(next));
      lock.lock();
      ++handled;
      changed.notify_all();
    }
  }
};

// hardware_concurrency may be 0 when unknown, which gives 8, as 4 does; 16 gives 16.
std::size_t Bridge::default_workers() { return std::max<std::size_t>(8, std::thread::hardware_concurrency()); }

Bridge::Bridge(std::size_t workers) : state_(std::make_unique<State>(workers)) {
  // Started once State is fully built; the raw pointer holds because the destructor joins this
  // thread first.
  state_->serial = std::thread([s = state_.get()] { s->run(); });
}

Bridge::~Bridge() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  // The serial thread goes first, as the calls it still handles may post to the pool or add extra
  // threads.
  state_->serial.join();
  state_->pool.join();
  std::vector<State::ExtraThread> extra;
  {
    std::lock_guard lock(state_->mutex);
    // Taken out so that joining runs without the mutex, which the tasks need to finish.
    extra.swap(state_->extra);
  }
  for (auto& t : extra) t.thread.join();
}

void Bridge::attach(Dispatch dispatch) {
  {
    std::lock_guard lock(state_->mutex);
    state_->dispatch = std::move(dispatch);
  }
  state_->changed.notify_all();
}

void Bridge::call(std::string name, json::Value args, Deliver deliver) {
  call(PageCall{std::move(name), std::move(args), nullptr}, std::move(deliver));
}

void Bridge::call(PageCall call, Deliver deliver) {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back({std::move(call.name), std::move(call.args), std::move(deliver), std::move(call.positions)});
    ++state_->handed_in;
  }
  state_->changed.notify_all();
}

void Bridge::drain() {
  std::unique_lock lock(state_->mutex);
  // Later calls cannot prolong the wait. Inside a dispatcher this would wait forever, as the
  // current call is counted only after it returns.
  const auto target = state_->handed_in;
  state_->changed.wait(lock, [&] { return state_->handled >= target || (state_->stopping && !state_->dispatch); });
}

bool Bridge::settle(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  std::unique_lock lock(state_->mutex);
  const auto target = state_->handed_in;
  return state_->changed.wait_until(lock, until, [&] {
    return (state_->handled >= target || (state_->stopping && !state_->dispatch)) && state_->tasks_running == 0;
  });
}

Bridge::Dispatch dispatcher_for(std::shared_ptr<AppState> state) {
  // Shared ownership keeps the AppState alive as long as a copy of the dispatcher exists.
  return [state = std::move(state)](commands::Call& call, const commands::TaskStarter& start_task) {
    return commands::dispatch_command(*state, call, start_task);
  };
}

}  // namespace app
