// analyzing_audio: the loudness of every half second, which chooses moments
// when no words are heard, and the editor's outline of the sound.
#include <cmath>
#include <cstring>

#include "common/json_files.hpp"
#include "pipeline/run.hpp"
#include "hearing/sound.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

namespace {

// The editor's outline: RMS in dBFS per 100 ms, and the stretches of at
// least half a second below -40 dBFS.
constexpr std::uint64_t kLevelWindowMs = 100;
constexpr double kSilentDb = -40;
constexpr std::uint64_t kShortestSilenceMs = 500;

// One pass over the window levels builds both results: each window adds a level, and quiet_from
// holds the start of the silent stretch still open, if there is one. Times come from the window's
// index, so window 3 starts at 300 ms.
json::Value audio_analysis(std::string_view pcm) {
  const std::size_t per_window = kSampleRate * kLevelWindowMs / 1000;
  const std::size_t samples = pcm.size() / 2;
  json::Value levels = json::Value::array(), silence = json::Value::array();
  std::optional<std::uint64_t> quiet_from;
  // Ends the open stretch, if there is one, and keeps it only when long enough. Quiet from 300 ms
  // to a loud window at 700 lasts 400 ms and is dropped; up to 800 it lasts 500 and is kept. The
  // reset happens either way, so the next quiet window starts afresh.
  auto close = [&](std::uint64_t end_ms) {
    if (quiet_from && end_ms - *quiet_from >= kShortestSilenceMs)
      silence.push_back({{"range", {{"start", *quiet_from}, {"end", end_ms}}}});
    quiet_from.reset();
  };
  const std::vector<double> dbs = window_levels_db(pcm, per_window);
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    const double db = dbs[i];
    // Rounding touches only the stored level. The silence test below uses the exact one, so -40.04
    // is stored as -40 and still counts as silent.
    levels.push_back(std::round(db * 10) / 10);
    const std::uint64_t at_ms = i * kLevelWindowMs;
    if (db < kSilentDb) {
      if (!quiet_from) quiet_from = at_ms;
    } else {
      close(at_ms);
    }
  }
  // Sound that ends in quiet has no loud window after it to close the stretch, so the true length
  // of the samples does.
  close(static_cast<std::uint64_t>(samples) * 1000 / kSampleRate);
  return {{"envelope", {{"window", kLevelWindowMs}, {"levels_db", levels}}}, {"silence", silence}};
}

}  // namespace

std::expected<Loudness, std::string> analysing_audio(Stages& stages, const Sound& sound) {
  const fs::path loudness_file = stages.file("loudness.json");
  auto stored = read_json(loudness_file);
  const bool loudness_reusable = stored && json::member(*stored, "rms").is_array();
  Loudness loudness;
  if (loudness_reusable) loudness.rms = json::member(*stored, "rms").get<std::vector<double>>();
  // A reference, so what the stage's work computes lands in the Loudness returned below; on reuse
  // it already holds the stored values.
  std::vector<double>& rms = loudness.rms;
  auto done = stages.stage(JobState::analyzing_audio, loudness_reusable, [&]() -> std::expected<void, std::string> {
    auto bytes = util::read_file(sound.file);
    if (!bytes) return std::unexpected(fmt::format("could not read {}: {}", sound.file.string(), bytes.error().message()));
    const std::size_t per_window = kSampleRate * kWindowMs / 1000;
    const std::size_t samples = bytes->size() / 2;
    rms.clear();
    for (std::size_t start = 0; start < samples; start += per_window) {
      // The last window may be shorter, and its sum is divided by its own sample count. The loop's
      // condition keeps that count above zero; empty sound gives no windows at all.
      std::size_t end = std::min(samples, start + per_window);
      double sum = 0;
      for (std::size_t i = start; i < end; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes->data() + 2 * i, 2);
        sum += static_cast<double>(s) * s;
      }
      // These are in sample units, up to 32768, not the dBFS of the outline.
      rms.push_back(std::round(std::sqrt(sum / static_cast<double>(end - start)) * 10) / 10);
      std::size_t windows = (samples + per_window - 1) / per_window;
      // Reports about every quarter: 10 windows give a step of 2, so five reports. The minimum of
      // 1 avoids a remainder by zero when there are fewer than four windows.
      if (rms.size() % std::max<std::size_t>(1, windows / 4) == 0)
        stages.log.info(p::kStageProgress, {{"stage", "analyzing_audio"},
                                            {"fraction", static_cast<double>(rms.size()) / static_cast<double>(windows)}});
    }
    return write_json(loudness_file, {{"window_ms", kWindowMs}, {"rms", rms}});
  });
  if (!done) return std::unexpected(done.error());
  return loudness;
}

std::expected<void, std::string> outline_sound(const Stages& stages, const Sound& sound) {
  const fs::path analysis = stages.file(p::kAudioFile);
  if (fs::exists(analysis)) return {};
  auto bytes = util::read_file(sound.file);
  if (!bytes) return std::unexpected(fmt::format("could not read {}: {}", sound.file.string(), bytes.error().message()));
  return write_json(analysis, audio_analysis(*bytes));
}

}  // namespace tolvo::pipeline_run
