// tolvoclip-headless: the application without a window, for tests and
// scripts. Runs the same setup on the application data folder given as the
// first argument (else TOLVO_APP_DATA, else the usual folder), then reads one
// command per line on standard input:
//   {"id": 1, "cmd": "get_project", "args": {...}}
// and writes one line per answer and per event on standard output:
//   {"id": 1, "ok": true, "value": ...}   {"id": 1, "ok": false, "error": "..."}
//   {"event": "job:progress", "payload": {...}}
// Log records go to standard error. A line longer than 16 MiB is answered
// with a refusal (under its id when that can be read) and skipped. When standard input closes, the calls
// already read have a while to finish (TOLVO_TASK_WAIT_MS, 30 s unless set);
// then (or at once on SIGTERM, SIGINT or SIGHUP) the exit hook stops every
// child and the process ends. A restart stops reading (a line begun is read
// to its end), answers what it read, runs the exit hook and runs the program
// installed at the same path again, on the same standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/host.hpp"
#include "app/start.hpp"
#include "json/member_scan.hpp"
#include "json/parse.hpp"
#include "logging/log.hpp"

namespace {

// One JSON object per line; lines from several threads never mix.
class LineWriter {
 public:
  void write(const json::Value& line) {
    auto text = json::compact(line);
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

// Tells the reading loop, from any thread, that a restart was asked for.
class RestartSignal {
 public:
  RestartSignal() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  void raise() {
    requested_ = true;
    if (fds_[1] >= 0) {
      const char byte = 1;
      while (::write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
      }
    }
  }
  bool requested() const { return requested_; }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2];
  std::atomic<bool> requested_{false};
};

class HeadlessHost final : public app::BasicHost {
 public:
  HeadlessHost(app::Config config, std::optional<std::filesystem::path> app_data, DeliverEvent deliver,
               RestartSignal& restart)
      : BasicHost(std::move(config), std::move(app_data), std::move(deliver)), restart_(restart) {}
  // No window: the page's side is standard input and output.
  std::expected<void, std::string> create_window(const app::WindowConfig&) override { return {}; }
  std::function<void()> restart_hook() override {
    return [this] { restart_.raise(); };
  }

 private:
  RestartSignal& restart_;
};

// The longest command line read; a longer one is answered with a refusal
// and skipped to its end.
constexpr std::size_t kLongestLine = 16 * 1024 * 1024;
// What is kept of an over-long line: enough to find its id.
constexpr std::size_t kKeptOfLongLine = 64 * 1024;

// Standard input, line by line, until it ends or a restart is asked for. A
// line begun when the restart comes is still read to its end. Each byte is
// looked at once for the line's end.
class LineReader {
 public:
  explicit LineReader(const RestartSignal& restart) : restart_(restart) {}

  struct Line {
    std::string text;
    bool too_long = false;  // cut to its first kKeptOfLongLine bytes
  };

  // False at the end of the input or at a restart.
  bool next(Line& line) {
    for (;;) {
      if (take_line(line)) return true;
      if (ended_) return false;
      if (restart_.requested() && begun() == 0) return false;
      if (!restart_.requested() && !wait_for_input()) return false;
      char buffer[65536];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;
        if (begun() == 0) return false;
        line = Line{pending_.substr(start_), skipping_};
        if (skipping_) line.text = std::move(kept_);
        pending_.clear();
        start_ = scanned_ = 0;
        skipping_ = false;
        return true;
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  std::size_t begun() const { return pending_.size() - start_ + (skipping_ ? 1 : 0); }

  bool take_line(Line& line) {
    const auto end = pending_.find('\n', scanned_);
    if (end == std::string::npos) {
      scanned_ = pending_.size();
      if (!skipping_ && pending_.size() - start_ > kLongestLine) {
        skipping_ = true;
        kept_ = pending_.substr(start_, kKeptOfLongLine);
      }
      if (skipping_) pending_.clear(), start_ = scanned_ = 0;
      compact();
      return false;
    }
    line.too_long = skipping_ || end - start_ > kLongestLine;
    line.text = skipping_ ? std::move(kept_) : pending_.substr(start_, line.too_long ? kKeptOfLongLine : end - start_);
    skipping_ = false;
    start_ = scanned_ = end + 1;
    if (start_ == pending_.size()) pending_.clear(), start_ = scanned_ = 0;
    return true;
  }

  // Drops the lines already taken once they are most of the buffer.
  void compact() {
    if (start_ > 0 && start_ >= pending_.size() / 2) {
      pending_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
  }

  // True when standard input has something (or has ended); false on restart.
  bool wait_for_input() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {restart_.fd(), POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, restart_.fd() >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return true;  // let read() say what is wrong
      // A restart wins over input that arrived with it: the caller only
      // writes the next line after the restart was answered.
      if (restart_.requested()) return false;
      if (fds[0].revents) return true;
    }
  }

  const RestartSignal& restart_;
  std::string pending_;
  std::size_t start_ = 0;    // where the next line begins in pending_
  std::size_t scanned_ = 0;  // pending_ holds no line end before this
  bool skipping_ = false;    // inside a line past kLongestLine
  std::string kept_;         // the start of that line
  bool ended_ = false;
};

std::optional<std::filesystem::path> app_data_argument(int argc, char** argv) {
  if (argc > 1 && *argv[1]) return std::filesystem::path(argv[1]);
  const char* env = std::getenv("TOLVO_APP_DATA");
  if (env && *env) return std::filesystem::path(env);
  return std::nullopt;
}

// How long the calls read before the input closed may still run:
// TOLVO_TASK_WAIT_MS when it holds a number of milliseconds, else 30 s.
std::chrono::milliseconds task_wait_bound() {
  const char* text = std::getenv("TOLVO_TASK_WAIT_MS");
  std::uint32_t ms = 0;
  if (text && *text) {
    const std::string_view view(text);
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), ms);
    if (ec == std::errc{} && end == view.data() + view.size()) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(30);
}

json::Value answer_line(const json::Value& id, const json::Value& wire) {
  json::Value line = json::Value::object();
  line["id"] = id;
  for (const auto& [key, value] : wire.items()) line[key] = value;
  return line;
}

// The quit signals are taken by one thread, which runs the exit hook.
sigset_t quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the mask.
  sigset_t signals = quit_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  logging::init(logging::Output::standard_error);
  // The program as installed, started again on a restart.
  std::error_code ec;
  const auto installed = std::filesystem::read_symlink("/proc/self/exe", ec);
  LineWriter out;
  RestartSignal restart;
  HeadlessHost host(app::build_config(), app_data_argument(argc, argv),
                    [&out](std::string_view name, const json::Value& payload) {
                      out.write(json::Value{{"event", std::string(name)}, {"payload", payload}});
                    },
                    restart);

  std::thread([&host, signals] {
    int taken = 0;
    sigwait(&signals, &taken);
    host.exit();
    app::end_process(0);
  }).detach();

  if (auto started = host.start(); !started) app::fatal(started.error());

  LineReader::Line line;
  LineReader reader(restart);
  while (reader.next(line)) {
    const std::string& text = line.text;
    // A line that cannot be read still gets its answer under its own id.
    auto refuse = [&](const std::string& reason) {
      const json::Value id = json::top_level_scalar(text, "id").value_or(json::Value(nullptr));
      out.write(answer_line(id, app::not_a_command(reason)));
    };
    if (line.too_long) {
      refuse(fmt::format("it is longer than {} MiB", kLongestLine >> 20));
      continue;
    }
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse_call(text);
    if (!parsed || !parsed->root.is_object()) {
      refuse(parsed ? std::string("not an object") : parsed.error());
      continue;
    }
    json::Value id = json::member(parsed->root, "id");
    auto call = app::read_call(std::move(*parsed));
    if (!call) {
      out.write(answer_line(id, app::not_a_command("the line names no command")));
      continue;
    }
    host.bridge().call(std::move(*call), [&out, id](json::Value wire) { out.write(answer_line(id, wire)); });
  }
  // Standard input closed: the calls already read are answered first, tasks
  // included, for a while; past it their children are stopped as at quit.
  const auto bound = task_wait_bound();
  if (!host.bridge().settle(bound))
    logging::warn("tolvo::app", "tasks still running at the end of the input; stopping them",
                  {{"waited_ms", static_cast<std::int64_t>(bound.count())}});
  host.exit();
  if (restart.requested() && !installed.empty()) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    ::execv(installed.c_str(), arguments.data());
    app::fatal("the application could not start again: " + std::string(std::strerror(errno)));
  }
  app::end_process(0);
}
