/*
 * Turns a stored project and the fixed paths into what an engine run needs: argument lists, extra
 * environment variables and the chapters file, and words a run's errors. The argument list and the
 * chapters file are made by separate functions that must agree: both act only when the project has
 * chapters and both derive the same path from the working directory. A run with chapters therefore
 * needs `prepare_source_chapters` to succeed before the engine reads its arguments. No state is
 * kept between calls.
 */
#include "engine/invocation.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "engine/protocol.hpp"
#include "library/chapter.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace engine {

namespace p = protocol;

std::map<std::string, std::string> EnginePaths::environment() const {
  // The sources, media, brand and library folders are not passed on.
  return {
      {std::string(p::kEnvFfmpeg), path_text(ffmpeg)},
      {std::string(p::kEnvFfprobe), path_text(ffprobe)},
      {std::string(p::kEnvModelsDir), path_text(models_dir)},
      {std::string(p::kEnvWorkDir), path_text(work_dir)},
      {std::string(p::kEnvPresetsDir), path_text(presets_dir)},
      {std::string(p::kEnvIntelligenceHost), ""},
      {std::string(p::kEnvIntelligenceToken), ""},
  };
}

std::string EngineError::display() const {
  switch (kind) {
    case Kind::Start:
      return fmt::format("the engine could not be started: {}", text);
    case Kind::Message:
    case Kind::Library:
      return text;
    case Kind::NoOutcome:
      return fmt::format("the engine finished but wrote nothing to {}: {}", path_text(path), text);
    case Kind::BadOutcome:
      return fmt::format("the outcome at {} could not be read: {}", path_text(path), text);
    case Kind::Unfinished:
      return fmt::format("the engine ended without finishing the job: the outcome at {} says `{}`", path_text(path),
                         text);
  }
  // Reached only if `kind` holds a value outside the enumerators, since each case above returns.
  return text;
}

// One-way: once a byte has been replaced, the text no longer leads back to the same file.
std::string path_text(const std::filesystem::path& path) { return util::to_valid_utf8(path.native()); }

std::string number_text(double value) {
  // Fixed notation can be long: 309 digits for the largest double, and somewhat over 320
  // characters for the tiniest ones.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

namespace {

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ",")); }

// An unset option and one of nothing but whitespace both count as absent.
bool has_text(const std::optional<std::string>& value) { return value && !util::is_blank(*value); }

}  // namespace

std::vector<std::string> pipeline_arguments(const library::Project& project) {
  const library::JobOptions& o = project.options;
  const std::filesystem::path& work = project.job.working_directory;
  std::vector<std::string> args;
  auto add = [&](std::string_view flag) { args.emplace_back(flag); };
  // Flag and value become two entries, so a prompt with spaces stays one argument.
  auto add2 = [&](std::string_view flag, std::string value) {
    args.emplace_back(flag);
    args.push_back(std::move(value));
  };

  add(p::kPipeline);
  args.push_back(path_text(project.source_path));
  add2(p::kOutput, path_text(work));
  add2(p::kPreset, o.preset);
  add2(p::kCaptionStyle, o.caption_style);
  add2(p::kPace, o.pace);
  // The model is fixed here; the project's own `model` option is not consulted.
  add2(p::kModel, std::string(p::kTranscriptionModel));
  // Full length, or ranges merged into one, can give only one clip, so a stored count of 5 is sent
  // as 1. Combining without ranges has nothing to merge and keeps the 5.
  bool single = o.clip_length == "full" || (o.combine_clip_ranges && !o.clip_ranges.empty());
  add2(p::kCount, single ? "1" : std::to_string(o.clip_count));
  add2(p::kLength, o.clip_length);
  if (!project.source_chapters.empty()) add2(p::kChapters, path_text(work / p::kChaptersFile));
  if (!o.aspect_ratios.empty()) add2(p::kAspect, joined(o.aspect_ratios));
  if (!o.clip_ranges.empty()) {
    std::vector<std::string> spans;
    // Ranges {1000, 5000} and {7000, 9000} become the single value "1000-5000,7000-9000".
    for (const auto& r : o.clip_ranges) spans.push_back(fmt::format("{}-{}", r.start_ms, r.end_ms));
    add2(p::kSpan, joined(spans));
    if (o.combine_clip_ranges) add(p::kCombineSpans);
  }
  if (has_text(o.layout)) add2(p::kLayout, std::string(util::trim(*o.layout)));
  if (o.pin_first_speaker) add(p::kPinFirstSpeaker);
  if (o.allowed_layouts && !o.allowed_layouts->empty()) add2(p::kAllowedLayouts, joined(*o.allowed_layouts));
  if (has_text(o.language)) add2(p::kLanguage, std::string(util::trim(*o.language)));
  if (!o.translate.empty()) add2(p::kTranslate, joined(o.translate));
  if (has_text(o.prompt)) add2(p::kPrompt, std::string(util::trim(*o.prompt)));
  // Brand texts are passed as stored, untrimmed; a set but empty text still yields its flag with
  // an empty value.
  if (o.brand_highlight) add2(p::kBrandHighlight, *o.brand_highlight);
  if (o.brand_text) add2(p::kBrandText, *o.brand_text);
  if (o.brand_outline) add2(p::kBrandOutline, *o.brand_outline);
  // Three states: unset sends nothing, while true and false are both spelled out.
  if (o.brand_uppercase) add2(p::kBrandUppercase, *o.brand_uppercase ? "true" : "false");
  if (o.brand_scale) add2(p::kBrandScale, number_text(*o.brand_scale));
  // Corner, scale and opacity mean nothing without a logo, so they are sent only along with one.
  if (has_text(o.brand_logo_path)) {
    add2(p::kLogo, std::string(util::trim(*o.brand_logo_path)));
    if (o.brand_logo_corner) add2(p::kLogoCorner, *o.brand_logo_corner);
    if (o.brand_logo_scale) add2(p::kLogoScale, number_text(*o.brand_logo_scale));
    if (o.brand_logo_opacity) add2(p::kLogoOpacity, number_text(*o.brand_logo_opacity));
  }
  if (has_text(o.brand_music_path)) {
    add2(p::kMusic, std::string(util::trim(*o.brand_music_path)));
    if (o.brand_music_gain) add2(p::kMusicGain, number_text(*o.brand_music_gain));
    // Only an explicit false gives the flag; unset and true look the same to the engine.
    if (o.brand_ducking && !*o.brand_ducking) add(p::kNoDucking);
  }
  if (o.brand_hook_card && *o.brand_hook_card) {
    add(p::kHookCard);
    if (o.brand_hook_seconds) add2(p::kHookSeconds, number_text(*o.brand_hook_seconds));
  }
  if (!o.subject_tracking) add(p::kNoSubjectTracking);
  if (!o.captions) add(p::kNoCaptions);
  if (!o.transcribe) add(p::kNoTranscription);
  if (o.preview) add(p::kPreview);
  add(p::kFirstPass);
  add2(p::kFormat, std::string(p::kJson));
  add(p::kLogJson);
  add(p::kExitWithParent);
  return args;
}

std::vector<std::string> pipeline_arguments(const library::Project& project,
                                            const std::optional<std::filesystem::path>& vocabulary, std::size_t threads) {
  auto args = pipeline_arguments(project);
  if (vocabulary) {
    args.emplace_back(p::kVocabulary);
    args.push_back(path_text(*vocabulary));
  }
  args.emplace_back(p::kThreads);
  args.push_back(std::to_string(threads));
  return args;
}

// Hands over the path's own bytes, not `path_text`, so a name that is not UTF-8 still refers to
// the same file.
std::vector<std::string> probe_arguments(const std::filesystem::path& file) {
  return {std::string(p::kProbe), file.string(), std::string(p::kFormat), std::string(p::kJson)};
}

std::expected<void, EngineError> prepare_source_chapters(const library::Project& project) {
  if (project.source_chapters.empty()) return {};
  const auto file = project.job.working_directory / p::kChaptersFile;
  auto fail = [&](const std::error_code& ec) {
    return std::unexpected(EngineError::start(fmt::format("could not write {}: {}", path_text(file), ec.message())));
  };
  std::error_code ec;
  // The folder has to exist before the file can be written into it.
  ec = util::make_private_folders(project.job.working_directory);
  if (ec) return fail(ec);
  auto text = json::to_compact(project.source_chapters);
  // This error is already text, not an error code, so it cannot go through `fail`.
  if (!text) return std::unexpected(EngineError::start(fmt::format("could not write {}: {}", path_text(file), text.error())));
  auto written = util::write_atomically(file, *text);
  if (!written) return fail(written.error());
  return {};
}

}  // namespace engine
