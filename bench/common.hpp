// What the benchmark programs share: running tools to the end, timing,
// pinning to a number of cores and summing up rounds.
#pragma once

#include <errno.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/text.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// Runs a tool to its end; a tool that cannot run or fails ends the benchmark.
inline platform::Output run(const std::filesystem::path& program, std::vector<std::string> args,
                            std::map<std::string, std::string> environment = {}) {
  auto out = platform::run_to_end({program, std::move(args), std::move(environment), {}, false});
  if (!out) die(fmt::format("{} could not be run: {}", program.string(), out.error()));
  if (!out->status.success())
    die(fmt::format("{} failed: {}", program.string(), util::trim(out->stderr_bytes).substr(0, 2000)));
  return std::move(*out);
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The cores this process may run on, in order.
inline std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) die("the cores this process may use could not be read");
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// Runs this process, and every tool it starts from now on, on these cores.
// An affinity is a thread's own: every thread is pinned, the one that starts
// the tools included (it may have been started before).
inline void pin_to(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const auto tid = static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10));
    if (sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH)
      die("the process could not be pinned to its cores");
  }
  if (ec) die("the process's threads could not be listed: " + ec.message());
}

// The core counts to measure: those asked for, or all the cores this process
// may use when none were; a count beyond those ends the benchmark.
inline std::vector<unsigned> cores_to_measure(std::vector<unsigned> asked, std::size_t allowed) {
  if (asked.empty()) asked.push_back(static_cast<unsigned>(allowed));
  for (unsigned n : asked)
    if (n == 0 || n > allowed)
      die(fmt::format("--cores {} asks for more cores than the {} this process may use", n, allowed));
  return asked;
}

// The engine program beside this one.
inline std::filesystem::path engine_program() {
  auto engine = platform::shipped_program("tolvo");
  if (!engine) die(engine.error());
  return *engine;
}

// A benchmark's work folder, removed at its end unless kept.
inline void finish_with(const std::filesystem::path& work, bool keep) {
  std::error_code ec;
  if (keep)
    std::printf("work folder kept: %s\n", work.c_str());
  else
    std::filesystem::remove_all(work, ec);
}

inline std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto comma = text.find(',', from);
    if (comma > from) out.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline std::string joined(const std::vector<double>& values, const char* format) {
  std::string out;
  for (double v : values) out += (out.empty() ? "" : ", ") + fmt::format(fmt::runtime(format), v);
  return out;
}


}  // namespace bench
