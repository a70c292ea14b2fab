#include "scenario.hpp"

#include <cstdlib>

#include "engine/protocol.hpp"

namespace tolvo {

namespace p = engine::protocol;

namespace {

struct Aim {
  std::string subcommand, document;
};

Aim& aim_of_run() {
  static Aim aim;
  return aim;
}

}  // namespace

void Scenario::aim(std::string subcommand, std::string document) {
  aim_of_run() = {std::move(subcommand), std::move(document)};
}

Scenario Scenario::from_env() {
  Scenario s;
  const char* v = std::getenv(std::string(p::kEnvScenario).c_str());
  if (!v) return s;
  const std::string all(v);
  bool named = false;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    // An answer text may hold '@' or '=': only a trailing "@word[=path]" aims.
    if (auto at = entry.rfind('@'); at != std::string::npos && entry.find('{') == std::string::npos) {
      std::string target = entry.substr(at + 1);
      entry.resize(at);
      auto eq = target.find('=');
      std::string subcommand = target.substr(0, eq);
      if (subcommand != aim_of_run().subcommand) continue;
      if (eq != std::string::npos && target.substr(eq + 1) != aim_of_run().document) continue;
    }
    std::string name = entry, arg;
    if (auto colon = entry.find(':'); colon != std::string::npos) {
      name = entry.substr(0, colon);
      arg = entry.substr(colon + 1);
    }
    if (name == "delay" || name == "pace") {
      (name == "delay" ? s.delay_ms : s.pace_ms) = std::strtoull(arg.c_str(), nullptr, 10);
      continue;
    }
    if (named) continue;
    named = true;
    s.name = name;
    s.arg = arg;
    s.exit_code = std::atoi(arg.c_str());
  }
  return s;
}

}  // namespace tolvo
