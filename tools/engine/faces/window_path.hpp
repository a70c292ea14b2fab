#pragma once
// Where a window that follows a subject sits over time, along one axis of the
// picture: still while the subject stays in its middle third, else moving in
// straight, unhurried lines, never leaving the picture.
#include <cstdint>
#include <vector>

namespace tolvo::faces {

// A value at a time: the subject's centre, or the window's.
struct Timed {
  std::uint64_t time_ms = 0;
  double at = 0;  // a fraction of the picture
};

// The window's centre over [from_ms, to_ms] as points to draw straight lines
// between (the first at from_ms, the last at to_ms), for a window `size` wide
// (a fraction of the picture) following the subject's centres (in time
// order; held before the first and after the last, straight between). The
// path is the shortest that keeps the subject within a band about the
// window's middle narrower than its middle third, so it holds still whenever
// it can and starts moving before the subject leaves the band; where that
// would move faster than `size` × 0.75 a second it is slowed, as much ahead
// of the subject as behind it. Points a straight line passes within a
// thousandth of the picture are left out.
std::vector<Timed> window_path(const std::vector<Timed>& subject, std::uint64_t from_ms, std::uint64_t to_ms,
                               double size);

// The value of a path of straight lines at a time; held outside it.
double path_at(const std::vector<Timed>& path, double time_ms);

}  // namespace tolvo::faces
