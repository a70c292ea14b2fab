// track: follows the subjects of a request over the proxy video. Frames are
// decoded small and grey, 10 a second; from each anchor the anchor's own
// patch is matched forwards (and, from the first, backwards) by the sum of
// absolute differences in a window around the last place, so the match never
// drifts by refreshing itself; a later anchor seeds it again. A person lost
// by the match is looked for by their face near the last place, and followed
// on from there with a patch taken anew; at a cut (or lost in the shot after
// one) the pipeline's face tracks say where they are: their own track, when
// it goes on across the cut, else the face the clips' speaker path would
// take up there. Also the visual analysis of the pipeline: the largest
// moving region, 5 a second.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "picture/face_finder.hpp"
#include "common/json_files.hpp"
#include "faces/speaker_path.hpp"
#include "faces/speaking.hpp"
#include "engine/protocol.hpp"
#include "picture/track.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using json::Value;

constexpr int kWidth = 160, kHeight = 90;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight;
constexpr std::uint64_t kRate = 10;
constexpr int kSearch = 8;            // pixels either way from the last place
constexpr double kSureBelow = 14;     // mean absolute difference per pixel
constexpr double kUnsureBelow = 30;
constexpr double kCutAbove = 45;      // mean difference of whole frames at a camera cut

struct Box {
  int x = 0, y = 0, w = 1, h = 1;
};

const std::uint8_t* pixel(const Frames& frames, std::size_t i, int x, int y) {
  return reinterpret_cast<const std::uint8_t*>(frames.bytes.data()) + i * kFrameBytes + y * kWidth + x;
}

double patch_difference(const Frames& frames, std::size_t i, const std::vector<std::uint8_t>& patch, const Box& b,
                        int x, int y) {
  std::uint64_t sum = 0;
  for (int row = 0; row < b.h; ++row) {
    const std::uint8_t* line = pixel(frames, i, x, y + row);
    const std::uint8_t* want = patch.data() + static_cast<std::size_t>(row) * b.w;
    for (int col = 0; col < b.w; ++col) sum += static_cast<std::uint64_t>(std::abs(int(line[col]) - int(want[col])));
  }
  return static_cast<double>(sum) / (b.w * b.h);
}

Box box_of(const Value& rect) {
  auto at = [&](const char* k) { return number_at(rect, k, 0); };
  Box b;
  b.w = std::clamp(static_cast<int>(std::lround(at("width") * kWidth)), 2, kWidth);
  b.h = std::clamp(static_cast<int>(std::lround(at("height") * kHeight)), 2, kHeight);
  b.x = std::clamp(static_cast<int>(std::lround(at("x") * kWidth)), 0, kWidth - b.w);
  b.y = std::clamp(static_cast<int>(std::lround(at("y") * kHeight)), 0, kHeight - b.h);
  return b;
}

Value rect_value(const Box& b) {
  auto fraction = [](int v, int whole) { return std::round(static_cast<double>(v) / whole * 10000) / 10000; };
  return {{"x", fraction(b.x, kWidth)}, {"y", fraction(b.y, kHeight)}, {"width", fraction(b.w, kWidth)},
          {"height", fraction(b.h, kHeight)}};
}

struct Sample {
  std::optional<Box> box;
  std::string state = "lost";
};

std::vector<std::uint8_t> patch_at(const Frames& frames, std::size_t at, const Box& box) {
  std::vector<std::uint8_t> patch(static_cast<std::size_t>(box.w) * box.h);
  for (int row = 0; row < box.h; ++row)
    std::copy_n(pixel(frames, at, box.x, box.y + row), box.w, patch.begin() + static_cast<std::ptrdiff_t>(row) * box.w);
  return patch;
}

// Finds a followed person again by their face: where the face sits in the
// box is learnt at the anchors. In the shot after a cut, the pipeline's face
// tracks (faces.json) give the face: the person's own track while it has a
// point there, else the face the speaker path takes up; the box is put about
// it as it was, grown or shrunk with the face. Otherwise, when the match is
// lost, the face nearest the place it would be at in the last box (within a
// quarter of the picture's width, or three of its own widths) is taken.
class FaceSeeds {
 public:
  FaceSeeds(const Environment& env, const fs::path& work, std::uint64_t start_ms, const Log& log)
      : env_(env), proxy_(work / p::kProxyFile), start_ms_(start_ms), log_(log),
        speaking_(faces::SpeakingMeasure::of(read_json(work / "loudness.json").value_or(Value::object()))) {
    const Value seen = read_json(work / "faces.json").value_or(Value::object());
    tracks_ = faces::tracks_of(seen);
    cuts_ = faces::cuts_of(seen);
  }

  // Shot changes seen in the frames, finer than the face tracks' (a few a
  // second, each at the first of their pictures after the change): those
  // stand for the tracks' own just after them.
  void add_cuts(const std::vector<std::uint64_t>& cuts) {
    std::erase_if(cuts_, [&](std::uint64_t c) {
      return std::any_of(cuts.begin(), cuts.end(), [c](std::uint64_t f) { return f <= c && c < f + 300; });
    });
    cuts_.insert(cuts_.end(), cuts.begin(), cuts.end());
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
  }

  // The anchor followed from now on: the face track inside its box, and
  // where the face lies in the box (without a track there, looked at when
  // the match is first lost).
  void learn(std::size_t at, const Box& box) {
    anchor_ = {at, box};
    offset_.reset();
    followed_.reset();
    const std::uint64_t t = time_of(at);
    double largest = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      const faces::TrackPoint* p = faces::point_near(tracks_[i], t, 0, UINT64_MAX);
      if (!p || p->box.width <= largest) continue;
      const double cx = p->box.centre_x() * kWidth, cy = p->box.centre_y() * kHeight;
      if (cx < box.x || cy < box.y || cx > box.x + box.w || cy > box.y + box.h) continue;
      largest = p->box.width;
      followed_ = i;
      offset_ = {(cx - box.x) / box.w, (cy - box.y) / box.h};
      face_width_ = p->box.width * kWidth;
      anchor_.reset();
    }
  }

  // Where the person is at frame `at`, the match having lost them or the
  // shot having changed (`new_shot`: a cut since they were last seen).
  std::optional<Box> find_again(std::size_t at, const Box& last, bool new_shot) {
    if (auto tracked = from_tracks(at, last, new_shot)) return tracked;
    if (anchor_) {
      const auto [anchored_at, box] = *anchor_;
      anchor_.reset();
      double largest = 0;
      for (const auto& f : faces_at(anchored_at)) {
        const double cx = f.centre_x() * kWidth, cy = f.centre_y() * kHeight;
        if (cx < box.x || cy < box.y || cx > box.x + box.w || cy > box.y + box.h || f.width <= largest) continue;
        largest = f.width;
        offset_ = {(cx - box.x) / box.w, (cy - box.y) / box.h};
        face_width_ = f.width * kWidth;
      }
    }
    const auto [ox, oy] = offset_.value_or(std::pair{0.5, 0.5});
    const double want_x = last.x + ox * last.w, want_y = last.y + oy * last.h;
    std::optional<Box> best;
    double nearest = 0;
    for (const auto& f : faces_at(at)) {
      const double cx = f.centre_x() * kWidth, cy = f.centre_y() * kHeight;
      const double apart = std::hypot(cx - want_x, cy - want_y);
      if (apart > std::max(kWidth / 4.0, f.width * kWidth * 3) || (best && apart >= nearest)) continue;
      nearest = apart;
      Box b = last;
      b.x = std::clamp(static_cast<int>(std::lround(cx - ox * b.w)), 0, kWidth - b.w);
      b.y = std::clamp(static_cast<int>(std::lround(cy - oy * b.h)), 0, kHeight - b.h);
      best = b;
    }
    return best;
  }

 private:
  std::uint64_t time_of(std::size_t at) const { return start_ms_ + at * (1000 / kRate); }

  // The box about the followed face by the face tracks: within the shot
  // around frame `at`, the person's own track, else after a cut the face the
  // speaker path takes up (which is followed from then on).
  std::optional<Box> from_tracks(std::size_t at, const Box& last, bool new_shot) {
    if (tracks_.empty()) return std::nullopt;
    const std::uint64_t t = time_of(at);
    auto next_cut = std::upper_bound(cuts_.begin(), cuts_.end(), t);
    const std::uint64_t from = next_cut == cuts_.begin() ? 0 : *std::prev(next_cut);
    const std::uint64_t to = next_cut == cuts_.end() ? UINT64_MAX : *next_cut - 1;
    const faces::TrackPoint* p = followed_ ? faces::point_near(tracks_[*followed_], t, from, to) : nullptr;
    if (!p && new_shot)
      if (auto taken = faces::face_to_follow(tracks_, t, from, to, &faces::SpeakingMeasure::cue, &speaking_)) {
        followed_ = taken;
        p = faces::point_near(tracks_[*taken], t, from, to);
      }
    if (!p) return std::nullopt;
    const auto [ox, oy] = offset_.value_or(std::pair{0.5, 0.5});
    const double grow = face_width_ > 0 ? p->box.width * kWidth / face_width_ : 1.0;
    Box b;
    b.w = std::clamp(static_cast<int>(std::lround(last.w * grow)), 2, kWidth);
    b.h = std::clamp(static_cast<int>(std::lround(last.h * grow)), 2, kHeight);
    b.x = std::clamp(static_cast<int>(std::lround(p->box.centre_x() * kWidth - ox * b.w)), 0, kWidth - b.w);
    b.y = std::clamp(static_cast<int>(std::lround(p->box.centre_y() * kHeight - oy * b.h)), 0, kHeight - b.h);
    face_width_ = p->box.width * kWidth;
    return b;
  }

  std::vector<faces::FaceBox> faces_at(std::size_t at) {
    if (!finder_ && !unavailable_) {
      auto opened = FaceFinder::open();
      if (opened) {
        finder_ = std::move(*opened);
      } else {
        unavailable_ = true;
        log_.write("WARN", "tolvo::track", fmt::format("a lost person is not looked for by face: {}", opened.error()));
      }
    }
    if (!finder_) return {};
    auto picture = picture_at(env_, proxy_, start_ms_ + at * (1000 / kRate));
    if (!picture) return {};
    return finder_->find(reinterpret_cast<const std::uint8_t*>(picture->bytes.data()), picture->width, picture->height);
  }

  const Environment& env_;
  fs::path proxy_;
  std::uint64_t start_ms_;
  const Log& log_;
  std::optional<FaceFinder> finder_;
  bool unavailable_ = false;
  std::optional<std::pair<std::size_t, Box>> anchor_;
  std::optional<std::pair<double, double>> offset_;
  double face_width_ = 0;  // of the followed face when the box was last put about it, in frame pixels
  faces::SpeakingMeasure speaking_;
  std::vector<faces::FaceTrack> tracks_;
  std::vector<std::uint64_t> cuts_;
  std::optional<std::size_t> followed_;  // its face track
};

double frame_difference(const Frames& frames, std::size_t a, std::size_t b) {
  std::uint64_t sum = 0;
  const std::uint8_t* x = pixel(frames, a, 0, 0);
  const std::uint8_t* y = pixel(frames, b, 0, 0);
  for (std::size_t i = 0; i < kFrameBytes; ++i) sum += static_cast<std::uint64_t>(std::abs(int(x[i]) - int(y[i])));
  return static_cast<double>(sum) / kFrameBytes;
}

constexpr long kSeekFaceEvery = 5;  // frames while lost

// Follows `patch` from frame `from` one frame at a time towards `to`
// (exclusive; -1 to go back to the first frame); with `seeds`, a lost
// person's face seeds it again, and at a cut their face in the new shot.
void follow(const Frames& frames, std::vector<std::uint8_t> patch, Box last, long from, long to,
            std::vector<Sample>& samples, FaceSeeds* seeds) {
  const long step = to > from ? 1 : -1;
  long lost_for = 0;
  bool new_shot = false;  // a cut since the person was last seen
  for (long i = from + step; i != to; i += step) {
    const auto index = static_cast<std::size_t>(i);
    if (seeds && frame_difference(frames, index, static_cast<std::size_t>(i - step)) > kCutAbove) {
      new_shot = true;
      // The patch would match anything alike in the new shot: the face decides.
      if (auto again = seeds->find_again(index, last, true)) {
        last = *again;
        patch = patch_at(frames, index, last);
        samples[index] = {last, "unsure"};
        lost_for = 0;
        new_shot = false;
        continue;
      }
    }
    double best = std::numeric_limits<double>::max();
    Box found = last;
    for (int dy = -kSearch; dy <= kSearch; ++dy)
      for (int dx = -kSearch; dx <= kSearch; ++dx) {
        const int x = last.x + dx, y = last.y + dy;
        if (x < 0 || y < 0 || x + last.w > kWidth || y + last.h > kHeight) continue;
        const double d = patch_difference(frames, index, patch, last, x, y);
        if (d < best) {
          best = d;
          found.x = x, found.y = y;
        }
      }
    if (best < kUnsureBelow) {
      samples[index] = {found, best < kSureBelow ? "tracked" : "unsure"};
      last = found;
      lost_for = 0;
      new_shot = false;
      continue;
    }
    samples[index] = {std::nullopt, "lost"};
    if (seeds && lost_for++ % kSeekFaceEvery == 0)
      if (auto again = seeds->find_again(index, last, new_shot)) {
        last = *again;
        patch = patch_at(frames, index, last);
        samples[index] = {last, "unsure"};
        lost_for = 0;
        new_shot = false;
      }
  }
}

std::vector<Sample> track_target(const Frames& frames, std::uint64_t start_ms, const Value& anchors, FaceSeeds* seeds) {
  const std::size_t n = frames.count();
  std::vector<Sample> samples(n);
  if (!anchors.is_array() || anchors.empty() || n == 0) return samples;
  std::vector<std::pair<std::size_t, Box>> anchored;
  for (const auto& anchor : anchors) {
    const std::uint64_t at = unsigned_at(anchor, "source_ms", start_ms);
    const double index = std::round((static_cast<double>(at) - static_cast<double>(start_ms)) / (1000.0 / kRate));
    anchored.emplace_back(static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(n - 1))),
                          box_of(json::member(anchor, "rect")));
  }
  for (std::size_t k = 0; k < anchored.size(); ++k) {
    const auto& [at, box] = anchored[k];
    const std::vector<std::uint8_t> patch = patch_at(frames, at, box);
    if (seeds) seeds->learn(at, box);
    if (k == 0 && at > 0) follow(frames, patch, box, static_cast<long>(at), -1, samples, seeds);
    const std::size_t until = k + 1 < anchored.size() ? std::max(anchored[k + 1].first, at + 1) : n;
    samples[at] = {box, "anchored"};
    if (at + 1 < until) follow(frames, patch, box, static_cast<long>(at), static_cast<long>(until), samples, seeds);
  }
  return samples;
}

}  // namespace

std::expected<Frames, std::string> decode_frames(const Environment& env, const fs::path& video, std::uint64_t start_ms,
                                                 std::uint64_t end_ms, unsigned rate) {
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", start_ms / 1000.0)};
  if (end_ms > start_ms) args.insert(args.end(), {"-t", fmt::format("{:.3f}", (end_ms - start_ms) / 1000.0)});
  args.insert(args.end(), {"-i", tool_input(video), "-vf",
                           fmt::format("fps={},scale={}:{}:flags=area,format=gray", rate, kWidth, kHeight), "-f",
                           "rawvideo", "-"});
  auto out = run_tool(env.ffmpeg, args);
  if (!out) return std::unexpected(out.error());
  Frames frames;
  frames.bytes = std::move(*out);
  frames.bytes.resize(frames.count() * kFrameBytes);
  return frames;
}

std::optional<Value> moving_region(const std::uint8_t* before, const std::uint8_t* after) {
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  std::size_t moving = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
      if (std::abs(int(after[at]) - int(before[at])) > 24) {
        ++moving;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  if (moving < 4) return std::nullopt;
  const Box b{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  const double filled = static_cast<double>(moving) / (b.w * b.h);
  return Value{{"bounds", rect_value(b)}, {"confidence", std::round(std::min(1.0, 0.5 + filled) * 100) / 100}};
}

std::expected<Value, std::string> moving_subjects(const Environment& env, const fs::path& video,
                                                  std::uint64_t duration_ms) {
  constexpr std::uint64_t kPerFrameMs = 200;
  // Decoded a stretch at a time, so a long recording never sits in memory whole.
  constexpr std::uint64_t kStretchMs = 5 * 60 * 1000;
  Value points = Value::array();
  std::string previous;
  for (std::uint64_t from = 0; from < std::max<std::uint64_t>(duration_ms, 1); from += kStretchMs) {
    auto frames = decode_frames(env, video, from, from + kStretchMs, 1000 / kPerFrameMs);
    if (!frames) return std::unexpected(frames.error());
    if (frames->count() == 0) break;
    // The stretch's frames after the last one of the stretch before.
    Frames joined;
    joined.bytes = previous + frames->bytes;
    const std::size_t carried = previous.empty() ? 0 : 1;
    for (std::size_t i = 1; i < joined.count(); ++i) {
      auto region = moving_region(pixel(joined, i - 1, 0, 0), pixel(joined, i, 0, 0));
      if (!region) continue;
      Value point = {{"time", from + (i - carried) * kPerFrameMs}};
      point.update(*region);
      points.push_back(std::move(point));
    }
    previous = frames->bytes.substr(frames->bytes.size() - kFrameBytes);
  }
  Value subjects = Value::array();
  if (!points.empty()) subjects.push_back({{"id", 1}, {"kind", "moving"}, {"points", std::move(points)}});
  return Value{{"subjects", std::move(subjects)}};
}

int track(const Args& args, const Environment& env, const Log& log) {
  const auto request_path = args.value(p::kRequest);
  const auto work = args.value(p::kWorkDir);
  if (args.words.size() != 1 || !request_path || !work) {
    log.error("track takes one clip document, --request and --work-dir");
    return 2;
  }
  auto request = read_json(*request_path);
  if (!request || !request->is_object()) {
    log.error(fmt::format("the tracking request {} could not be read", *request_path));
    return 1;
  }
  const Value& range = json::member(*request, "range");
  const std::uint64_t start_ms = unsigned_at(range, "start_ms"), end_ms = unsigned_at(range, "end_ms");
  const Value& targets = json::member(*request, "targets");
  auto frames = decode_frames(env, fs::path(*work) / p::kProxyFile, start_ms, end_ms, kRate);
  if (!frames) {
    log.error(fmt::format("the proxy video could not be read: {}", frames.error()));
    return 1;
  }
  const std::size_t n = frames->count();
  Value cuts = Value::array();
  std::vector<std::uint64_t> cut_times;
  for (std::size_t i = 1; i < n; ++i)
    if (frame_difference(*frames, i - 1, i) > kCutAbove) cut_times.push_back(start_ms + i * (1000 / kRate));
  for (auto c : cut_times) cuts.push_back(c);

  FaceSeeds seeds(env, fs::path(*work), start_ms, log);
  seeds.add_cuts(cut_times);
  const std::size_t count = targets.is_array() ? targets.size() : 0;
  for (std::size_t t = 0; t < count; ++t) {
    const Value& target = targets[t];
    const std::string key = json::member(target, "key").is_string() ? target["key"].get<std::string>() : "";
    if (key.size() != 64 || key.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    // People are found again by their faces.
    const Value& kind = json::member(target, "kind");
    const bool person = kind == "person" || kind == "face";
    const auto samples = track_target(*frames, start_ms, json::member(target, "anchors"), person ? &seeds : nullptr);
    Value list = Value::array();
    for (std::size_t i = 0; i < samples.size(); ++i)
      list.push_back({{"at_ms", start_ms + i * (1000 / kRate)},
                      {"rect", samples[i].box ? rect_value(*samples[i].box) : Value()},
                      {"state", samples[i].state}});
    log.info(p::kTrackProgress, {{"fraction", static_cast<double>(t + 1) / static_cast<double>(count)}});
    const fs::path answer = fs::path(*work) / p::kFollowDir / (key + ".json");
    const std::string text = json::compact(Value{{"samples", std::move(list)}, {"rate", kRate}, {"cuts", cuts}});
    if (auto written = util::write_atomically(answer, text); !written) {
      log.error(fmt::format("could not write {}: {}", answer.string(), written.error().message()));
      return 1;
    }
  }
  std::fputs("{}\n", stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tolvo
