/*
 * Turns the face boxes found picture by picture into one track per person, and carries such tracks
 * to and from a JSON document. Joining runs in two passes: boxes are first linked from one
 * sighting to the next into fragments, then fragments are chained across longer breaks into
 * people. Only after that are boxes averaged and short gaps filled, so invented points never
 * influence matching or averaging. Times are unsigned milliseconds, so the subtractions depend on
 * time order or on an explicit guard. No state is kept between calls.
 */
#include "tracks.hpp"

#include <algorithm>
#include <cmath>

namespace tolvo::faces {

namespace {

using json::Value;

constexpr std::uint64_t kLongestMissMs = 1000;   // a track waits this long for its face
constexpr std::uint64_t kLongestBreakMs = 4000;  // fragments further apart stay apart
constexpr std::size_t kFewestSightings = 6;      // a face seen less is a false find, or passing
constexpr double kNextPicture = 0.7;             // centre distance, in face sizes, a step on
constexpr double kAcrossBreak = 1.2;             // the same across a break
constexpr double kSizeRatio = 1.6;               // how much a face may grow or shrink between two sightings

// How far apart two faces' centres are, in sizes of the faces: the same in
// both directions whatever the picture's shape.
double distance(const FaceBox& a, const FaceBox& b) {
  const double w = (a.width + b.width) / 2, h = (a.height + b.height) / 2;
  // A box without size matches nothing, since an infinite distance fails every limit.
  if (w <= 0 || h <= 0) return HUGE_VAL;
  return std::hypot((a.centre_x() - b.centre_x()) / w, (a.centre_y() - b.centre_y()) / h);
}

// Compares widths only. A face 0.10 wide may be followed by one from 0.0625 to 0.16 wide.
bool alike_in_size(const FaceBox& a, const FaceBox& b) {
  if (a.width <= 0 || b.width <= 0) return false;
  const double ratio = a.width / b.width;
  return ratio <= kSizeRatio && ratio >= 1 / kSizeRatio;
}

// The box a share f of the way from a to b, with the lower confidence of the two. Eyes are set
// false and mouth keeps its default of -1, so an invented box never passes for a measurement.
FaceBox between(const FaceBox& a, const FaceBox& b, double f) {
  auto mix = [f](double p, double q) { return p + (q - p) * f; };
  return {mix(a.x, b.x), mix(a.y, b.y), mix(a.width, b.width), mix(a.height, b.height),
          std::min(a.confidence, b.confidence), false};
}

// Each box seen between two others a step away the mean of the three.
std::vector<TrackPoint> smoothed(const std::vector<TrackPoint>& points, std::uint64_t step_ms) {
  std::vector<TrackPoint> out = points;
  // One and a half steps leaves room for uneven picture times yet shuts out a missed picture: at
  // 250 ms a neighbour may be 375 ms away, not 500.
  const std::uint64_t near = step_ms + step_ms / 2;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    if (points[i].time_ms - points[i - 1].time_ms > near || points[i + 1].time_ms - points[i].time_ms > near) continue;
    // Reads come from points and writes go to out, so an averaged box never feeds into the next
    // average. Centres are averaged rather than corners, and confidence, eyes and mouth stay the
    // point's own.
    const FaceBox &a = points[i - 1].box, &b = points[i].box, &c = points[i + 1].box;
    FaceBox& m = out[i].box;
    m.width = (a.width + b.width + c.width) / 3, m.height = (a.height + b.height + c.height) / 3;
    m.x = (a.centre_x() + b.centre_x() + c.centre_x()) / 3 - m.width / 2;
    m.y = (a.centre_y() + b.centre_y() + c.centre_y()) / 3 - m.height / 2;
  }
  return out;
}

// Misses of up to a second filled in, one point a step, on the line between the sightings around them.
std::vector<TrackPoint> filled(const std::vector<TrackPoint>& points, std::uint64_t step_ms) {
  std::vector<TrackPoint> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    out.push_back(points[i]);
    if (i + 1 == points.size()) break;
    const TrackPoint& a = points[i];
    const TrackPoint& b = points[i + 1];
    // Longer gaps, which joined fragments can leave, stay empty.
    if (b.time_ms - a.time_ms > kLongestMissMs) continue;
    // step_ms must be above 0 or t would never advance; join_faces sees to that. The half step
    // keeps a filled point from crowding the next sighting: between 0 and 600 ms at a step of 250,
    // only 250 is added, as 500 + 125 is past 600.
    for (std::uint64_t t = a.time_ms + step_ms; t + step_ms / 2 < b.time_ms; t += step_ms)
      out.push_back(
          {t, between(a.box, b.box, static_cast<double>(t - a.time_ms) / static_cast<double>(b.time_ms - a.time_ms)),
           true});
  }
  return out;
}

// Where the last face of a track would be at `at_ms` going on as it went in
// its last second (for two seconds at most).
FaceBox heading(const std::vector<TrackPoint>& track, std::uint64_t at_ms) {
  // The track must not be empty, and at_ms must not lie before its last point, or the subtraction
  // below would wrap.
  const TrackPoint& last = track.back();
  auto from =
      std::find_if(track.begin(), track.end(), [&](const TrackPoint& p) { return p.time_ms + 1000 >= last.time_ms; });
  FaceBox out = last.box;
  // A single point in the last second gives no speed, and a span of 0 to divide by.
  if (from->time_ms >= last.time_ms) return out;
  const double ahead = static_cast<double>(std::min<std::uint64_t>(at_ms - last.time_ms, 2000));
  const double span = static_cast<double>(last.time_ms - from->time_ms);
  // A face that moved 0.1 in its last 1000 ms is put 0.2 further on after a break of 3000 ms,
  // because ahead stops at 2000. The size stays that of the last box.
  out.x += (last.box.x - from->box.x) / span * ahead;
  out.y += (last.box.y - from->box.y) / span * ahead;
  return out;
}

// places is a multiplier, not a count of digits: 1e4 keeps four decimals.
double rounded(double v, double places) { return std::round(v * places) / places; }

}  // namespace

std::vector<FaceTrack> join_faces(const std::vector<Sighting>& sightings, std::uint64_t step_ms) {
  step_ms = std::max<std::uint64_t>(step_ms, 1);
  std::vector<std::vector<TrackPoint>> open, done;
  for (const auto& sighting : sightings) {
    // Tracks whose face has been missing too long end.
    for (auto it = open.begin(); it != open.end();) {
      // The inner min turns a sighting earlier than the track's last point into a gap of 0 instead
      // of a huge unsigned number.
      if (sighting.time_ms - std::min(sighting.time_ms, it->back().time_ms) > kLongestMissMs) {
        done.push_back(std::move(*it));
        it = open.erase(it);
      } else {
        ++it;
      }
    }
    // Nearest pairs first.
    struct Pair {
      double apart;
      std::size_t track, face;
    };
    std::vector<Pair> pairs;
    for (std::size_t t = 0; t < open.size(); ++t) {
      // A face missed for a step or two may have gone further meanwhile.
      const double steps =
          static_cast<double>(sighting.time_ms - std::min(sighting.time_ms, open[t].back().time_ms)) / step_ms;
      for (std::size_t f = 0; f < sighting.faces.size(); ++f) {
        const FaceBox& last = open[t].back().box;
        const double d = distance(last, sighting.faces[f]);
        // The reach grows with the gap: at a step of 250 ms, a face last seen 500 ms ago may be
        // 1.4 sizes away instead of 0.7.
        if (d <= kNextPicture * std::max(1.0, steps) && alike_in_size(last, sighting.faces[f]))
          pairs.push_back({d, t, f});
      }
    }
    // Being stable, the sort settles equal distances by the older position in open, then by the
    // order of the faces.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.apart < b.apart; });
    std::vector<bool> track_taken(open.size()), face_taken(sighting.faces.size());
    for (const auto& p : pairs) {
      if (track_taken[p.track] || face_taken[p.face]) continue;
      track_taken[p.track] = face_taken[p.face] = true;
      open[p.track].push_back({sighting.time_ms, sighting.faces[p.face]});
    }
    // New tracks are added only once matching is over, because the pairs and track_taken index
    // open as it stood before.
    for (std::size_t f = 0; f < sighting.faces.size(); ++f)
      if (!face_taken[f]) open.push_back({{sighting.time_ms, sighting.faces[f]}});
  }
  for (auto& t : open) done.push_back(std::move(t));
  // Short fragments go before the chaining below, so a false find cannot serve as a link between
  // two real ones.
  std::erase_if(done, [](const auto& t) { return t.size() < kFewestSightings; });
  std::stable_sort(done.begin(), done.end(),
                   [](const auto& a, const auto& b) { return a.front().time_ms < b.front().time_ms; });

  // A fragment continues the nearest person whose face was last seen shortly
  // before it started, about where it was going.
  std::vector<std::vector<TrackPoint>> people;
  for (auto& fragment : done) {
    std::optional<std::size_t> best;
    double best_apart = kAcrossBreak;
    for (std::size_t p = 0; p < people.size(); ++p) {
      const TrackPoint& last = people[p].back();
      const TrackPoint& first = fragment.front();
      // Two faces on screen at once are two people, so an overlap rules a person out. This check
      // also gives heading the later time it needs.
      if (last.time_ms >= first.time_ms || first.time_ms - last.time_ms > kLongestBreakMs) continue;
      const double d = distance(heading(people[p], first.time_ms), first.box);
      if (d <= best_apart && alike_in_size(last.box, first.box)) best = p, best_apart = d;
    }
    // After the insert, the person's last point is the fragment's, so a later fragment can
    // continue from there.
    if (best)
      people[*best].insert(people[*best].end(), fragment.begin(), fragment.end());
    else
      people.push_back(std::move(fragment));
  }
  std::vector<FaceTrack> out;
  // People were added in order of their first sighting, so counting out gives ids in that order.
  for (auto& person : people) out.push_back({out.size() + 1, filled(smoothed(person, step_ms), step_ms)});
  return out;
}

Value points_value(const FaceTrack& track) {
  Value points = Value::array();
  for (const auto& p : track.points) {
    points.push_back({{"time", p.time_ms},
                      {"bounds",
                       {{"x", rounded(p.box.x, 1e4)},
                        {"y", rounded(p.box.y, 1e4)},
                        {"width", rounded(p.box.width, 1e4)},
                        {"height", rounded(p.box.height, 1e4)}}},
                      {"confidence", rounded(p.box.confidence, 100)}});
    if (p.filled) points.back()["filled"] = true;
    if (p.box.eyes && !p.filled) points.back()["eyes"] = true;
    // A mouth motion of 0 is a measurement and is written. A negative one is left out, and
    // tracks_of turns its absence back into -1.
    if (p.box.mouth >= 0 && !p.filled) points.back()["mouth"] = rounded(p.box.mouth, 10);
  }
  return points;
}

Value faces_document(const std::vector<FaceTrack>& tracks, std::uint64_t step_ms,
                     const std::vector<std::uint64_t>& cuts) {
  Value list = Value::array();
  for (const auto& t : tracks) {
    // An empty track has no first or last time to write.
    if (t.points.empty()) continue;
    list.push_back({{"id", t.id},
                    {"start_ms", t.points.front().time_ms},
                    {"end_ms", t.points.back().time_ms},
                    {"points", points_value(t)}});
  }
  std::vector<std::uint64_t> ordered = cuts;
  std::sort(ordered.begin(), ordered.end());
  ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
  // A step of 250 ms gives a rate of 4; a step of 0 is written as 0 rather than divided by.
  return {{"rate", step_ms > 0 ? 1000 / step_ms : 0}, {"faces", std::move(list)}, {"cuts", ordered}};
}

std::vector<std::uint64_t> cuts_of(const Value& document) {
  std::vector<std::uint64_t> out;
  const Value& cuts = json::member(document, "cuts");
  if (!cuts.is_array()) return out;
  for (const auto& c : cuts)
    if (c.is_number_unsigned()) out.push_back(c.get<std::uint64_t>());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<FaceTrack> tracks_of(const Value& document) {
  std::vector<FaceTrack> out;
  const Value& list = json::member(document, "faces");
  if (!list.is_array()) return out;
  auto number = [](const Value& v, std::string_view key) {
    const Value& m = json::member(v, key);
    return m.is_number() ? m.get<double>() : 0.0;
  };
  for (const auto& face : list) {
    const Value& id = json::member(face, "id");
    const Value& points = json::member(face, "points");
    if (!id.is_number_unsigned() || !points.is_array()) continue;
    FaceTrack track{id.get<std::uint64_t>(), {}};
    for (const auto& p : points) {
      const Value& time = json::member(p, "time");
      const Value& b = json::member(p, "bounds");
      // A point needs a time and a bounds object; a bound that is not a number reads as 0.
      if (!time.is_number_unsigned() || !b.is_object()) continue;
      track.points.push_back(
          {time.get<std::uint64_t>(),
           {number(b, "x"), number(b, "y"), number(b, "width"), number(b, "height"), number(p, "confidence"),
            json::member(p, "eyes") == true, json::member(p, "mouth").is_number() ? number(p, "mouth") : -1},
           json::member(p, "filled") == true});
    }
    // SpeakingMeasure finds its points by binary search, which needs them in time order whatever
    // order the document had.
    std::stable_sort(track.points.begin(), track.points.end(),
                     [](const TrackPoint& a, const TrackPoint& b) { return a.time_ms < b.time_ms; });
    if (!track.points.empty()) out.push_back(std::move(track));
  }
  return out;
}

// Returns a position in tracks, not an id. Ten points at 0.9 (9.0) beat twelve at 0.7 (8.4), and
// on a tie the earlier track stays. The floor of 0.01 lets a track whose points all have
// confidence 0 still count as present.
std::optional<std::size_t> most_present(const std::vector<FaceTrack>& tracks, std::uint64_t from_ms,
                                        std::uint64_t to_ms) {
  std::optional<std::size_t> best;
  double most = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    double seen = 0;
    for (const auto& p : tracks[i].points)
      if (p.time_ms >= from_ms && p.time_ms < to_ms) seen += std::max(p.box.confidence, 0.01);
    if (seen > most) best = i, most = seen;
  }
  return best;
}

}  // namespace tolvo::faces
