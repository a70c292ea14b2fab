#pragma once
// A running tolvoclip-headless for tests: commands in, answers, events and
// log out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "json/parse.hpp"
#include "platform/tools.hpp"
#include "testing/watched_process.hpp"

namespace testing_support {

namespace fs = std::filesystem;
using json::Value;

inline fs::path bin_dir() { return platform::executable_dir().value_or("build/bin"); }

// One running headless host: commands in, answers, events and log out.
class Headless {
 public:
  explicit Headless(const fs::path& app_data, std::map<std::string, std::string> env = {},
                    const fs::path& program = bin_dir() / "tolvoclip-headless")
      : process_(command(program, app_data, std::move(env))) {}

  // Sends one command and waits for its answer line.
  Value call(const std::string& cmd, const Value& args = Value::object(),
             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const int id = ++next_id_;
    send_line(json::compact(Value{{"id", id}, {"cmd", cmd}, {"args", args}}));
    auto answer = first_line([&](const Value& line) { return json::member(line, "id") == id; }, limit);
    EXPECT_TRUE(answer) << "no answer to " << cmd << "; log:\n" << log();
    return answer.value_or(Value());
  }

  void send_line(const std::string& line) { process_.write_line(line); }

  // Waits for the answer line to `id` of a line sent as it is.
  std::optional<Value> answer_to(const Value& id, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return first_line([&](const Value& line) { return json::member(line, "id") == id; }, limit);
  }

  // The payload of the first event of that name that passes `accept`.
  std::optional<Value> event(const std::string& name, const std::function<bool(const Value&)>& accept = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto line = first_line(
        [&](const Value& l) { return json::member(l, "event") == name && (!accept || accept(l["payload"])); }, limit);
    if (!line) return std::nullopt;
    return (*line)["payload"];
  }

  // Every line written so far that parses, in order.
  std::vector<Value> lines() {
    std::vector<Value> out;
    std::istringstream text(process_.out_text());
    for (std::string line; std::getline(text, line);)
      if (auto v = json::parse(line)) out.push_back(std::move(*v));
    return out;
  }

  // The answer line to `id` among what was written so far.
  std::optional<Value> written_answer(int id) {
    std::istringstream lines(process_.out_text());
    for (std::string text; std::getline(lines, text);) {
      auto line = json::parse(text);
      if (line && json::member(*line, "id") == id) return *line;
    }
    return std::nullopt;
  }

  pid_t pid() const { return process_.pid(); }
  bool log_shows(const std::string& text) { return process_.err_shows(text); }
  std::string log() { return process_.err_text(); }
  void close_input() { process_.close_input(); }
  void signal(int sig) { process_.signal(sig); }
  std::optional<platform::ExitStatus> finish() { return process_.finish(); }

 private:
  static platform::Command command(const fs::path& program, const fs::path& app_data,
                                   std::map<std::string, std::string> env) {
    platform::Command c{program, {app_data.string()}};
    c.environment = std::move(env);
    c.environment.emplace("NO_COLOR", "1");
    c.environment.emplace("TOLVO_ENGINE_SCENARIO", "");
    // Nothing listens there: no update check leaves the machine.
    c.environment.emplace("TOLVO_UPDATE_HOST", "https://127.0.0.1:9");
    c.with_stdin = true;
    return c;
  }

  std::optional<Value> first_line(const std::function<bool(const Value&)>& match, std::chrono::milliseconds limit) {
    std::optional<Value> found;
    process_.wait_for([&](const std::vector<std::string>& out, const std::vector<std::string>&) {
      for (const auto& text : out) {
        auto line = json::parse(text);
        if (line && match(*line)) {
          found = *line;
          return true;
        }
      }
      return false;
    }, limit);
    return found;
  }

  testing_support::WatchedProcess process_;
  int next_id_ = 0;
};

inline std::string error_of(const Value& answer) {
  EXPECT_EQ(answer["ok"], false) << answer.dump();
  return answer.value("error", "");
}

inline Value value_of(const Value& answer) {
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  return json::member(answer, "value");
}

// Copies the recogniser models the build ships into a data folder's models/.
inline void install_models(const fs::path& app_data) {
  fs::create_directories(app_data / "models");
  for (const auto& entry : fs::directory_iterator(bin_dir() / "tolvo-models"))
    fs::copy_file(entry.path(), app_data / "models" / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// Creates a project from a recording and waits for its run: the finished event, or nothing (and a test
// failure naming why) when the run did not complete.
inline std::optional<Value> made_project(Headless& host, const std::string& name, const fs::path& source,
                                         const Value& options, std::chrono::milliseconds limit) {
  auto created = value_of(
      host.call("create_project", Value{{"name", name}, {"sourcePath", source.string()}, {"options", options}}));
  const std::string id = json::member(created, "id").is_string() ? created["id"].get<std::string>() : "";
  if (id.empty()) return std::nullopt;
  auto finished = host.event("job:finished", [&](const Value& p) { return p["id"] == id; }, limit);
  EXPECT_TRUE(finished) << host.log();
  if (!finished) return std::nullopt;
  EXPECT_EQ((*finished)["job"]["state"], "completed") << finished->dump();
  if ((*finished)["job"]["state"] != "completed") return std::nullopt;
  return finished;
}

}  // namespace testing_support
