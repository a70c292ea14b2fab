#include "speaker_path.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "speaking.hpp"
#include "window_path.hpp"

namespace tolvo::faces {

namespace {

constexpr std::uint64_t kStepMs = 250;
constexpr std::uint64_t kNearMs = 130;   // a track point this close to a step stands for it
constexpr std::uint64_t kHoldMs = 1000;  // how long the window waits where a face was
constexpr double kEaseSpeed = 0.6;      // windows a second, toward what moves
constexpr double kFarSwitch = 0.25;      // windows: a new face further than this from the last is jumped to
// Another face takes the window from the one it follows when it speaks
// (its cue at least kSpeaks, and kSpeaksMore times the followed one's) for
// kSwitchMs on end: a second of speech, not a word or a cough, and as much
// again to take it back.
constexpr std::uint64_t kSwitchMs = 1000;
constexpr double kSpeaksMore = 2.0;
constexpr std::uint64_t kEyesNearMs = 500;  // eyes seen this close to a moment confirm a face then
constexpr double kEyesConfirm = 1.5;        // how much a confirmed face counts over one that is not
// A face shows life with its mouth moving (beyond its eyes) this much, or
// moving this many of its widths from where it first was.
constexpr double kLivelyMouth = 1.0;
constexpr double kLivelyShift = 0.15;

const Activity* activity_near(const std::vector<Activity>& activity, std::uint64_t t) {
  auto it = std::lower_bound(activity.begin(), activity.end(), t > kNearMs ? t - kNearMs : 0,
                             [](const Activity& a, std::uint64_t v) { return a.time_ms < v; });
  return it != activity.end() && it->time_ms <= t + kNearMs ? &*it : nullptr;
}

// Whether a track's face shows life anywhere in [from, to].
bool lively_in(const FaceTrack& track, std::uint64_t from, std::uint64_t to) {
  const TrackPoint* first = nullptr;
  for (const auto& p : track.points) {
    if (p.time_ms < from || p.filled) continue;
    if (p.time_ms > to) break;
    if (!first) first = &p;
    if (p.box.mouth > kLivelyMouth || std::hypot(p.box.centre_x() - first->box.centre_x(),
                                                 p.box.centre_y() - first->box.centre_y()) > kLivelyShift * first->box.width)
      return true;
  }
  return false;
}

// Whether a track's face showed life by `time_ms`.
bool lively_by(const FaceTrack& track, std::uint64_t time_ms) {
  if (track.points.empty()) return false;
  const FaceBox& first = track.points.front().box;
  for (const auto& p : track.points) {
    if (p.time_ms > time_ms) break;
    if (p.filled) continue;
    if (p.box.mouth > kLivelyMouth ||
        std::hypot(p.box.centre_x() - first.centre_x(), p.box.centre_y() - first.centre_y()) > kLivelyShift * first.width)
      return true;
  }
  return false;
}

// Whether track `i`'s face at `t` shows no life in all of [from, to] (nor
// speaks then, by `speaking`) while another face on screen then shows some:
// a still patch of the picture, which loses to a face that lives however
// large it is.
bool lifeless_beside_lively(const std::vector<FaceTrack>& tracks, std::size_t i, std::uint64_t t, std::uint64_t from,
                            std::uint64_t to, SpeakingCue speaking, const void* context) {
  if (!point_near(tracks[i], t, from, to) || lively_in(tracks[i], from, to) ||
      (speaking && speaking(tracks[i], t, context) >= kSpeaks))
    return false;
  for (std::size_t k = 0; k < tracks.size(); ++k)
    if (k != i && point_near(tracks[k], t, from, to) && lively_in(tracks[k], from, to)) return true;
  return false;
}

bool eyes_near(const FaceTrack& track, std::uint64_t t) {
  auto it = std::lower_bound(track.points.begin(), track.points.end(), t > kEyesNearMs ? t - kEyesNearMs : 0,
                             [](const TrackPoint& p, std::uint64_t v) { return p.time_ms < v; });
  for (; it != track.points.end() && it->time_ms <= t + kEyesNearMs; ++it)
    if (it->box.eyes && !it->filled) return true;
  return false;
}

// Whether track `i`'s face at `t` never showed life (nor speaks, by
// `speaking`) while a larger face is on screen: a still patch the finder
// takes for a face, not a person.
bool lifeless_beside_larger(const std::vector<FaceTrack>& tracks, std::size_t i, std::uint64_t t, std::uint64_t from,
                            std::uint64_t to, SpeakingCue speaking, const void* context) {
  const TrackPoint* p = point_near(tracks[i], t, from, to);
  if (!p || lively_by(tracks[i], t) || (speaking && speaking(tracks[i], t, context) >= kSpeaks)) return false;
  // A larger box that itself never lives in the stretch does not count against one that does.
  const bool lives_later = lively_in(tracks[i], from, to);
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const TrackPoint* other = k != i ? point_near(tracks[k], t, from, to) : nullptr;
    if (other && other->box.width * other->box.height > p->box.width * p->box.height &&
        !(lives_later && !lively_in(tracks[k], from, to)))
      return true;
  }
  return false;
}

// The speaking cue of each track at each step of a shot: 0 where it is not on screen.
std::vector<std::vector<double>> cues_of(const std::vector<FaceTrack>& tracks, const std::vector<std::uint64_t>& steps,
                                         std::uint64_t from, std::uint64_t to, SpeakingCue speaking,
                                         const void* context) {
  std::vector<std::vector<double>> out(tracks.size(), std::vector<double>(steps.size(), 0.0));
  if (!speaking) return out;
  for (std::size_t i = 0; i < tracks.size(); ++i)
    for (std::size_t n = 0; n < steps.size(); ++n)
      if (point_near(tracks[i], steps[n], from, to)) out[i][n] = speaking(tracks[i], steps[n], context);
  return out;
}

// The face that takes the window from `current` at step `n`: one on screen
// that speaks clearly more than it from then on for kSwitchMs.
std::optional<std::size_t> taking_over(const std::vector<FaceTrack>& tracks, const std::vector<std::vector<double>>& cues,
                                       const std::vector<std::uint64_t>& steps, std::size_t n, std::size_t current,
                                       std::uint64_t from, std::uint64_t to) {
  std::optional<std::size_t> best;
  double most = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (i == current) continue;
    std::size_t m = n, sum_steps = 0;
    double sum = 0;
    for (; m < steps.size() && steps[m] <= steps[n] + kSwitchMs; ++m) {
      if (!point_near(tracks[i], steps[m], from, to) || cues[i][m] < kSpeaks ||
          cues[i][m] < kSpeaksMore * cues[current][m])
        break;
      sum += cues[i][m], ++sum_steps;
    }
    const bool throughout = m == steps.size() || steps[m] > steps[n] + kSwitchMs;
    if (throughout && sum_steps >= 2 && sum > most) best = i, most = sum;
  }
  return best;
}

// A stretch the window follows one subject through without a jump.
struct Stretch {
  std::uint64_t from, to;  // inclusive
  std::vector<Timed> xs, ys;
};

void add_path(std::vector<Centre>& out, const Stretch& s, double width, double height) {
  const auto across = window_path(s.xs, s.from, s.to, width);
  const auto down = window_path(s.ys, s.from, s.to, height);
  std::vector<std::uint64_t> times;
  for (const auto& p : across) times.push_back(p.time_ms);
  for (const auto& p : down) times.push_back(p.time_ms);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (auto t : times)
    out.push_back({t, path_at(across, static_cast<double>(t)), path_at(down, static_cast<double>(t))});
}

}  // namespace

const TrackPoint* point_near(const FaceTrack& track, std::uint64_t t, std::uint64_t from, std::uint64_t to) {
  auto it = std::lower_bound(track.points.begin(), track.points.end(), t > kNearMs ? t - kNearMs : 0,
                             [](const TrackPoint& p, std::uint64_t v) { return p.time_ms < v; });
  const TrackPoint* best = nullptr;
  for (; it != track.points.end() && it->time_ms <= t + kNearMs; ++it) {
    if (it->time_ms < from || it->time_ms > to) continue;
    const auto apart = [t](std::uint64_t v) { return v > t ? v - t : t - v; };
    if (!best || apart(it->time_ms) < apart(best->time_ms)) best = &*it;
  }
  return best;
}

std::optional<std::size_t> face_to_follow(const std::vector<FaceTrack>& tracks, std::uint64_t time_ms,
                                          std::uint64_t from_ms, std::uint64_t to_ms, SpeakingCue speaking,
                                          const void* context) {
  std::optional<std::size_t> best;
  double best_score = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackPoint* p = point_near(tracks[i], time_ms, from_ms, to_ms);
    if (!p || lifeless_beside_larger(tracks, i, time_ms, from_ms, to_ms, speaking, context) ||
        lifeless_beside_lively(tracks, i, time_ms, from_ms, to_ms, speaking, context))
      continue;
    const double size = p->box.width * p->box.height;
    const double central = 1 - std::min(1.0, std::abs(p->box.centre_x() - 0.5) + std::abs(p->box.centre_y() - 0.5));
    double score = size * (0.5 + central) * std::max(p->box.confidence, 0.05);
    if (eyes_near(tracks[i], time_ms)) score *= kEyesConfirm;
    if (speaking) score *= 1 + speaking(tracks[i], time_ms, context);
    if (!best || score > best_score) best = i, best_score = score;
  }
  return best;
}

std::vector<Centre> speaker_path(const std::vector<FaceTrack>& tracks, const std::vector<std::uint64_t>& cuts,
                                 const std::vector<Activity>& activity_in, std::uint64_t from_ms,
                                 std::uint64_t to_ms, double width, double height, SpeakingCue speaking,
                                 const void* context) {
  to_ms = std::max(to_ms, from_ms);
  std::vector<Activity> activity = activity_in;
  std::stable_sort(activity.begin(), activity.end(),
                   [](const Activity& a, const Activity& b) { return a.time_ms < b.time_ms; });
  // The shots: [from_ms, first cut - 1], ..., [last cut, to_ms].
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shots;
  std::uint64_t start = from_ms;
  for (auto c : cuts)
    if (c > start && c <= to_ms) shots.push_back({start, c - 1}), start = c;
  shots.push_back({start, to_ms});

  std::vector<Stretch> stretches;
  for (const auto& [a, b] : shots) {
    stretches.push_back({a, b, {}, {}});
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone;
    std::optional<std::pair<double, double>> last_place;
    std::uint64_t last_seen = a;
    std::vector<std::uint64_t> steps;
    for (std::uint64_t t = a;; t = std::min(b, t + kStepMs)) {
      steps.push_back(t);
      if (t == b) break;
    }
    const auto cues = cues_of(tracks, steps, a, b, speaking, context);
    for (std::size_t n = 0; n < steps.size(); ++n) {
      const std::uint64_t t = steps[n];
      const TrackPoint* at = current != kNone ? point_near(tracks[current], t, a, b) : nullptr;
      std::optional<std::size_t> next;
      if (!at || lifeless_beside_larger(tracks, current, t, a, b, speaking, context) ||
          lifeless_beside_lively(tracks, current, t, a, b, speaking, context))
        next = face_to_follow(tracks, t, a, b, speaking, context);
      else if (speaking)
        next = taking_over(tracks, cues, steps, n, current, a, b);
      if (next) {
        at = point_near(tracks[*next], t, a, b);
        // Far from where the window was: jump there, as at a cut.
        Stretch& s = stretches.back();
        if (current != kNone && last_place && !s.xs.empty() &&
            std::abs(at->box.centre_x() - last_place->first) > kFarSwitch * width && t > s.from) {
          s.to = t - 1;
          stretches.push_back({t, b, {}, {}});
        }
        current = *next;
      }
      Stretch& s = stretches.back();
      if (at) {
        s.xs.push_back({t, at->box.centre_x()});
        s.ys.push_back({t, at->box.centre_y()});
        last_place = {{at->box.centre_x(), at->box.centre_y()}};
        last_seen = t;
      } else if (last_place && t - last_seen <= kHoldMs) {
        s.xs.push_back({t, last_place->first});
        s.ys.push_back({t, last_place->second});
      } else if (const Activity* moving = activity_near(activity, t)) {
        // Eased over from where the window was, not jumped to.
        current = kNone;
        const double most = kEaseSpeed * static_cast<double>(kStepMs) / 1000;
        const double x0 = s.xs.empty() ? moving->x : s.xs.back().at, y0 = s.ys.empty() ? moving->y : s.ys.back().at;
        s.xs.push_back({t, std::clamp(moving->x, x0 - most * width, x0 + most * width)});
        s.ys.push_back({t, std::clamp(moving->y, y0 - most * height, y0 + most * height)});
      } else if (last_place) {
        current = kNone;
      }
    }
  }
  std::vector<Centre> out;
  for (const auto& s : stretches) add_path(out, s, width, height);
  return out;
}

Centre centre_at(const std::vector<Centre>& path, std::uint64_t time_ms) {
  if (path.empty()) return {time_ms, 0.5, 0.5};
  if (time_ms <= path.front().time_ms) return {time_ms, path.front().x, path.front().y};
  if (time_ms >= path.back().time_ms) return {time_ms, path.back().x, path.back().y};
  auto after = std::upper_bound(path.begin(), path.end(), time_ms,
                                [](std::uint64_t t, const Centre& c) { return t < c.time_ms; });
  const Centre& b = *after;
  const Centre& a = *(after - 1);
  const double f = b.time_ms > a.time_ms ? static_cast<double>(time_ms - a.time_ms) /
                                               static_cast<double>(b.time_ms - a.time_ms)
                                         : 1.0;
  return {time_ms, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

}  // namespace tolvo::faces
