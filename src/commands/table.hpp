#pragma once
// Every command the page may send: its name, its arguments (key, kind, and
// whether it may be missing or null) in the order they are read, how it runs
// and its body. A row without a body belongs to a module not built yet; the
// dispatcher treats its name as unknown.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/arguments.hpp"

struct AppState;

namespace commands {

enum class Runs : std::uint8_t {
  at_once,     // on the bridge thread, before the next call
  task,        // on the task pool; may block on files, children and the network
  dispatcher,  // answered by the dispatcher's own code, like at_once
};

// Reads one present argument as its kind; the reader's message on a mismatch.
// `positions` (null when unknown) are those of the call's text, so that a
// record can refuse a field given twice.
using Check = std::expected<void, std::string> (*)(const json::Value& value, const json::Positions* positions);

struct Param {
  std::string_view key;
  Check check;  // null only for a record whose module is not built yet
  bool optional = false;
};

using Body = json::Answer (*)(AppState& app, const json::Value& args);

struct Command {
  std::string_view name;
  std::vector<Param> params;
  Runs runs;
  Body body;  // null: not built yet
};

// The whole table, in its documented order.
std::span<const Command> command_table();

// The row of exactly this name (letter case and blanks count), or null.
const Command* find_command(std::string_view name);

// Reads the arguments in table order and stops at the first failure, whose
// text is "invalid args `{key}` for command `{name}`: {reason}". Keys that no
// parameter names are ignored. `positions`: those of the text `args` were
// parsed from, when kept.
std::expected<void, std::string> read_arguments(const Command& command, const json::Value& args,
                                                const json::Positions* positions = nullptr);

}  // namespace commands
