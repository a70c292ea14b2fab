#pragma once
// The stand-in engine program: the whole command line and its subcommands.
#include <string>
#include <vector>

#include "common/arguments.hpp"
#include "common/log.hpp"
#include "common/tools.hpp"

namespace tolvo {

// The whole program: the words after the program's name; answers the exit code.
int run_command_line(std::vector<std::string> words);

// Subcommands: each answers the process exit code.
int probe(const Args& args, const Environment& env, const Log& log);
int pipeline(const Args& args, const Environment& env, const Log& log);
int doctor(const Args& args, const Environment& env, const Log& log);
int models(const Args& args, const Environment& env, const Log& log);
int prepare(const Args& args, const Environment& env, const Log& log);

}  // namespace tolvo
