// Faces with OpenCV's Haar cascade. The analysis looks over the recording in
// stretches, each on a thread with a finder of its own: the whole picture is
// searched every other second, or every fourth while faces are followed, and
// in the pictures between only the neighbourhood of the faces just seen,
// which costs a small part of a whole search. The whole picture is searched
// again, once a second at most, when a face seen in the last second was
// missed twice, when a face followed shows no life for a second, or when
// something larger than the faces moves elsewhere. Faces are looked for 4
// times a second; every picture between shows how their mouths and eyes
// move. What moves is measured on the pictures made small.
#include "picture/face_finder.hpp"
#include "common/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <thread>

#include "picture/track.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
using faces::FaceBox;
using json::Value;

constexpr std::uint64_t kStepMs = 250;              // 4 pictures a second
constexpr std::uint64_t kWholeSearchEvery = 8;      // pictures: every other second
constexpr std::uint64_t kWholeSearchFollowing = 16;  // every fourth, while faces are followed
constexpr std::size_t kLatelyPictures = 4;          // a second
constexpr int kLines = 360;                         // the most lines a picture is searched at
constexpr int kSmallestFace = 24;                   // pixels, the cascade's own size
// Smaller faces, down to a twentieth of the picture's height (18 of its 360
// lines), are looked for in the picture made this much larger.
constexpr int kSmallGrow = 2;
constexpr double kSmallestShare = 1.0 / 20;
constexpr int kSmallNeighbours = 5;  // windows agreeing on a small find: the larger picture answers more falsely
// A moving area this large (of the picture) holding no face may hide a small one.
constexpr double kLargeMoving = 0.25;
constexpr std::uint64_t kLongestStretchMs = 30000;  // decoded at once by one thread
constexpr std::uint64_t kShortestStretchMs = 5000;
// Read as a decoder writes them, a stretch is looked over once the decoder
// is past it: short ones keep the looking close behind the decoding.
constexpr std::uint64_t kStreamedStretchMs = 10000;
constexpr int kSmallWidth = 160, kSmallHeight = 90;  // what moving_region compares
constexpr double kEyeFaceWidth = 120;                 // pixels a face is looked over for eyes at
constexpr std::uint64_t kEyesEvery = 2;               // pictures: twice a second
constexpr double kMostPictures = 30;                  // a second, that show how faces move

// How sure a find is, from how many neighbouring windows agreed on it.
double confidence_of(int neighbours) { return std::clamp(neighbours / 20.0, 0.05, 1.0); }

std::vector<FaceBox> boxes_of(const std::vector<cv::Rect>& found, const std::vector<int>& neighbours, int width,
                              int height, int dx = 0, int dy = 0) {
  std::vector<FaceBox> out;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const cv::Rect& r = found[i];
    out.push_back({static_cast<double>(r.x + dx) / width, static_cast<double>(r.y + dy) / height,
                   static_cast<double>(r.width) / width, static_cast<double>(r.height) / height,
                   confidence_of(i < neighbours.size() ? neighbours[i] : 0)});
  }
  return out;
}

// The facts of a video with a picture.
std::expected<MediaFacts, std::string> picture_facts(const Environment& env, const fs::path& video) {
  auto facts = inspect_media(env, video);
  if (!facts) return std::unexpected(facts.error());
  if (!facts->has_video || facts->width == 0 || facts->height == 0)
    return std::unexpected(fmt::format("{} has no picture", video.string()));
  return facts;
}

std::string grey_filter(std::pair<int, int> size) {
  return fmt::format("scale={}:{}:flags=area,format=gray", size.first, size.second);
}

std::expected<std::string, std::string> decode_grey(const Environment& env, const fs::path& video,
                                                    std::uint64_t from_ms, std::optional<std::uint64_t> length_ms,
                                                    std::pair<int, int> size, std::optional<double> rate) {
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", from_ms / 1000.0)};
  if (length_ms) args.insert(args.end(), {"-t", fmt::format("{:.3f}", *length_ms / 1000.0)});
  std::string filters = rate ? face_pictures_filter(size, *rate) : grey_filter(size);
  args.insert(args.end(), {"-i", tool_input(video), "-vf", filters});
  if (!rate) args.insert(args.end(), {"-frames:v", "1"});
  args.insert(args.end(), {"-f", "rawvideo", "-"});
  return run_tool(env.ffmpeg, args);
}

// OpenCV's own threads stay out of the way of the stretches'.
void one_thread_each() {
  static std::once_flag once;
  std::call_once(once, [] { cv::setNumThreads(1); });
}

struct Stretch {
  std::uint64_t from_ms, to_ms;
};

struct StretchSeen {
  std::vector<faces::Sighting> sightings;
  std::vector<std::pair<std::uint64_t, Value>> moving;  // time, {"bounds", "confidence"}
  std::vector<std::uint64_t> cuts;                      // the first picture of each new shot
  std::vector<std::uint8_t> first_small, last_small;    // to tell a cut between stretches
};

// How much a small picture differs from the one before: the mean change of a pixel.
double change_between(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  if (before.size() != after.size() || before.empty()) return 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < after.size(); ++i) sum += static_cast<std::uint64_t>(std::abs(after[i] - before[i]));
  return static_cast<double>(sum) / static_cast<double>(after.size());
}

// A shot change: most of the small picture changed at once, far more than
// it changed lately (a quick pan changes much too, but not all at once).
constexpr double kCutChange = 30;   // of 255
constexpr double kCutOverLately = 2.5;
bool is_cut(double change, double lately) { return change > kCutChange && change > kCutOverLately * lately; }

// The rows [top, bottom) of a face's box (fractions of its height), its
// middle half across, in pixels of `picture`.
std::optional<cv::Rect> face_band(const cv::Mat& picture, const FaceBox& face, double top, double bottom) {
  const double w = face.width * picture.cols, h = face.height * picture.rows;
  const int x0 = std::max(0, static_cast<int>(face.x * picture.cols + 0.25 * w));
  const int x1 = std::min(picture.cols, static_cast<int>(face.x * picture.cols + 0.75 * w));
  const int y0 = std::max(0, static_cast<int>(face.y * picture.rows + top * h));
  const int y1 = std::min(picture.rows, static_cast<int>(face.y * picture.rows + bottom * h));
  if (x1 - x0 < 6 || y1 - y0 < 4) return std::nullopt;
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

// How much a band of a face changed since the picture before beyond moving
// as a whole: the root mean square grey difference at the best of the
// shifts of a few pixels around where the face moved (the finder's boxes
// wander a little from picture to picture).
constexpr int kShiftSearch = 3;
std::optional<double> band_change(const cv::Mat& before, const FaceBox& was, const cv::Mat& now, const FaceBox& is,
                                  double top, double bottom) {
  const auto band = face_band(now, is, top, bottom);
  if (!band) return std::nullopt;
  const int dx = static_cast<int>(std::lround((was.centre_x() - is.centre_x()) * now.cols));
  const int dy = static_cast<int>(std::lround((was.centre_y() - is.centre_y()) * now.rows));
  const cv::Rect around = cv::Rect(band->x + dx - kShiftSearch, band->y + dy - kShiftSearch,
                                   band->width + 2 * kShiftSearch, band->height + 2 * kShiftSearch) &
                          cv::Rect(0, 0, before.cols, before.rows);
  if (around.width < band->width || around.height < band->height) return std::nullopt;
  cv::Mat scores;
  cv::matchTemplate(before(around), now(*band), scores, cv::TM_SQDIFF);
  double least = 0;
  cv::minMaxLoc(scores, &least);
  return std::sqrt(least / band->area());
}

// How the bands of a face changed between two pictures, beyond the face
// moving as a whole: its mouth's and its eyes' (light, focus and the face
// turning change both).
struct BandChanges {
  double mouth = 0, eyes = 0;
};
std::optional<BandChanges> band_changes(const cv::Mat& before, const FaceBox& was, const cv::Mat& now,
                                        const FaceBox& is) {
  const auto mouth = band_change(before, was, now, is, 0.62, 0.95);
  const auto eyes = band_change(before, was, now, is, 0.2, 0.5);
  if (!mouth || !eyes) return std::nullopt;
  return BandChanges{*mouth, *eyes};
}

// The face of `was` about where `face` is, and about as large; none when none is.
const FaceBox* nearest_to(const std::vector<FaceBox>& was, const FaceBox& face) {
  const FaceBox* nearest = nullptr;
  for (const auto& w : was)
    if (std::abs(w.centre_x() - face.centre_x()) < 0.3 * face.width &&
        std::abs(w.centre_y() - face.centre_y()) < 0.3 * face.height && std::abs(w.width - face.width) < 0.25 * face.width)
      nearest = &w;
  return nearest;
}

FaceBox moved_part_way(const FaceBox& a, const FaceBox& b, double f) {
  FaceBox out = b;
  out.x = a.x + (b.x - a.x) * f, out.y = a.y + (b.y - a.y) * f;
  out.width = a.width + (b.width - a.width) * f, out.height = a.height + (b.height - a.height) * f;
  return out;
}

// Grey pictures one after another, `rate` a second.
struct Pictures {
  std::string_view bytes;
  int width, height;
  double rate;
  // Read while it fills instead of `bytes`: the pictures from `skip` bytes in.
  const PictureStream* stream = nullptr;
  std::size_t skip = 0;

  std::size_t size() const { return static_cast<std::size_t>(width) * height; }
  // Whether picture `i` is all there, waiting for it while a stream fills.
  bool has(std::size_t i) const {
    const std::size_t end = (i + 1) * size();
    return stream ? stream->wait_for(skip + end).size() >= skip + end : bytes.size() >= end;
  }
  // The picture shown `ms` after the first.
  std::size_t at(std::uint64_t ms) const {
    return static_cast<std::size_t>(std::floor(static_cast<double>(ms) * rate / 1000 + 1e-6));
  }
  // Picture `i`, once `has` said it is there.
  cv::Mat operator[](std::size_t i) const {
    const char* first = stream ? stream->data() + skip : bytes.data();
    const auto* p = reinterpret_cast<const std::uint8_t*>(first) + i * size();
    return cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(p));
  }
};

// Each face's motion over the pictures (from, to]: its mouth's beyond its
// eyes' (into its `mouth`) and both bands' own, picture to picture, the mean
// over the pictures, its box drawn from the nearest face of `was` (found in
// picture `from`) to where it is now. None for a face with no picture pair.
std::vector<std::optional<BandChanges>> measure_motion(const Pictures& pictures, std::size_t from, std::size_t to,
                                                       const std::vector<FaceBox>& was, std::vector<FaceBox>& found) {
  std::vector<std::optional<BandChanges>> out(found.size());
  for (std::size_t n = 0; n < found.size(); ++n) {
    FaceBox& f = found[n];
    const FaceBox* nearest = nearest_to(was, f);
    const FaceBox& start = nearest ? *nearest : f;
    BandChanges sum;
    std::size_t pairs = 0;
    for (std::size_t i = from + 1; i <= to; ++i) {
      const double span = static_cast<double>(to - from);
      const auto changes = band_changes(pictures[i - 1], moved_part_way(start, f, static_cast<double>(i - 1 - from) / span),
                                        pictures[i], moved_part_way(start, f, static_cast<double>(i - from) / span));
      if (!changes) continue;
      sum.mouth += changes->mouth, sum.eyes += changes->eyes;
      ++pairs;
    }
    if (pairs == 0) continue;
    out[n] = BandChanges{sum.mouth / static_cast<double>(pairs), sum.eyes / static_cast<double>(pairs)};
    if (nearest) f.mouth = std::max(0.0, out[n]->mouth - out[n]->eyes);
  }
  return out;
}

// Whether one of two finds covers a good part of the other.
bool overlap(const FaceBox& a, const FaceBox& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 && w * h >= 0.3 * std::min(a.width * a.height, b.width * b.height);
}

bool any_overlap(const std::vector<FaceBox>& found) {
  for (std::size_t i = 0; i < found.size(); ++i)
    for (std::size_t j = i + 1; j < found.size(); ++j)
      if (overlap(found[i], found[j])) return true;
  return false;
}

// The surest finds, without those that cover a good part of a surer one: the
// cascade often also answers a larger box over a face and its hair. Of two
// that compete, one whose eyes were seen goes first.
std::vector<FaceBox> surest(std::vector<FaceBox> found) {
  std::stable_sort(found.begin(), found.end(), [](const FaceBox& a, const FaceBox& b) {
    return a.eyes != b.eyes ? a.eyes : a.confidence > b.confidence;
  });
  std::vector<FaceBox> out;
  for (const auto& f : found)
    if (std::none_of(out.begin(), out.end(), [&](const FaceBox& s) { return overlap(s, f); })) out.push_back(f);
  return out;
}

// A face followed through a stretch, and when it last showed life: its mouth
// or eyes moving, or itself moving away from where it last did.
constexpr double kLivelyChange = 2.0;   // a band's mean grey change a picture beyond a still face's
constexpr double kLivelyShift = 0.15;   // faces' widths a face moves that is alive
constexpr std::uint64_t kLifelessMs = 1000;
struct Followed {
  FaceBox box;
  std::uint64_t lively_ms;  // or when first seen
  double still_x, still_y;  // where it last showed life
};

std::vector<Followed> followed_now(const std::vector<Followed>& before, const std::vector<FaceBox>& found,
                                   const std::vector<std::optional<BandChanges>>& motion, std::uint64_t at) {
  std::vector<FaceBox> boxes;
  for (const auto& b : before) boxes.push_back(b.box);
  std::vector<Followed> out;
  for (std::size_t n = 0; n < found.size(); ++n) {
    const FaceBox& f = found[n];
    const FaceBox* was = nearest_to(boxes, f);
    Followed now = was ? before[static_cast<std::size_t>(was - boxes.data())] : Followed{f, at, f.centre_x(), f.centre_y()};
    now.box = f;
    const bool moved = std::hypot(f.centre_x() - now.still_x, f.centre_y() - now.still_y) > kLivelyShift * f.width;
    if (moved || (motion[n] && std::max(motion[n]->mouth, motion[n]->eyes) > kLivelyChange)) {
      now.lively_ms = at;
      now.still_x = f.centre_x(), now.still_y = f.centre_y();
    }
    out.push_back(now);
  }
  return out;
}

// Whether a region of the small picture that moved is much larger than every
// face followed and holds none of them: someone else moving.
bool someone_else_moves(const std::optional<Value>& region, const std::vector<Followed>& followed) {
  if (!region || followed.empty()) return false;
  const Value& b = (*region)["bounds"];
  const double x = b["x"].get<double>(), y = b["y"].get<double>(), w = b["width"].get<double>(),
               h = b["height"].get<double>();
  constexpr double kLarger = 2.0;
  for (const auto& f : followed) {
    const bool inside = f.box.centre_x() >= x && f.box.centre_x() <= x + w && f.box.centre_y() >= y &&
                        f.box.centre_y() <= y + h;
    if (inside || w * h < kLarger * f.box.width * f.box.height) return false;
  }
  return true;
}

// Whether a region of the small picture that moved is large and holds none of `found`.
bool moving_without_face(const std::optional<Value>& region, const std::vector<FaceBox>& found) {
  if (!region) return false;
  const Value& b = (*region)["bounds"];
  const double x = b["x"].get<double>(), y = b["y"].get<double>(), w = b["width"].get<double>(),
               h = b["height"].get<double>();
  if (w * h < kLargeMoving) return false;
  return std::none_of(found.begin(), found.end(), [&](const FaceBox& f) {
    return f.centre_x() >= x && f.centre_x() <= x + w && f.centre_y() >= y && f.centre_y() <= y + h;
  });
}

// The faces and what moves in a stretch's pictures. Faces are looked for at
// each step; the pictures between show how they move.
StretchSeen look_over(const Pictures& pictures, const Stretch& s, FaceFinder& finder) {
  const int w = pictures.width, h = pictures.height;
  StretchSeen out;
  std::vector<FaceBox> last, before_last;
  std::vector<Followed> followed;
  std::vector<std::size_t> counts;  // faces found in each picture
  std::vector<std::uint8_t> small(kSmallWidth * kSmallHeight), small_before;
  double lately_changed = 0;
  std::size_t previous = 0, whole_search = 0;
  std::optional<std::size_t> small_search;
  for (std::size_t k = 0;; ++k) {
    const std::uint64_t at = s.from_ms + k * kStepMs;
    const std::size_t index = pictures.at(k * kStepMs);
    if (at >= s.to_ms || !pictures.has(index)) break;
    const cv::Mat whole = pictures[index];
    const auto* picture = whole.ptr<std::uint8_t>();
    cv::Mat made(kSmallHeight, kSmallWidth, CV_8UC1, small.data());
    cv::resize(whole, made, made.size(), 0, 0, cv::INTER_AREA);
    const double change = change_between(small_before, small);
    const bool cut = !small_before.empty() && is_cut(change, lately_changed);
    if (cut) out.cuts.push_back(at);
    lately_changed = small_before.empty() ? 0 : (cut ? 0 : 0.75 * lately_changed + 0.25 * change);
    std::optional<Value> region;
    if (!small_before.empty() && !cut) region = moving_region(small_before.data(), small.data());
    if (cut) followed.clear();
    // Faces seen in the last second but in neither of the last two pictures are looked for everywhere.
    std::size_t lately = 0;
    for (std::size_t j = counts.size() > kLatelyPictures ? counts.size() - kLatelyPictures : 0; j < counts.size(); ++j)
      lately = std::max(lately, counts[j]);
    std::vector<FaceBox> recent = last;
    recent.insert(recent.end(), before_last.begin(), before_last.end());
    // Once a second at most: everywhere again when a face followed shows no
    // life, when someone else seems to move, or when a face was lost.
    const bool lifeless = std::any_of(followed.begin(), followed.end(),
                                      [&](const Followed& f) { return at >= f.lively_ms + kLifelessMs; });
    const bool doubt = k >= whole_search + kLatelyPictures &&
                       (lifeless || someone_else_moves(region, followed) || lately > std::max(last.size(), before_last.size()));
    std::vector<FaceBox> found;
    // Faces followed are found near where they were; a whole search is for new ones.
    // After a cut the faces are new: looked for everywhere at once.
    if (cut || doubt || k % (recent.empty() ? kWholeSearchEvery : kWholeSearchFollowing) == 0 || (recent.empty() && lately)) {
      found = finder.find(picture, w, h);
      // Where no face is followed, or a large area moves with no face in
      // it, a small face may be there: a person far off in a wide shot.
      // Every other second at most: it costs about a whole search again.
      if ((followed.empty() || moving_without_face(region, found)) &&
          (!small_search || k >= *small_search + kWholeSearchEvery)) {
        auto small_ones = finder.find_small(picture, w, h);
        found.insert(found.end(), small_ones.begin(), small_ones.end());
        small_search = k;
      }
      whole_search = k;
    } else {
      for (const auto& near : surest(std::move(recent))) {
        auto here = finder.find_near(picture, w, h, near);
        found.insert(found.end(), here.begin(), here.end());
      }
    }
    if (k % kEyesEvery == 0 || any_overlap(found))
      for (auto& f : found) f.eyes = finder.both_eyes(picture, w, h, f);
    found = surest(std::move(found));
    std::vector<std::optional<BandChanges>> motion(found.size());
    if (k > 0 && !cut) motion = measure_motion(pictures, previous, index, last, found);
    followed = followed_now(followed, found, motion, at);
    counts.push_back(found.size());
    before_last = std::move(last);
    last = found;
    out.sightings.push_back({at, std::move(found)});

    if (out.first_small.empty()) out.first_small = small;
    if (region) out.moving.emplace_back(at, std::move(*region));
    small_before = small;
    previous = index;
  }
  out.last_small = small_before;
  return out;
}

// The stretches of the recording, whole seconds long, a few for each thread
// and none longer than `longest_ms`.
std::vector<Stretch> stretches_of(std::uint64_t duration_ms, unsigned threads,
                                  std::uint64_t longest_ms = kLongestStretchMs) {
  std::uint64_t length =
      std::clamp<std::uint64_t>(duration_ms / std::max(1u, threads * 2), kShortestStretchMs, longest_ms);
  length = length / 1000 * 1000;
  std::vector<Stretch> out;
  for (std::uint64_t from = 0; from < std::max<std::uint64_t>(duration_ms, 1); from += length)
    out.push_back({from, std::min(from + length, std::max<std::uint64_t>(duration_ms, 1))});
  return out;
}

}  // namespace

struct FaceFinder::Impl {
  cv::CascadeClassifier cascade, eyes;
  cv::Mat levelled, upper, grown;
};

FaceFinder::FaceFinder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FaceFinder::FaceFinder(FaceFinder&&) noexcept = default;
FaceFinder& FaceFinder::operator=(FaceFinder&&) noexcept = default;
FaceFinder::~FaceFinder() = default;

std::optional<fs::path> face_cascade() {
  for (const char* dir :
       {"/usr/share/opencv4/haarcascades", "/usr/share/opencv/haarcascades", "/usr/local/share/opencv4/haarcascades"}) {
    const fs::path file = fs::path(dir) / "haarcascade_frontalface_default.xml";
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::expected<FaceFinder, std::string> FaceFinder::open() {
  one_thread_each();
  const auto file = face_cascade();
  if (!file) return std::unexpected(std::string("the face cascade of opencv-data is not installed"));
  auto impl = std::make_unique<Impl>();
  try {
    if (!impl->cascade.load(file->string()))
      return std::unexpected(fmt::format("the face cascade {} could not be read", file->string()));
  } catch (const cv::Exception& e) {
    return std::unexpected(fmt::format("the face cascade {} could not be read: {}", file->string(), e.what()));
  }
  // Without the eye cascade no face shows its eyes, and covers fall back to faces alone.
  try {
    impl->eyes.load(file->parent_path() / "haarcascade_eye.xml");
  } catch (const cv::Exception&) {
  }
  return FaceFinder(std::move(impl));
}

bool FaceFinder::both_eyes(const std::uint8_t* grey, int width, int height, const FaceBox& face) {
  if (impl_->eyes.empty()) return false;
  // The face's upper half, made large enough for the eye cascade's 20 pixels.
  const int x0 = std::clamp(static_cast<int>(face.x * width), 0, width - 1);
  const int y0 = std::clamp(static_cast<int>(face.y * height), 0, height - 1);
  const int w = std::min(width - x0, static_cast<int>(face.width * width));
  const int h = std::min(height - y0, static_cast<int>(face.height * height * 0.6));
  if (w < 8 || h < 4) return false;
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
  const double grow = std::max(1.0, kEyeFaceWidth / static_cast<double>(w));
  cv::resize(picture(cv::Rect(x0, y0, w, h)), impl_->upper, cv::Size(), grow, grow, cv::INTER_LINEAR);
  cv::equalizeHist(impl_->upper, impl_->upper);
  std::vector<cv::Rect> found;
  const int smallest = std::max(12, static_cast<int>(impl_->upper.cols * 0.12));
  impl_->eyes.detectMultiScale(impl_->upper, found, 1.1, 3, 0, cv::Size(smallest, smallest),
                               cv::Size(impl_->upper.cols / 2, impl_->upper.cols / 2));
  // One eye in each half of the face.
  bool left = false, right = false;
  for (const auto& e : found) {
    const double centre = e.x + e.width / 2.0;
    (centre < impl_->upper.cols / 2.0 ? left : right) = true;
  }
  return left && right;
}

std::vector<FaceBox> FaceFinder::find(const std::uint8_t* grey, int width, int height) {
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
  cv::equalizeHist(picture, impl_->levelled);
  std::vector<cv::Rect> found;
  std::vector<int> neighbours;
  impl_->cascade.detectMultiScale(impl_->levelled, found, neighbours, 1.15, 4, 0,
                                  cv::Size(kSmallestFace, kSmallestFace));
  return boxes_of(found, neighbours, width, height);
}

std::vector<FaceBox> FaceFinder::find_small(const std::uint8_t* grey, int width, int height) {
  const int smallest = static_cast<int>(std::floor(kSmallestShare * height * kSmallGrow));
  const int largest = (kSmallestFace + 2) * kSmallGrow;
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
  cv::resize(picture, impl_->grown, cv::Size(), kSmallGrow, kSmallGrow, cv::INTER_LINEAR);
  cv::equalizeHist(impl_->grown, impl_->levelled);
  std::vector<cv::Rect> found;
  std::vector<int> neighbours;
  impl_->cascade.detectMultiScale(impl_->levelled, found, neighbours, 1.15, kSmallNeighbours, 0,
                                  cv::Size(std::max(kSmallestFace, smallest), std::max(kSmallestFace, smallest)),
                                  cv::Size(largest, largest));
  return boxes_of(found, neighbours, width * kSmallGrow, height * kSmallGrow);
}

std::vector<FaceBox> FaceFinder::find_near(const std::uint8_t* grey, int width, int height, const FaceBox& near) {
  const double fw = near.width * width, fh = near.height * height;
  const int x0 = std::max(0, static_cast<int>(std::floor(near.centre_x() * width - 1.5 * fw)));
  const int y0 = std::max(0, static_cast<int>(std::floor(near.centre_y() * height - 1.5 * fh)));
  const int x1 = std::min(width, static_cast<int>(std::ceil(near.centre_x() * width + 1.5 * fw)));
  const int y1 = std::min(height, static_cast<int>(std::ceil(near.centre_y() * height + 1.5 * fh)));
  // A face too small for the cascade is looked for in the stretch made larger.
  const int grow = fw * 0.7 < kSmallestFace ? kSmallGrow : 1;
  const int smallest = std::max(kSmallestFace, static_cast<int>(fw * grow * 0.7));
  const int largest = static_cast<int>(std::ceil(fw * grow * 1.45));
  if ((x1 - x0) * grow < smallest || (y1 - y0) * grow < smallest || largest < smallest) return {};
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
  const cv::Rect stretch(x0, y0, x1 - x0, y1 - y0);
  if (grow > 1) {
    cv::resize(picture(stretch), impl_->grown, cv::Size(), grow, grow, cv::INTER_LINEAR);
    cv::equalizeHist(impl_->grown, impl_->levelled);
  } else {
    cv::equalizeHist(picture(stretch), impl_->levelled);
  }
  std::vector<cv::Rect> found;
  std::vector<int> neighbours;
  impl_->cascade.detectMultiScale(impl_->levelled, found, neighbours, 1.1, grow > 1 ? kSmallNeighbours : 4, 0,
                                  cv::Size(smallest, smallest), cv::Size(largest, largest));
  return boxes_of(found, neighbours, width * grow, height * grow, x0 * grow, y0 * grow);
}

std::expected<GreyPicture, std::string> picture_at(const Environment& env, const fs::path& video, std::uint64_t at_ms) {
  auto facts = picture_facts(env, video);
  if (!facts) return std::unexpected(facts.error());
  const auto size = face_search_size(facts->width, facts->height);
  auto bytes = decode_grey(env, video, at_ms, std::nullopt, size, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error());
  const std::size_t whole = static_cast<std::size_t>(size.first) * size.second;
  if (bytes->size() < whole) return std::unexpected(fmt::format("{} has no picture at {} ms", video.string(), at_ms));
  bytes->resize(whole);
  return GreyPicture{size.first, size.second, std::move(*bytes)};
}

std::pair<int, int> face_search_size(std::uint32_t width, std::uint32_t height) {
  const int h = std::min<int>(kLines, static_cast<int>(std::max(1u, height)));
  const int w = std::max(2, static_cast<int>(std::lround(static_cast<double>(width) * h / std::max(1u, height) / 2)) * 2);
  return {w, h};
}

double face_picture_rate(const MediaFacts& facts) {
  const auto& stated = facts.average_rate ? facts.average_rate : facts.nominal_rate;
  double rate = stated && stated->second > 0 ? static_cast<double>(stated->first) / stated->second : 0;
  while (rate > kMostPictures) rate /= 2;
  return std::max(rate, 1000.0 / kStepMs);
}

std::string face_pictures_filter(std::pair<int, int> size, double rate, std::uint64_t start_ms) {
  // Each picture the last frame shown at its time (the rounding "near" would take the next one's).
  return fmt::format("fps={:.6f}:round=up:start_time={},", rate, seconds(start_ms)) + grey_filter(size);
}

namespace {

// The stretches' finds joined: faces into tracks, and what moves at the times no face is seen.
PictureAnalysis summary(std::vector<StretchSeen>& seen) {
  std::vector<faces::Sighting> sightings;
  for (auto& s : seen) std::move(s.sightings.begin(), s.sightings.end(), std::back_inserter(sightings));
  std::vector<std::uint64_t> cuts;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // A stretch whose first picture differs wholly from the last before it starts a shot.
    if (i > 0 && !seen[i].sightings.empty() && change_between(seen[i - 1].last_small, seen[i].first_small) > kCutChange)
      cuts.push_back(seen[i].sightings.front().time_ms);
    cuts.insert(cuts.end(), seen[i].cuts.begin(), seen[i].cuts.end());
  }
  const auto tracks = faces::join_faces(sightings, kStepMs);

  std::vector<std::uint64_t> face_times;
  for (const auto& t : tracks)
    for (const auto& p : t.points) face_times.push_back(p.time_ms);
  std::sort(face_times.begin(), face_times.end());
  auto face_seen = [&](std::uint64_t at) {
    auto it = std::lower_bound(face_times.begin(), face_times.end(), at > kStepMs / 2 ? at - kStepMs / 2 : 0);
    return it != face_times.end() && *it <= at + kStepMs / 2;
  };
  Value subjects = Value::array();
  for (const auto& t : tracks) subjects.push_back({{"id", t.id}, {"kind", "face"}, {"points", faces::points_value(t)}});
  Value moving = Value::array();
  for (auto& s : seen)
    for (auto& [at, region] : s.moving) {
      if (face_seen(at)) continue;
      Value point = {{"time", at}};
      point.update(region);
      moving.push_back(std::move(point));
    }
  if (!moving.empty())
    subjects.push_back({{"id", tracks.size() + 1}, {"kind", "moving"}, {"points", std::move(moving)}});
  return PictureAnalysis{Value{{"subjects", std::move(subjects)}}, faces::faces_document(tracks, kStepMs, cuts), ""};
}

// The finders of the threads after the first, as many as open.
std::vector<FaceFinder> more_finders(std::size_t count) {
  std::vector<FaceFinder> out;
  for (std::size_t t = 0; t < count; ++t) {
    auto finder = FaceFinder::open();
    if (!finder) break;
    out.push_back(std::move(*finder));
  }
  return out;
}

}  // namespace

std::expected<PictureAnalysis, std::string> analyse_picture(const Environment& env, const fs::path& proxy,
                                                            std::uint64_t duration_ms, unsigned threads,
                                                            const std::function<void(double)>& progress) {
  auto first = FaceFinder::open();
  if (!first) {
    auto visual = moving_subjects(env, proxy, duration_ms);
    if (!visual) return std::unexpected(visual.error());
    return PictureAnalysis{std::move(*visual), faces::faces_document({}, kStepMs),
                           fmt::format("faces are not looked for: {}", first.error())};
  }
  auto facts = picture_facts(env, proxy);
  if (!facts) return std::unexpected(facts.error());
  const auto size = face_search_size(facts->width, facts->height);
  const double rate = face_picture_rate(*facts);

  const std::vector<Stretch> stretches = stretches_of(duration_ms, threads);
  std::vector<StretchSeen> seen(stretches.size());
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::size_t finished = 0;
  std::optional<std::string> failure;
  auto work = [&](FaceFinder& finder) {
    for (std::size_t i; (i = next.fetch_add(1)) < stretches.size();) {
      const Stretch& s = stretches[i];
      auto bytes = decode_grey(env, proxy, s.from_ms, s.to_ms - s.from_ms, size, rate);
      StretchSeen found;
      if (bytes) found = look_over({*bytes, size.first, size.second, rate}, s, finder);
      std::lock_guard held(lock);
      if (!bytes) {
        if (!failure) failure = bytes.error();
        next = stretches.size();
        return;
      }
      seen[i] = std::move(found);
      ++finished;
      if (progress) progress(static_cast<double>(finished) / static_cast<double>(stretches.size()));
    }
  };
  std::vector<FaceFinder> finders = more_finders(std::clamp<std::size_t>(threads, 1, stretches.size()) - 1);
  std::vector<std::thread> running;
  for (auto& finder : finders) running.emplace_back(work, std::ref(finder));
  work(*first);
  for (auto& t : running) t.join();
  if (failure) return std::unexpected(*failure);
  return summary(seen);
}

struct PieceAnalysis::Impl {
  std::pair<int, int> size;
  double rate;
  std::vector<Stretch> stretches;
  std::vector<Piece> pieces;
  std::vector<std::size_t> first_stretch;  // of each piece
  std::vector<StretchSeen> seen;
  std::vector<std::optional<FaceFinder>> finders;  // one a thread, opened on its first piece
};

PieceAnalysis::PieceAnalysis(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PieceAnalysis::PieceAnalysis(PieceAnalysis&&) noexcept = default;
PieceAnalysis::~PieceAnalysis() = default;

PieceAnalysis PieceAnalysis::open(std::uint64_t duration_ms, unsigned threads, std::pair<int, int> size, double rate,
                                  FaceFinder first, std::size_t finders, std::uint64_t longest_ms) {
  auto impl = std::make_unique<Impl>();
  impl->size = size;
  impl->rate = rate;
  impl->stretches = stretches_of(duration_ms, threads, kStreamedStretchMs);
  impl->seen.resize(impl->stretches.size());
  for (std::size_t i = 0; i < impl->stretches.size(); ++i) {
    const Stretch& s = impl->stretches[i];
    if (impl->pieces.empty() || s.to_ms - impl->pieces.back().from_ms > longest_ms) {
      impl->pieces.push_back({s.from_ms, s.to_ms});
      impl->first_stretch.push_back(i);
    } else {
      impl->pieces.back().to_ms = s.to_ms;
    }
  }
  impl->finders.resize(std::max<std::size_t>(finders, 1));
  impl->finders.front() = std::move(first);
  return PieceAnalysis(std::move(impl));
}

const std::vector<PieceAnalysis::Piece>& PieceAnalysis::pieces() const { return impl_->pieces; }

void PieceAnalysis::look(std::size_t index, const PictureStream& pictures, std::size_t finder) {
  Impl& m = *impl_;
  std::optional<FaceFinder>& own = m.finders.at(finder);
  if (!own) {
    auto opened = FaceFinder::open();
    if (!opened) return;
    own = std::move(*opened);
  }
  const Piece& piece = m.pieces[index];
  const Pictures all{{}, m.size.first, m.size.second, m.rate, &pictures};
  for (std::size_t i = m.first_stretch[index]; i < m.stretches.size() && m.stretches[i].to_ms <= piece.to_ms; ++i) {
    const Stretch& s = m.stretches[i];
    Pictures from_its_start = all;
    from_its_start.skip = all.at(s.from_ms - piece.from_ms) * all.size();
    m.seen[i] = look_over(from_its_start, s, *own);
  }
}

std::size_t PieceAnalysis::room(std::size_t index) const {
  const Impl& m = *impl_;
  const Piece& piece = m.pieces.at(index);
  const Pictures all{{}, m.size.first, m.size.second, m.rate};
  return (all.at(piece.to_ms - piece.from_ms) + 1 + static_cast<std::size_t>(std::ceil(m.rate))) * all.size();
}

PictureAnalysis PieceAnalysis::summary() { return tolvo::summary(impl_->seen); }

}  // namespace tolvo
