// normalizing: the sound as mono samples, decoded once for every use.
#include "engine/rejections.hpp"
#include "pipeline/run.hpp"
#include "common/time_text.hpp"

namespace tolvo::pipeline_run {

using state::JobState;

namespace {

// Sound that runs this much past the picture runs on after it.
constexpr std::uint64_t kCutShortMs = 2000;

}  // namespace

std::expected<Sound, std::string> normalizing(Stages& stages, const MediaFacts& facts) {
  const fs::path audio_file = stages.file(kSoundFile);
  auto done = stages.stage(JobState::normalizing, fs::exists(audio_file), [&]() -> std::expected<void, std::string> {
    fs::path partial = audio_file;
    partial += ".partial";
    std::error_code rename_ec;
    // Sound past the end of the picture is left out, as the rest of the run leaves it.
    const bool past_picture = facts.audio_duration_ms > facts.duration_ms + kCutShortMs;
    std::vector<std::string> arguments = {"-i", stages.options.source.string(), "-map", "0:a:0", "-vn", "-ac", "1", "-ar",
                                          std::to_string(kSampleRate), "-f", "s16le"};
    if (past_picture) arguments.insert(arguments.end(), {"-t", seconds(facts.duration_ms)});
    arguments.push_back(partial.string());
    auto done = stages.ffmpeg(std::move(arguments));
    if (!done) {
      fs::remove(partial, rename_ec);
      return done;
    }
    // A file cut off in its copy or download still states its whole length,
    // and decodes without complaint up to where its data ends: every later
    // stage would fail on the part that is not there.
    const std::uint64_t heard_ms = fs::file_size(partial, rename_ec) / 2 * 1000 / kSampleRate;
    const std::uint64_t stated_ms = past_picture ? facts.duration_ms : facts.audio_duration_ms;
    if (!rename_ec && engine::cut_short(heard_ms, stated_ms)) {
      fs::remove(partial, rename_ec);
      return std::unexpected(engine::rejection_sentence(
          {.reason = "cut_short", .stream = "sound", .stops_at_ms = heard_ms, .states_ms = stated_ms}));
    }
    fs::rename(partial, audio_file, rename_ec);
    if (rename_ec) return std::unexpected(rename_ec.message());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Sound{audio_file};
}

}  // namespace tolvo::pipeline_run
