#pragma once
// What the stand-in reads from a file's sound while it streams past: a
// loudness outline of bounded length and the times of sharp onsets. Takes
// mono signed 16-bit samples in pieces of any size and keeps only a few
// hundred values, however long the sound runs.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace tolvo {

class SoundReading {
 public:
  static constexpr std::uint32_t kRate = 8000;       // samples per second fed in
  static constexpr std::size_t kMostPeaks = 1000;    // the outline never holds more

  // `expected_ms`: the sound's length as the probe tells it (0 when unknown),
  // to spread the outline over it.
  explicit SoundReading(std::uint64_t expected_ms);

  // Raw little-endian 16-bit samples; a piece may end inside a sample.
  void take(std::string_view bytes);
  // Ends the reading; call once after the last piece.
  void finish();

  // Each value is the loudest sample of its stretch, from 0 to 1.
  const std::vector<double>& peaks() const { return peaks_; }
  const std::vector<std::uint64_t>& beats_ms() const { return beats_; }

 private:
  void sample(std::int16_t value);
  void push_peak(double value);
  void end_frame();

  // Outline.
  std::uint64_t bucket_;  // samples per peak
  std::uint64_t in_bucket_ = 0;
  double bucket_max_ = 0;
  std::vector<double> peaks_;

  // Onsets: energy in 10 ms frames against the half second before.
  static constexpr std::size_t kFrame = kRate / 100;
  static constexpr std::size_t kHistory = 50;
  std::size_t in_frame_ = 0;
  double frame_energy_ = 0;
  std::uint64_t frames_ = 0;
  std::deque<double> history_;
  double history_sum_ = 0;
  std::uint64_t last_onset_frame_ = 0;
  bool any_onset_ = false;
  std::vector<std::uint64_t> beats_;

  bool has_odd_byte_ = false;
  unsigned char odd_byte_ = 0;
};

}  // namespace tolvo
