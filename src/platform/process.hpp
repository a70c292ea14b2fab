#pragma once
// Child processes: spawned in a process group of their own with extra
// environment, each ending with the application (killed when it goes, however
// it goes), both output pipes read at once on a thread of their own, output
// handed on as whole lines (each line made valid UTF-8 on its own), every
// child reaped and kept in a registry so the application can stop them all.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a child ended: its exit code, or none when a signal ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct Command {
  // A path, or a bare name looked up on PATH.
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // Added to the inherited environment; an entry replaces an inherited
  // variable of the same name.
  std::map<std::string, std::string> environment;
  std::optional<std::filesystem::path> working_directory;
  // Keep a pipe to the child's standard input open (else it reads nothing).
  bool with_stdin = false;
  // Start the child in a process group of its own (killed as a whole); off,
  // it stays in ours, so whoever kills our group kills it too.
  bool own_group = true;
  // run_to_end only: past this the child's group is killed and the output
  // says it timed out.
  std::optional<std::chrono::milliseconds> time_limit;
  // What the child makes (renders, exports, downloads, work files) is born
  // its owner's alone: files 0600, folders 0700 (a file mask of 077). Off,
  // it keeps ours.
  bool private_files = true;
  // run_to_end only: standard output handed here as it comes, on the thread
  // that reads it, instead of kept for the Output.
  std::function<void(std::string_view)> stdout_sink;
};

// One thing that happened to a running child, in the order it happened.
struct ChildEvent {
  enum class Kind : std::uint8_t { stdout_line, stderr_line, error, terminated };
  Kind kind;
  std::string text;     // the line without its line ending, or the error text
  ExitStatus status{};  // for terminated
  // The stream's last line, which ended without a line feed.
  bool unfinished = false;
};

struct ChildState;

// A copyable handle that can stop a child from any thread.
class ChildHandle {
 public:
  ChildHandle() = default;
  explicit ChildHandle(std::shared_ptr<ChildState> state) : state_(std::move(state)) {}
  // Sends SIGKILL to the child's whole process group. False when the child
  // has already been reaped (nothing was sent) or the handle is empty.
  bool kill() const;
  pid_t pid() const;
  bool running() const;

 private:
  std::shared_ptr<ChildState> state_;
};

class Child {
 public:
  explicit Child(std::shared_ptr<ChildState> state) : state_(std::move(state)) {}
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // closes standard input; the child keeps running and is reaped

  // The next event, waiting for it. After `terminated` there is none.
  std::optional<ChildEvent> next();
  // Waits for the end, dropping lines not yet taken.
  ExitStatus wait();

  // Writes to the child's standard input (started `with_stdin`). A child
  // that closed its end gives an error (SIGPIPE is ignored).
  std::expected<void, std::string> write_stdin(std::string_view bytes);
  void close_stdin();

  ChildHandle handle() const { return ChildHandle(state_); }
  bool kill() const { return handle().kill(); }
  pid_t pid() const { return handle().pid(); }

 private:
  std::shared_ptr<ChildState> state_;
};

// Starts the program. Fails with the system's text when it cannot be started
// (missing program, no permission, ...).
std::expected<Child, std::string> spawn(const Command& command);

struct Output {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;  // killed at the command's time limit
};

// Runs the program to its end and collects both streams as bytes.
std::expected<Output, std::string> run_to_end(const Command& command);

// Kills the process group of every child still running; answers how many
// were signalled. Called on the way out.
std::size_t stop_all_children();
// The children spawned and not yet reaped.
std::size_t running_children();

// The inherited environment with `extra` laid over it, as NAME=value texts.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra);

}  // namespace platform
