#pragma once
// Every run of ffmpeg and ffprobe the application makes itself, beside the
// engine's own: looking into a user's file (its inputs opened as local media
// only, see local_media.hpp), measuring media at an address, and asking
// ffmpeg what it can do. Each run goes to its end, its output collected.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/invocation.hpp"
#include "platform/process.hpp"

namespace engine {

// What a run may open: the user's local files alone, or what its arguments
// name as they stand (an address with its protocols listed, no input at all).
enum class Reach : bool { local_files, as_given };

struct ToolRun {
  Reach reach = Reach::as_given;
  // Past it the run is killed and its output says it timed out.
  std::optional<std::chrono::milliseconds> time_limit;
};

class MediaTools {
 public:
  MediaTools(std::filesystem::path ffmpeg, std::filesystem::path ffprobe)
      : ffmpeg_(std::move(ffmpeg)), ffprobe_(std::move(ffprobe)) {}
  static MediaTools of(const EnginePaths& paths) { return {paths.ffmpeg, paths.ffprobe}; }

  // Runs ffmpeg or ffprobe with `arguments`; the child-process facility's
  // error text when it cannot be started.
  std::expected<platform::Output, std::string> ffmpeg(std::vector<std::string> arguments, const ToolRun& run = {}) const;
  std::expected<platform::Output, std::string> ffprobe(std::vector<std::string> arguments, const ToolRun& run = {}) const;

  const std::filesystem::path& ffmpeg_path() const { return ffmpeg_; }
  const std::filesystem::path& ffprobe_path() const { return ffprobe_; }

 private:
  std::filesystem::path ffmpeg_;
  std::filesystem::path ffprobe_;
};

}  // namespace engine
