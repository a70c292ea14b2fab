// normalizing: the sound as mono samples, decoded once for every use.
#include "pipeline/run.hpp"

namespace tolvo::pipeline_run {

using state::JobState;

bool Run::normalizing() {
  const fs::path audio_file = o_.work / kSoundFile;
  return stage(JobState::normalizing, fs::exists(audio_file), [&]() -> std::expected<void, std::string> {
    fs::path partial = audio_file;
    partial += ".partial";
    std::error_code rename_ec;
    auto done = ffmpeg({"-i", o_.source.string(), "-map", "0:a:0", "-vn", "-ac", "1", "-ar",
                        std::to_string(kSampleRate), "-f", "s16le", partial.string()});
    if (!done) {
      fs::remove(partial, rename_ec);
      return done;
    }
    fs::rename(partial, audio_file, rename_ec);
    if (rename_ec) return std::unexpected(rename_ec.message());
    return {};
  });
}

}  // namespace tolvo::pipeline_run
