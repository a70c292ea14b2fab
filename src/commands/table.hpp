#pragma once
// Every command the page may send: its name, its arguments (declared once, see
// commands/arguments.hpp), how it runs and its body, which receives the values
// read. A row without a reader belongs to a module not built yet; the
// dispatcher treats its name as unknown.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.hpp"

struct AppState;

namespace commands {

enum class Runs : std::uint8_t {
  at_once,     // on the bridge thread, before the next call
  task,        // on the task pool; may block on files, children and the network
  dispatcher,  // answered by the dispatcher's own code, like at_once
};

// One argument as the table lists it; its kind and checks live in the row's
// reader.
struct Param {
  std::string_view key;
  bool optional = false;
};

struct Command {
  std::string_view name;
  std::vector<Param> params;  // in the order they are read
  Runs runs;
  Reader read;  // null: not built yet
};

// The whole table, in its documented order.
std::span<const Command> command_table();

// The row of exactly this name (letter case and blanks count), or null.
const Command* find_command(std::string_view name);

// Reads and checks the arguments as the row's reader does, without running
// the body. Keys that no parameter names are ignored. `positions`: those of
// the text `args` were parsed from, when kept.
std::expected<void, std::string> read_arguments(const Command& command, const json::Value& args,
                                                const json::Positions* positions = nullptr);

}  // namespace commands
