/*
 * Follows the speaker's face through the tracks in a work folder's faces.json, for a crop window's
 * centres and for a cover moment. Both functions read the file anew, let faces::most_present
 * choose the track over their time range, and turn source times into times from the clip's start.
 * Without a readable file or a chosen track, one returns no centres and the other the clip's
 * middle.
 */
#include "speaker.hpp"

#include <algorithm>
#include <optional>

#include "faces/tracks.hpp"
#include "faces/window_path.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;

// The plain reader: the file can be large, is read on every edit, and nothing
// here needs the strict reader's positions.
std::vector<faces::FaceTrack> tracks_in(const fs::path& work_dir) {
  auto text = util::read_file(work_dir / "faces.json");
  if (!text) return {};
  // Exceptions are switched off, so broken JSON comes back as a discarded value and counts as no
  // tracks.
  const json::Value document = json::Value::parse(*text, nullptr, false);
  return document.is_discarded() ? std::vector<faces::FaceTrack>{} : faces::tracks_of(document);
}

}  // namespace

std::vector<WindowCentre> speaker_centres(const fs::path& work_dir, std::uint64_t from_ms, std::uint64_t to_ms,
                                          double width, double height, const std::vector<Span>& pieces) {
  if (to_ms <= from_ms) return {};
  const auto tracks = tracks_in(work_dir);
  const auto speaker = faces::most_present(tracks, from_ms, to_ms);
  if (!speaker) return {};
  std::vector<faces::Timed> xs, ys;
  for (const auto& p : tracks[*speaker].points) {
    xs.push_back({p.time_ms, p.box.centre_x()});
    ys.push_back({p.time_ms, p.box.centre_y()});
  }
  // `to_ms` is exclusive, so the last moment that needs a centre is one millisecond before it.
  const std::uint64_t last = to_ms - 1;
  const auto across = faces::window_path(xs, from_ms, last, width);
  const auto down = faces::window_path(ys, from_ms, last, height);
  // Both paths' points and the pieces' edges, each path's value at each.
  std::vector<std::uint64_t> times;
  for (const auto& p : across) times.push_back(p.time_ms);
  for (const auto& p : down) times.push_back(p.time_ms);
  for (const auto& piece : pieces)
    if (piece.end_ms > piece.start_ms)
      for (auto t : {piece.start_ms, piece.end_ms - 1}) times.push_back(std::clamp(t, from_ms, last));
  // Sorted first, because std::unique drops only equal neighbours.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<WindowCentre> out;
  for (auto t : times)
    out.push_back(
        {t - from_ms, faces::path_at(across, static_cast<double>(t)), faces::path_at(down, static_cast<double>(t))});
  return out;
}

std::uint64_t cover_time_ms(const fs::path& work_dir, const std::vector<Span>& segments) {
  std::uint64_t length = 0;
  for (const auto& s : segments) length += s.end_ms > s.start_ms ? s.end_ms - s.start_ms : 0;
  const std::uint64_t middle = length / 2;
  if (segments.empty()) return middle;
  const auto tracks = tracks_in(work_dir);
  const auto speaker = faces::most_present(tracks, segments.front().start_ms, segments.back().end_ms);
  if (!speaker) return middle;
  std::optional<std::uint64_t> best;
  auto apart = [&](std::uint64_t t) { return t > middle ? t - middle : middle - t; };
  std::uint64_t out = 0;
  for (const auto& s : segments) {
    // `out` is the clip time at which this segment starts. With segments 0-1000 and 5000-6000 the
    // middle is 1000, and a point at 5200 lands at 1200, 200 away. Filled points are passed over,
    // and on a tie the one met first stays.
    for (const auto& p : tracks[*speaker].points)
      if (!p.filled && p.time_ms >= s.start_ms && p.time_ms < s.end_ms) {
        const std::uint64_t at = out + (p.time_ms - s.start_ms);
        if (!best || apart(at) < apart(*best)) best = at;
      }
    out += s.end_ms > s.start_ms ? s.end_ms - s.start_ms : 0;
  }
  return best.value_or(middle);
}

}  // namespace tolvo
