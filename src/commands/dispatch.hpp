#pragma once
// The back end's single entry for the page's commands: finds the command by
// its exact name, reads its arguments and runs its body at once or as a task.
// Every handled call is answered exactly once through its reply.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/arguments.hpp"

struct AppState;

namespace commands {

// Takes the one answer of a call; any thread may call it.
using Reply = std::function<void(Answered)>;

struct Call {
  std::string name;
  json::Value args;  // an object; anything else reads as an object without keys
  Reply reply;
  // Where `args` came from in the call's text (null when not parsed from
  // text); they stay with `args`, which must not be copied away from them.
  std::shared_ptr<const json::Positions> positions = nullptr;
};

// Runs a piece of work on the task pool.
using TaskStarter = std::function<void(std::function<void()>)>;

// "Command {name} not found": the answer to a call that is not handled.
std::string not_found(std::string_view name);

// False, leaving `call` untouched, when no built command has the name.
// Otherwise true: commands that run at once and the dispatcher's own are
// answered before it returns; tasks are handed to `start_task` with the reply.
// Edits of one clip run one after another in the order they came: a later
// one is handed to its `start_task` once the one before it has answered.
bool dispatch_command(AppState& app, Call& call, const TaskStarter& start_task);

}  // namespace commands
