#pragma once
// Captions kept clear of faces: the height each caption phrase is drawn at
// where the clip's own height would lay it across a face in the window.
#include <optional>
#include <vector>

#include "clip/clip_document.hpp"
#include "faces/tracks.hpp"

namespace tolvo {

// A face's rows on the output frame, as fractions of its height: the top of
// the head, the eyes and the chin.
struct FaceRows {
  double head = 0, eyes = 0, chin = 0;
};

// Where a caption `height` tall (of the frame's) centred at `placement` goes
// so that it crosses none of `faces`: where it is when it crosses none, else
// below the lowest chin, else, when the bottom safe zone leaves no room
// there, above the highest head; when neither has room, whichever of the two
// crosses less. None when it stays.
std::optional<double> clear_placement(double placement, double height, const std::vector<FaceRows>& faces, double top_zone,
                                      double bottom_zone);

// The faces of `tracks` seen in the clip's window between the source times
// `from_ms` and `to_ms`, on the output frame. A stretch over the start of a
// shot (`cuts`) whose faces are found only after it also takes the first
// boxes of the tracks starting the shot: the faces there all along.
std::vector<FaceRows> faces_in_window(const ClipDocument& document, const std::vector<faces::FaceTrack>& tracks,
                                      const std::vector<std::uint64_t>& cuts, std::uint64_t from_ms, std::uint64_t to_ms);

// Each phrase's own placement: none where the clip's placement stays clear
// of the faces in the window (face tracks from the work folder's faces.json)
// while the phrase shows, and for every phrase when the user placed the
// captions, when they are off, or when the clip is not drawn through its
// window alone.
std::vector<std::optional<double>> clear_of_faces(const ClipDocument& document);

}  // namespace tolvo
