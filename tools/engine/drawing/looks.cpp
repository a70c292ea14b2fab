// Looks of the stand-in's render, matching what the editor's preview shows.
#include "drawing/looks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "drawing/layout.hpp"

namespace tolvo {

namespace {

using json::Value;

// Turns a clip document's looks into text for ffmpeg: filter chains, a cross-fade name and a piece
// of filter graph. cut_pieces adds the grade and tempo chains to each piece's picture and sound,
// leaving out a chain that comes back empty, while clip_graph calls overlay_graph once on the
// joined and framed picture. The grade is computed as a matrix first and then written out as
// filters. overlay_graph threads one picture label through its overlays in document order, so
// later ones lie on top, and appends to the input list it shares with its caller.
constexpr std::array<double, 3> kLuma = {0.2126, 0.7152, 0.0722};
// A warmth of 1 raises red and lowers blue by this much of full scale; the "warm" look alone
// shifts each by 0.35 * 0.08 = 0.028.
constexpr double kWarmthShift = 0.08;
constexpr double kSlide = 0.08;

// A value that would print as zero is written as plain 0, so a tiny negative never becomes
// "-0.000000".
std::string number(double v) { return fmt::format("{:.6f}", std::abs(v) < 5e-7 ? 0.0 : v); }

}  // namespace

std::vector<double> grade_matrix(const Colour& colour) {
  double exposure = colour.exposure.value_or(0), contrast = colour.contrast.value_or(1),
         saturation = colour.saturation.value_or(1), warmth = colour.warmth.value_or(0), lift = 0;
  const std::string look = colour.look.value_or("");
  // A look adjusts the piece's own settings rather than replacing them, except "mono", which
  // overrides the saturation. An unknown name changes nothing.
  if (look == "warm") warmth += 0.35;
  else if (look == "cool") warmth -= 0.35;
  else if (look == "mono") saturation = 0;
  else if (look == "vivid") saturation *= 1.35, contrast *= 1.1;
  else if (look == "film") contrast *= 0.9, saturation *= 0.85, warmth += 0.1, lift = 0.04;
  const double gain = std::pow(2.0, std::clamp(exposure, -2.0, 2.0));
  // Exposure scales only the incoming colour; contrast turns about 0.5 and the lift raises black.
  // For "film" alone the scale is 0.96 * 0.9 = 0.864 and green's offset is 0.96 * 0.05 + 0.04 =
  // 0.088.
  const double o = (1 - lift) * contrast * gain;
  auto offset = [&](double v) { return (1 - lift) * (contrast * v + 0.5 * (1 - contrast)) + lift; };
  const std::array<double, 3> offsets = {offset(kWarmthShift * warmth), offset(0), offset(-kWarmthShift * warmth)};
  // Mixes each channel with the luma. The weights sum to 1, so every row does too and greys keep
  // their level; at saturation 0 the three rows are equal.
  auto m = [&](int i, int j) { return (1 - saturation) * kLuma[j] + (i == j ? saturation : 0); };
  std::vector<double> out;
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      out.push_back(m(i, j) * o);
      sum += m(i, j) * offsets[j];
    }
    out.push_back(sum);
  }
  return out;
}

std::string grade_filter(const Colour& colour) {
  // Neutral comes from the same arithmetic, so default settings compare equal without a second set
  // of constants to maintain.
  static const std::vector<double> neutral = grade_matrix(Colour());
  const std::vector<double> g = grade_matrix(colour);
  bool same = true;
  for (std::size_t i = 0; i < g.size(); ++i) same = same && std::abs(g[i] - neutral[i]) < 1e-9;
  if (same) return {};
  std::string f = fmt::format("format=gbrp,colorchannelmixer=rr={}:rg={}:rb={}:gr={}:gg={}:gb={}:br={}:bg={}:bb={}",
                              number(g[0]), number(g[1]), number(g[2]), number(g[4]), number(g[5]), number(g[6]),
                              number(g[8]), number(g[9]), number(g[10]));
  // colorchannelmixer has no constant term, so the fourth column goes into a lookup on 8-bit
  // values: 0.088 becomes val+22.440.
  if (std::abs(g[3]) > 1e-6 || std::abs(g[7]) > 1e-6 || std::abs(g[11]) > 1e-6)
    f += fmt::format(",lutrgb=r=val+{:.3f}:g=val+{:.3f}:b=val+{:.3f}", g[3] * 255, g[7] * 255, g[11] * 255);
  return f + ",format=yuv420p";
}

double piece_speed(const clip_model::Segment& piece) {
  const double speed = piece.speed.value_or(1);
  // NaN fails the comparison as well. cut_pieces divides lengths by this result, so it must stay
  // finite and above zero.
  return speed > 0.01 && std::isfinite(speed) ? speed : 1;
}

bool of_recording(const clip_model::Segment& piece) { return piece.media->is_null(); }

std::string tempo_filter(double speed) {
  if (std::abs(speed - 1) < 1e-9) return {};
  std::string out;
  // The stages multiply back to the speed: 5 gives 2, 2 and 1.25; 0.2 gives 0.5, 0.5 and 0.8. The
  // speed must be above zero, or the second loop would not end.
  double left = speed;
  while (left > 2.0 + 1e-9) out += "atempo=2.0,", left /= 2;
  while (left < 0.5 - 1e-9) out += "atempo=0.5,", left /= 0.5;
  return out + fmt::format("atempo={:.6f}", left);
}

std::string xfade_name(const Transition& transition) {
  const std::string k = transition.kind.value_or("");
  if (k == "dip_to_black") return "fadeblack";
  if (k == "wipe_left") return "wipeleft";
  if (k == "wipe_right") return "wiperight";
  if (k == "slide_left") return "slideleft";
  if (k == "slide_right") return "slideright";
  if (k == "slide_up") return "slideup";
  if (k == "circle_open") return "circleopen";
  if (k == "zoom_in") return "zoomin";
  if (k == "pixelize") return "pixelize";
  // Pieces without a transition get this too; clip_graph uses the name only where pieces overlap.
  return "fade";
}

std::uint64_t transition_ms(const clip_model::Segment& piece) {
  if (!piece.transition.value->is_object()) return 0;
  // A negative length counts as none. cut_pieces further limits the overlap to the piece and to
  // what precedes it.
  return static_cast<std::uint64_t>(std::max(0.0, std::round(piece.transition.ms.value_or(0))));
}

std::string overlay_graph(const ClipDocument& document, std::uint32_t w, std::uint32_t h, const std::string& in,
                          const std::string& out, std::vector<std::string>& inputs, std::size_t first_input,
                          const std::function<std::optional<PictureSize>(const std::string&)>& picture_size) {
  const std::vector<Overlay>& overlays = document.overlays;
  std::string graph;
  std::string current = in;
  std::size_t drawn = 0;
  std::error_code ec;
  // Picture-in-picture draws the framed recording again, small, over its b-roll: one copy each.
  auto windowed = [](const Overlay& o) { return o.framing == "picture_in_picture"; };
  // Counts skipped overlays too, because split must name its outputs before the loop finds out
  // which files exist. Two windows give split=3.
  const auto windows = static_cast<std::size_t>(std::count_if(overlays.begin(), overlays.end(), windowed));
  std::size_t windows_drawn = 0;
  if (windows > 0) {
    graph += fmt::format("{}split={}[ovbase]", in, windows + 1);
    for (std::size_t i = 0; i < windows; ++i) graph += fmt::format("[ovspeaker{}]", i);
    graph += ";";
    current = "[ovbase]";
  }
  for (const auto& o : overlays) {
    const std::string k = o.kind.value_or("");
    if ((k != "image" && k != "video") || !o.path || !std::filesystem::is_regular_file(*o.path, ec)) continue;
    const std::string& path = *o.path;
    const double start = o.range.start.number().value_or(0) / 1000, end = o.range.end.number().value_or(0) / 1000;
    const double opacity = std::clamp(o.opacity.value_or(1), 0.0, 1.0);
    // Overlays must be dropped before anything is added to the inputs, so that no unused file is
    // opened.
    if (end <= start || opacity <= 0) continue;

    // Where it sits, as fractions of the frame; in a corner the picture keeps its shape.
    const bool cornered = o.placement == "corner";
    const Box box = overlay_box(document, o, w, h, cornered ? picture_size(path) : std::nullopt);
    const double x = box.x, y = box.y;
    double bw = box.width, bh = box.height;
    bw = std::clamp(bw, 0.01, 1.0), bh = std::clamp(bh, 0.01, 1.0);
    const auto pw = static_cast<std::uint32_t>(std::max(2.0, std::round(bw * w / 2) * 2));
    const auto ph = static_cast<std::uint32_t>(std::max(2.0, std::round(bh * h / 2) * 2));

    // Each input takes exactly four arguments, so the list's length gives the next number: with
    // eight strings and a first input of 1, this one is 3. An entry of another length would shift
    // every later index.
    const std::size_t index = first_input + inputs.size() / 4;
    if (k == "image") {
      inputs.insert(inputs.end(), {"-loop", "1", "-i", path});
    } else {
      const double from = std::max(0.0, o.from_ms.value_or(0)) / 1000;
      inputs.insert(inputs.end(), {"-ss", fmt::format("{:.3f}", from), "-i", path});
    }

    // Motion: the length each side uses is at most half its time on screen.
    const std::string enter = o.enter.value_or("none"), exit = o.exit.value_or("none");
    // With the half limit the way in ends before the way out begins: 900 ms asked for on a picture
    // shown from 0 to 1 s becomes 0.5 s.
    const double length = std::min(std::max(0.0, o.motion_ms.number().value_or(0)) / 1000, std::floor((end - start) * 1000 / 2) / 1000);
    // The picture covers the box at the crop's zoom, with the crop's point (fractions of the
    // picture) in the box's middle as far as the picture reaches, as the preview draws it.
    const double zoom = std::clamp(o.crop_zoom.value_or(1), 1.0, 4.0);
    const double cx = std::clamp(o.crop_x.value_or(0.5), 0.0, 1.0), cy = std::clamp(o.crop_y.value_or(0.5), 0.0, 1.0);
    const auto zw = static_cast<std::uint32_t>(std::max<double>(pw, std::round(pw * zoom / 2) * 2));
    const auto zh = static_cast<std::uint32_t>(std::max<double>(ph, std::round(ph * zoom / 2) * 2));
    // Timestamps are moved to clip time, which the fades and the overlay below count in. The
    // clip() keeps the crop inside the picture: 640 wide, box 360 and point 0.9 ask for 396 and
    // get 280.
    std::string chain = fmt::format(
        "[{0}:v]setpts=PTS-STARTPTS+{1:.3f}/TB,scale={2}:{3}:force_original_aspect_ratio=increase,"
        "crop={4}:{5}:x='clip(iw*{6:.4f}-{4}/2,0,iw-{4})':y='clip(ih*{7:.4f}-{5}/2,0,ih-{5})',"
        "format=rgba,colorchannelmixer=aa={8:.4f}",
        index, start, zw, zh, pw, ph, cx, cy, opacity);
    // Any motion other than "none" fades, slides included. Only alpha changes, so the frame
    // beneath shows through.
    if (length > 0 && enter != "none") chain += fmt::format(",fade=t=in:st={:.3f}:d={:.3f}:alpha=1", start, length);
    if (length > 0 && exit != "none") chain += fmt::format(",fade=t=out:st={:.3f}:d={:.3f}:alpha=1", end - length, length);
    const std::string label = fmt::format("[ovl{}]", drawn);
    graph += chain + label + ";";

    // Slides move the box by 0.08 of the frame on the way in and out.
    auto slid = [&](double base, std::uint32_t whole, const char* kind_name) {
      std::string e = fmt::format("{:.3f}", base * whole);
      // Returning here also avoids a division by zero in the expressions below.
      if (length <= 0) return e;
      if (enter == kind_name)
        e += fmt::format("+{:.3f}*(1-clip((t-{:.3f})/{:.3f},0,1))", kSlide * whole, start, length);
      // The way out carries on in the direction of the way in: on a 1080 wide frame the box enters
      // from 86.4 pixels to the right and leaves as far to the left.
      if (exit == kind_name) e += fmt::format("-{:.3f}*clip((t-{:.3f})/{:.3f},0,1)", kSlide * whole, end - length, length);
      return e;
    };
    const std::string next = fmt::format("[ovb{}]", drawn);
    // A picture repeats for ever, so it ends with the frame; footage passes the frame on once it ends.
    graph += fmt::format("{}{}overlay=x='{}':y='{}':eval=frame:{}:enable='between(t,{:.3f},{:.3f})'{};", current, label,
                         slid(x, w, "slide_left"), slid(y, h, "slide_up"), k == "image" ? "shortest=1" : "eof_action=pass",
                         start, end, next);
    current = next;
    ++drawn;
    // Done after the b-roll is laid, so the window lies above it.
    if (windowed(o)) {
      // The speaker's window: the whole framed picture drawn into its box while the b-roll shows.
      const Rect& r = o.speaker;
      const double sx = r.x.value_or(0.04), sy = r.y.value_or(0.04);
      const double sw = std::clamp(r.width.value_or(0.36), 0.01, 1.0), sh = std::clamp(r.height.value_or(0.36), 0.01, 1.0);
      const std::string window = fmt::format("[ovwin{}]", windows_drawn), over = fmt::format("[ovwb{}]", windows_drawn);
      graph += fmt::format("[ovspeaker{}]scale={}:{},setsar=1{};", windows_drawn,
                           std::max(2.0, std::round(sw * w / 2) * 2), std::max(2.0, std::round(sh * h / 2) * 2), window);
      graph += fmt::format("{}{}overlay=x={:.0f}:y={:.0f}:enable='between(t,{:.3f},{:.3f})'{};", current, window, sx * w, sy * h,
                           start, end, over);
      current = over;
      ++windows_drawn;
    }
  }
  // A window whose b-roll was left out still takes its copy of the picture.
  for (; windows_drawn < windows; ++windows_drawn) graph += fmt::format("[ovspeaker{}]nullsink;", windows_drawn);
  // With nothing drawn this simply passes the picture on. There is no closing semicolon; the
  // caller adds its own.
  return graph + fmt::format("{}null{}", current, out);
}

}  // namespace tolvo
