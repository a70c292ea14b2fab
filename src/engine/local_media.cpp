/*
 * Adds protocol and demuxer limits to an ffmpeg or ffprobe argument list before the run. One table
 * of demuxer names serves two uses: joined with commas it becomes the whitelist argument, and
 * searched name by name it answers whether a probed file is media. An option the caller already
 * gave stands as it is, so the added pairs only fill gaps.
 */
#include "engine/local_media.hpp"

#include <algorithm>
#include <iterator>

namespace engine {
namespace {

constexpr std::string_view kContainers[] = {
    "mov",      "mp4",       "m4a",      "3gp",       "matroska",  "webm",     "avi",  "flv",  "mpegts", "mpeg",
    "ogg",      "mp3",       "wav",      "w64",       "aiff",      "flac",     "aac",  "asf",  "mxf",    "caf",
    "amr",      "au",        "gif",      "image2",    "png_pipe",  "jpeg_pipe", "webp_pipe", "bmp_pipe",
    "tiff_pipe", "gif_pipe", "mjpeg",    "h264",      "hevc",      "m4v",      "ac3",  "eac3", "dts",    "wv",
};

std::string joined() {
  std::string all;
  for (auto name : kContainers) {
    if (!all.empty()) all += ',';
    all += name;
  }
  return all;
}

bool named(const std::vector<std::string>& words, std::size_t from, std::size_t to, std::string_view flag) {
  return std::find(words.begin() + static_cast<std::ptrdiff_t>(from), words.begin() + static_cast<std::ptrdiff_t>(to),
                   flag) != words.begin() + static_cast<std::ptrdiff_t>(to);
}

}  // namespace

// Built at run time during static initialisation, so another file's static initialiser must not
// read it: it may still be empty then.
const std::string kMediaDemuxers = joined();

bool media_container(std::string_view names) {
  // At the last name `end` becomes names.size(), so `at` steps past it and the loop ends: for
  // "mov,mp4" it goes 0, 4, 8. An empty string is looked up once, as an empty name, and matches
  // nothing.
  for (std::size_t at = 0; at <= names.size();) {
    std::size_t end = names.find(',', at);
    if (end == std::string_view::npos) end = names.size();
    if (std::find(std::begin(kContainers), std::end(kContainers), names.substr(at, end - at)) != std::end(kContainers))
      return true;
    at = end + 1;
  }
  return false;
}

std::vector<std::string> local_inputs(const std::filesystem::path& program, std::vector<std::string> arguments) {
  const std::string name = program.filename().string();
  const bool probe = name.starts_with("ffprobe");
  if (!probe && !name.starts_with("ffmpeg")) return arguments;
  // ffprobe reads one input, its options anywhere before it.
  if (probe) {
    std::vector<std::string> guard;
    if (!named(arguments, 0, arguments.size(), "-protocol_whitelist")) guard = {"-protocol_whitelist", "file"};
    if (!named(arguments, 0, arguments.size(), "-f") && !named(arguments, 0, arguments.size(), "-format_whitelist"))
      guard.insert(guard.end(), {"-format_whitelist", kMediaDemuxers});
    arguments.insert(arguments.begin(), guard.begin(), guard.end());
    return arguments;
  }
  // ffmpeg: an input's options are the words since the previous input.
  std::vector<std::string> out;
  std::size_t group = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A last "-i" with no word after it is copied like any other word.
    if (arguments[i] == "-i" && i + 1 < arguments.size()) {
      // The pairs go in just before "-i" because ffmpeg applies input options to the next input
      // named.
      if (!named(arguments, group, i, "-protocol_whitelist")) out.insert(out.end(), {"-protocol_whitelist", "file"});
      if (!named(arguments, group, i, "-f") && !named(arguments, group, i, "-format_whitelist"))
        out.insert(out.end(), {"-format_whitelist", kMediaDemuxers});
      out.push_back(arguments[i]);
      out.push_back(arguments[++i]);
      // The next group starts after this input's name, so one input's options never count for
      // another.
      group = i + 1;
      continue;
    }
    out.push_back(arguments[i]);
  }
  return out;
}

}  // namespace engine
