#include "drawing/caption_places.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "drawing/caption_script.hpp"
#include "drawing/framing.hpp"
#include "drawing/layout.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

namespace {

constexpr double kMargin = 0.02;           // kept between a caption and a face, of the frame's height
constexpr double kEyes = 0.2;              // the eyes below a face box's top, of its height
constexpr double kChin = 1.1;              // the chin, of its height from its top
// The top of the head, hair and all: the cascade's box starts at the brow,
// and hair reaches up to 0.4 of the box above it on the portraits measured.
constexpr double kHead = -0.5;
constexpr std::uint64_t kHeldMs = 250;     // a phrase may stay on this long after its last word
constexpr std::uint64_t kShotStartMs = 2000;  // a track starting this soon after a cut shows the shot's first face
constexpr std::uint64_t kFirstBoxesMs = 1000;  // of such a track, its boxes this long from its start
constexpr double kUsualPlacement = 0.72;
// A face the finder lost for up to this long, within one shot, was there all along.
constexpr std::uint64_t kDropMs = 2000;

// How far [a0, a1] and [b0, b1] overlap.
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// The window at `at` ms from the span's start, between the keyframes about it.
struct Window {
  double x = 0, y = 0, width = 1, height = 1;
};

Window window_at(const std::vector<Keyframe>& keys, std::uint64_t at) {
  auto of = [](const Keyframe& k) {
    const double punch = std::max(1.0, k.punch.value_or(1));
    const double w = k.crop.width.value_or(1), h = k.crop.height.value_or(1);
    // A punch narrows the window about its middle.
    return Window{k.crop.x.value_or(0) + w * (1 - 1 / punch) / 2, k.crop.y.value_or(0) + h * (1 - 1 / punch) / 2,
                  w / punch, h / punch};
  };
  if (keys.empty()) return {};
  std::size_t after = 0;
  while (after < keys.size() && keys[after].time.whole().value_or(0) <= at) ++after;
  if (after == 0) return of(keys.front());
  if (after == keys.size()) return of(keys.back());
  const Window a = of(keys[after - 1]), b = of(keys[after]);
  const double t0 = static_cast<double>(keys[after - 1].time.whole().value_or(0)),
               t1 = static_cast<double>(keys[after].time.whole().value_or(0));
  const double s = t1 > t0 ? (static_cast<double>(at) - t0) / (t1 - t0) : 1;
  return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.width + (b.width - a.width) * s, a.height + (b.height - a.height) * s};
}

struct Seen {
  std::vector<faces::FaceTrack> tracks;
  std::vector<std::uint64_t> cuts;
};

Seen seen_in(const std::filesystem::path& work_dir) {
  auto text = util::read_file(work_dir / "faces.json");
  if (!text) return {};
  const json::Value document = json::Value::parse(*text, nullptr, false);
  if (document.is_discarded()) return {};
  return {faces::tracks_of(document), faces::cuts_of(document)};
}

// Until when the faces of `track` stand for [from_ms, to_ms]: `to_ms`, or,
// where the stretch runs over the start of a shot in which the track's face
// is found only after `from_ms` (missed in the shot's first pictures), the
// end of the track's first boxes in that shot.
std::uint64_t seen_until(const faces::FaceTrack& track, const std::vector<std::uint64_t>& cuts, std::uint64_t from_ms,
                         std::uint64_t to_ms) {
  std::uint64_t out = to_ms;
  for (std::size_t c = 0; c < cuts.size() && cuts[c] <= to_ms; ++c) {
    const std::uint64_t next = c + 1 < cuts.size() ? cuts[c + 1] : UINT64_MAX;
    if (next <= from_ms) continue;
    const auto first = std::find_if(track.points.begin(), track.points.end(),
                                    [&](const faces::TrackPoint& p) { return p.time_ms >= cuts[c]; });
    if (first == track.points.end() || first->time_ms >= next || first->time_ms <= from_ms ||
        first->time_ms - cuts[c] > kShotStartMs)
      continue;
    out = std::max(out, std::min(first->time_ms + kFirstBoxesMs, next - 1));
  }
  return out;
}

// Whether the clip's picture is its window alone, through every piece.
bool drawn_through_window(const ClipDocument& document) {
  if (clip_layout_drawing(document.frame.reframe, static_cast<std::uint32_t>(document.frame.height.whole().value_or(1920)),
                          document.frame.filler.given))
    return false;
  return std::none_of(document.sequence.begin(), document.sequence.end(),
                      [](const clip_model::Segment& piece) { return piece.framing.kind.has_value() || !piece.framing.boxes.empty(); });
}

}  // namespace

std::optional<double> clear_placement(double placement, double height, const std::vector<FaceRows>& faces, double top_zone,
                                      double bottom_zone) {
  if (faces.empty()) return std::nullopt;
  double head = 1, eyes = 1, chin = 0;
  for (const auto& f : faces) head = std::min(head, f.head), eyes = std::min(eyes, f.eyes), chin = std::max(chin, f.chin);
  const double half = height / 2;
  const double lo = eyes - kMargin, hi = chin + kMargin;
  const auto crossing = [&](double at) { return overlap(at - half, at + half, lo, hi); };
  if (crossing(placement) <= 0) return std::nullopt;
  const double below = hi + half, above = head - kMargin - half;
  const auto rounded = [](double v) { return std::round(std::clamp(v, 0.05, 0.95) * 1000) / 1000; };
  if (below + half <= 1 - bottom_zone) return rounded(below);
  if (above - half >= top_zone) return rounded(above);
  // No room either way: as far down or up as the frame allows, whichever crosses less.
  const double lowest = std::min(below, 0.95 - half), highest = std::max(above, 0.05 + half);
  return rounded(crossing(lowest) <= crossing(highest) ? lowest : highest);
}

namespace {

// Whether a cut falls in (a, b].
bool cut_between(const std::vector<std::uint64_t>& cuts, std::uint64_t a, std::uint64_t b) {
  return std::any_of(cuts.begin(), cuts.end(), [&](std::uint64_t c) { return c > a && c <= b; });
}

// Where a track has no box in [from_ms, to_ms] and the face is found again
// (by it or by a track taking over where it was) within kDropMs of its last
// box before, in the same shot: that last box and the next.
std::vector<const faces::TrackPoint*> held_over_drop(const std::vector<faces::FaceTrack>& tracks, std::size_t k,
                                                     const std::vector<std::uint64_t>& cuts, std::uint64_t from_ms,
                                                     std::uint64_t to_ms) {
  const auto& points = tracks[k].points;
  const auto after = std::lower_bound(points.begin(), points.end(), from_ms,
                                      [](const faces::TrackPoint& p, std::uint64_t v) { return p.time_ms < v; });
  if (after == points.begin() || (after != points.end() && after->time_ms <= to_ms)) return {};
  const faces::TrackPoint& last = *(after - 1);
  if (to_ms - last.time_ms > kDropMs || cut_between(cuts, last.time_ms, to_ms)) return {};
  const faces::TrackPoint* next = nullptr;
  for (const auto& track : tracks) {
    const auto p = std::upper_bound(track.points.begin(), track.points.end(), to_ms,
                                    [](std::uint64_t v, const faces::TrackPoint& q) { return v < q.time_ms; });
    if (p == track.points.end() || p->time_ms - last.time_ms > kDropMs || cut_between(cuts, to_ms, p->time_ms) ||
        std::abs(p->box.centre_x() - last.box.centre_x()) > last.box.width ||
        std::abs(p->box.centre_y() - last.box.centre_y()) > last.box.height)
      continue;
    if (!next || p->time_ms < next->time_ms) next = &*p;
  }
  if (!next) return {};
  return {&last, next};
}

}  // namespace

std::vector<FaceRows> faces_in_window(const ClipDocument& document, const std::vector<faces::FaceTrack>& tracks,
                                      const std::vector<std::uint64_t>& cuts, std::uint64_t from_ms, std::uint64_t to_ms) {
  const std::uint64_t span_start = document.span.start.whole().value_or(0);
  std::vector<FaceRows> out;
  // A box as the window shows it at `at`.
  const auto add = [&](const faces::FaceBox& box, std::uint64_t at) {
    const Window w = window_at(document.frame.reframe.keyframes, at > span_start ? at - span_start : 0);
    if (!(w.width > 0) || !(w.height > 0)) return;
    const double centre = (box.centre_x() - w.x) / w.width;
    if (centre < 0 || centre > 1) return;
    const auto row = [&](double share) { return (box.y + share * box.height - w.y) / w.height; };
    out.push_back({row(kHead), row(kEyes), row(kChin)});
  };
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const std::uint64_t to = seen_until(tracks[k], cuts, from_ms, to_ms);
    for (const auto& point : tracks[k].points)
      if (point.time_ms >= from_ms && point.time_ms <= to) add(point.box, point.time_ms);
    // Where the stretch falls in a moment the face was lost, it where it was
    // seen last and next, as the window shows the stretch.
    for (const faces::TrackPoint* held : held_over_drop(tracks, k, cuts, from_ms, to))
      add(held->box, std::clamp(held->time_ms, from_ms, to));
  }
  return out;
}

std::vector<std::optional<double>> clear_of_faces(const ClipDocument& document) {
  const Captions& captions = document.captions;
  const std::vector<Phrase>& phrases = phrases_of(captions);
  std::vector<std::optional<double>> out(phrases.size());
  if (!captions.enabled || captions.placed_by_hand || !document.work_dir || phrases.empty() ||
      !drawn_through_window(document))
    return out;
  const Seen seen = seen_in(*document.work_dir);
  if (seen.tracks.empty()) return out;
  const auto w = static_cast<std::uint32_t>(document.frame.width.whole().value_or(1080));
  const auto h = static_cast<std::uint32_t>(document.frame.height.whole().value_or(1920));
  const std::vector<double> heights = caption_heights(document, w, h);
  const double placement = std::clamp(captions.placement.value_or(kUsualPlacement), 0.05, 0.95);
  const SafeZones zones = safe_zones(document);
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (!(heights[p] > 0)) continue;
    // The stretch of the recording the phrase shows over.
    std::uint64_t from = UINT64_MAX, to = 0;
    for (const CaptionWord& word : phrases[p].words) {
      const auto a = word.source ? word.source->start.whole() : std::nullopt;
      const auto b = word.source ? word.source->end.whole() : std::nullopt;
      if (!word.hidden && word.text && a && b) from = std::min(from, *a), to = std::max(to, *b);
    }
    if (from > to) continue;
    out[p] = clear_placement(placement, heights[p] / h, faces_in_window(document, seen.tracks, seen.cuts, from, to + kHeldMs),
                             zones.top, zones.bottom);
  }
  return out;
}

}  // namespace tolvo
