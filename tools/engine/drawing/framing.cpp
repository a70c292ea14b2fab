// The framing graph: the clip's window moving through its keyframes, pieces
// framed on their own and layouts chosen for the whole clip, drawn as the
// editor's preview draws them.
#include "drawing/framing.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "drawing/looks.hpp"
#include "common/media_probe.hpp"
#include "common/time_text.hpp"

namespace tolvo {

namespace {

// A fraction of the picture as the even pixel a crop of `part` starts at, kept inside `whole`.
std::uint32_t crop_at_pixel(double fraction, std::uint32_t whole, std::uint32_t part) {
  auto at = static_cast<std::uint32_t>(std::max(0.0, std::round(fraction * whole / 2) * 2));
  return std::min(at, whole - part);
}

// Where a crop keyframe (timed from the span's start) falls on the output, in
// seconds; none when it lies in no piece of the recording.
std::optional<double> output_seconds(const Keyframe& key, const std::vector<clip_model::Segment>& segments, std::uint64_t span_start) {
  const std::uint64_t at = span_start + key.time.whole().value_or(0);
  for (const auto& s : segments) {
    const std::uint64_t a = s.source.start.whole().value_or(0), b = s.source.end.whole().value_or(0);
    if (!of_recording(s) || at < a || at >= b) continue;
    const double out = static_cast<double>(s.output.start.whole().value_or(0)) + static_cast<double>(at - a) / piece_speed(s);
    return out / 1000;
  }
  return std::nullopt;
}

// A value of each keyframe at its output time, in time order.
std::vector<std::pair<double, double>> keyframe_values(const std::vector<Keyframe>& keys, const std::vector<clip_model::Segment>& segments,
                                                       std::uint64_t span_start,
                                                       const std::function<double(const Keyframe&)>& value) {
  std::vector<std::pair<double, double>> points;  // output seconds, value
  for (const auto& k : keys)
    if (auto at = output_seconds(k, segments, span_start)) points.emplace_back(*at, value(k));
  std::stable_sort(points.begin(), points.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  return points;
}

// A piecewise-linear expression of the output's time through the points,
// holding the first and last values outside them; the value itself when it
// holds still. The stretches are chosen by halving, not summed: ffmpeg's
// expression reader gives up on a sum of a hundred terms.
std::string linear_through(const std::vector<std::pair<double, double>>& points, const char* number, std::string_view t = "t") {
  auto shown = [&](double v) { return fmt::format(fmt::runtime(number), v); };
  bool still = true;
  for (const auto& p : points) still = still && p.second == points.front().second;
  if (still) return shown(points.front().second);
  std::vector<std::size_t> stretches;  // the points starting one, each ending at the next
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    if (points[i + 1].first > points[i].first) stretches.push_back(i);
  std::function<std::string(std::size_t, std::size_t)> between = [&](std::size_t a, std::size_t b) {
    if (b - a == 1) {
      const auto [t0, p0] = points[stretches[a]];
      const auto [t1, p1] = points[stretches[a] + 1];
      return fmt::format("({2}+({3})*({0}-{1:.3f})/{4:.3f})", t, t0, shown(p0), shown(p1 - p0), t1 - t0);
    }
    const std::size_t m = (a + b) / 2;
    return fmt::format("if(lt({},{:.3f}),{},{})", t, points[stretches[m]].first, between(a, m), between(m, b));
  };
  const std::string last = shown(points.back().second);
  const std::string inside = stretches.empty() ? last : between(0, stretches.size());
  return fmt::format("if(lt({0},{1:.3f}),{2},if(gte({0},{3:.3f}),{4},{5}))", t, points.front().first,
                     shown(points.front().second), points.back().first, last, inside);
}

}  // namespace

std::string crop_position(const std::vector<Keyframe>& keys, const std::vector<clip_model::Segment>& segments, std::uint64_t span_start,
                          const char* axis, std::uint32_t whole, std::uint32_t part, std::string_view t) {
  const double middle = 0.5 - 0.5 * part / std::max(1u, whole);
  const bool across = std::string_view(axis) == "x";
  const auto points = keyframe_values(keys, segments, span_start, [&](const Keyframe& k) {
    return static_cast<double>(crop_at_pixel((across ? k.crop.x : k.crop.y).value_or(middle), whole, part));
  });
  if (points.empty()) return std::to_string(crop_at_pixel(middle, whole, part));
  return linear_through(points, "{:.0f}", t);
}

std::optional<std::string> punch_zoom(const std::vector<Keyframe>& keys, const std::vector<clip_model::Segment>& segments,
                                      std::uint64_t span_start, std::string_view t) {
  const auto points = keyframe_values(keys, segments, span_start,
                                      [](const Keyframe& k) { return std::clamp(k.punch.value_or(1), 1.0, 4.0); });
  if (std::all_of(points.begin(), points.end(), [](const auto& p) { return p.second == 1; })) return std::nullopt;
  return linear_through(points, "{:.4f}", t);
}

namespace {

// Fractions of the recording and the output.
struct Area {
  double x, y, width, height;
};

double finite_or(std::optional<double> v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

// How many boxes a layout takes; none for layouts without boxes.
std::pair<std::size_t, std::size_t> box_count(const std::string& layout) {
  if (layout == "split_screen") return {1, 2};
  if (layout == "screenshare" || layout == "gameplay") return {2, 2};
  if (layout == "grid") return {3, 4};
  if (layout == "active_speaker" || layout == "action_crop" || layout == "action_over_frame") return {1, 1};
  return {0, 0};
}

bool multi_pane(const std::string& layout) {
  return layout == "split_screen" || layout == "grid" || layout == "screenshare" || layout == "gameplay";
}

std::optional<double> top_share(const std::string& layout) {
  if (layout == "screenshare") return 0.5;
  if (layout == "gameplay") return 0.3;
  return std::nullopt;
}

// The whole frame's strip under the action: F / S when positive and at most half.
std::optional<double> frame_strip(double F, double S) {
  const double strip = F / S;
  return std::isfinite(strip) && strip > 0 && strip <= 0.5 ? std::optional(strip) : std::nullopt;
}

// The shape (width over height) each pane of a layout needs from the recording, for n boxes.
std::vector<double> region_shapes(const std::string& layout, std::size_t n, double F, double S, bool filled) {
  if (auto share = top_share(layout)) return {F / *share, F / (1 - *share)};
  if (layout == "split_screen" && filled) return {2 * F};
  if (layout == "split_screen" || layout == "grid") {
    const std::size_t count = layout == "split_screen" ? 2 : std::clamp<std::size_t>(n, 3, 4);
    const double columns = count == 4 ? 2 : 1, rows = count == 4 ? 2 : static_cast<double>(count);
    return std::vector<double>(count, F * rows / columns);
  }
  if (layout == "action_over_frame") {
    auto strip = frame_strip(F, S);
    return {strip ? F / (1 - *strip) : F};
  }
  if (layout == "active_speaker" || layout == "action_crop") return {F};
  return {};
}

struct PlacedBox {
  Area crop;
  bool fitted;  // a shape of its own: fitted whole over a blurred copy
};

// The crop of the recording a box stands for, in a region of a shape.
PlacedBox box_crop(const clip_model::Box& box, double region_shape, double S) {
  const double zoom_value = finite_or(box.zoom, 1);
  const double zoom = zoom_value > 0 ? zoom_value : 1;
  const bool has_shape = box.shape && std::isfinite(*box.shape);
  const double shape = has_shape ? std::clamp(*box.shape, 0.2, 5.0) : region_shape;
  const double ww = (shape < S ? shape / S : 1) / zoom, wh = (shape < S ? 1 : S / shape) / zoom;
  const double cx = std::clamp(finite_or(box.x, 0.5), 0.0, 1.0);
  const double cy = std::clamp(finite_or(box.y, 0.5), 0.0, 1.0);
  return {{std::clamp(cx - ww / 2, 0.0, std::max(0.0, 1 - ww)), std::clamp(cy - wh / 2, 0.0, std::max(0.0, 1 - wh)), ww, wh},
          has_shape && std::abs(shape - region_shape) > 0.001 * std::abs(region_shape)};
}

// Builds the filter graph drawing pictures into cells of the output.
class CellPainter {
 public:
  CellPainter(const FramingGeometry& g, std::string in, std::string tag) : g_(g), in_(std::move(in)), tag_(std::move(tag)) {}

  // The crop stretched over the cell (output pixels).
  void stretch(const Area& crop, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    layers_.push_back({fmt::format("{},scale={}:{},setsar=1", crop_filter(crop), w, h), x, y});
  }
  // The crop fitted whole in the cell, centred.
  void fit(const Area& crop, int x, int y, int w, int h) {
    const double cw = crop.width * g_.sw, ch = crop.height * g_.sh;
    if (w < 1 || h < 1 || cw <= 0 || ch <= 0) return;
    const double scale = std::min(w / cw, h / ch);
    const int fw = std::max(1, static_cast<int>(std::lround(cw * scale))), fh = std::max(1, static_cast<int>(std::lround(ch * scale)));
    layers_.push_back({fmt::format("{},scale={}:{},setsar=1", crop_filter(crop), fw, fh), x + (w - fw) / 2, y + (h - fh) / 2});
  }
  // A blurred copy of the crop covering the cell, the overflow cut off.
  void blurred(const Area& crop, int x, int y, int w, int h) {
    const double cw = crop.width * g_.sw, ch = crop.height * g_.sh;
    if (w < 1 || h < 1 || cw <= 0 || ch <= 0) return;
    const double scale = std::max(w / cw, h / ch);
    const double sw = w / scale / g_.sw, sh = h / scale / g_.sh;
    const Area covered{crop.x + (crop.width - sw) / 2, crop.y + (crop.height - sh) / 2, sw, sh};
    const long radius = std::lround(g_.w * 0.06);
    std::string chain = fmt::format("{},scale={}:{},setsar=1", crop_filter(covered), w, h);
    if (radius >= 1) chain += fmt::format(",gblur=sigma={}", radius);
    layers_.push_back({chain, x, y});
  }
  // The piece through a chain of its own (a window that may move), stretched over the cell.
  void through(const std::string& chain, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    layers_.push_back({fmt::format("{},scale={}:{},setsar=1", chain, w, h), x, y});
  }
  // Another picture (a filter chain of its own, from a labelled input) covering
  // the cell, centred, the overflow cut off.
  void cover(const std::string& source, int x, int y, int w, int h) {
    if (w < 1 || h < 1 || source.empty()) return;
    layers_.push_back({fmt::format("scale={0}:{1}:force_original_aspect_ratio=increase,crop={0}:{1},setsar=1", w, h), x, y, source});
  }

  // The cells laid over black, from the input to `out`.
  std::string graph(const std::string& out) const {
    const std::size_t n = layers_.size();
    const auto own = static_cast<std::size_t>(std::count_if(layers_.begin(), layers_.end(), [](const Layer& l) { return l.source.empty(); }));
    std::string g = fmt::format("{}split={}[{}b]", in_, own + 1, tag_);
    for (std::size_t i = 0; i < n; ++i)
      if (layers_[i].source.empty()) g += fmt::format("[{}i{}]", tag_, i);
    g += fmt::format(";[{}b]scale={}:{},setsar=1,drawbox=c=black:t=fill[{}l0]", tag_, g_.w, g_.h, tag_);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string to = i + 1 == n ? out : fmt::format("[{}l{}]", tag_, i + 1);
      const std::string from = layers_[i].source.empty() ? fmt::format("[{}i{}]", tag_, i) : layers_[i].source + ",";
      g += fmt::format(";{2}{3}[{0}c{1}];[{0}l{1}][{0}c{1}]overlay={4}:{5}{6}", tag_, i, from, layers_[i].chain, layers_[i].x,
                       layers_[i].y, to);
    }
    if (n == 0) g = fmt::format("{}scale={}:{},setsar=1,drawbox=c=black:t=fill{}", in_, g_.w, g_.h, out);
    return g;
  }

 private:
  struct Layer {
    std::string chain;
    int x, y;
    std::string source = {};  // empty: the piece itself
  };

  std::string crop_filter(const Area& a) const {
    auto px = [](double fraction, std::uint32_t whole) { return std::clamp<long>(std::lround(fraction * whole), 0, whole); };
    const long w = std::max(1L, px(a.width, g_.sw)), h = std::max(1L, px(a.height, g_.sh));
    const long x = std::min(px(a.x, g_.sw), static_cast<long>(g_.sw) - w), y = std::min(px(a.y, g_.sh), static_cast<long>(g_.sh) - h);
    return fmt::format("crop={}:{}:{}:{}", w, h, std::max(0L, x), std::max(0L, y));
  }

  const FramingGeometry& g_;
  std::string in_, tag_;
  std::vector<Layer> layers_;
};

int even_down(double n) { return 2 * static_cast<int>(std::floor(n / 2)); }

}  // namespace

std::optional<std::string> own_framing_graph(const SegmentFraming& framing, const FramingGeometry& g, bool filled,
                                             const std::string& in, const std::string& out, const std::string& tag,
                                             const std::function<std::string()>& below) {
  const std::string kind = framing.kind.value_or("");
  const int W = static_cast<int>(g.w), H = static_cast<int>(g.h);
  const Area whole{0, 0, 1, 1};
  CellPainter paint(g, in, tag);
  if (kind == "fill") {
    // The window covering the frame, placed by x and y within the room left.
    const double ww = g.F < g.S ? g.F / g.S : 1, wh = g.F < g.S ? 1 : g.S / g.F;
    const double fx = std::clamp(finite_or(framing.x, 0.5), 0.0, 1.0);
    const double fy = std::clamp(finite_or(framing.y, 0.5), 0.0, 1.0);
    paint.stretch({fx * (1 - ww), fy * (1 - wh), ww, wh}, 0, 0, W, H);
    return paint.graph(out);
  }
  if (kind == "fit") {
    paint.fit(whole, 0, 0, W, H);
    return paint.graph(out);
  }
  if (kind != "layout" || !framing.layout) return std::nullopt;
  const std::string& layout = *framing.layout;
  const auto [low, high] = box_count(layout);
  if (high == 0) return std::nullopt;
  // The stored boxes, else the ones the editor starts from, one for each pane.
  const std::vector<clip_model::Box>& stored = framing.boxes;
  const std::size_t given = stored.size();
  const std::size_t asked = std::min(high, std::max(low, given));
  const std::size_t n = std::min(high, std::max(asked, region_shapes(layout, asked, g.F, g.S, filled).size()));
  const std::vector<double> shapes = region_shapes(layout, n, g.F, g.S, filled);
  std::vector<PlacedBox> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    const double shape = shapes.empty() ? g.F : shapes[std::min(i, shapes.size() - 1)];
    const clip_model::Box box = i < given && stored[i].given ? stored[i] : clip_model::Box{true, (i + 0.5) / n, 0.5, 1, std::nullopt};
    boxes.push_back(box_crop(box, shape, g.S));
  }
  auto draw = [&](const PlacedBox& b, int x, int y, int w, int h) {
    if (b.fitted) {
      paint.blurred(b.crop, x, y, w, h);
      paint.fit(b.crop, x, y, w, h);
    } else {
      paint.stretch(b.crop, x, y, w, h);
    }
  };
  if (multi_pane(layout) && !(layout == "split_screen" && filled)) {
    // A pane each: columns and rows, the top pane of a split given its share of the height.
    const int columns = n == 4 ? 2 : 1, rows = n == 4 ? 2 : static_cast<int>(n);
    std::vector<int> edges;  // each row's top, then the bottom
    if (auto share = top_share(layout); share && rows == 2) {
      edges = {0, even_down(std::round(H * *share)), H};
    } else {
      for (int r = 0; r <= rows; ++r) edges.push_back(static_cast<int>(std::lround(static_cast<double>(H) * r / rows)));
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
      if (row >= rows) break;
      const int x0 = static_cast<int>(std::lround(static_cast<double>(W) * column / columns));
      const int x1 = static_cast<int>(std::lround(static_cast<double>(W) * (column + 1) / columns));
      draw(boxes[i], x0, edges[row], x1 - x0, edges[row + 1] - edges[row]);
    }
    return paint.graph(out);
  }
  const PlacedBox& first = boxes.front();
  // A video below takes the lower half of a pane each, or the strip under the action.
  int lower = 0;
  if (filled && layout == "split_screen") lower = even_down(std::floor(H / 2.0));
  if (layout == "action_over_frame")
    if (auto strip = frame_strip(g.F, g.S)) lower = even_down(std::round(H * *strip));
  if (lower >= 2 && lower < H) {
    if (!filled) {
      paint.stretch(first.crop, 0, 0, W, H - lower);
      paint.fit(whole, 0, H - lower, W, lower);
    } else {
      draw(first, 0, 0, W, H - lower);  // a box of a shape of its own fitted whole, as the preview draws it
      if (below) paint.cover(below(), 0, H - lower, W, lower);
    }
    return paint.graph(out);
  }
  draw(first, 0, 0, W, H);
  return paint.graph(out);
}

std::optional<VideoBelow> video_below(const Environment& env, const Frame& frame) {
  const std::string path = frame.filler.path.value_or("");
  if (path.empty()) return std::nullopt;
  auto facts = inspect_media(env, path);
  if (!facts || !facts->has_video) return std::nullopt;
  const double from = std::max(0.0, finite_or(frame.filler.from_ms.number(), 0));
  return VideoBelow{path, static_cast<std::uint64_t>(std::llround(from)), facts->still};
}

std::vector<std::string> video_below_input(const VideoBelow& v) {
  if (v.still) return {"-ss", "0", "-i", tool_input(v.file)};
  return {"-stream_loop", "-1", "-i", tool_input(v.file)};
}

std::string video_below_chain(std::size_t input, const VideoBelow& v, std::uint64_t at_ms, std::uint64_t length_ms) {
  if (v.still) return fmt::format("[{}:v]setpts=PTS-STARTPTS", input);  // the overlay holds its one frame
  return fmt::format("[{}:v]trim=start={}:end={},setpts=PTS-STARTPTS", input, seconds(v.from_ms + at_ms),
                     seconds(v.from_ms + at_ms + length_ms));
}

namespace {

bool shows_whole_recording(const std::string& layout) {
  return layout == "blurred_background" || layout == "letterbox" || multi_pane(layout);
}

// The crop cutting a picture of w x h about its middle to the shape of a pane of pw x ph.
std::string cut_to_pane(int w, int h, int pw, int ph) {
  if (pw < 1 || ph < 1) return "null";
  if (static_cast<long>(pw) * h >= static_cast<long>(w) * ph) {
    const int kept = std::clamp(static_cast<int>(std::lround(static_cast<double>(w) * ph / pw)), 1, h);
    return fmt::format("crop={}:{}:0:{}", w, kept, (h - kept) / 2);
  }
  const int kept = std::clamp(static_cast<int>(std::lround(static_cast<double>(h) * pw / ph)), 1, w);
  return fmt::format("crop={}:{}:{}:0", kept, h, (w - kept) / 2);
}

}  // namespace

std::optional<ClipLayoutDrawing> clip_layout_drawing(const clip_model::Plan& reframe, std::uint32_t h, bool below_shown) {
  if (!reframe.layout) return std::nullopt;
  const std::string& layout = *reframe.layout;
  if (layout == "split_screen" && below_shown && !reframe.keyframes.empty()) {
    const int lower = even_down(std::floor(h / 2.0));
    if (lower >= 2 && static_cast<std::uint32_t>(lower) < h) return ClipLayoutDrawing{lower};
  }
  if (shows_whole_recording(layout)) return ClipLayoutDrawing{0};
  return std::nullopt;
}

std::string clip_layout_graph(const ClipLayoutDrawing& d, const FramingGeometry& g, const std::string& window, const std::string& in,
                              const std::string& out, const std::string& tag, const std::function<std::string()>& below) {
  const int W = static_cast<int>(g.w), H = static_cast<int>(g.h);
  CellPainter paint(g, in, tag);
  if (d.lower > 0) {
    paint.through(window + "," + cut_to_pane(W, H, W, H - d.lower), 0, 0, W, H - d.lower);
    paint.cover(below(), 0, H - d.lower, W, d.lower);
  } else {
    const Area whole{0, 0, 1, 1};
    paint.blurred(whole, 0, 0, W, H);
    paint.fit(whole, 0, 0, W, H);
  }
  return paint.graph(out);
}

}  // namespace tolvo
