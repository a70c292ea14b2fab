#pragma once
// How a run shares its cores. The thread count it is given is the engine's
// budget (never more than the cores it may run on), split between the
// recognisers and the picture work beside them (the playback copy, faces
// found in its pieces as they come, clips drawn ahead) by what each needs,
// so that both end about together and no drawing is left waiting on the
// other. Once every word is heard, the picture work has the whole budget.
#include <cstdint>

namespace tolvo {

// What a run has to do, as far as its cores go.
struct RunWork {
  bool recognition = true;               // words are heard by the recognisers
  std::uint32_t width = 0, height = 0;   // the picture; none when either is 0
  double frame_rate = 30;                // frames a second, 30 when unknown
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
// runs both on it.
CoreShare share_cores(unsigned threads, unsigned cores, const RunWork& work);

}  // namespace tolvo
