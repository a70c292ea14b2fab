#pragma once
// The test scenarios a run of the engine program acts out.
#include <cstdint>
#include <string>

namespace tolvo {

// Test scenarios chosen with TOLVO_ENGINE_SCENARIO: entries separated by
// ";", each "NAME[:ARG][@SUBCOMMAND[=DOCUMENT]]"; an aimed entry counts only
// for that subcommand (and document). "delay:MS" waits before any work;
// "pace:MS" lingers that long in every pipeline stage that does work.
struct Scenario {
  // "", "fail", "fail-bare", "exit", "signal", "hang", "empty", "nothing",
  // "odd", "unfinished", "complain", "blank", "several", "no-line-end",
  // "answer", "progress", "split-progress", "late-quick-look" (validating's
  // end reported before the quick pass is announced)
  std::string name;
  int exit_code = 0;  // for "exit:N" and the other NAME:N
  std::string arg;    // the text after "NAME:"
  std::uint64_t delay_ms = 0;
  std::uint64_t pace_ms = 0;
  static Scenario from_env();
  // The run's subcommand and first word, which aimed entries are matched with.
  static void aim(std::string subcommand, std::string document);
};

}  // namespace tolvo
