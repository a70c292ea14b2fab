#pragma once
// The small H.264 copy of the recording the editor plays (proxy.mp4): at most
// 360 lines, a keyframe every second, the recording's sound. It is made a
// piece at a time, each piece by an ffmpeg of one thread, as many at once as
// the cores free at the time allow: ffmpeg's own threads leave its scaling
// and filters on one thread, so one process cannot use more than about two
// cores however many it is given. Pictures looked at beside the copy are
// looked at while the piece is decoded, so a piece keeps about two busy.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tools.hpp"
#include "picture/picture_stream.hpp"

namespace tolvo {

struct CopyRequest {
  std::filesystem::path source, work_dir;
  bool has_audio = false;
  bool copy_audio = false;  // the sound is AAC already: copied, not encoded again
};

// A piece of the recording, from and to whole seconds.
struct CopyPiece {
  std::uint64_t from_ms, to_ms;
};

// Pieces of at most `longest_ms` (whole seconds) covering `duration_ms`.
std::vector<CopyPiece> copy_pieces(std::uint64_t duration_ms, std::uint64_t longest_ms);

// A second output of each piece's decoding: its scaled pictures through the
// ffmpeg filters `filter` gives for the piece's start (frames keep the
// recording's times), raw, handed to `seen` as they come, on a thread of its
// own while the piece is made, with the index of the piece's worker (below
// the `workers` given). A piece's pictures beyond `room` bytes are dropped.
struct CopyPictures {
  std::function<std::string(std::uint64_t from_ms)> filter;
  std::function<void(std::size_t piece, const PictureStream& pictures, std::size_t worker)> seen;
  std::function<std::size_t(std::size_t piece)> room;
};

// Makes `work_dir`/proxy.mp4 from `pieces` (in order, covering the recording)
// unless it exists. `width` says how many pieces may be made at once; it is
// asked again as pieces end, and at most `workers` run. `progress` hears the
// share made (0 to 1). When `stopping` turns true no piece starts after;
// the copy is then not made, and nothing partial is left.
std::expected<void, std::string> make_copy_in_pieces(const Environment& env, const CopyRequest& request,
                                                     const std::vector<CopyPiece>& pieces,
                                                     const std::optional<CopyPictures>& pictures, unsigned workers,
                                                     const std::function<unsigned()>& width,
                                                     const std::atomic<bool>& stopping,
                                                     const std::function<void(double)>& progress);

}  // namespace tolvo
