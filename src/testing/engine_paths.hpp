#pragma once
// Engine paths laid out under one application data folder, as setup lays them
// out, with ffmpeg and ffprobe taken from PATH.
#include <filesystem>

#include "engine/invocation.hpp"

namespace testing_support {

inline engine::EnginePaths engine_paths_under(const std::filesystem::path& data) {
  engine::EnginePaths paths;
  paths.ffmpeg = "ffmpeg";
  paths.ffprobe = "ffprobe";
  paths.models_dir = data / "models";
  paths.work_dir = data / "jobs";
  paths.sources_dir = data / "sources";
  paths.presets_dir = data / "presets";
  paths.media_dir = data / "media";
  paths.brand_dir = data / "brand";
  paths.library_dir = data / "library";
  return paths;
}

}  // namespace testing_support
