// analyzing_audio: the loudness of every half second, which chooses moments
// when no words are heard, and the editor's outline of the sound.
#include <cmath>
#include <cstring>

#include "json_files.hpp"
#include "pipeline/run.hpp"
#include "sound.hpp"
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

json::Value audio_analysis(std::string_view pcm) {
  const std::size_t per_window = kSampleRate * kLevelWindowMs / 1000;
  const std::size_t samples = pcm.size() / 2;
  json::Value levels = json::Value::array(), silence = json::Value::array();
  std::optional<std::uint64_t> quiet_from;
  auto close = [&](std::uint64_t end_ms) {
    if (quiet_from && end_ms - *quiet_from >= kShortestSilenceMs)
      silence.push_back({{"range", {{"start", *quiet_from}, {"end", end_ms}}}});
    quiet_from.reset();
  };
  const std::vector<double> dbs = window_levels_db(pcm, per_window);
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    const double db = dbs[i];
    levels.push_back(std::round(db * 10) / 10);
    const std::uint64_t at_ms = i * kLevelWindowMs;
    if (db < kSilentDb) {
      if (!quiet_from) quiet_from = at_ms;
    } else {
      close(at_ms);
    }
  }
  close(static_cast<std::uint64_t>(samples) * 1000 / kSampleRate);
  return {{"envelope", {{"window", kLevelWindowMs}, {"levels_db", levels}}}, {"silence", silence}};
}

}  // namespace

bool Run::analysing_audio() {
  const fs::path audio_file = o_.work / kSoundFile;
  const fs::path loudness_file = o_.work / "loudness.json";
  auto loudness = read_json(loudness_file);
  bool loudness_reusable = loudness && json::member(*loudness, "rms").is_array();
  if (loudness_reusable) rms_ = json::member(*loudness, "rms").get<std::vector<double>>();
  return stage(JobState::analyzing_audio, loudness_reusable, [&]() -> std::expected<void, std::string> {
    auto bytes = util::read_file(audio_file);
    if (!bytes) return std::unexpected(fmt::format("could not read {}: {}", audio_file.string(), bytes.error().message()));
    const std::size_t per_window = kSampleRate * kWindowMs / 1000;
    const std::size_t samples = bytes->size() / 2;
    rms_.clear();
    for (std::size_t start = 0; start < samples; start += per_window) {
      std::size_t end = std::min(samples, start + per_window);
      double sum = 0;
      for (std::size_t i = start; i < end; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes->data() + 2 * i, 2);
        sum += static_cast<double>(s) * s;
      }
      rms_.push_back(std::round(std::sqrt(sum / static_cast<double>(end - start)) * 10) / 10);
      std::size_t windows = (samples + per_window - 1) / per_window;
      if (rms_.size() % std::max<std::size_t>(1, windows / 4) == 0)
        log_.info(p::kStageProgress, {{"stage", "analyzing_audio"},
                                      {"fraction", static_cast<double>(rms_.size()) / static_cast<double>(windows)}});
    }
    return write_json(loudness_file, {{"window_ms", kWindowMs}, {"rms", rms_}});
  });
}

bool Run::outline_sound() {
  const fs::path analysis = o_.work / p::kAudioFile;
  if (fs::exists(analysis)) return true;
  const fs::path audio_file = o_.work / kSoundFile;
  auto bytes = util::read_file(audio_file);
  if (!bytes) return failed(fmt::format("could not read {}: {}", audio_file.string(), bytes.error().message()));
  if (auto written = write_json(analysis, audio_analysis(*bytes)); !written) return failed(written.error());
  return true;
}

}  // namespace tolvo::pipeline_run
