#include "commands/dispatch.hpp"

#include <memory>

#include <fmt/format.h>

#include "commands/table.hpp"

namespace commands {
namespace {

Answer run(const Command& command, AppState& app, const json::Value& args) {
  if (auto read = read_arguments(command, args); !read) return std::unexpected(read.error());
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
      call.reply(run(*command, app, call.args));
      return true;
    case Runs::task:
      start_task([command, &app, args = std::move(call.args), reply = std::move(call.reply)] {
        reply(run(*command, app, args));
      });
      return true;
  }
  return false;
}

}  // namespace commands
