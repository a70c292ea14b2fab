#pragma once
// What the application and the engine program say to each other: program and
// subcommand names, flags, environment variables, file names in a job's work
// folder, log messages and log targets. Shared by both sides so they cannot
// drift apart.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::protocol {

inline constexpr std::string_view kProgram = "tolvo";

// Subcommands.
inline constexpr std::string_view kPipeline = "pipeline";
inline constexpr std::string_view kProbe = "probe";
inline constexpr std::string_view kDoctor = "doctor";
inline constexpr std::string_view kModels = "models";
inline constexpr std::string_view kPrepare = "prepare";
inline constexpr std::string_view kModelsList = "list";
inline constexpr std::string_view kModelsPull = "pull";
inline constexpr std::string_view kEdit = "edit";
inline constexpr std::string_view kRender = "render";
inline constexpr std::string_view kExport = "export";
inline constexpr std::string_view kTrack = "track";

// Flags.
inline constexpr std::string_view kOutput = "--output";
inline constexpr std::string_view kPreset = "--preset";
inline constexpr std::string_view kCaptionStyle = "--caption-style";
inline constexpr std::string_view kPace = "--pace";
inline constexpr std::string_view kModel = "--model";
inline constexpr std::string_view kCount = "--count";
inline constexpr std::string_view kLength = "--length";
inline constexpr std::string_view kChapters = "--chapters";
inline constexpr std::string_view kAspect = "--aspect";
inline constexpr std::string_view kSpan = "--span";
inline constexpr std::string_view kCombineSpans = "--combine-spans";
inline constexpr std::string_view kLayout = "--layout";
inline constexpr std::string_view kPinFirstSpeaker = "--pin-first-speaker";
inline constexpr std::string_view kAllowedLayouts = "--allowed-layouts";
inline constexpr std::string_view kLanguage = "--language";
inline constexpr std::string_view kTranslate = "--translate";
inline constexpr std::string_view kPrompt = "--prompt";
inline constexpr std::string_view kBrandHighlight = "--brand-highlight";
inline constexpr std::string_view kBrandText = "--brand-text";
inline constexpr std::string_view kBrandOutline = "--brand-outline";
inline constexpr std::string_view kBrandUppercase = "--brand-uppercase";
inline constexpr std::string_view kBrandScale = "--brand-scale";
inline constexpr std::string_view kLogo = "--logo";
inline constexpr std::string_view kLogoCorner = "--logo-corner";
inline constexpr std::string_view kLogoScale = "--logo-scale";
inline constexpr std::string_view kLogoOpacity = "--logo-opacity";
inline constexpr std::string_view kMusic = "--music";
inline constexpr std::string_view kMusicGain = "--music-gain";
inline constexpr std::string_view kNoDucking = "--no-ducking";
inline constexpr std::string_view kHookCard = "--hook-card";
inline constexpr std::string_view kHookSeconds = "--hook-seconds";
inline constexpr std::string_view kNoSubjectTracking = "--no-subject-tracking";
inline constexpr std::string_view kNoCaptions = "--no-captions";
inline constexpr std::string_view kNoTranscription = "--no-transcription";
inline constexpr std::string_view kPreview = "--preview";
inline constexpr std::string_view kFirstPass = "--first-pass";
inline constexpr std::string_view kFormat = "--format";
inline constexpr std::string_view kInto = "--into";
inline constexpr std::string_view kJson = "json";
inline constexpr std::string_view kLogJson = "--log-json";
inline constexpr std::string_view kExitWithParent = "--exit-with-parent";
inline constexpr std::string_view kVocabulary = "--vocabulary";
inline constexpr std::string_view kThreads = "--threads";
inline constexpr std::string_view kWorkDir = "--work-dir";
// The project's recording, as its record names it, in place of the one a clip document names.
inline constexpr std::string_view kRecording = "--recording";
// The data folder's present place: files a clip document names in an earlier
// place of it are read there (util::moved_into).
inline constexpr std::string_view kDataFolder = "--data-folder";
inline constexpr std::string_view kSpecs = "--specs";
inline constexpr std::string_view kRequest = "--request";
// Export settings.
inline constexpr std::string_view kContainer = "--container";
inline constexpr std::string_view kVideoCodec = "--video-codec";
inline constexpr std::string_view kVideoBitrate = "--video-bitrate";
// The video bitrate is given in kb/s, within these bounds.
inline constexpr unsigned kLeastVideoKbps = 50, kMostVideoKbps = 400'000;
inline constexpr std::string_view kQuality = "--quality";
inline constexpr std::string_view kHeight = "--height";
inline constexpr std::string_view kFrameRate = "--frame-rate";
inline constexpr std::string_view kAudioBitrate = "--audio-bitrate";
inline constexpr std::string_view kRangeStartMs = "--range-start-ms";
inline constexpr std::string_view kRangeEndMs = "--range-end-ms";
inline constexpr std::string_view kCopyAudio = "--copy-audio";
inline constexpr std::string_view kNoWatermark = "--no-watermark";
// The transcription model every pipeline run asks for.
inline constexpr std::string_view kTranscriptionModel = "large-v3";

// Environment handed to every engine run.
inline constexpr std::string_view kEnvFfmpeg = "TOLVO_TOOLS__FFMPEG";
inline constexpr std::string_view kEnvFfprobe = "TOLVO_TOOLS__FFPROBE";
inline constexpr std::string_view kEnvModelsDir = "TOLVO_WORKSPACE__MODELS_DIR";
inline constexpr std::string_view kEnvWorkDir = "TOLVO_WORKSPACE__WORK_DIR";
inline constexpr std::string_view kEnvPresetsDir = "TOLVO_WORKSPACE__PRESETS_DIR";
inline constexpr std::string_view kEnvIntelligenceHost = "TOLVO_INTELLIGENCE__HOST";
inline constexpr std::string_view kEnvIntelligenceToken = "TOLVO_INTELLIGENCE__TOKEN";
// Test scenarios of the stand-in engine (see `Scenario` in tools/engine/scenario.hpp).
inline constexpr std::string_view kEnvScenario = "TOLVO_ENGINE_SCENARIO";

// Files in a job's work folder.
inline constexpr std::string_view kOutcomeFile = "pipeline.json";
inline constexpr std::string_view kTranscriptFile = "transcript.json";
inline constexpr std::string_view kChaptersFile = "source-chapters.json";
inline constexpr std::string_view kVocabularyFile = "vocabulary.json";
inline constexpr std::string_view kProxyFile = "proxy.mp4";
// The sound's loudness per window and its silent stretches.
inline constexpr std::string_view kAudioFile = "audio.json";
// The recording's probe facts the editor reads.
inline constexpr std::string_view kMediaFile = "media.json";
inline constexpr std::string_view kVisualFile = "visual.json";
// Subject tracking: answer files in "follow", request files in "follow/requests".
inline constexpr std::string_view kFollowDir = "follow";
inline constexpr std::string_view kRequestsDir = "requests";
inline constexpr std::string_view kTrackerModel = "subject-tracker.onnx";
// A clip document's files and their rules: engine/clip_files.hpp.
// Drawn clips live in these folders of a work folder; one being drawn is
// written beside its file as "<file><kDrawingInfix><file's extension>" and
// renamed into place once whole.
inline constexpr std::string_view kClipsDir = "clips";
inline constexpr std::string_view kExportsDir = "exports";
inline constexpr std::string_view kDrawingInfix = ".partial";
// A drawing's token: random bytes, written as twice as many hex digits.
inline constexpr std::size_t kDrawingTokenBytes = 6;
// Each drawing's caption scripts are named "<name>.<token>" and one of these
// endings, beside its file; it removes them when it ends.
inline constexpr std::string_view kScriptEndings[] = {".text.ass", ".ass", ".srt"};
// Each drawing writes a partial file of its own, "<file>.<token><kDrawingInfix><extension>",
// so that two drawings of one file never write into each other.
inline std::string drawing_partial_name(std::string_view file, std::string_view token) {
  const auto dot = file.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
  std::string out(file);
  out += '.';
  out += token;
  out += kDrawingInfix;
  out += extension;
  return out;
}

// One drawing of a file at a time: each holds a lock on the hidden file
// ".<file>.lock" beside it while it draws, and a drawing in stretches
// writes them in the hidden folder ".<file>.<token>.parts" beside it.
inline constexpr std::string_view kLockEnding = ".lock";
inline constexpr std::string_view kPartsEnding = ".parts";
inline std::string drawing_lock_name(std::string_view file) {
  std::string out = ".";
  out += file;
  out += kLockEnding;
  return out;
}
inline std::string drawing_parts_name(std::string_view file, std::string_view token) {
  std::string out = ".";
  out += file;
  out += '.';
  out += token;
  out += kPartsEnding;
  return out;
}

// The engine's exit code when a tool it ran was stopped from outside (a
// signal, as an out-of-memory kill sends) before it finished: the input was
// not at fault, and the same work may be tried again.
inline constexpr int kExitStopped = 75;

// Log messages that carry events.
inline constexpr std::string_view kStageStarted = "stage started";
inline constexpr std::string_view kStageFinished = "stage finished";
inline constexpr std::string_view kStageSkipped = "stage skipped, reusing earlier work";
inline constexpr std::string_view kStateChanged = "job state changed";
inline constexpr std::string_view kQuickLook = "taking a quick look before cutting the rest";
inline constexpr std::string_view kPreviewReady = "preview ready";
inline constexpr std::string_view kRenderProgress = "render progress";
inline constexpr std::string_view kExporting = "exporting";
inline constexpr std::string_view kReusingExport = "reusing the file already exported from this spec";
inline constexpr std::string_view kTrackProgress = "track progress";
inline constexpr std::string_view kStageProgress = "stage progress";

// Log levels and targets of the JSON log.
inline constexpr std::string_view kLevelError = "ERROR";
inline constexpr std::string_view kLevelWarn = "WARN";
inline constexpr std::string_view kLevelInfo = "INFO";
inline constexpr std::string_view kLevelDebug = "DEBUG";
inline constexpr std::string_view kTargetPipeline = "tolvo::pipeline";
// The model-inference runtime's own log target: chatty, kept only for errors.
inline constexpr std::string_view kTargetInference = "ort";

// The four model files in the models folder, in installation order.
inline constexpr std::array<std::string_view, 4> kModelFiles = {
    "ggml-large-v3.bin", "face-detector.onnx", "subject-detector.onnx", "word-aligner.onnx"};

}  // namespace engine::protocol
