#pragma once
// The command bridge both hosts share, so the window and the headless host
// behave alike. Calls come in from any thread; commands that answer at once
// (and the dispatcher's own) run one after another on one bridge thread, in
// arrival order; tasks run on a pool of worker threads. Each call gets
// exactly one answer in the page's wire form:
//   {"ok": true, "value": ...}  or  {"ok": false, "error": "sentence"}, a
// failure of a kind the page tells apart with "kind" beside its sentence.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "events/event_sink.hpp"

struct AppState;

namespace app {

json::Value wire_answer(const json::Answer& answer, std::string_view failure_kind = {});

inline constexpr std::string_view kNotACommand = "That is not a command TolvoClip can read.";

// The wire answer to a message that is no command (not JSON, no "cmd", too
// long); `detail`, what was wrong with it, goes to the log, never back.
json::Value not_a_command(std::string_view detail);

// One call as the page (or a line of the headless host) sends it:
// {"cmd": name, "args": {...}}.
struct PageCall {
  std::string name;
  json::Value args;
  std::shared_ptr<const json::Positions> positions;  // null: not kept
};

// None when `message` names no command; missing or null arguments read as an
// empty object.
std::optional<PageCall> read_call(const json::Value& message);
// The same from the parsed text of the call, whose positions go with the
// arguments so that their records can refuse a field given twice.
std::optional<PageCall> read_call(json::Document message);

class Bridge {
 public:
  // Gets the wire answer of one call, on the thread that answered it.
  using Deliver = std::function<void(json::Value wire)>;
  // Handles one call (answering through call.reply) or says it is unknown.
  using Dispatch = std::function<bool(commands::Call& call, const commands::TaskStarter& start_task)>;

  explicit Bridge(std::size_t workers = default_workers());
  ~Bridge();  // finishes the calls handed in, then waits for running tasks
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  static std::size_t default_workers();

  // Starts handling calls; those handed in earlier wait for it, in order.
  void attach(Dispatch dispatch);
  // Hands in one call from any thread.
  void call(std::string name, json::Value args, Deliver deliver);
  void call(PageCall call, Deliver deliver);
  // Waits until every call handed in so far has left the bridge thread
  // (answered, or started as a task).
  void drain();
  // Waits until every call handed in so far has been answered, tasks
  // included, for at most `bound`; false when tasks were still running then.
  bool settle(std::chrono::milliseconds bound);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The dispatcher over the application state.
Bridge::Dispatch dispatcher_for(std::shared_ptr<AppState> state);

// Hands every event on to the host (which carries it to the page).
class ForwardingSink final : public events::EventSink {
 public:
  using Forward = std::function<void(std::string_view name, const json::Value& payload)>;
  explicit ForwardingSink(Forward forward) : forward_(std::move(forward)) {}
  void emit(std::string_view name, const json::Value& payload) override { forward_(name, payload); }

 private:
  Forward forward_;
};

}  // namespace app
