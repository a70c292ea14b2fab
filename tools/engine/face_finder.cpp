// Faces with OpenCV's Haar cascade. The analysis looks over the recording in
// stretches, each on a thread with a finder of its own: the whole picture is
// searched every other second, or every fourth while faces are followed, and
// in the pictures between only the neighbourhood of the faces just seen,
// which costs a small part of a whole search (the whole picture again when
// faces seen in the last second were missed twice). What moves is measured on
// the same pictures made small.
#include "face_finder.hpp"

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

#include "track.hpp"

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
constexpr std::uint64_t kLongestStretchMs = 30000;  // decoded at once by one thread
constexpr std::uint64_t kShortestStretchMs = 5000;
// Read as a decoder writes them, a stretch is looked over once the decoder
// is past it: short ones keep the looking close behind the decoding.
constexpr std::uint64_t kStreamedStretchMs = 10000;
constexpr int kSmallWidth = 160, kSmallHeight = 90;  // what moving_region compares
constexpr double kEyeFaceWidth = 120;                 // pixels a face is looked over for eyes at
constexpr std::uint64_t kEyesEvery = 2;               // pictures: twice a second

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

// The size pictures of a video are searched at.
std::expected<std::pair<int, int>, std::string> search_size(const Environment& env, const fs::path& video) {
  auto facts = inspect_media(env, video);
  if (!facts) return std::unexpected(facts.error());
  if (!facts->has_video || facts->width == 0 || facts->height == 0)
    return std::unexpected(fmt::format("{} has no picture", video.string()));
  return face_search_size(facts->width, facts->height);
}

std::string grey_filter(std::pair<int, int> size) {
  return fmt::format("scale={}:{}:flags=area,format=gray", size.first, size.second);
}

std::expected<std::string, std::string> decode_grey(const Environment& env, const fs::path& video,
                                                    std::uint64_t from_ms, std::optional<std::uint64_t> length_ms,
                                                    std::pair<int, int> size, std::optional<unsigned> rate) {
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", from_ms / 1000.0)};
  if (length_ms) args.insert(args.end(), {"-t", fmt::format("{:.3f}", *length_ms / 1000.0)});
  std::string filters = rate ? face_pictures_filter(size) : grey_filter(size);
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

// How much a face's mouth moved between two pictures beyond its eyes'
// band (light, focus and the face turning change both): at least 0;
// below 0 when it cannot be told.
double mouth_motion(const cv::Mat& before, const FaceBox& was, const cv::Mat& now, const FaceBox& is) {
  const auto mouth = band_change(before, was, now, is, 0.62, 0.95);
  const auto eyes = band_change(before, was, now, is, 0.2, 0.5);
  if (!mouth || !eyes) return -1;
  return std::max(0.0, *mouth - *eyes);
}

// Each face's mouth motion since the picture before, against the face
// nearest it there (if one is about where it is, and as large).
void measure_mouths(const cv::Mat& before, const std::vector<FaceBox>& was, const cv::Mat& now,
                    std::vector<FaceBox>& found) {
  for (auto& f : found) {
    const FaceBox* nearest = nullptr;
    for (const auto& w : was)
      if (std::abs(w.centre_x() - f.centre_x()) < 0.3 * f.width && std::abs(w.centre_y() - f.centre_y()) < 0.3 * f.height &&
          std::abs(w.width - f.width) < 0.25 * f.width)
        nearest = &w;
    if (nearest) f.mouth = mouth_motion(before, *nearest, now, f);
  }
}

// The surest finds, without those that cover a good part of a surer one: the
// cascade often also answers a larger box over a face and its hair.
std::vector<FaceBox> surest(std::vector<FaceBox> found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const FaceBox& a, const FaceBox& b) { return a.confidence > b.confidence; });
  std::vector<FaceBox> out;
  for (const auto& f : found) {
    const bool covered = std::any_of(out.begin(), out.end(), [&](const FaceBox& s) {
      const double w = std::min(s.x + s.width, f.x + f.width) - std::max(s.x, f.x);
      const double h = std::min(s.y + s.height, f.y + f.height) - std::max(s.y, f.y);
      return w > 0 && h > 0 && w * h >= 0.3 * std::min(s.width * s.height, f.width * f.height);
    });
    if (!covered) out.push_back(f);
  }
  return out;
}

// The faces and what moves in a stretch's pictures, `bytes` holding them one after the other.
StretchSeen look_over(std::string_view bytes, const Stretch& s, std::pair<int, int> size, FaceFinder& finder) {
  const auto [w, h] = size;
  const std::size_t frame_bytes = static_cast<std::size_t>(w) * h;
  const std::size_t count = bytes.size() / frame_bytes;
  StretchSeen out;
  std::vector<FaceBox> last, before_last;
  std::vector<std::size_t> counts;  // faces found in each picture
  std::vector<std::uint8_t> small(kSmallWidth * kSmallHeight), small_before;
  double lately_changed = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t at = s.from_ms + k * kStepMs;
    if (at >= s.to_ms) break;
    const auto* picture = reinterpret_cast<const std::uint8_t*>(bytes.data()) + k * frame_bytes;
    const cv::Mat whole(h, w, CV_8UC1, const_cast<std::uint8_t*>(picture));
    cv::Mat made(kSmallHeight, kSmallWidth, CV_8UC1, small.data());
    cv::resize(whole, made, made.size(), 0, 0, cv::INTER_AREA);
    const double change = change_between(small_before, small);
    const bool cut = !small_before.empty() && is_cut(change, lately_changed);
    if (cut) out.cuts.push_back(at);
    lately_changed = small_before.empty() ? 0 : (cut ? 0 : 0.75 * lately_changed + 0.25 * change);
    std::vector<FaceBox> found;
    // Faces seen in the last second but in neither of the last two pictures are looked for everywhere.
    bool lately = false;
    for (std::size_t j = counts.size() > kLatelyPictures ? counts.size() - kLatelyPictures : 0; j < counts.size(); ++j)
      lately = lately || counts[j] > 0;
    std::vector<FaceBox> recent = last;
    recent.insert(recent.end(), before_last.begin(), before_last.end());
    // Faces followed are found near where they were; a whole search is for new ones.
    // After a cut the faces are new: looked for everywhere at once.
    if (cut || k % (recent.empty() ? kWholeSearchEvery : kWholeSearchFollowing) == 0 || (recent.empty() && lately)) {
      found = surest(finder.find(picture, w, h));
    } else {
      for (const auto& near : surest(std::move(recent))) {
        auto here = finder.find_near(picture, w, h, near);
        found.insert(found.end(), here.begin(), here.end());
      }
      found = surest(std::move(found));
    }
    if (k % kEyesEvery == 0)
      for (auto& f : found) f.eyes = finder.both_eyes(picture, w, h, f);
    if (k > 0 && !cut)
      measure_mouths(cv::Mat(h, w, CV_8UC1, const_cast<std::uint8_t*>(picture - frame_bytes)), last, whole, found);
    counts.push_back(found.size());
    before_last = std::move(last);
    last = found;
    out.sightings.push_back({at, std::move(found)});

    if (out.first_small.empty()) out.first_small = small;
    if (!small_before.empty() && !cut)
      if (auto region = moving_region(small_before.data(), small.data()))
        out.moving.emplace_back(at, std::move(*region));
    small_before = small;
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
  cv::Mat levelled, upper;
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

std::vector<FaceBox> FaceFinder::find_near(const std::uint8_t* grey, int width, int height, const FaceBox& near) {
  const double fw = near.width * width, fh = near.height * height;
  const int x0 = std::max(0, static_cast<int>(std::floor(near.centre_x() * width - 1.5 * fw)));
  const int y0 = std::max(0, static_cast<int>(std::floor(near.centre_y() * height - 1.5 * fh)));
  const int x1 = std::min(width, static_cast<int>(std::ceil(near.centre_x() * width + 1.5 * fw)));
  const int y1 = std::min(height, static_cast<int>(std::ceil(near.centre_y() * height + 1.5 * fh)));
  const int smallest = std::max(kSmallestFace, static_cast<int>(fw * 0.7));
  const int largest = static_cast<int>(std::ceil(fw * 1.45));
  if (x1 - x0 < smallest || y1 - y0 < smallest || largest < smallest) return {};
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
  cv::equalizeHist(picture(cv::Rect(x0, y0, x1 - x0, y1 - y0)), impl_->levelled);
  std::vector<cv::Rect> found;
  std::vector<int> neighbours;
  impl_->cascade.detectMultiScale(impl_->levelled, found, neighbours, 1.1, 4, 0, cv::Size(smallest, smallest),
                                  cv::Size(largest, largest));
  return boxes_of(found, neighbours, width, height, x0, y0);
}

std::expected<GreyPicture, std::string> picture_at(const Environment& env, const fs::path& video, std::uint64_t at_ms) {
  auto size = search_size(env, video);
  if (!size) return std::unexpected(size.error());
  auto bytes = decode_grey(env, video, at_ms, std::nullopt, *size, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error());
  const std::size_t whole = static_cast<std::size_t>(size->first) * size->second;
  if (bytes->size() < whole) return std::unexpected(fmt::format("{} has no picture at {} ms", video.string(), at_ms));
  bytes->resize(whole);
  return GreyPicture{size->first, size->second, std::move(*bytes)};
}

std::pair<int, int> face_search_size(std::uint32_t width, std::uint32_t height) {
  const int h = std::min<int>(kLines, static_cast<int>(std::max(1u, height)));
  const int w = std::max(2, static_cast<int>(std::lround(static_cast<double>(width) * h / std::max(1u, height) / 2)) * 2);
  return {w, h};
}

std::string face_pictures_filter(std::pair<int, int> size, std::uint64_t start_ms) {
  // Each picture the last frame shown at its time (the rounding "near" would take the next one's).
  return fmt::format("fps={}:round=up:start_time={},", 1000 / kStepMs, seconds(start_ms)) + grey_filter(size);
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
  auto size = search_size(env, proxy);
  if (!size) return std::unexpected(size.error());

  const std::vector<Stretch> stretches = stretches_of(duration_ms, threads);
  std::vector<StretchSeen> seen(stretches.size());
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::size_t finished = 0;
  std::optional<std::string> failure;
  auto work = [&](FaceFinder& finder) {
    for (std::size_t i; (i = next.fetch_add(1)) < stretches.size();) {
      const Stretch& s = stretches[i];
      auto bytes = decode_grey(env, proxy, s.from_ms, s.to_ms - s.from_ms, *size, 1000 / kStepMs);
      StretchSeen found;
      if (bytes) found = look_over(*bytes, s, *size, finder);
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
  std::vector<Stretch> stretches;
  std::vector<Piece> pieces;
  std::vector<std::size_t> first_stretch;  // of each piece
  std::vector<StretchSeen> seen;
  std::vector<std::optional<FaceFinder>> finders;  // one a thread, opened on its first piece
};

PieceAnalysis::PieceAnalysis(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PieceAnalysis::PieceAnalysis(PieceAnalysis&&) noexcept = default;
PieceAnalysis::~PieceAnalysis() = default;

PieceAnalysis PieceAnalysis::open(std::uint64_t duration_ms, unsigned threads, std::pair<int, int> size,
                                  FaceFinder first, std::size_t finders, std::uint64_t longest_ms) {
  auto impl = std::make_unique<Impl>();
  impl->size = size;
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

void PieceAnalysis::look(std::size_t index, std::string_view pictures, std::size_t finder) {
  Impl& m = *impl_;
  const std::size_t frame_bytes = static_cast<std::size_t>(m.size.first) * m.size.second;
  std::optional<FaceFinder>& own = m.finders.at(finder);
  if (!own) {
    auto opened = FaceFinder::open();
    if (!opened) return;
    own = std::move(*opened);
  }
  const Piece& piece = m.pieces[index];
  for (std::size_t i = m.first_stretch[index]; i < m.stretches.size() && m.stretches[i].to_ms <= piece.to_ms; ++i) {
    const Stretch& s = m.stretches[i];
    const std::size_t skip = (s.from_ms - piece.from_ms) / kStepMs * frame_bytes;
    const std::string_view bytes = skip < pictures.size() ? pictures.substr(skip) : std::string_view{};
    m.seen[i] = look_over(bytes, s, m.size, *own);
  }
}

PictureAnalysis PieceAnalysis::summary() { return tolvo::summary(impl_->seen); }

}  // namespace tolvo
