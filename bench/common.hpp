// What the benchmark programs share: running tools to the end, timing,
// pinning to a number of cores and summing up rounds.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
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


// The resident memory of a process and of every process it starts (theirs
// too), summed over them all as often as it is sampled, and its peak. Each
// process's resident set is counted whole, libraries it shares with others
// included, so the sum errs high.
class TreeMemory {
 public:
  static constexpr std::chrono::milliseconds kEvery{200};

  // Sampling runs on `cores` when given (those the measured work is not pinned to).
  explicit TreeMemory(pid_t root, std::vector<int> cores = {})
      : root_(root), cores_(std::move(cores)), sampler_([this] { sampling(); }) {}
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;
  ~TreeMemory() { stop(); }

  // Stops sampling; the peak seen, in bytes, and the most processes at once.
  std::pair<std::uint64_t, std::size_t> stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (sampler_.joinable()) sampler_.join();
    return {peak_, most_};
  }

 private:
  void sampling() {
    if (!cores_.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : cores_) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      sample();
      lock.lock();
      changed_.wait_for(lock, kEvery, [this] { return stopping_; });
    }
  }

  // Every process's parent, from /proc/N/stat ("N (name) S ppid ..."; the
  // name may hold spaces and brackets, so the fields are read after its last ')').
  static std::multimap<pid_t, pid_t> children_of_all() {
    std::multimap<pid_t, pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string text = proc_text(entry.path() / "stat");
      const auto close = text.rfind(')');
      if (close == std::string::npos || close + 4 >= text.size()) continue;
      const pid_t parent = static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
      out.emplace(parent, static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
    }
    return out;
  }

  // A small file of /proc, empty once its process has ended (reading it then fails).
  static std::string proc_text(const std::filesystem::path& file) {
    std::string out;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
  }

  static std::uint64_t resident_bytes(pid_t pid) {
    // "size resident shared ..." in pages.
    const std::string text = proc_text(fmt::format("/proc/{}/statm", pid));
    char* after_size = nullptr;
    std::strtoull(text.c_str(), &after_size, 10);
    if (after_size == text.c_str()) return 0;
    return std::strtoull(after_size, nullptr, 10) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }

  void sample() {
    const auto children = children_of_all();
    std::vector<pid_t> tree{root_};
    for (std::size_t i = 0; i < tree.size(); ++i) {
      auto [from, to] = children.equal_range(tree[i]);
      for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    std::uint64_t sum = 0;
    for (pid_t pid : tree) sum += resident_bytes(pid);
    peak_ = std::max(peak_, sum);
    most_ = std::max(most_, tree.size());
  }

  pid_t root_;
  std::vector<int> cores_;
  std::uint64_t peak_ = 0;
  std::size_t most_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread sampler_;
};

inline std::string mebibytes(std::uint64_t bytes) { return fmt::format("{:.0f} MiB", static_cast<double>(bytes) / (1 << 20)); }

}  // namespace bench
