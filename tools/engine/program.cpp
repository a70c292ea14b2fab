// The engine's command line: the subcommand and its flags, then the
// subcommand's run inside the test scenarios' layer.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "clip/clip.hpp"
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
  // The test scenarios act around the run, never inside it.
  tolvo::ScenarioLayer scenario(command, rest);
  tolvo::Log log(log_json, scenario.log_tap(log_json));
  auto env = tolvo::Environment::from_process();
  if (auto code = scenario.before(log)) return *code;
  rest = scenario.words_for_run(std::move(rest));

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
  scenario.hold_answer();
  int code = 1;
  try {
    code = run(*args, env, log);
  } catch (const json::Value::exception& e) {
    log.error(fmt::format("{} met a document of an unexpected shape: {}", command, e.what()));
  }
  return scenario.after(code, *args, log);
}

}  // namespace tolvo
