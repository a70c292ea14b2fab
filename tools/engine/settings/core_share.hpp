#pragma once
// How a run shares its cores. The thread count it is given is the engine's
// budget (never more than the cores it may run on), split between the
// recognisers and the picture work beside them (the playback copy, faces
// found in its pieces as they come, clips drawn ahead) by what each needs,
// so that both end about together and no drawing is left waiting on the
// other. Once every word is heard, the picture work has the whole budget.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace tolvo {

// What a run has to do, as far as its cores go.
struct RunWork {
  bool recognition = true;               // words are heard by the recognisers
  std::uint32_t width = 0, height = 0;   // the picture; none when either is 0
  double frame_rate = 30;                // frames a second, 30 when unknown
  unsigned most_recognisers = ~0u;       // the pieces the sound can be cut into
};

struct CoreShare {
  unsigned budget = 1;       // the cores the run keeps busy at most
  unsigned recognisers = 0;  // recognisers at once (the pieces the sound is cut into)
  unsigned picture = 1;      // cores for the picture work while they run
};

// The picture work a second of `work` takes, for a second of recognition
// (about 1.5 at 1080p and 30 frames a second: the playback copy and its
// faces, and the clips drawn from it).
double picture_weight(const RunWork& work);

// `threads` as the run's budget on `cores` cores, split by `work`'s needs.
// With both kinds of work each has at least one core; a budget of one core
// runs both on it. Recognisers beyond the pieces the sound is cut into would
// idle: their cores go to the picture.
CoreShare share_cores(unsigned threads, unsigned cores, const RunWork& work);

// A core's time since boot, in the kernel's ticks, as /proc/stat counts it.
struct CoreTimes {
  std::uint64_t idle = 0, busy = 0;  // idle with waiting for the disk; everything else
};
// Each core's times from the text of /proc/stat ("cpuN" lines), by core number.
std::map<int, CoreTimes> read_core_times(std::string_view stat);
// How many cores' worth of `cores` stood idle between two readings: each
// core's idle share of the time, summed and rounded to the nearest whole.
// A core missing from either reading is not counted.
unsigned idle_cores(const std::map<int, CoreTimes>& before, const std::map<int, CoreTimes>& after,
                    const std::vector<int>& cores);

}  // namespace tolvo
