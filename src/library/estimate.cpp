/*
 * Estimates how long a project will run from the paces of completed ones, a pace being processing
 * time divided by source length. expected_run_ms gathers and orders the samples, pace_of reduces
 * them to one typical pace, and the project's own source length scales it. At a pace of 0.5, a
 * source of 1'800'000 ms gives 900'000 ms.
 */
#include "library/estimate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "library/store.hpp"
#include "library/summary.hpp"

namespace library {

// Averages the lower and upper quartiles, so a single extreme run weighs little. For 1, 2, 3, 10
// the quartiles fall at positions 0.75 and 2.25, giving 1.75 and 4.75, and the result is 3.25.
std::optional<double> pace_of(std::vector<double> paces) {
  if (paces.empty()) return std::nullopt;
  std::stable_sort(paces.begin(), paces.end(), [](double a, double b) {
    // IEEE 754 total order.
    auto key = [](double d) {
      std::int64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      // For a negative number this flips the bits below the sign, so larger magnitudes sort lower.
      // Even NaN gets a fixed place, which a plain < would not give the sort.
      return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
  });
  const double m = static_cast<double>(paces.size() - 1);
  auto quartile = [&](double p) {
    const double lo = std::floor(p), hi = std::ceil(p);
    const double s_lo = paces[static_cast<std::size_t>(lo)], s_hi = paces[static_cast<std::size_t>(hi)];
    return s_lo + (p - lo) * (s_hi - s_lo);
  };
  const double a = quartile(m * 0.25), b = quartile(m * 0.75);
  const double half_max = std::numeric_limits<double>::max() / 2;
  // Above half the maximum the sum could overflow, so the halves are added instead.
  if (std::fabs(a) <= half_max && std::fabs(b) <= half_max) return (a + b) * 0.5;
  return a * 0.5 + b * 0.5;
}

std::optional<std::uint64_t> Library::expected_run_ms(const Project& project) const {
  const std::uint64_t duration = project.job.source_duration_ms;
  if (duration == 0) return std::nullopt;

  struct Sample {
    std::uint64_t created_at_ms;
    std::uint64_t finished_at_ms;
    double pace;
    bool transcribe;
  };
  std::vector<Sample> samples;
  auto scanned = each([&](const SummaryRef& ref) {
    const auto& s = *ref;
    if (s.id == project.id || s.state != state::JobState::completed) return;
    // Also keeps the division below from dividing by zero.
    if (s.processing_ms == 0 || s.source_duration_ms == 0) return;
    samples.push_back({s.created_at_ms, s.finished_at_ms.value_or(0),
                       static_cast<double>(s.processing_ms) / static_cast<double>(s.source_duration_ms),
                       s.transcribe});
  }, false);
  if (!scanned) return std::nullopt;
  // The listing order (newest created first), then most recently finished first.
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.created_at_ms > b.created_at_ms; });
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.finished_at_ms > b.finished_at_ms; });

  std::vector<double> paces;
  for (const auto& s : samples) {
    if (paces.size() == kMaxPaceSamples) break;
    if (s.transcribe == project.options.transcribe) paces.push_back(s.pace);
  }
  if (paces.size() <= 2) {
    // The wider pass takes the matching samples again, so they must not be counted twice.
    paces.clear();
    for (const auto& s : samples) {
      if (paces.size() == kMaxPaceSamples) break;
      paces.push_back(s.pace);
    }
  }
  auto pace = pace_of(std::move(paces));
  if (!pace) return std::nullopt;
  const double ms = std::round(*pace * static_cast<double>(duration));  // halves away from zero
  // Written as a negation so that NaN also ends here.
  if (!(ms > 0)) return 0;
  // The largest 64-bit integer rounds up to this value as a double, and converting a double this
  // large would be undefined.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace library
