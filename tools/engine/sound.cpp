/*
 * Reduces streamed samples to a peak outline and onset times, and writes the ffmpeg volume filters
 * a render uses. In the reader, take() joins bytes into samples, sample() feeds both the outline's
 * bucket and the 10 ms frame, and finish() flushes the last bucket. For ducking, speech_levels()
 * decodes part of a recording into window levels, speaking_stretches() turns the loud windows into
 * joined stretches of clip time, and ducking_filter() writes such stretches as one expression.
 * envelope_filter() stands apart: it turns gain points into a level over time.
 */
#include "sound.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "engine.hpp"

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
  // Rounded up so that the told length fits in kMostPeaks peaks, and at least 80 samples (10 ms).
  // A sound of 60 s has 480000 samples, so 480 to a peak; an unknown length of 0 gives 80.
  bucket_ = std::max<std::uint64_t>(kRate / 100, (expected + kMostPeaks - 1) / kMostPeaks);
}

void SoundReading::take(std::string_view bytes) {
  std::size_t i = 0;
  // The byte left over from the last piece is the low half of a sample, and this piece's first
  // byte is its high half. An empty piece leaves it waiting.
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
    // At 2000 peaks each pair becomes its louder value, leaving 1000. Folding in place works
    // because slot i is written after slots 2i and 2i + 1 are read. The bucket doubles with it, so
    // later peaks span as much sound as the folded ones.
    for (std::size_t i = 0; i < kMostPeaks; ++i) peaks_[i] = std::max(peaks_[2 * i], peaks_[2 * i + 1]);
    peaks_.resize(kMostPeaks);
    bucket_ *= 2;
  }
}

void SoundReading::end_frame() {
  const double energy = frame_energy_ / static_cast<double>(kFrame);
  // The average covers up to 50 frames before this one; the frame's own energy joins the history
  // after the test, or a sudden rise would raise the level it is measured against. With no history
  // the average is 0 and the floor alone decides.
  const double average = history_.empty() ? 0.0 : history_sum_ / static_cast<double>(history_.size());
  // With an average of 0.001 a frame needs more than 0.004. After an onset at frame 20, frames 21
  // to 29 are passed over. any_onset_ lets the first onset through however early it comes, as
  // last_onset_frame_ starts at 0.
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
  // The last bucket is seldom full, but its loudest sample still gets a peak. A partial 10 ms
  // frame is not tested for an onset.
  if (in_bucket_ > 0) push_peak(bucket_max_);
  in_bucket_ = 0;
  bucket_max_ = 0;
}

// ---- Levels of the sounds under the speech in a render ----

namespace {

constexpr double kLowestPointDb = -60, kHighestPointDb = 12;
constexpr std::size_t kMostPoints = 64;
constexpr double kSpeakingDb = -35;
constexpr double kDuckGain = 0.251189;  // -12 dB
constexpr std::uint32_t kLevelRate = 8000;
// A filter graph is one argument of ffmpeg's: past this many stretches the
// shortest gaps between them are closed.
constexpr std::size_t kMostStretches = 1000;

std::string decimal(double v) { return fmt::format("{:.6f}", v); }

}  // namespace

// Gain in dB runs straight between points and stays flat before the first and after the last.
// `from_ms` is the file time at which the filter's t is 0. Without a usable point the result is
// empty.
std::string envelope_filter(const json::Value& points, double from_ms) {
  if (!points.is_array()) return "";
  std::vector<std::pair<double, double>> kept;  // file ms, dB
  for (const auto& p : points) {
    const json::Value& at = json::member(p, "at_ms");
    const json::Value& db = json::member(p, "gain_db");
    if (!at.is_number() || !db.is_number()) continue;
    const double a = at.get<double>(), d = std::clamp(db.get<double>(), kLowestPointDb, kHighestPointDb);
    // A later entry at the same time replaces the earlier one, so no two kept points share a time
    // and x1 - x0, a divisor below, is not zero.
    auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == a; });
    if (same != kept.end())
      same->second = d;
    else
      kept.emplace_back(a, d);
  }
  if (kept.empty()) return "";
  std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  if (kept.size() > kMostPoints) kept.resize(kMostPoints);
  // The file time in seconds; the level built from the last point back.
  const std::string file_t = fmt::format("(t+{})", decimal(from_ms / 1000));
  std::string level = decimal(kept.back().second);
  // Each round wraps the expression so far as the "else" of an earlier segment, so the earliest
  // test ends up outermost and a segment needs only its upper bound tested. From 0 dB at 0 s to -6
  // dB at 1 s, the level at 0.5 s is 0 + (-6) * (0.5 - 0) / 1 = -3 dB.
  for (std::size_t i = kept.size() - 1; i >= 1; --i) {
    const auto [x0, d0] = kept[i - 1];
    const auto [x1, d1] = kept[i];
    level = fmt::format("if(lt({0},{1}),{2}+({3})*({0}-{4})/{5},{6})", file_t, decimal(x1 / 1000), decimal(d0),
                        decimal(d1 - d0), decimal(x0 / 1000), decimal((x1 - x0) / 1000), level);
  }
  level = fmt::format("if(lt({},{}),{},{})", file_t, decimal(kept.front().first / 1000), decimal(kept.front().second), level);
  return fmt::format("volume='pow(10,({})/20)':eval=frame", level);
}

// RMS level of each window against full scale. The last window may be shorter and is averaged over
// its own samples. Silence, which has no logarithm, gives -100, also the lowest value returned.
std::vector<double> window_levels_db(std::string_view pcm, std::size_t per_window) {
  const std::size_t samples = pcm.size() / 2;
  std::vector<double> levels;
  if (per_window == 0) return levels;
  for (std::size_t start = 0; start < samples; start += per_window) {
    const std::size_t end = std::min(samples, start + per_window);
    double sum = 0;
    for (std::size_t k = start; k < end; ++k) {
      std::int16_t s;
      std::memcpy(&s, pcm.data() + 2 * k, 2);
      const double v = static_cast<double>(s) / 32768.0;
      sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(end - start));
    levels.push_back(rms > 0 ? std::max(-100.0, 20 * std::log10(rms)) : -100.0);
  }
  return levels;
}

std::vector<double> speech_levels(const std::filesystem::path& ffmpeg, const std::string& recording,
                                  std::uint64_t from_ms, std::uint64_t to_ms) {
  if (to_ms <= from_ms) return {};
  auto pcm = run_tool(ffmpeg, {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", from_ms / 1000.0), "-to",
                               fmt::format("{:.3f}", to_ms / 1000.0), "-i", tool_input(recording), "-map", "0:a:0", "-ac", "1", "-ar",
                               std::to_string(kLevelRate), "-f", "s16le", "-"});
  // With no levels, speaking_stretches() marks nothing and ducking_filter() gives an empty string.
  if (!pcm) return {};
  return window_levels_db(*pcm, kLevelRate * kSpeechWindowMs / 1000);
}

std::vector<Stretch> speaking_stretches(const std::vector<double>& levels, std::uint64_t levels_from_ms,
                                        const std::vector<SpokenPiece>& pieces) {
  std::vector<Stretch> marked;
  for (const auto& piece : pieces) {
    const double speed = piece.speed > 0 ? piece.speed : 1;
    for (std::uint64_t at = 0; at < piece.length_ms; at += kSpeechWindowMs) {
      // Steps run in clip time, while levels are looked up in source time: at speed 2, 100 ms into
      // the piece is 200 ms past its source start.
      const double source = static_cast<double>(piece.source_start_ms) + static_cast<double>(at) * speed;
      // Tested before the cast below, since a negative double has no defined value as an unsigned
      // index.
      if (source < static_cast<double>(levels_from_ms)) continue;
      const auto window = static_cast<std::size_t>((source - static_cast<double>(levels_from_ms)) / kSpeechWindowMs);
      if (window >= levels.size() || !(levels[window] > kSpeakingDb)) continue;
      marked.push_back({piece.clip_start_ms + at, piece.clip_start_ms + std::min(piece.length_ms, at + kSpeechWindowMs)});
    }
  }
  return joined_stretches(std::move(marked));
}

std::vector<Stretch> joined_stretches(std::vector<Stretch> marked) {
  std::sort(marked.begin(), marked.end(), [](const Stretch& a, const Stretch& b) { return a.start_ms < b.start_ms; });
  std::vector<Stretch> joined;
  for (const auto& m : marked) {
    if (!joined.empty() && m.start_ms <= joined.back().end_ms)
      joined.back().end_ms = std::max(joined.back().end_ms, m.end_ms);
    else
      joined.push_back(m);
  }
  while (joined.size() > kMostStretches) {
    // `shortest` names the stretch after the gap, hence the start at 1. Closing a gap means the
    // sounds stay ducked through it too.
    std::size_t shortest = 1;
    for (std::size_t i = 2; i < joined.size(); ++i)
      if (joined[i].start_ms - joined[i - 1].end_ms < joined[shortest].start_ms - joined[shortest - 1].end_ms) shortest = i;
    joined[shortest - 1].end_ms = joined[shortest].end_ms;
    joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(shortest));
  }
  return joined;
}

std::string ducking_filter(const std::vector<Stretch>& speaking) {
  if (speaking.empty()) return "";
  std::string any;
  // The plus signs act as an "or": if() takes any sum other than 0 as true, so overlapping
  // stretches do no harm.
  for (const auto& s : speaking) {
    if (!any.empty()) any += '+';
    any += fmt::format("gte(t,{:.3f})*lt(t,{:.3f})", s.start_ms / 1000.0, s.end_ms / 1000.0);
  }
  return fmt::format("volume='if({},{},1)':eval=frame", any, decimal(kDuckGain));
}

}  // namespace tolvo
