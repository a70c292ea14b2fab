#pragma once
// Faces found picture by picture, joined into one track per person, and the
// tracks as the work folder keeps them ("faces.json").
#include <cstdint>
#include <optional>
#include <vector>

#include "json/value.hpp"

namespace tolvo::faces {

// A face's box as fractions of the picture, and how sure the finder was (0..1).
struct FaceBox {
  double x = 0, y = 0, width = 0, height = 0;
  double confidence = 0;
  bool eyes = false;  // both its eyes were found (open, looking near the camera)
  // How much its mouth moved since the step before, picture to picture,
  // beyond its eyes (mean grey change of a pixel); below 0 when not measured.
  double mouth = -1;

  double centre_x() const { return x + width / 2; }
  double centre_y() const { return y + height / 2; }
};

// The faces found in one picture.
struct Sighting {
  std::uint64_t time_ms = 0;
  std::vector<FaceBox> faces;
};

struct TrackPoint {
  std::uint64_t time_ms = 0;
  FaceBox box;
  bool filled = false;  // put in for a picture the face was missed in
};

// One person's face over time, its points in time order.
struct FaceTrack {
  std::uint64_t id = 0;
  std::vector<TrackPoint> points;
};

// Joins the sightings (in time order, `step_ms` apart) into tracks: each face
// goes to the nearest face of the picture before (by centre distance against
// size); a track survives misses of up to a second, which are filled in;
// tracks seen in fewer than six pictures are dropped as false finds; a track
// that starts where another ended, a few seconds later, continues it. Boxes
// are smoothed over neighbouring pictures. Ids count from 1 in order of first
// appearance.
std::vector<FaceTrack> join_faces(const std::vector<Sighting>& sightings, std::uint64_t step_ms);

// {"rate": per second, "faces": [{"id", "start_ms", "end_ms", "points":
// [{"time", "bounds": {"x", "y", "width", "height"}, "confidence"}]}],
// "cuts": [ms]}; a point filled in for a missed picture also says "filled":
// true, one whose face showed both eyes "eyes": true, one whose mouth's
// motion was measured "mouth": that motion; "cuts" are the times
// of the first pictures of new shots.
json::Value faces_document(const std::vector<FaceTrack>& tracks, std::uint64_t step_ms,
                           const std::vector<std::uint64_t>& cuts = {});

// The shot changes of a faces document, in time order; none when it has none.
std::vector<std::uint64_t> cuts_of(const json::Value& document);

// The points of a track as the editor reads subjects: [{"time", "bounds", "confidence"[, "filled"]}].
json::Value points_value(const FaceTrack& track);

// The tracks of a faces document; entries that do not read are left out.
std::vector<FaceTrack> tracks_of(const json::Value& document);

// The track seen most in [from_ms, to_ms) (points weighted by confidence);
// none when no track has a point there.
std::optional<std::size_t> most_present(const std::vector<FaceTrack>& tracks, std::uint64_t from_ms,
                                        std::uint64_t to_ms);

}  // namespace tolvo::faces
