#pragma once
// Who speaks: a face whose mouth moves while the sound is loud, and keeps
// still while it is quiet, as much as that face's mouth moves at all.
#include <cstdint>
#include <vector>

#include "json/value.hpp"
#include "tracks.hpp"

namespace tolvo::faces {

// A speaking cue at which a face is taken to speak.
inline constexpr double kSpeaks = 0.15;

class SpeakingMeasure {
 public:
  // The sound's loudness (root mean square) over windows of `window_ms`.
  SpeakingMeasure(std::vector<double> loudness, std::uint64_t window_ms);
  // From a loudness document ({"window_ms", "rms": [..]}); it measures
  // nothing when the document has no loudness.
  static SpeakingMeasure of(const json::Value& loudness);

  // How much `track`'s face speaks around `time_ms`: its mouth's motion
  // while loud (a second either side) beyond its motion while quiet (four
  // seconds either side) and beyond what it shows when still, over how much
  // its mouth moves at its most (both over twenty seconds either side): 0
  // (not or not known to speak), 1 (moving as much as it ever does) to 3.
  double operator()(const FaceTrack& track, std::uint64_t time_ms) const;

  // The same as a speaker path's cue, `context` pointing at a measure.
  static double cue(const FaceTrack& track, std::uint64_t time_ms, const void* context);

 private:
  // How loud the sound is at a time: 0 quiet to 1 loud, against the recording's own range.
  double loud_at(std::uint64_t time_ms) const;

  // How much a face's mouth moves when still and when moving, around a time.
  struct Range {
    double still, moving;
  };
  static Range range_of(const FaceTrack& track, std::uint64_t time_ms);

  std::vector<double> loudness_;
  std::uint64_t window_ms_;
  double quiet_ = 0, loud_ = 0;
};

}  // namespace tolvo::faces
