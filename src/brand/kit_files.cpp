#include "brand/kit_files.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>

#include "engine/local_media.hpp"
#include "logging/log.hpp"
#include "platform/process.hpp"
#include "repository/media_kind.hpp"
#include "util/text.hpp"

namespace brand {
namespace {

constexpr std::chrono::seconds kProbeLimit{30};

std::string shown_name(const std::filesystem::path& file) { return util::to_valid_utf8(file.filename().string()); }

// Whether ffprobe finds a sound stream in the file; nothing when it could not be asked.
std::optional<bool> has_sound(const std::filesystem::path& file, const std::filesystem::path& ffprobe) {
  platform::Command command;
  command.program = ffprobe;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  command.arguments = engine::local_inputs(ffprobe, {"-v", "error", "-select_streams", "a", "-show_entries",
                                                     "stream=codec_type", "-of", "csv=p=0",
                                                     "file:" + (ec ? file : absolute).lexically_normal().string()});
  command.time_limit = kProbeLimit;
  auto output = platform::run_to_end(command);
  if (!output || output->timed_out) {
    logging::warn("tolvo::brand", "a music bed could not be looked into",
                  {{"file", file.string()}, {"error", output ? std::string("timed out") : output.error()}});
    return std::nullopt;
  }
  if (!output->status.success())
    logging::info("tolvo::brand", "ffprobe could not read a file chosen as a music bed",
                  {{"file", file.string()}, {"detail", output->stderr_bytes}});
  return output->status.success() && output->stdout_bytes.find("audio") != std::string::npos;
}

// Whether ffmpeg draws the file's first picture without an error; nothing when it could not be asked.
std::optional<bool> picture_draws(const std::filesystem::path& file, const std::filesystem::path& ffmpeg) {
  platform::Command command;
  command.program = ffmpeg;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  command.arguments = engine::local_inputs(ffmpeg, {"-nostdin", "-v", "error", "-xerror", "-i",
                                                    "file:" + (ec ? file : absolute).lexically_normal().string(),
                                                    "-frames:v", "1", "-f", "null", "-"});
  command.time_limit = kProbeLimit;
  auto output = platform::run_to_end(command);
  if (!output || output->timed_out) return std::nullopt;
  if (!output->status.success())
    logging::info("tolvo::brand", "a picture chosen as a logo does not draw",
                  {{"file", file.string()}, {"detail", output->stderr_bytes}});
  return output->status.success();
}

}  // namespace

std::optional<std::string> kit_file_fault(std::string_view kind, const std::filesystem::path& file,
                                          const std::filesystem::path& ffprobe, const std::filesystem::path& ffmpeg) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  if (kind == "logo") {
    char head[12] = {};
    in.read(head, sizeof head);
    if (repository::is_picture(std::string_view(head, static_cast<std::size_t>(in.gcount()))) &&
        picture_draws(file, ffmpeg).value_or(true))
      return std::nullopt;
    return fmt::format("\u201c{}\u201d is not a picture. Choose a PNG, JPEG or WebP image for the watermark.",
                       shown_name(file));
  }
  if (kind == "music") {
    // A sound that could not be looked into is taken: the run says so if it cannot play it.
    if (has_sound(file, ffprobe).value_or(true)) return std::nullopt;
    return fmt::format("\u201c{}\u201d has no sound in it. Choose an MP3, WAV, M4A or AAC file for the music bed.",
                       shown_name(file));
  }
  return std::nullopt;
}

}  // namespace brand
