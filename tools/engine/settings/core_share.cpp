#include "core_share.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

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
  for (unsigned r = 1; r < share.budget && r <= work.most_recognisers; ++r) {
    const double heard = 1.0 / r, seen = weight / (share.budget - r);
    const double apart = std::max(heard, seen) / std::min(heard, seen);
    if (apart < best) best = apart, share.recognisers = r;
  }
  share.picture = std::max(1u, share.budget - share.recognisers);
  return share;
}

std::map<int, CoreTimes> read_core_times(std::string_view stat) {
  std::map<int, CoreTimes> out;
  while (!stat.empty()) {
    const auto end = stat.find('\n');
    const std::string line(stat.substr(0, end));
    stat = end == std::string_view::npos ? std::string_view{} : stat.substr(end + 1);
    // "cpuN user nice system idle iowait irq softirq steal guest guest_nice"
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
    char* at = nullptr;
    const long core = std::strtol(line.c_str() + 3, &at, 10);
    std::uint64_t fields[8] = {};
    int n = 0;
    for (; n < 8; ++n) {
      char* next = nullptr;
      fields[n] = std::strtoull(at, &next, 10);
      if (next == at) break;
      at = next;
    }
    if (n < 4) continue;
    // Guest time is counted in user time already: only the first eight fields add up.
    CoreTimes times;
    times.idle = fields[3] + fields[4];
    for (int k = 0; k < n; ++k)
      if (k != 3 && k != 4) times.busy += fields[k];
    out[static_cast<int>(core)] = times;
  }
  return out;
}

unsigned idle_cores(const std::map<int, CoreTimes>& before, const std::map<int, CoreTimes>& after,
                    const std::vector<int>& cores) {
  double idle = 0;
  for (int core : cores) {
    const auto a = before.find(core), b = after.find(core);
    if (a == before.end() || b == after.end() || b->second.idle < a->second.idle || b->second.busy < a->second.busy)
      continue;
    const std::uint64_t rested = b->second.idle - a->second.idle, worked = b->second.busy - a->second.busy;
    if (rested + worked > 0) idle += static_cast<double>(rested) / static_cast<double>(rested + worked);
  }
  return static_cast<unsigned>(std::lround(idle));
}

}  // namespace tolvo
