#pragma once
// The speaker's face in a clip, from the face tracks the pipeline left in the
// work folder ("faces.json"): where the clip's window follows it, and which
// picture of the clip shows it for the cover.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "clip/clip.hpp"

namespace tolvo {

struct WindowCentre {
  std::uint64_t time_ms = 0;  // from the start of the range
  double x = 0.5, y = 0.5;    // fractions of the picture
};

// The centres of a window `width` x `height` (fractions of the picture) that
// follows the face seen most in [from_ms, to_ms) of the recording, smoothly
// and inside the picture, as points to draw straight lines between; none when
// no face is seen there (or the work folder has no faces). There is a point
// at the first and the last millisecond of each of the `pieces` played (source
// time), so that a drawing that leaves out what lies between pieces moves the
// window as one that does not.
std::vector<WindowCentre> speaker_centres(const std::filesystem::path& work_dir, std::uint64_t from_ms,
                                          std::uint64_t to_ms, double width, double height,
                                          const std::vector<Span>& pieces);

// The clip time of the cover picture of the clip made of `segments` (source
// time, in order): within the clip's best-framed stretch (one face seen
// without a break for longest, large, and speaking all along when anyone is
// seen speaking in the clip; of those, one where the face showed both eyes
// when any did), a picture where that face showed both eyes, nearest the
// stretch's middle, else its middle; the clip's middle when no face is seen.
std::uint64_t cover_time_ms(const std::filesystem::path& work_dir, const std::vector<Span>& segments);

}  // namespace tolvo
