/*
 * Turns export settings into engine flags, runs one engine export over the given clip documents
 * and reports its progress as a fraction of the whole. The command takes the processing guard,
 * loads the project, gathers the document paths and hands them to `export_clips` with an output
 * folder named after the current time. That function builds a single argument list, feeds the
 * engine's events through an `ExportProgress` and reads the final answer. The range check on
 * settings is a separate step: neither function calls it, so it has to run beforehand.
 */
#include "editing/export.hpp"

#include <algorithm>
#include <charconv>

#include "editing/edits.hpp"
#include "engine/protocol.hpp"
#include "events/names.hpp"
#include "offline_settings/settings.hpp"
#include "util/text.hpp"

namespace editing {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

constexpr std::string_view kNoDocuments = "This project has no clip documents to encode. Run it before exporting.";

void add(std::vector<std::string>& out, std::string_view flag, std::string value) {
  out.emplace_back(flag);
  out.push_back(std::move(value));
}

}  // namespace

std::optional<std::string> refused(const ExportSettings& settings) {
  // The range test is negated as a whole because every ordering comparison with NaN is false:
  // written as `< 1 || > 240` it would let NaN through. Both ends are allowed.
  if (const auto rate = settings.frame_rate; rate && !(*rate >= 1.0F && *rate <= 240.0F))
    return std::string(kFrameRateRange);
  if (const auto kbps = settings.video_bitrate; kbps && (*kbps < p::kLeastVideoKbps || *kbps > p::kMostVideoKbps))
    return std::string(kBitrateRange);
  return std::nullopt;
}

std::string frame_rate_text(float rate) {
  char buffer[64];
  // Without a precision, `to_chars` writes the fewest digits that read back as the same float, and
  // the fixed format rules out an exponent. The buffer has room for the 39 digits of the largest
  // float.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::vector<std::string> ExportSettings::arguments() const {
  std::vector<std::string> out;
  if (container) add(out, p::kContainer, *container);
  if (video_codec) add(out, p::kVideoCodec, *video_codec);
  // A set bitrate wins: with quality 80 and bitrate 4000 only the bitrate is sent.
  if (video_bitrate)
    add(out, p::kVideoBitrate, std::to_string(*video_bitrate));
  else if (quality)
    add(out, p::kQuality, std::to_string(*quality));
  if (height) add(out, p::kHeight, std::to_string(*height));
  if (frame_rate) add(out, p::kFrameRate, frame_rate_text(*frame_rate));
  if (audio_bitrate) add(out, p::kAudioBitrate, *audio_bitrate);
  if (range_start_ms) add(out, p::kRangeStartMs, std::to_string(*range_start_ms));
  if (range_end_ms) add(out, p::kRangeEndMs, std::to_string(*range_end_ms));
  // Comparing an optional with a bool keeps unset apart from false. Unset `copy_audio` and
  // `captions` add nothing, while an unset `watermark` differs from true and so adds the
  // no-watermark flag.
  if (copy_audio == true) out.emplace_back(p::kCopyAudio);
  if (captions == false) out.emplace_back(p::kNoCaptions);
  if (watermark != true) out.emplace_back(p::kNoWatermark);
  return out;
}

std::optional<double> ExportProgress::on(const engine::EngineEvent& event) {
  using Kind = engine::EngineEvent::Kind;
  double v = 0;
  switch (event.kind) {
    case Kind::Exporting:
      // The clip underway until now is finished once another starts. For the first clip
      // `underway_` is still 0, so nothing is added.
      done_ += underway_;
      underway_ = 1;
      break;
    case Kind::ReusingExport:
      // Adds the clip that was underway, if there was one, and the reused clip, which is complete
      // at once.
      done_ += underway_ + 1;
      underway_ = 0;
      break;
    case Kind::RenderProgress:
      // Marks a clip as underway even when no `Exporting` event came before it, so the next start
      // or reuse counts it as done.
      underway_ = 1;
      // NaN counts as nothing done.
      v = event.fraction > 0 ? std::min(event.fraction, 1.0) : 0.0;
      break;
    default:
      return std::nullopt;
  }
  // A count of 0 is treated as 1 to keep the division defined, and the cap below holds if more
  // clips are reported than were counted.
  const double whole = static_cast<double>(std::max<std::uint64_t>(count_, 1));
  return std::min((v + static_cast<double>(done_)) / whole, 1.0);
}

std::vector<std::string> logo_arguments(const ExportSettings& settings, const library::JobOptions& options) {
  if (settings.watermark != true || !options.brand_logo_path) return {};
  // A path of nothing but blanks counts as no logo, and then corner, scale and opacity are left
  // out too.
  const std::string logo(util::trim(*options.brand_logo_path));
  if (logo.empty()) return {};
  std::vector<std::string> out;
  add(out, p::kLogo, logo);
  if (options.brand_logo_corner) add(out, p::kLogoCorner, *options.brand_logo_corner);
  if (options.brand_logo_scale) add(out, p::kLogoScale, engine::number_text(*options.brand_logo_scale));
  if (options.brand_logo_opacity) add(out, p::kLogoOpacity, engine::number_text(*options.brand_logo_opacity));
  return out;
}

std::vector<std::string> export_arguments(const fs::path& work, const fs::path& into, const std::vector<fs::path>& specs,
                                          const ExportSettings& settings, const std::vector<std::string>& logo,
                                          const fs::path& recording, const fs::path& data) {
  std::string joined;
  for (const auto& spec : specs) {
    if (!joined.empty()) joined += ',';
    joined += engine::path_text(spec);
  }
  std::vector<std::string> out = {std::string(p::kExport), std::string(p::kWorkDir), engine::path_text(work),
                                  std::string(p::kInto),   engine::path_text(into),  std::string(p::kSpecs),
                                  std::move(joined),       std::string(p::kFormat),  std::string(p::kJson)};
  // `arguments()` returns a fresh vector that lives until the loop ends, so its strings can be
  // moved out.
  for (auto& flag : settings.arguments()) out.push_back(std::move(flag));
  out.insert(out.end(), logo.begin(), logo.end());
  if (!recording.empty()) {
    out.emplace_back(p::kRecording);
    out.push_back(engine::path_text(recording));
  }
  if (!data.empty()) {
    out.emplace_back(p::kDataFolder);
    out.push_back(engine::path_text(data));
  }
  return out;
}

std::optional<std::string> unlistable_spec(const std::vector<fs::path>& specs) {
  for (const auto& spec : specs)
    if (engine::path_text(spec).find(',') != std::string::npos)
      return fmt::format(
          "This clip cannot be exported because the path of its document holds a comma: {}. Move the app's "
          "workspace to a folder whose path has no comma and try again.",
          engine::path_text(spec));
  return std::nullopt;
}

std::expected<Exported, engine::EngineError> export_clips(const engine::EnginePaths& paths, const fs::path& work,
                                                          const fs::path& into, const std::vector<fs::path>& specs,
                                                          const ExportSettings& settings,
                                                          const std::function<void(double fraction)>& on_progress,
                                                          const std::vector<std::string>& logo,
                                                          const fs::path& recording, const fs::path& data) {
  // The engine splits the list at every comma: such a path would name other files.
  if (auto refusal = unlistable_spec(specs)) return std::unexpected(engine::EngineError::message(std::move(*refusal)));
  ExportProgress progress(specs.size());
  auto outcome = engine::run_following(paths, export_arguments(work, into, specs, settings, logo, recording, data), [&](const engine::EngineEvent& e) {
    if (auto fraction = progress.on(e)) on_progress(*fraction);
  });
  return engine::read_answer<Exported>(outcome);
}

json::Answer export_clips_command(const Context& c, const util::Uuid& id, const std::optional<ExportSettings>& settings,
                                  std::optional<std::uint64_t> rank) {
  // Taken before anything is loaded and held until return, so it covers the whole engine run.
  auto guard = c.work.processing();
  if (!guard) return std::unexpected(guard.error());
  const engine::EnginePaths paths = c.engine;
  auto project = c.library.load(id);
  if (!project) return std::unexpected(project.error().text());

  std::vector<fs::path> specs;
  // Tests whether a rank was given, not its value, so rank 0 also selects a single clip.
  if (rank) {
    auto spec = spec_path_of(c.library, id, *rank);
    if (!spec) return std::unexpected(spec.error());
    specs.push_back(std::move(*spec));
  } else {
    for (const auto& clip : project->clips)
      if (clip.spec_path) specs.push_back(*clip.spec_path);
    if (specs.empty()) return std::unexpected(std::string(kNoDocuments));
    // One refused document stops the whole export before the engine starts.
    for (const auto& spec : specs)
      if (auto refusal = placed_document_refusal(spec, project->job.working_directory))
        return std::unexpected(std::move(*refusal));
  }

  auto loaded = offline_settings::Settings::load(c.app_data);
  if (!loaded) return std::unexpected(loaded.error());
  // The clock's milliseconds name the last folder, so repeated exports of a project get separate
  // folders unless two fall in the same millisecond.
  const fs::path into = loaded->exports / id.to_string() / std::to_string(c.library.clock().now_ms());
  const fs::path work = project->job.working_directory;

  const ExportSettings asked = settings.value_or(ExportSettings{});
  auto exported = export_clips(
      paths, work, into, specs, asked,
      [&](double fraction) {
        // A single clip reports under the render event with its rank, a full export under the
        // export event without one.
        if (rank)
          c.events.emit(events::kRenderProgress, engine::progress_payload(id, *rank, fraction));
        else
          c.events.emit(events::kExportProgress, engine::progress_payload(id, std::nullopt, fraction));
      },
      logo_arguments(asked, project->options), project->source_path, c.app_data);
  if (!exported) return std::unexpected(exported.error().display());
  auto answer = json::to_value(*exported);
  if (!answer) return std::unexpected(answer.error());
  return *answer;
}

}  // namespace editing
