#pragma once
// The test scenarios a run of the engine program acts out, in a layer in
// front of the run: before it starts, in its log, and in its answer, exit and
// files once it ends. The subcommands themselves know nothing of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/arguments.hpp"
#include "common/log.hpp"

namespace tolvo {

// Test scenarios chosen with TOLVO_ENGINE_SCENARIO: entries separated by
// ";", each "NAME[:ARG][@SUBCOMMAND[=DOCUMENT]]"; an aimed entry counts only
// for that subcommand (and document). "delay:MS" waits before any work;
// "pace:MS" lingers that long in every pipeline stage that does work.
struct Scenario {
  // "", "fail", "fail-bare", "exit", "signal", "hang", "empty", "nothing",
  // "odd", "unfinished", "complain", "blank", "several", "no-line-end",
  // "answer", "progress", "split-progress", "export-script", "leave-out",
  // "late-quick-look" (validating's end reported before the quick pass is
  // announced)
  std::string name;
  int exit_code = 0;  // for "exit:N" and the other NAME:N
  std::string arg;    // the text after "NAME:"
  std::uint64_t delay_ms = 0;
  std::uint64_t pace_ms = 0;
  // The entries of `value` that count for a run of `subcommand` whose first word is `document`.
  static Scenario parse(const std::string& value, const std::string& subcommand, const std::string& document);
};

// The scenario of one run, acted out around it.
class ScenarioLayer {
 public:
  // Reads the scenario from the environment for `command` and its words.
  ScenarioLayer(std::string command, const std::vector<std::string>& words);
  ScenarioLayer(const ScenarioLayer&) = delete;
  ScenarioLayer& operator=(const ScenarioLayer&) = delete;
  ~ScenarioLayer();

  // What the log adds around its records: odd lines, pauses, early stage ends.
  Log::Tap log_tap(bool json) const;
  // Acts out what comes before any work; answers an exit code when the run ends here.
  std::optional<int> before(const Log& log);
  // The words the run is handed.
  std::vector<std::string> words_for_run(std::vector<std::string> words) const;
  // Called just before the subcommand runs: keeps its answer back when the
  // scenario changes it.
  void hold_answer();
  // Called once the subcommand answered `code`: the answer and files as the
  // scenario has them; answers the exit code.
  int after(int code, const Args& args, const Log& log);

 private:
  std::string command_;
  Scenario scenario_;
  int saved_stdout_ = -1;
  int held_ = -1;
};

}  // namespace tolvo
