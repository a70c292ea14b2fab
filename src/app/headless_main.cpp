// tolvoclip-headless: the application without a window, for tests and
// scripts. Runs the same setup on the application data folder given as the
// first argument (else TOLVO_APP_DATA, else the usual folder), then reads one
// command per line on standard input:
//   {"id": 1, "cmd": "get_project", "args": {...}}
// and writes one line per answer and per event on standard output:
//   {"id": 1, "ok": true, "value": ...}   {"id": 1, "ok": false, "error": "..."}
//   {"event": "job:progress", "payload": {...}}
// Log records go to standard error. When standard input closes, the calls
// already read have a while to finish (TOLVO_TASK_WAIT_MS, 30 s unless set);
// then (or at once on SIGTERM, SIGINT or SIGHUP) the exit hook stops every
// child and the process ends.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/host.hpp"
#include "app/start.hpp"
#include "json/parse.hpp"
#include "log/log.hpp"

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

class HeadlessHost final : public app::BasicHost {
 public:
  using BasicHost::BasicHost;
  // No window: the page's side is standard input and output.
  std::expected<void, std::string> create_window(const app::WindowConfig&) override { return {}; }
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
  LineWriter out;
  HeadlessHost host(app::build_config(), app_data_argument(argc, argv),
                    [&out](std::string_view name, const json::Value& payload) {
                      out.write(json::Value{{"event", std::string(name)}, {"payload", payload}});
                    });

  std::thread([&host, signals] {
    int taken = 0;
    sigwait(&signals, &taken);
    host.exit();
    app::end_process(0);
  }).detach();

  if (auto started = host.start(); !started) app::fatal(started.error());

  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse_document(text);
    if (!parsed || !parsed->root.is_object()) {
      auto reason = parsed ? std::string("not an object") : parsed.error();
      out.write(answer_line(nullptr, app::wire_answer(std::unexpected("the line is not a command: " + reason))));
      continue;
    }
    json::Value id = json::member(parsed->root, "id");
    auto call = app::read_call(std::move(*parsed));
    if (!call) {
      out.write(answer_line(id, app::wire_answer(std::unexpected(std::string("the line names no command")))));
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
  app::end_process(0);
}
