#include "hearing/speech_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "hearing/sound.hpp"

namespace tolvo {

namespace {

constexpr std::uint64_t kWindowMs = 50;
constexpr std::uint64_t kShortestPauseMs = 250;
// A cut looks for a pause this far either side of its ideal place, and then,
// failing that, anywhere from this far into its piece.
constexpr std::uint64_t kSearchMs = 30000;
constexpr std::uint64_t kShortestSearchMs = 30000;
// The even length of a piece, when it is not the whole sound, lies between these.
constexpr std::uint64_t kShortestEvenMs = 90000, kLongestEvenMs = 150000;
// Quiet: this far below the loud windows (the 95th percentile), or within
// this much of the quiet floor (the 10th percentile) when the floor is noisy,
// but always at least the margin below the loud windows.
constexpr double kBelowLoudDb = 26, kAboveFloorDb = 6, kMarginDb = 10;
// A pause's worth: its length up to a second, less a millisecond for every
// 30 ms between its middle and the ideal place.
constexpr double kLongestCountedMs = 1000, kDistancePerMs = 30;

struct Pause {
  std::uint64_t start, end;  // samples
  std::uint64_t middle() const { return start + (end - start) / 2; }
};

double percentile(std::vector<double> values, double q) {
  auto at = values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

std::vector<Pause> pauses_of(const std::vector<double>& levels, std::uint64_t per_window, std::uint64_t samples) {
  const double loud = percentile(levels, 0.95), floor = percentile(levels, 0.10);
  const double quiet = std::min(loud - kMarginDb, std::max(loud - kBelowLoudDb, floor + kAboveFloorDb));
  const std::size_t shortest = kShortestPauseMs / kWindowMs;
  std::vector<Pause> out;
  std::size_t run_start = 0;
  for (std::size_t w = 0; w <= levels.size(); ++w) {
    if (w < levels.size() && levels[w] <= quiet) continue;
    if (w - run_start >= shortest) out.push_back({run_start * per_window, std::min(samples, w * per_window)});
    run_start = w + 1;
  }
  return out;
}

// The best pause whose middle lies in [from, to], if any.
std::optional<Pause> best_pause(const std::vector<Pause>& pauses, std::uint64_t ideal, std::uint64_t from,
                                std::uint64_t to, std::uint32_t rate) {
  std::optional<Pause> best;
  double best_worth = 0;
  for (const auto& p : pauses) {
    const std::uint64_t m = p.middle();
    if (m < from || m > to) continue;
    const double length_ms = static_cast<double>(p.end - p.start) * 1000 / rate;
    const double distance_ms = std::fabs(static_cast<double>(m) - static_cast<double>(ideal)) * 1000 / rate;
    const double worth = std::min(length_ms, kLongestCountedMs) - distance_ms / kDistancePerMs;
    if (!best || worth > best_worth) best = p, best_worth = worth;
  }
  return best;
}

}  // namespace

std::uint64_t most_speech_pieces(std::uint64_t total_ms) { return std::max<std::uint64_t>(1, total_ms / kShortestEvenMs); }

namespace {

// How many pieces to cut `total_ms` into.
std::uint64_t piece_count(std::uint64_t total_ms, unsigned at_once) {
  const auto nearest = static_cast<std::uint64_t>(std::max<long long>(
      1, std::llround(static_cast<double>(total_ms) / static_cast<double>(kSpeechPieceMs))));
  const std::uint64_t fewest = (total_ms + kLongestEvenMs - 1) / kLongestEvenMs, most = most_speech_pieces(total_ms);
  const std::uint64_t workers = std::max(1u, at_once);
  // Recognition ends after ceil(n / workers) rounds of total / n each.
  auto rounds_per_piece = [&](std::uint64_t n) {
    return static_cast<double>((n + workers - 1) / workers) / static_cast<double>(n);
  };
  std::uint64_t best = nearest;
  for (std::uint64_t n = std::max<std::uint64_t>(1, fewest); n <= most; ++n) {
    const double a = rounds_per_piece(n), b = rounds_per_piece(best);
    const auto off = [&](std::uint64_t k) { return k > nearest ? k - nearest : nearest - k; };
    if (a < b - 1e-9 || (a < b + 1e-9 && off(n) < off(best))) best = n;
  }
  return best;
}

}  // namespace

std::vector<SpeechPiece> speech_pieces(std::string_view pcm, std::uint32_t rate, unsigned at_once) {
  const std::uint64_t samples = pcm.size() / 2;
  if (samples == 0 || rate == 0) return {};
  auto in_samples = [&](std::uint64_t ms) { return ms * rate / 1000; };
  const std::uint64_t per_window = std::max<std::uint64_t>(1, in_samples(kWindowMs));
  const std::vector<Pause> pauses = pauses_of(window_levels_db(pcm, per_window), per_window, samples);
  const std::uint64_t count = piece_count(samples * 1000 / rate, at_once);
  std::vector<SpeechPiece> out;
  std::uint64_t from = 0;
  while (out.size() + 1 < count) {
    const std::uint64_t rest = samples - from, left = count - out.size();
    const std::uint64_t ideal = from + rest / left;
    const std::uint64_t far = std::min(ideal + in_samples(kSearchMs), from + in_samples(kLongestSpeechPieceMs));
    auto pause = best_pause(pauses, ideal, ideal - std::min(ideal, in_samples(kSearchMs)), far, rate);
    if (!pause) pause = best_pause(pauses, ideal, from + in_samples(kShortestSearchMs), far, rate);
    const std::uint64_t cut = pause ? pause->middle() : far;
    out.push_back({from, cut});
    from = cut;
  }
  out.push_back({from, samples});
  return out;
}

}  // namespace tolvo
