#pragma once
// A program started for a test and watched from outside: its output lines
// are collected as they come, and a test waits (with a time limit) for what
// it expects. Also finds the processes that carry a marker in their
// environment, to tell whether a program left children behind.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace testing_support {

class WatchedProcess {
 public:
  explicit WatchedProcess(const platform::Command& command);
  ~WatchedProcess();  // kills it if it still runs
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  pid_t pid() const;
  void write_line(const std::string& line);
  void close_input();
  void signal(int sig) const;

  // Waits up to `limit` for `ready`, which sees every line so far.
  bool wait_for(const std::function<bool(const std::vector<std::string>& out, const std::vector<std::string>& err)>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Whether a line of standard output (or error) contains `text`, within the limit.
  bool out_shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool err_shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::string out_text();
  std::string err_text();
  // The exit status once it has ended, within the limit.
  std::optional<platform::ExitStatus> finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  void read();

  std::optional<platform::Child> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_, err_;
  std::optional<platform::ExitStatus> status_;
};

// The processes whose environment holds TOLVO_TEST_MARK=<mark>.
std::vector<pid_t> marked_processes(const std::string& mark);
// Those of them that run the program of that file name.
std::vector<pid_t> marked_program_processes(const std::string& mark, const std::string& program);
// Whether one of them runs the program of that file name with at least
// `threads` threads.
bool marked_program_runs(const std::string& mark, const std::string& program, int threads = 1);
// Waits until none is left; false when some still are after `limit`.
bool no_marked_process_within(const std::string& mark, std::chrono::milliseconds limit);

}  // namespace testing_support
