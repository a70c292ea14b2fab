#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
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
  char buffer[16384];

  auto handle = [&](int i, std::string_view bytes) {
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
      ssize_t got = ::read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        handle(i, std::string_view(buffer, static_cast<std::size_t>(got)));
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
  if (::pipe2(fds, O_CLOEXEC) < 0) return std::unexpected(os_error(errno));
  err.read = fds[0], err.write = fds[1];
  if (command.with_stdin) {
    if (::pipe2(fds, O_CLOEXEC) < 0) return std::unexpected(os_error(errno));
    in.read = fds[0], in.write = fds[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (command.with_stdin)
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (command.working_directory)
    posix_spawn_file_actions_addchdir_np(&actions, command.working_directory->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (command.own_group) flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);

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

  auto state = std::make_shared<ChildState>();
  state->collect = collect;
  state->own_group = command.own_group;
  pid_t pid = -1;
  int rc;
  {
    // Registered before the thread starts so a stop on the way out sees it.
    std::lock_guard lock(registry().mutex);
    rc = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
    if (rc == 0) {
      state->pid = pid;
      registry().live.insert(state);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error(rc));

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
