#include "window_path.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace tolvo::faces {

namespace {

constexpr std::uint64_t kStepMs = 250;
constexpr double kBand = 0.75;       // of the middle third's half width
constexpr double kSpeed = 0.75;      // window sizes a second
constexpr double kFar = 1e6;         // spans away: where the path's free ends are tied
constexpr double kSimplest = 0.001;  // how far a simplified path may stray

struct Point {
  double t, v;
};

double slope(Point a, Point b) { return (b.v - a.v) / (b.t - a.t); }

// The shortest path from `start` to `end` between floor[i] and ceiling[i] at
// times[i] (increasing, between the two ends): a funnel whose apex moves
// along the floor or the ceiling wherever the path must bend.
std::vector<Point> shortest_path(const std::vector<double>& times, const std::vector<double>& floor,
                                 const std::vector<double>& ceiling, Point start, Point end) {
  std::vector<Point> path{start};
  Point apex = start;
  std::deque<Point> over, under;  // the ceiling's and the floor's points the path may still bend at
  auto add_ceiling = [&](Point u) {
    if (!under.empty() && slope(apex, u) <= slope(apex, under.front())) {
      while (!under.empty() && slope(apex, u) <= slope(apex, under.front())) {
        apex = under.front();
        under.pop_front();
        path.push_back(apex);
      }
      over.clear();
    } else {
      while (!over.empty()) {
        const Point prev = over.size() >= 2 ? over[over.size() - 2] : apex;
        if (slope(prev, u) > slope(prev, over.back())) break;
        over.pop_back();
      }
    }
    if (u.t > apex.t) over.push_back(u);
  };
  auto add_floor = [&](Point l) {
    if (!over.empty() && slope(apex, l) >= slope(apex, over.front())) {
      while (!over.empty() && slope(apex, l) >= slope(apex, over.front())) {
        apex = over.front();
        over.pop_front();
        path.push_back(apex);
      }
      under.clear();
    } else {
      while (!under.empty()) {
        const Point prev = under.size() >= 2 ? under[under.size() - 2] : apex;
        if (slope(prev, l) < slope(prev, under.back())) break;
        under.pop_back();
      }
    }
    if (l.t > apex.t) under.push_back(l);
  };
  for (std::size_t i = 0; i < times.size(); ++i) {
    add_ceiling({times[i], ceiling[i]});
    add_floor({times[i], floor[i]});
  }
  add_ceiling(end);
  add_floor(end);
  if (path.back().t < end.t) path.push_back(end);
  return path;
}

double value_at(const std::vector<Point>& path, double t) {
  if (t <= path.front().t) return path.front().v;
  if (t >= path.back().t) return path.back().v;
  auto after = std::upper_bound(path.begin(), path.end(), t, [](double x, const Point& p) { return x < p.t; });
  const Point b = *after, a = *(after - 1);
  return b.t > a.t ? a.v + (b.v - a.v) * (t - a.t) / (b.t - a.t) : b.v;
}

// The fewest points whose straight lines stay within kSimplest of the given ones.
void simplify(const std::vector<Point>& in, std::size_t a, std::size_t b, std::vector<Point>& out) {
  double worst = 0;
  std::size_t at = a;
  for (std::size_t i = a + 1; i < b; ++i) {
    const double line = in[a].v + (in[b].v - in[a].v) * (in[i].t - in[a].t) / (in[b].t - in[a].t);
    if (std::abs(in[i].v - line) > worst) worst = std::abs(in[i].v - line), at = i;
  }
  if (worst > kSimplest) {
    simplify(in, a, at, out);
    simplify(in, at, b, out);
  } else {
    out.push_back(in[b]);
  }
}

}  // namespace

double path_at(const std::vector<Timed>& path, double time_ms) {
  if (path.empty()) return 0.5;
  std::vector<Point> points;
  for (const auto& p : path) points.push_back({static_cast<double>(p.time_ms), p.at});
  return value_at(points, time_ms);
}

std::vector<Timed> window_path(const std::vector<Timed>& subject, std::uint64_t from_ms, std::uint64_t to_ms,
                               double size) {
  to_ms = std::max(to_ms, from_ms);
  const double low = std::min(0.5, size / 2), high = std::max(0.5, 1 - size / 2);
  if (subject.empty() || size >= 1) return {{from_ms, 0.5}, {to_ms, 0.5}};
  std::vector<Point> seen;
  for (const auto& s : subject) seen.push_back({static_cast<double>(s.time_ms), s.at});

  // The band about the subject the window's centre must stay in, a step apart, inside the picture.
  const double band = size / 6 * kBand;
  std::vector<double> times, floor, ceiling;
  for (std::uint64_t t = from_ms;; t = std::min(to_ms, t + kStepMs)) {
    const double at = value_at(seen, static_cast<double>(t));
    times.push_back(static_cast<double>(t));
    floor.push_back(std::clamp(at - band, low, high));
    ceiling.push_back(std::clamp(at + band, low, high));
    if (t == to_ms) break;
  }
  // Ends tied this far away leave the path as level at its ends as free ends would.
  const double far = kFar * std::max(1000.0, times.back() - times.front());
  const Point start{times.front() - far, (floor.front() + ceiling.front()) / 2};
  const Point end{times.back() + far, (floor.back() + ceiling.back()) / 2};
  std::vector<Point> path = shortest_path(times, floor, ceiling, start, end);

  // Where it would move too fast, the mean of the path slowed going forwards and going backwards.
  const double most = size * kSpeed / 1000 * static_cast<double>(kStepMs);  // per step
  std::vector<double> forwards, backwards;
  for (double t : times) forwards.push_back(value_at(path, t));
  backwards = forwards;
  bool hurried = false;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double most_here = most * (times[i] - times[i - 1]) / kStepMs;
    hurried = hurried || std::abs(forwards[i] - forwards[i - 1]) > most_here + 1e-9;
    forwards[i] = std::clamp(forwards[i], forwards[i - 1] - most_here, forwards[i - 1] + most_here);
  }
  for (std::size_t i = times.size() - 1; i > 0; --i) {
    const double most_here = most * (times[i] - times[i - 1]) / kStepMs;
    backwards[i - 1] = std::clamp(backwards[i - 1], backwards[i] - most_here, backwards[i] + most_here);
  }
  // The path through its points at each step, or slowed, then with the points a straight line nearly passes left out.
  std::vector<Point> drawn;
  if (hurried) {
    for (std::size_t i = 0; i < times.size(); ++i) drawn.push_back({times[i], (forwards[i] + backwards[i]) / 2});
  } else {
    drawn.push_back({times.front(), value_at(path, times.front())});
    for (const auto& p : path)
      if (p.t > times.front() && p.t < times.back()) drawn.push_back(p);
    if (times.back() > times.front()) drawn.push_back({times.back(), value_at(path, times.back())});
  }
  std::vector<Point> kept{drawn.front()};
  if (drawn.size() > 1) simplify(drawn, 0, drawn.size() - 1, kept);
  std::vector<Timed> out;
  for (const auto& p : kept)
    out.push_back({static_cast<std::uint64_t>(std::llround(p.t)), std::clamp(std::round(p.v * 1e4) / 1e4, low, high)});
  // Points that round to one time keep the later.
  for (std::size_t i = out.size(); i-- > 1;)
    if (out[i].time_ms == out[i - 1].time_ms) out.erase(out.begin() + static_cast<std::ptrdiff_t>(i) - 1);
  return out;
}

}  // namespace tolvo::faces
