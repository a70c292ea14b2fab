#include "scenario.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "engine/protocol.hpp"
#include "job_model/state.hpp"
#include "json/parse.hpp"
#include "common/json_files.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

namespace p = engine::protocol;
namespace fs = std::filesystem;

namespace {

void say_on_log(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void say_as_answer(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Scenarios that act before any work; answers an exit code when the run ends here.
std::optional<int> act_out(const Scenario& s, const Log& log) {
  if (s.name == "fail") {
    log.write(p::kLevelWarn, p::kTargetPipeline, "about to fail on purpose");
    log.error("the engine failed on purpose", {{"scenario", "fail"}});
    return 1;
  }
  if (s.name == "fail-bare") {
    say_on_log(R"({"level":"ERROR","target":"tolvo::pipeline","message":"the engine failed on purpose"})" "\n");
    return 1;
  }
  if (s.name == "exit") return s.exit_code;
  // Odd ways to end, for the runs of clip work.
  if (s.name == "complain") return say_on_log("  the engine gave up here  \n"), s.exit_code;
  if (s.name == "blank") return say_on_log("\n   \n\n"), s.exit_code;
  if (s.name == "several") return say_on_log("first problem\n  second problem  \nthird problem\n"), s.exit_code;
  if (s.name == "no-line-end") return say_on_log("the last words had no line end"), s.exit_code;
  if (s.name == "answer") return say_as_answer(s.arg), 0;
  if (s.name == "progress") {
    // The fraction exactly as given, whatever JSON number text it is.
    say_on_log(fmt::format(R"({{"level":"INFO","target":"tolvo::render","fields":{{"message":"{}","fraction":{}}}}})" "\n",
                    p::kRenderProgress, s.arg));
  }
  if (s.name == "split-progress") {
    say_on_log(R"({"level":"INFO","target":"tolvo::render",)" "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    say_on_log(fmt::format(R"("fields":{{"message":"{}","fraction":0.25}}}})" "\n", p::kRenderProgress));
  }
  if (s.name == "export-script") {
    // An export's events without the work: clip one begins, is halfway,
    // clip two begins, clip three is reused.
    auto line = [&](std::string_view message, std::string_view extra) {
      say_on_log(fmt::format(R"({{"level":"INFO","target":"tolvo::export","fields":{{"message":"{}"{}}}}})" "\n", message,
                      extra));
    };
    line(p::kExporting, "");
    line(p::kRenderProgress, R"(,"fraction":0.5)");
    line(p::kExporting, "");
    line(p::kReusingExport, "");
    say_as_answer(R"({"directory":"/scripted","clips":[],"bytes":0})" "\n");
    return 0;
  }
  if (s.name == "signal") {
    std::fflush(nullptr);
    ::raise(SIGKILL);
  }
  if (s.name == "hang") {
    for (;;) ::pause();
  }
  if (s.name == "nothing") return 0;
  return std::nullopt;
}

// Lines no reader of the log can take for a record, each written before the
// record of the stage named, as if a tool had spoken there.
constexpr std::pair<state::JobState, std::string_view> kOddLines[] = {
    {state::JobState::normalizing, "this line is not JSON"},
    {state::JobState::transcribing, "[1,2,3]"},
    {state::JobState::selecting_clips, R"({"fields":{"no":"message"}})"},
};

bool names_stage(const json::Value& fields, state::JobState s) {
  const json::Value& stage = json::member(fields, "stage");
  return stage.is_string() && stage.get<std::string>() == state::name(s);
}

// The pipeline's outcome as a run that stopped short of its end leaves it.
void leave_unfinished(json::Value& outcome) {
  if (outcome.is_object()) outcome["state"] = std::string(state::name(state::JobState::rendering));
}

std::string read_all(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

Scenario Scenario::parse(const std::string& all, const std::string& subcommand, const std::string& document) {
  Scenario s;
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
      if (target.substr(0, eq) != subcommand) continue;
      if (eq != std::string::npos && target.substr(eq + 1) != document) continue;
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

ScenarioLayer::ScenarioLayer(std::string command, const std::vector<std::string>& words)
    : command_(std::move(command)) {
  const char* value = std::getenv(std::string(p::kEnvScenario).c_str());
  if (!value) return;
  std::string first_word;
  for (const auto& w : words)
    if (!w.starts_with("--")) {
      first_word = w;
      break;
    }
  scenario_ = Scenario::parse(value, command_, first_word);
}

ScenarioLayer::~ScenarioLayer() {
  if (held_ >= 0) ::close(held_);
  if (saved_stdout_ >= 0) ::close(saved_stdout_);
}

Log::Tap ScenarioLayer::log_tap(bool json) const {
  if (command_ != p::kPipeline) return {};
  const bool odd = scenario_.name == "odd", late_quick_look = scenario_.name == "late-quick-look";
  const auto pace = std::chrono::milliseconds(scenario_.pace_ms);
  if (!odd && !late_quick_look && pace.count() == 0) return {};
  struct Seen {
    std::mutex lock;
    bool quick_look = false;     // between the quick pass's announcement and the full pass
    bool validating = false;     // validating began and its end is not yet told
  };
  auto seen = std::make_shared<Seen>();
  const Log plain(json);
  return [=](std::string_view message, const json::Value& fields, const std::function<void()>& put) {
    using state::JobState;
    const bool stage_record = message == p::kStageStarted || message == p::kStageSkipped;
    if (odd && stage_record)
      for (const auto& [stage, line] : kOddLines)
        if (names_stage(fields, stage)) say_on_log(fmt::format("{}\n", line));
    std::unique_lock guard(seen->lock);
    if (message == p::kStageStarted && names_stage(fields, JobState::validating)) seen->validating = true;
    if (message == p::kStageFinished && names_stage(fields, JobState::validating)) seen->validating = false;
    if (message == p::kQuickLook) {
      // The end of validating told before the quick pass is announced.
      if (late_quick_look && seen->validating) plain.info(p::kStageFinished, {{"stage", std::string(state::name(JobState::validating))}});
      seen->validating = false;
      seen->quick_look = true;
    }
    if (message == p::kStateChanged) seen->quick_look = false;
    // Every stage that does work lingers; the quick pass's first look is no stage of its own.
    const bool lingers = message == p::kStageStarted && !(seen->quick_look && names_stage(fields, JobState::rendering));
    guard.unlock();
    put();
    if (lingers && pace.count() > 0) std::this_thread::sleep_for(pace);
  };
}

std::optional<int> ScenarioLayer::before(const Log& log) {
  // An edit reads its change first, so the writer never meets a closed pipe.
  if (command_ == p::kEdit && !scenario_.name.empty())
    while (std::fgetc(stdin) != EOF) {
    }
  if (scenario_.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(scenario_.delay_ms));
  return act_out(scenario_, log);
}

std::vector<std::string> ScenarioLayer::words_for_run(std::vector<std::string> words) const {
  // A pipeline that finds nothing worth a clip, in its quick pass as in the full one.
  if (command_ == p::kPipeline && scenario_.name == "empty") words.insert(words.end(), {std::string(p::kCount), "0"});
  return words;
}

void ScenarioLayer::hold_answer() {
  const std::string& s = scenario_.name;
  if (s != "odd" && s != "empty" && s != "unfinished") return;
  std::fflush(stdout);
  held_ = ::memfd_create("answer", MFD_CLOEXEC);
  if (held_ < 0) return;
  saved_stdout_ = ::dup(STDOUT_FILENO);
  if (saved_stdout_ < 0 || ::dup2(held_, STDOUT_FILENO) < 0) {
    ::close(held_);
    held_ = -1;
  }
}

int ScenarioLayer::after(int code, const Args& args, const Log& log) {
  std::string text;
  if (held_ >= 0) {
    std::fflush(stdout);
    ::dup2(saved_stdout_, STDOUT_FILENO);
    text = read_all(held_);
  }
  const std::string& s = scenario_.name;
  if (code == 0 && command_ == p::kPipeline && (s == "odd" || s == "unfinished")) {
    const fs::path outcome_file = fs::absolute(args.value(p::kOutput).value_or(".")) / p::kOutcomeFile;
    if (s == "odd") {
      // The outcome file damaged; the answer on standard output stays whole.
      if (auto written = util::write_atomically(outcome_file, "{\"state\": \"completed\", oops"); !written) {
        log.error(written.error().message());
        code = 1;
      }
    } else if (auto outcome = read_json(outcome_file)) {
      leave_unfinished(*outcome);
      if (auto written = write_json(outcome_file, *outcome); !written) {
        log.error(written.error());
        code = 1;
      }
      if (auto said = json::parse(text)) {
        leave_unfinished(*said);
        text = json::compact(*said) + "\n";
      }
    }
  }
  const bool lists_models = command_ == p::kModels && args.words.size() == 1 && args.words.front() == p::kModelsList;
  if (code == 0 && s == "empty" && (command_ == p::kPrepare || lists_models))
    text = command_ == p::kPrepare ? "{}\n" : "[]\n";
  if (code == 0 && s == "odd") {
    if (command_ == p::kProbe) text = "probing...\n" + text;
    if (command_ == p::kPrepare) text = "preparing...\n" + text;
    if (command_ == p::kDoctor || command_ == p::kModels) text += "INFO finished\n";
  }
  if (code == 0 && command_ == p::kTrack && s == "leave-out") {
    // No answer for the last subject asked for.
    auto request = read_json(args.value(p::kRequest).value_or(""));
    const json::Value& targets = request ? json::member(*request, "targets") : json::Value();
    if (targets.is_array() && !targets.empty()) {
      const json::Value& key = json::member(targets.back(), "key");
      if (key.is_string() && key.get<std::string>().size() == 64 &&
          key.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos) {
        std::error_code ec;
        fs::remove(fs::path(args.value(p::kWorkDir).value_or("")) / p::kFollowDir / (key.get<std::string>() + ".json"),
                   ec);
      }
    }
  }
  if (held_ >= 0) say_as_answer(text);
  return code;
}

}  // namespace tolvo
