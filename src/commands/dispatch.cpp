#include "commands/dispatch.hpp"

#include <memory>

#include <fmt/format.h>

#include "commands/table.hpp"

namespace commands {
namespace {

json::Answer run(const Command& command, AppState& app, const json::Value& args, const json::Positions* positions) {
  if (auto read = read_arguments(command, args, positions); !read) return std::unexpected(read.error());
  return command.body(app, args);
}

}  // namespace

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

bool dispatch_command(AppState& app, Call& call, const TaskStarter& start_task) {
  const Command* command = find_command(call.name);
  if (!command || !command->body) return false;
  switch (command->runs) {
    case Runs::at_once:
    case Runs::dispatcher:
      call.reply(run(*command, app, call.args, call.positions.get()));
      return true;
    case Runs::task:
      // Moved, never copied: a copy of the arguments would not be where the
      // positions say. A copy of the task copies both, and its positions then
      // match nothing.
      start_task([command, &app, args = std::move(call.args), reply = std::move(call.reply),
                  positions = std::move(call.positions)] { reply(run(*command, app, args, positions.get())); });
      return true;
  }
  return false;
}

}  // namespace commands
