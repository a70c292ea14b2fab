#include "sound.hpp"

#include <algorithm>
#include <cmath>

namespace tolvo {
namespace {

// Onsets: a frame louder than this many times the recent average, above a
// floor that silence and hiss stay under, at least this far from the last.
constexpr double kRise = 4.0;
constexpr double kFloor = 0.02 * 0.02;  // mean square of a quiet signal
constexpr std::uint64_t kGapFrames = 10;  // 100 ms

double rounded(double v) { return std::round(v * 10000.0) / 10000.0; }

}  // namespace

SoundReading::SoundReading(std::uint64_t expected_ms) {
  const std::uint64_t expected = expected_ms * (kRate / 1000);
  bucket_ = std::max<std::uint64_t>(kRate / 100, (expected + kMostPeaks - 1) / kMostPeaks);
}

void SoundReading::take(std::string_view bytes) {
  std::size_t i = 0;
  if (has_odd_byte_ && !bytes.empty()) {
    sample(static_cast<std::int16_t>(odd_byte_ | (static_cast<unsigned char>(bytes[0]) << 8)));
    has_odd_byte_ = false;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2)
    sample(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  if (i < bytes.size()) {
    odd_byte_ = static_cast<unsigned char>(bytes[i]);
    has_odd_byte_ = true;
  }
}

void SoundReading::sample(std::int16_t value) {
  const double v = static_cast<double>(value) / 32768.0;
  bucket_max_ = std::max(bucket_max_, std::fabs(v));
  if (++in_bucket_ == bucket_) {
    push_peak(bucket_max_);
    in_bucket_ = 0;
    bucket_max_ = 0;
  }
  frame_energy_ += v * v;
  if (++in_frame_ == kFrame) end_frame();
}

void SoundReading::push_peak(double value) {
  peaks_.push_back(rounded(value));
  // A sound longer than told: fold pairs so the outline stays bounded.
  if (peaks_.size() >= 2 * kMostPeaks) {
    for (std::size_t i = 0; i < kMostPeaks; ++i) peaks_[i] = std::max(peaks_[2 * i], peaks_[2 * i + 1]);
    peaks_.resize(kMostPeaks);
    bucket_ *= 2;
  }
}

void SoundReading::end_frame() {
  const double energy = frame_energy_ / static_cast<double>(kFrame);
  const double average = history_.empty() ? 0.0 : history_sum_ / static_cast<double>(history_.size());
  if (energy > kFloor && energy > kRise * average && (!any_onset_ || frames_ - last_onset_frame_ >= kGapFrames)) {
    beats_.push_back(frames_ * 10);
    last_onset_frame_ = frames_;
    any_onset_ = true;
  }
  history_.push_back(energy);
  history_sum_ += energy;
  if (history_.size() > kHistory) {
    history_sum_ -= history_.front();
    history_.pop_front();
  }
  ++frames_;
  in_frame_ = 0;
  frame_energy_ = 0;
}

void SoundReading::finish() {
  if (in_bucket_ > 0) push_peak(bucket_max_);
  in_bucket_ = 0;
  bucket_max_ = 0;
}

}  // namespace tolvo
