#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "util/text.hpp"

extern char** environ;

namespace platform {

struct ChildState {
  pid_t pid = -1;
  bool own_group = true;
  bool collect = false;  // run-to-end: keep raw bytes instead of lines
  std::function<void(std::string_view)> out_sink;  // run-to-end: standard output handed on, not kept

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool reaped = false;
  int stdin_fd = -1;
  std::deque<ChildEvent> events;
  bool finished = false;  // the terminated event has been queued
  ExitStatus status;
  std::string out_bytes, err_bytes;
};

namespace {

// The pipe and read size for output kept whole (1 MiB, the unprivileged most).
constexpr std::size_t kCollectedPipeBytes = 1 << 20;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Registry {
  std::mutex mutex;
  std::set<std::shared_ptr<ChildState>> live;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every reader thread
  return *r;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Splits a stream into whole lines; each line is made valid UTF-8 on its own,
// so a character split across two reads is never garbled.
struct LineSplitter {
  std::string pending;
  template <class Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    pending.append(bytes);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      emit(util::to_valid_utf8(line));
    }
    pending.erase(0, start);
  }
  template <class Emit>
  void finish(Emit&& emit) {
    if (!pending.empty()) {
      std::string_view line(pending);
      if (line.back() == '\r') line.remove_suffix(1);
      emit(util::to_valid_utf8(line));
    }
    pending.clear();
  }
};

void push(ChildState& s, ChildEvent event) {
  {
    std::lock_guard lock(s.mutex);
    s.events.push_back(std::move(event));
  }
  s.changed.notify_all();
}

// Reads both pipes until they close (or, once the child has exited, until
// nothing more is waiting: a grandchild may hold them open), then reaps.
void follow(std::shared_ptr<ChildState> s, int out_fd, int err_fd, int pid_fd) {
  LineSplitter split[2];
  ChildEvent::Kind kinds[2] = {ChildEvent::Kind::stdout_line, ChildEvent::Kind::stderr_line};
  int fds[2] = {out_fd, err_fd};
  bool exited = false;
  // Collected output can be large (raw pictures): read it in big steps.
  std::vector<char> buffer(s->collect ? kCollectedPipeBytes : 16384);

  auto handle = [&](int i, std::string_view bytes) {
    if (s->collect && i == 0 && s->out_sink) {
      s->out_sink(bytes);
      return;
    }
    if (s->collect) {
      std::lock_guard lock(s->mutex);
      (i == 0 ? s->out_bytes : s->err_bytes).append(bytes);
      return;
    }
    split[i].feed(bytes, [&](std::string line) { push(*s, ChildEvent{kinds[i], std::move(line), {}}); });
  };

  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int n = 0;
    int index[3];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        index[n++] = i;
      }
    int pid_slot = -1;
    if (pid_fd >= 0 && !exited) {
      p[n] = {pid_fd, POLLIN, 0};
      pid_slot = n++;
    }
    int ready = ::poll(p, static_cast<nfds_t>(n), exited ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      push(*s, ChildEvent{ChildEvent::Kind::error, fmt::format("could not read the output: {}", os_error(errno)), {}});
      break;
    }
    if (ready == 0 && exited) break;  // the child is gone and nothing more is waiting
    for (int k = 0; k < n; ++k) {
      if (k == pid_slot) {
        if (p[k].revents) exited = true;
        continue;
      }
      if (!p[k].revents) continue;
      int i = index[k];
      ssize_t got = ::read(fds[i], buffer.data(), buffer.size());
      if (got > 0) {
        handle(i, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fds[i]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  close_fd(pid_fd);
  for (int i = 0; i < 2; ++i)
    split[i].finish([&](std::string line) { push(*s, ChildEvent{kinds[i], std::move(line), {}, true}); });

  // Wait without reaping first, so that kill() never signals a reused pid.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(s->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  ExitStatus status;
  {
    std::lock_guard lock(s->mutex);
    int raw = 0;
    while (::waitpid(s->pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(raw))
      status.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
      status.signal = WTERMSIG(raw);
    s->reaped = true;
    s->status = status;
    close_fd(s->stdin_fd);
  }
  {
    std::lock_guard lock(registry().mutex);
    registry().live.erase(s);
  }
  {
    std::lock_guard lock(s->mutex);
    s->events.push_back(ChildEvent{ChildEvent::Kind::terminated, {}, status});
    s->finished = true;
  }
  s->changed.notify_all();
}

// Where to look for the program: itself when it names a path, else each
// folder of our PATH in turn (as execvp would).
std::vector<std::string> program_candidates(const std::filesystem::path& program) {
  const std::string& name = program.native();
  if (name.empty() || name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  std::string_view folders = path && *path ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  while (true) {
    const auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    out.push_back(folder.empty() ? name : fmt::format("{}/{}", folder, name));
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return out;
}

// Everything the child needs between fork and exec, made beforehand: after
// fork only async-signal-safe calls are made.
struct ChildSetup {
  int stdin_fd = -1;  // -1: /dev/null
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool own_group = true;
  bool private_files = true;
  const char* working_directory = nullptr;
  std::span<const char* const> paths;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

// Makes `from` the descriptor `to`, without close-on-exec.
bool move_fd(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

[[noreturn]] void child_fail(int report, int error) {
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// In the child: ends with its parent (SIGKILL once the spawning thread, which
// lives as long as the process, is gone), then lays out its descriptors,
// folder and signals and runs the program. A failure is reported on `report`.
[[noreturn]] void become_child(const ChildSetup& s, pid_t parent, int report) {
  if (s.own_group && ::setpgid(0, 0) != 0) child_fail(report, errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report, errno);
  // The parent may have ended before the line above.
  if (::getppid() != parent) ::_exit(127);
  int in = s.stdin_fd;
  if (in < 0 && (in = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) child_fail(report, errno);
  if (!move_fd(in, 0) || !move_fd(s.stdout_fd, 1) || !move_fd(s.stderr_fd, 2)) child_fail(report, errno);
  if (s.private_files) ::umask(077);
  if (s.working_directory && ::chdir(s.working_directory) != 0) child_fail(report, errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = ENOENT;
  for (const char* path : s.paths) {
    ::execve(path, s.argv, s.envp);
    // Keep looking past a folder that does not hold it; remember a refusal.
    if (errno == EACCES) error = EACCES;
    else if (errno != ENOENT && errno != ENOTDIR) error = errno;
    if (error != ENOENT && error != EACCES) break;
  }
  child_fail(report, error);
}

// Forks and runs the program; the child's pid, or the errno of the failure.
std::expected<pid_t, int> fork_child(const ChildSetup& setup) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) return std::unexpected(errno);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_child(setup, parent, report[1]);
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(fork_error);
  }
  // Closed by a successful exec; else the child's errno.
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  return pid;
}

// The parent-death signal follows the thread that forked, not the process:
// every child is forked by one thread that never ends.
void on_spawning_thread(const std::function<void()>& work) {
  struct Spawner {
    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* job = nullptr;
    std::uint64_t done = 0;
  };
  static Spawner* spawner = [] {
    auto* s = new Spawner;  // outlives every caller
    std::thread([s] {
      std::unique_lock lock(s->mutex);
      for (;;) {
        s->changed.wait(lock, [&] { return s->job != nullptr; });
        (*s->job)();
        s->job = nullptr;
        ++s->done;
        s->changed.notify_all();
      }
    }).detach();
    return s;
  }();
  std::unique_lock lock(spawner->mutex);
  spawner->changed.wait(lock, [&] { return spawner->job == nullptr; });
  spawner->job = &work;
  const auto ticket = spawner->done + 1;
  spawner->changed.notify_all();
  spawner->changed.wait(lock, [&] { return spawner->done >= ticket; });
}

struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

std::expected<std::shared_ptr<ChildState>, std::string> start(const Command& command, bool collect) {
  ignore_sigpipe();
  Pipe out, err, in;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) < 0) return std::unexpected(os_error(errno));
  out.read = fds[0], out.write = fds[1];
  // A wider pipe wakes both sides less often; the default stays when refused.
  if (collect) (void)::fcntl(out.read, F_SETPIPE_SZ, static_cast<int>(kCollectedPipeBytes));
  if (::pipe2(fds, O_CLOEXEC) < 0) return std::unexpected(os_error(errno));
  err.read = fds[0], err.write = fds[1];
  if (command.with_stdin) {
    if (::pipe2(fds, O_CLOEXEC) < 0) return std::unexpected(os_error(errno));
    in.read = fds[0], in.write = fds[1];
  }

  std::vector<std::string> args;
  args.push_back(command.program.string());
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = merged_environment(command.environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> candidates = program_candidates(command.program);
  std::vector<const char*> paths;
  for (auto& c : candidates) paths.push_back(c.c_str());

  ChildSetup setup;
  setup.stdin_fd = in.read;
  setup.stdout_fd = out.write;
  setup.stderr_fd = err.write;
  setup.own_group = command.own_group;
  setup.private_files = command.private_files;
  setup.working_directory = command.working_directory ? command.working_directory->c_str() : nullptr;
  setup.paths = paths;
  setup.argv = argv.data();
  setup.envp = envp.data();

  auto state = std::make_shared<ChildState>();
  state->collect = collect;
  if (collect) state->out_sink = command.stdout_sink;
  state->own_group = command.own_group;
  std::expected<pid_t, int> forked = std::unexpected(0);
  on_spawning_thread([&] {
    // Registered under the lock so that a stop on the way out sees it.
    std::lock_guard lock(registry().mutex);
    forked = fork_child(setup);
    if (forked) {
      state->pid = *forked;
      registry().live.insert(state);
    }
  });
  if (!forked) return std::unexpected(os_error(forked.error()));
  const pid_t pid = *forked;

  close_fd(out.write);
  close_fd(err.write);
  close_fd(in.read);
  state->stdin_fd = in.write;
  in.write = -1;
  int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // -1 on old kernels: pipes alone then
  std::thread(follow, state, out.read, err.read, pid_fd).detach();
  out.read = err.read = -1;
  return state;
}

}  // namespace

bool ChildHandle::kill() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return false;
  if (state_->own_group && ::kill(-state_->pid, SIGKILL) == 0) return true;
  return ::kill(state_->pid, SIGKILL) == 0;
}

pid_t ChildHandle::pid() const { return state_ ? state_->pid : -1; }

bool ChildHandle::running() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->reaped;
}

Child::~Child() {
  if (state_) close_stdin();
}

std::optional<ChildEvent> Child::next() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->events.empty() || state_->finished; });
  if (state_->events.empty()) return std::nullopt;
  ChildEvent e = std::move(state_->events.front());
  state_->events.pop_front();
  return e;
}

ExitStatus Child::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->finished; });
  state_->events.clear();
  return state_->status;
}

std::expected<void, std::string> Child::write_stdin(std::string_view bytes) {
  std::lock_guard lock(state_->mutex);
  if (state_->stdin_fd < 0) return std::unexpected(std::string("standard input is closed"));
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->stdin_fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void Child::close_stdin() {
  std::lock_guard lock(state_->mutex);
  close_fd(state_->stdin_fd);
}

std::expected<Child, std::string> spawn(const Command& command) {
  auto state = start(command, false);
  if (!state) return std::unexpected(state.error());
  return Child(std::move(*state));
}

std::expected<Output, std::string> run_to_end(const Command& command) {
  auto state = start(command, true);
  if (!state) return std::unexpected(state.error());
  Child child(*state);
  child.close_stdin();
  Output out;
  if (command.time_limit) {
    std::unique_lock lock((*state)->mutex);
    if (!(*state)->changed.wait_for(lock, *command.time_limit, [&] { return (*state)->finished; })) {
      lock.unlock();
      out.timed_out = child.kill();
    }
  }
  out.status = child.wait();
  std::lock_guard lock((*state)->mutex);
  out.stdout_bytes = std::move((*state)->out_bytes);
  out.stderr_bytes = std::move((*state)->err_bytes);
  return out;
}

std::size_t stop_all_children() {
  std::vector<std::shared_ptr<ChildState>> live;
  {
    std::lock_guard lock(registry().mutex);
    live.assign(registry().live.begin(), registry().live.end());
  }
  std::size_t stopped = 0;
  for (auto& s : live)
    if (ChildHandle(s).kill()) ++stopped;
  return stopped;
}

std::size_t running_children() {
  std::lock_guard lock(registry().mutex);
  return registry().live.size();
}

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (!extra.contains(name)) out.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

}  // namespace platform
