#include "speaking.hpp"

#include <algorithm>
#include <cmath>

namespace tolvo::faces {

namespace {

constexpr std::uint64_t kAroundMs = 1000;       // the stretch a face's speaking is judged over
constexpr std::uint64_t kQuietAroundMs = 4000;  // the stretch its mouth in the quiet is judged over
constexpr std::uint64_t kOwnRangeMs = 20000;    // the stretch a face's own range of motion is taken over
// Mouth motion beyond a still face's that is speaking (cue 1) for a face
// whose mouth moves no more than this: the finder's own unrest is not speech.
constexpr double kLeastSpeaking = 1.0;
constexpr double kMost = 3.0;

double at_fraction(std::vector<double> values, double f) {
  if (values.empty()) return 0;
  const auto k = static_cast<std::size_t>(f * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

}  // namespace

SpeakingMeasure::SpeakingMeasure(std::vector<double> loudness, std::uint64_t window_ms)
    : loudness_(std::move(loudness)), window_ms_(std::max<std::uint64_t>(window_ms, 1)) {
  // Quiet and loud as this recording has them: its low and high loudness.
  quiet_ = at_fraction(loudness_, 0.2);
  loud_ = at_fraction(loudness_, 0.9);
}

SpeakingMeasure SpeakingMeasure::of(const json::Value& document) {
  const json::Value& rms = json::member(document, "rms");
  const json::Value& window = json::member(document, "window_ms");
  std::vector<double> loudness;
  if (rms.is_array())
    for (const auto& v : rms) loudness.push_back(v.is_number() ? v.get<double>() : 0.0);
  return SpeakingMeasure(std::move(loudness), window.is_number_unsigned() ? window.get<std::uint64_t>() : 500);
}

double SpeakingMeasure::loud_at(std::uint64_t time_ms) const {
  const std::size_t i = time_ms / window_ms_;
  if (i >= loudness_.size() || loud_ <= quiet_) return 0;
  return std::clamp((loudness_[i] - quiet_) / (loud_ - quiet_), 0.0, 1.0);
}

SpeakingMeasure::Range SpeakingMeasure::range_of(const FaceTrack& track, std::uint64_t time_ms) {
  auto it = std::lower_bound(track.points.begin(), track.points.end(),
                             time_ms > kOwnRangeMs ? time_ms - kOwnRangeMs : 0,
                             [](const TrackPoint& p, std::uint64_t v) { return p.time_ms < v; });
  std::vector<double> motion;
  for (; it != track.points.end() && it->time_ms <= time_ms + kOwnRangeMs; ++it)
    if (!it->filled && it->box.mouth >= 0) motion.push_back(it->box.mouth);
  return {at_fraction(motion, 0.1), at_fraction(motion, 0.9)};
}

double SpeakingMeasure::operator()(const FaceTrack& track, std::uint64_t time_ms) const {
  if (loudness_.empty() || loud_ <= quiet_) return 0;
  auto it = std::lower_bound(track.points.begin(), track.points.end(),
                             time_ms > kQuietAroundMs ? time_ms - kQuietAroundMs : 0,
                             [](const TrackPoint& p, std::uint64_t v) { return p.time_ms < v; });
  double loud_motion = 0, loud_weight = 0, quiet_motion = 0, quiet_weight = 0;
  for (; it != track.points.end() && it->time_ms <= time_ms + kQuietAroundMs; ++it) {
    if (it->filled || it->box.mouth < 0) continue;
    const double loud = loud_at(it->time_ms);
    quiet_motion += (1 - loud) * it->box.mouth, quiet_weight += 1 - loud;
    if (it->time_ms + kAroundMs >= time_ms && it->time_ms <= time_ms + kAroundMs)
      loud_motion += loud * it->box.mouth, loud_weight += loud;
  }
  if (loud_weight < 0.5) return 0;
  // A mouth that moves as much in the quiet is not speaking (chewing, a
  // face turning); with no quiet near, its own stillness stands for it.
  const Range range = range_of(track, time_ms);
  const double quiet = quiet_weight >= 0.5 ? std::max(range.still, quiet_motion / quiet_weight) : range.still;
  const double speaking = std::max(kLeastSpeaking, range.moving - range.still);
  return std::clamp((loud_motion / loud_weight - quiet) / speaking, 0.0, kMost);
}

double SpeakingMeasure::cue(const FaceTrack& track, std::uint64_t time_ms, const void* context) {
  return (*static_cast<const SpeakingMeasure*>(context))(track, time_ms);
}

}  // namespace tolvo::faces
