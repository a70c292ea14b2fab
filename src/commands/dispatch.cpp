#include "commands/dispatch.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "commands/table.hpp"
#include "logging/log.hpp"
#include "util/failure.hpp"
#include "util/shown.hpp"

namespace commands {
namespace {

// An answer in the system's or the store's own words is said in the
// application's sentence for its kind; the words themselves go to the log.
Answered in_own_words(std::string_view name, Answered answered) {
  const auto& answer = answered.answer;
  if (answer) return answered;
  const auto kind = util::failure_in(answer.error());
  if (!kind) return answered;
  logging::warn("tolvo::commands", "a command failed in the system's words",
                {{"command", name}, {"error", answer.error()}});
  return std::unexpected(util::failure_sentence(*kind));
}

Answered run(const Command& command, AppState& app, const json::Value& args, const json::Positions* positions) {
  auto bound = command.read(args, positions);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return in_own_words(command.name, (*bound)(app));
}

// Tasks that must run in the order they were sent share a key: edits of one
// clip, so that an earlier edit never lands after a later one.
std::optional<std::string> order_key(std::string_view name, const json::Value& args) {
  if (name != "edit_clip") return std::nullopt;
  return fmt::format("{}|{}|{}", name, json::compact(json::member(args, "id")), json::compact(json::member(args, "rank")));
}

// The tasks of each key: one runs, the others wait their turn in arrival order.
class InOrder {
 public:
  void start(const std::string& key, std::function<void()> work, const TaskStarter& start_task) {
    auto task = [this, key, work = std::move(work), start_task] {
      work();
      next(key, start_task);
    };
    {
      std::lock_guard lock(mutex_);
      auto [line, first] = lines_.try_emplace(key);
      if (!first) {
        line->second.push_back(std::move(task));
        return;
      }
    }
    start_task(std::move(task));
  }

 private:
  void next(const std::string& key, const TaskStarter& start_task) {
    std::function<void()> following;
    {
      std::lock_guard lock(mutex_);
      auto line = lines_.find(key);
      if (line == lines_.end()) return;
      if (line->second.empty()) {
        lines_.erase(line);
        return;
      }
      following = std::move(line->second.front());
      line->second.pop_front();
    }
    start_task(std::move(following));
  }

  std::mutex mutex_;
  std::map<std::string, std::deque<std::function<void()>>> lines_;  // a key present: one of its tasks runs
};

InOrder& in_order() {
  static InOrder lines;
  return lines;
}

}  // namespace

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", util::shown(name)); }

bool dispatch_command(AppState& app, Call& call, const TaskStarter& start_task) {
  const Command* command = find_command(call.name);
  if (!command || !command->read) return false;
  switch (command->runs) {
    case Runs::at_once:
    case Runs::dispatcher:
      call.reply(run(*command, app, call.args, call.positions.get()));
      return true;
    case Runs::task: {
      // Moved, never copied: a copy of the arguments would not be where the
      // positions say. A copy of the task copies both, and its positions then
      // match nothing.
      auto key = order_key(call.name, call.args);
      std::function<void()> work = [command, &app, args = std::move(call.args), reply = std::move(call.reply),
                                    positions = std::move(call.positions)] {
        reply(run(*command, app, args, positions.get()));
      };
      if (key)
        in_order().start(*key, std::move(work), start_task);
      else
        start_task(std::move(work));
      return true;
    }
  }
  return false;
}

}  // namespace commands
