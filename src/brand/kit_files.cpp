#include "brand/kit_files.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>

#include "logging/log.hpp"
#include "repository/media_kind.hpp"
#include "util/text.hpp"

namespace brand {
namespace {

const engine::ToolRun kProbe{engine::Reach::local_files, std::chrono::seconds(30)};

std::string shown_name(const std::filesystem::path& file) { return util::to_valid_utf8(file.filename().string()); }

// The file as ffmpeg and ffprobe are given it: absolute, through the "file" protocol.
std::string local_input(const std::filesystem::path& file) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  return "file:" + (ec ? file : absolute).lexically_normal().string();
}

// Whether ffprobe finds a sound stream in the file; nothing when it could not be asked.
std::optional<bool> has_sound(const std::filesystem::path& file, const engine::MediaTools& tools) {
  auto output = tools.ffprobe({"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_type", "-of",
                               "csv=p=0", local_input(file)},
                              kProbe);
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
std::optional<bool> picture_draws(const std::filesystem::path& file, const engine::MediaTools& tools) {
  auto output = tools.ffmpeg(
      {"-nostdin", "-v", "error", "-xerror", "-i", local_input(file), "-frames:v", "1", "-f", "null", "-"}, kProbe);
  if (!output || output->timed_out) return std::nullopt;
  if (!output->status.success())
    logging::info("tolvo::brand", "a picture chosen as a logo does not draw",
                  {{"file", file.string()}, {"detail", output->stderr_bytes}});
  return output->status.success();
}

}  // namespace

std::optional<std::string> kit_file_fault(std::string_view kind, const std::filesystem::path& file,
                                          const engine::MediaTools& tools) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  if (kind == "logo") {
    char head[12] = {};
    in.read(head, sizeof head);
    if (repository::is_picture(std::string_view(head, static_cast<std::size_t>(in.gcount()))) &&
        picture_draws(file, tools).value_or(true))
      return std::nullopt;
    return fmt::format("\u201c{}\u201d is not a picture. Choose a PNG, JPEG or WebP image for the watermark.",
                       shown_name(file));
  }
  if (kind == "music") {
    // A sound that could not be looked into is taken: the run says so if it cannot play it.
    if (has_sound(file, tools).value_or(true)) return std::nullopt;
    return fmt::format("\u201c{}\u201d has no sound in it. Choose an MP3, WAV, M4A or AAC file for the music bed.",
                       shown_name(file));
  }
  return std::nullopt;
}

}  // namespace brand
