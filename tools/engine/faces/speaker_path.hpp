#pragma once
// Where a window that follows the speaker sits over a whole stretch of a
// recording: on a face wherever one is on screen, across shot changes and
// from one person to the next.
#include <cstdint>
#include <optional>
#include <vector>

#include "tracks.hpp"

namespace tolvo::faces {

// The centre of what moves in a picture where no face is seen.
struct Activity {
  std::uint64_t time_ms = 0;
  double x = 0.5, y = 0.5;
};

// A place of the window's centre, as fractions of the picture.
struct Centre {
  std::uint64_t time_ms = 0;
  double x = 0.5, y = 0.5;
};

// How much a face seems to speak at a time (its mouth moving while the sound
// is loud), 0 when unknown; higher speaks more.
using SpeakingCue = double (*)(const FaceTrack& track, std::uint64_t time_ms, const void* context);

// The point of `track` nearest `time_ms` (within about half a picture
// step) that lies inside [from_ms, to_ms]; none when there is none.
const TrackPoint* point_near(const FaceTrack& track, std::uint64_t time_ms, std::uint64_t from_ms,
                             std::uint64_t to_ms);

// The face a follower takes up at `time_ms` when it follows none (after a
// cut, or when the one it followed is gone), among the tracks with a point
// then inside [from_ms, to_ms]: the one speaking most by `speaking` (when
// given), else the largest and most central, one whose eyes were seen near
// then counting more; never a face that has shown no life (its mouth or
// itself moving) while a larger one is there, nor one that shows none in
// all of [from_ms, to_ms] while a face that does is there, however large
// the lifeless one is. None when no face is there.
std::optional<std::size_t> face_to_follow(const std::vector<FaceTrack>& tracks, std::uint64_t time_ms,
                                          std::uint64_t from_ms, std::uint64_t to_ms, SpeakingCue speaking = nullptr,
                                          const void* context = nullptr);

// The window's centre over [from_ms, to_ms] as points to draw straight lines
// between, for a window `width` x `height` (fractions of the picture). At
// each moment it follows a face on screen: the one it follows while that
// lasts (unless another face clearly speaks more than it for a second on end,
// by `speaking`, when given, or it has shown no life while a larger face is
// there), else as face_to_follow takes one up; with no face it holds its place for a second
// and then eases toward where the picture moves (`activity`). It moves
// smoothly within a shot, keeping the face within its middle third
// (window_path), and jumps, not pans, at each of the `cuts` (the first
// millisecond of a new shot) and where it goes from one face to another far
// from it. Within a shot, track points are read only inside that shot.
std::vector<Centre> speaker_path(const std::vector<FaceTrack>& tracks, const std::vector<std::uint64_t>& cuts,
                                 const std::vector<Activity>& activity, std::uint64_t from_ms, std::uint64_t to_ms,
                                 double width, double height, SpeakingCue speaking = nullptr,
                                 const void* context = nullptr);

// The value of a speaker path at a time, each axis drawn straight between
// its points and held outside them.
Centre centre_at(const std::vector<Centre>& path, std::uint64_t time_ms);

}  // namespace tolvo::faces
