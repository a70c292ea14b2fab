#include "core_share.hpp"

#include <algorithm>
#include <cmath>

namespace tolvo {

namespace {

// Picture work over recognition for a 1080p talk at 30 frames a second, as a
// profile of whole runs divides its CPU time: recognition about 41 %, the
// copy 23 %, faces 12 %, clip drawing 23 %.
constexpr double kFullHdWeight = 1.5;
constexpr double kFullHdPixelRate = 1920.0 * 1080.0 * 30.0;
// A sound-only copy is quick; a small picture still costs its copy and drawings.
constexpr double kSoundOnlyWeight = 0.1;
constexpr double kLeastWeight = 0.5, kMostWeight = 3.0;

}  // namespace

double picture_weight(const RunWork& work) {
  if (work.width == 0 || work.height == 0) return kSoundOnlyWeight;
  const double rate = std::isfinite(work.frame_rate) && work.frame_rate > 0 ? std::min(work.frame_rate, 120.0) : 30.0;
  const double pixels = static_cast<double>(work.width) * work.height * rate;
  return std::clamp(kFullHdWeight * pixels / kFullHdPixelRate, kLeastWeight, kMostWeight);
}

CoreShare share_cores(unsigned threads, unsigned cores, const RunWork& work) {
  CoreShare share;
  share.budget = std::clamp(threads, 1u, std::max(1u, cores));
  if (!work.recognition) {
    share.recognisers = 0;
    share.picture = share.budget;
    return share;
  }
  // The split whose two ends (a second of sound over its recognisers, its
  // picture work over the cores beside them) lie closest together.
  const double weight = picture_weight(work);
  share.recognisers = 1;
  double best = HUGE_VAL;
  for (unsigned r = 1; r < share.budget; ++r) {
    const double heard = 1.0 / r, seen = weight / (share.budget - r);
    const double apart = std::max(heard, seen) / std::min(heard, seen);
    if (apart < best) best = apart, share.recognisers = r;
  }
  share.picture = std::max(1u, share.budget - share.recognisers);
  return share;
}

}  // namespace tolvo
