#pragma once
// Finding faces with OpenCV's frontal-face Haar cascade (Debian's
// opencv-data), and the pipeline's analysis of the picture: the faces joined
// into one track per person, and what moves where no face is.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faces/tracks.hpp"
#include "json/value.hpp"
#include "common/media_probe.hpp"
#include "common/tools.hpp"
#include "picture/picture_stream.hpp"

namespace tolvo {

// The frontal-face cascade where opencv-data installs it; none when missing.
std::optional<std::filesystem::path> face_cascade();

// A grey picture, row after row.
struct GreyPicture {
  int width = 0, height = 0;
  std::string bytes;
};

// Finds faces in grey pictures. Loading one takes a while and one finder
// serves one thread at a time.
class FaceFinder {
 public:
  // A finder, or why there is none.
  static std::expected<FaceFinder, std::string> open();
  FaceFinder(FaceFinder&&) noexcept;
  FaceFinder& operator=(FaceFinder&&) noexcept;
  ~FaceFinder();

  // The faces of a whole picture.
  std::vector<faces::FaceBox> find(const std::uint8_t* grey, int width, int height);
  // The faces too small for a whole picture's search, down to a twentieth
  // of its height: looked for in it made twice as large.
  std::vector<faces::FaceBox> find_small(const std::uint8_t* grey, int width, int height);
  // Faces about as large as `near` in the stretch of picture around it: a
  // quick look for a face seen in the picture before (a small one in the
  // stretch made larger).
  std::vector<faces::FaceBox> find_near(const std::uint8_t* grey, int width, int height, const faces::FaceBox& near);
  // Whether both eyes of a face found in the picture are seen (with OpenCV's
  // eye cascade, when opencv-data has it).
  bool both_eyes(const std::uint8_t* grey, int width, int height, const faces::FaceBox& face);

 private:
  struct Impl;
  explicit FaceFinder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The picture of a video at a time, grey, at the size faces are looked for at.
std::expected<GreyPicture, std::string> picture_at(const Environment& env, const std::filesystem::path& video,
                                                   std::uint64_t at_ms);

// The size a `width` x `height` picture is searched at: at most 360 lines, its shape kept.
std::pair<int, int> face_search_size(std::uint32_t width, std::uint32_t height);

// How many pictures a second faces are looked over at for a video of these
// facts: its own frame rate (halved while above 30), at least 4.
double face_picture_rate(const MediaFacts& facts);

// The ffmpeg filters that make a video's pictures those faces are looked for
// in: `rate` a second from `start_ms` (its frames' time there), grey, at
// `size`. Faces are looked for 4 times a second; the pictures between show
// how their mouths and eyes move.
std::string face_pictures_filter(std::pair<int, int> size, double rate, std::uint64_t start_ms = 0);

// What the pipeline keeps of the picture.
struct PictureAnalysis {
  json::Value visual;   // visual.json: {"subjects": [{"id", "kind": "face" | "moving", "points"}]}
  json::Value faces;    // faces.json: faces::faces_document
  std::string warning;  // why no face was looked for, when none was
};

// Looks for faces 4 times a second in the playback copy (and at how they move
// in the pictures between, at face_picture_rate), in stretches on
// `threads` threads, joins them into tracks and adds what moves at the times
// no face is seen. Without the cascade it says so in `warning` and gives what
// moves alone. Decodes what it needs itself; safe to run beside other work.
// `progress` hears the fraction done, from one thread at a time.
std::expected<PictureAnalysis, std::string> analyse_picture(const Environment& env, const std::filesystem::path& proxy,
                                                            std::uint64_t duration_ms, unsigned threads,
                                                            const std::function<void(double)>& progress = {});

// The same analysis from pictures that come a piece at a time, in any order
// and from several threads: each piece is a run of whole stretches (where
// they fall is set by `threads`, as for a streamed decoding), made of
// face_pictures_filter's pictures at `rate` from the piece's start.
class PieceAnalysis {
 public:
  struct Piece {
    std::uint64_t from_ms, to_ms;
  };
  // Pieces of at most about `longest_ms`; `finders` threads may look at once
  // (the first with `first`, the others with finders opened as they start).
  static PieceAnalysis open(std::uint64_t duration_ms, unsigned threads, std::pair<int, int> size, double rate,
                            FaceFinder first, std::size_t finders, std::uint64_t longest_ms);
  PieceAnalysis(PieceAnalysis&&) noexcept;
  ~PieceAnalysis();

  const std::vector<Piece>& pieces() const;
  // Looks over piece `index`'s pictures, back to back, with finder `finder`
  // (one thread per finder at a time; a piece once), each as soon as it is
  // in `pictures`, until they end.
  void look(std::size_t index, const PictureStream& pictures, std::size_t finder);
  // The most bytes of pictures piece `index` can give: its pictures, and a
  // second more.
  std::size_t room(std::size_t index) const;
  // The pieces' finds joined; call once every piece was looked at.
  PictureAnalysis summary();

 private:
  struct Impl;
  explicit PieceAnalysis(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo
