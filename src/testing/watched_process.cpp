/*
 * Runs a child process with one reader thread that sorts its events into output lines, error lines
 * and an exit status, and lets a test wait on these. All three are shared under mutex_, and each
 * event wakes the waiters through changed_. Time limits pass through patience() before use. The
 * free functions work apart from the class: they search /proc for processes with a marker in their
 * environment.
 */
#include "testing/watched_process.hpp"

#include "testing/patience.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

WatchedProcess::WatchedProcess(const platform::Command& command) {
  auto child = platform::spawn(command);
  if (!child) throw std::runtime_error(child.error());
  child_.emplace(std::move(*child));
  // The reader starts only once child_ is filled, as it uses it at once. A failed spawn throws
  // before there is a thread to join.
  reader_ = std::thread([this] { read(); });
}

// Killing comes first so that the join can return: the reader loops until the child has no more
// events.
WatchedProcess::~WatchedProcess() {
  child_->kill();
  reader_.join();
}

pid_t WatchedProcess::pid() const { return child_->pid(); }

void WatchedProcess::write_line(const std::string& line) { (void)child_->write_stdin(line + "\n"); }

void WatchedProcess::close_input() { child_->close_stdin(); }

void WatchedProcess::signal(int sig) const { ::kill(child_->pid(), sig); }

// next() is called without the lock, so waiters can look at the lines while the reader blocks.
// Error events join the standard error lines, where err_shows() finds them too.
void WatchedProcess::read() {
  while (auto e = child_->next()) {
    std::lock_guard lock(mutex_);
    switch (e->kind) {
      case platform::ChildEvent::Kind::stdout_line: out_.push_back(e->text); break;
      case platform::ChildEvent::Kind::stderr_line: err_.push_back(e->text); break;
      case platform::ChildEvent::Kind::terminated: status_ = e->status; break;
      case platform::ChildEvent::Kind::error: err_.push_back(e->text); break;
    }
    changed_.notify_all();
  }
}

// `ready` runs with mutex_ held, so it must not call out_text(), err_text() or another waiting
// method. It is tried before the first wait, so lines that came earlier count.
bool WatchedProcess::wait_for(
    const std::function<bool(const std::vector<std::string>&, const std::vector<std::string>&)>& ready,
    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience(limit), [&] { return ready(out_, err_); });
}

namespace {

bool any_contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

bool WatchedProcess::out_shows(const std::string& text, std::chrono::milliseconds limit) {
  return wait_for([&](const auto& out, const auto&) { return any_contains(out, text); }, limit);
}

bool WatchedProcess::err_shows(const std::string& text, std::chrono::milliseconds limit) {
  return wait_for([&](const auto&, const auto& err) { return any_contains(err, text); }, limit);
}

std::string WatchedProcess::out_text() {
  std::lock_guard lock(mutex_);
  return joined(out_);
}

std::string WatchedProcess::err_text() {
  std::lock_guard lock(mutex_);
  return joined(err_);
}

// Gives an empty optional when the time runs out, and leaves the child running. The status is
// kept, so later calls return it at once.
std::optional<platform::ExitStatus> WatchedProcess::finish(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, patience(limit), [&] { return status_.has_value(); });
  return status_;
}

std::vector<pid_t> marked_processes(const std::string& mark) {
  const std::string wanted = "TOLVO_TEST_MARK=" + mark;
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // An environment that cannot be opened, as when the process has just ended, reads as empty and
    // does not match.
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Entries are separated by NUL characters.
    std::size_t at = 0;
    // A match counts only when it fills a whole entry. For the mark "7", the text
    // TOLVO_TEST_MARK=71 is found but rejected, because a "1" follows where a NUL or the end
    // should be.
    while ((at = env.find(wanted, at)) != std::string::npos) {
      const bool starts = at == 0 || env[at - 1] == '\0';
      const std::size_t end = at + wanted.size();
      if (starts && (end == env.size() || env[end] == '\0')) {
        found.push_back(std::stoi(name));
        break;
      }
      at = end;
    }
  }
  return found;
}

// The name compared is that of the resolved executable, so a script counts under its interpreter.
// A process whose link cannot be read is skipped.
std::vector<pid_t> marked_program_processes(const std::string& mark, const std::string& program) {
  std::vector<pid_t> found;
  for (pid_t pid : marked_processes(mark)) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe.filename() == program) found.push_back(pid);
  }
  return found;
}

bool marked_program_runs(const std::string& mark, const std::string& program, int threads) {
  for (pid_t pid : marked_program_processes(mark, program)) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // substr(8) drops the label "Threads:", and stoi skips the whitespace before the number.
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Threads:") && std::stoi(line.substr(8)) >= threads) return true;
  }
  return false;
}

// Looks before it checks the time, so even a limit of zero gets one look, and then looks again
// every 50 ms.
bool no_marked_process_within(const std::string& mark, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + patience(limit);
  while (!marked_processes(mark).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace testing_support
