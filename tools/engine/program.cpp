// The engine's command line: the subcommand, its flags, the test scenarios
// that act before any work, then the subcommand's run.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "clip.hpp"
#include "engine.hpp"
#include "engine/protocol.hpp"
#include "platform/process.hpp"
#include "scenario.hpp"

namespace {

namespace p = engine::protocol;

constexpr const char* kUsage = "usage: tolvo <pipeline|probe|prepare|doctor|models|edit|render|export|track> ...\n";

// Ends this program and the tools it started once the parent has gone.
void exit_with_parent() {
  pid_t parent = ::getppid();
  // Already handed to init: the parent died before this line ran.
  if (parent == 1) ::_exit(137);
  std::thread([parent] {
    while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::stop_all_children();
    ::_exit(137);
  }).detach();
}

// x264 asks for transparent huge pages for its frame buffers; faulting them in
// (zeroing and, on a fragmented memory, compacting) cost drawing about 5% of its
// CPU time here, for no gain. Held by every tool this program starts.
void without_huge_pages() { ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }

// Scenarios that act before any work; answers an exit code when the run ends here.
std::optional<int> act_out(const tolvo::Scenario& s, const tolvo::Log& log) {
  if (s.name == "fail") {
    log.write(p::kLevelWarn, p::kTargetPipeline, "about to fail on purpose");
    log.error("the engine failed on purpose", {{"scenario", "fail"}});
    return 1;
  }
  if (s.name == "fail-bare") {
    std::fputs(R"({"level":"ERROR","target":"tolvo::pipeline","message":"the engine failed on purpose"})" "\n", stderr);
    return 1;
  }
  if (s.name == "exit") return s.exit_code;
  // Odd ways to end, for the runs of clip work.
  auto say = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  if (s.name == "complain") return say("  the engine gave up here  \n"), s.exit_code;
  if (s.name == "blank") return say("\n   \n\n"), s.exit_code;
  if (s.name == "several") return say("first problem\n  second problem  \nthird problem\n"), s.exit_code;
  if (s.name == "no-line-end") return say("the last words had no line end"), s.exit_code;
  if (s.name == "answer") {
    std::fputs(s.arg.c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  if (s.name == "progress") {
    // The fraction exactly as given, whatever JSON number text it is.
    say(fmt::format(R"({{"level":"INFO","target":"tolvo::render","fields":{{"message":"{}","fraction":{}}}}})" "\n",
                    p::kRenderProgress, s.arg));
  }
  if (s.name == "split-progress") {
    say(R"({"level":"INFO","target":"tolvo::render",)" "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    say(fmt::format(R"("fields":{{"message":"{}","fraction":0.25}}}})" "\n", p::kRenderProgress));
  }
  if (s.name == "export-script") {
    // An export's events without the work: clip one begins, is halfway,
    // clip two begins, clip three is reused.
    auto line = [&](std::string_view message, std::string_view extra) {
      say(fmt::format(R"({{"level":"INFO","target":"tolvo::export","fields":{{"message":"{}"{}}}}})" "\n", message,
                      extra));
    };
    line(p::kExporting, "");
    line(p::kRenderProgress, R"(,"fraction":0.5)");
    line(p::kExporting, "");
    line(p::kReusingExport, "");
    std::fputs(R"({"directory":"/scripted","clips":[],"bytes":0})" "\n", stdout);
    std::fflush(stdout);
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

}  // namespace

namespace tolvo {

int run_command_line(std::vector<std::string> words) {
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = words.front();
  words.erase(words.begin());
  bool log_json = false;
  std::vector<std::string> rest;
  for (auto& w : words) {
    if (w == p::kLogJson) {
      log_json = true;
    } else if (w == p::kExitWithParent) {
      exit_with_parent();
    } else {
      rest.push_back(std::move(w));
    }
  }
  without_huge_pages();
  tolvo::Log log(log_json);
  auto env = tolvo::Environment::from_process();
  std::string first_word;
  for (const auto& w : rest)
    if (!w.starts_with("--")) {
      first_word = w;
      break;
    }
  tolvo::Scenario::aim(command, first_word);
  auto scenario = tolvo::Scenario::from_env();
  // An edit reads its change first, so the writer never meets a closed pipe.
  std::string change;
  if (command == p::kEdit && !scenario.name.empty())
    for (int c; (c = std::fgetc(stdin)) != EOF;) change += static_cast<char>(c);
  if (scenario.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(scenario.delay_ms));
  if (auto code = act_out(scenario, log)) return *code;

  const std::vector<std::string_view> format = {p::kFormat};
  std::vector<std::string_view> valued, switches;
  int (*run)(const tolvo::Args&, const tolvo::Environment&, const tolvo::Log&) = nullptr;
  if (command == p::kPipeline) {
    valued = {p::kOutput,         p::kPreset,       p::kCaptionStyle,  p::kPace,        p::kModel,
              p::kCount,          p::kLength,       p::kChapters,      p::kAspect,      p::kSpan,
              p::kLayout,         p::kAllowedLayouts, p::kLanguage,    p::kTranslate,   p::kPrompt,
              p::kBrandHighlight, p::kBrandText,    p::kBrandOutline,  p::kBrandUppercase, p::kBrandScale,
              p::kLogo,           p::kLogoCorner,   p::kLogoScale,     p::kLogoOpacity, p::kMusic,
              p::kMusicGain,      p::kHookSeconds,  p::kFormat,        p::kVocabulary,  p::kThreads};
    switches = {p::kCombineSpans, p::kPinFirstSpeaker, p::kNoDucking, p::kHookCard,  p::kNoSubjectTracking,
                p::kNoCaptions,   p::kNoTranscription, p::kPreview,   p::kFirstPass};
    run = tolvo::pipeline;
  } else if (command == p::kProbe) {
    valued = format;
    run = tolvo::probe;
  } else if (command == p::kDoctor) {
    valued = format;
    run = tolvo::doctor;
  } else if (command == p::kPrepare) {
    valued = {p::kFormat, p::kInto};
    run = tolvo::prepare;
  } else if (command == p::kModels) {
    valued = format;
    run = tolvo::models;
  } else if (command == p::kEdit) {
    valued = {p::kFormat, p::kWorkDir, p::kDataFolder};
    run = tolvo::edit;
  } else if (command == p::kRender) {
    valued = {p::kFormat, p::kWorkDir, p::kRecording, p::kDataFolder};
    switches = {p::kPreview};
    run = tolvo::render;
  } else if (command == p::kExport) {
    valued = {p::kFormat, p::kWorkDir, p::kRecording, p::kDataFolder, p::kInto, p::kSpecs, p::kContainer, p::kVideoCodec, p::kVideoBitrate,
              p::kQuality, p::kHeight, p::kFrameRate, p::kAudioBitrate, p::kRangeStartMs, p::kRangeEndMs,
              p::kLogo, p::kLogoCorner, p::kLogoScale, p::kLogoOpacity};
    switches = {p::kCopyAudio, p::kNoCaptions, p::kNoWatermark};
    run = tolvo::export_clips;
  } else if (command == p::kTrack) {
    valued = {p::kFormat, p::kRequest, p::kWorkDir, p::kThreads};
    run = tolvo::track;
  } else {
    std::fputs(fmt::format("error: unrecognized subcommand '{}'\n", command).c_str(), stderr);
    return 2;
  }
  auto args = tolvo::parse_args(rest, valued, switches);
  if (!args) {
    std::fputs(fmt::format("error: {}\n", args.error()).c_str(), stderr);
    return 2;
  }
  // A document of a shape the readers did not expect, met deep in the work,
  // is refused like any other input, never ended in a crash the caller would
  // take for a stop from outside.
  try {
    return run(*args, env, log);
  } catch (const json::Value::exception& e) {
    log.error(fmt::format("{} met a document of an unexpected shape: {}", command, e.what()));
    return 1;
  }
}

}  // namespace tolvo
