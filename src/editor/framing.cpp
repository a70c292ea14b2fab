/*
 * Builds the "frame" object of the editor's view from the clip document and the project's media
 * list. framed starts from the crop plan made by plan_of, moves its keyframe times where the
 * document is an older one, then adds the size, safe zones, manual framing, marker, fallback and
 * filler to the same object. Values the document leaves out get defaults here. The disk is touched
 * only for the filler, to see whether its file and its proxy exist.
 */
#include "editor/framing.hpp"

#include <system_error>

#include <fmt/format.h>

namespace editor {

namespace fs = std::filesystem;

namespace {

// The default size and the default aspect ratio agree (1080 / 9 = 1920 / 16 = 120), but each of
// the four numbers is filled in on its own. Change them together.
constexpr double kDefaultWidth = 1080, kDefaultHeight = 1920;
constexpr std::uint64_t kDefaultAspectWidth = 9, kDefaultAspectHeight = 16;

// Ties a key of the view to the field it is read from, by a pointer to member, so one loop in
// framed can fill in all sides.
struct SafeZone {
  std::string_view side;
  std::optional<double> clip_model::SafeZones::*zone;
  double fallback;
};
constexpr SafeZone kSafeZones[] = {{"bottom", &clip_model::SafeZones::bottom, 0.18},
                                   {"left", &clip_model::SafeZones::left, 0.05},
                                   {"right", &clip_model::SafeZones::right, 0.12},
                                   {"top", &clip_model::SafeZones::top, 0.08}};

// Keyframes here count in source time and default to 0.5 for x and y, unlike those of plan_of,
// which default to 0.
Json manual_of(const clip_model::Manual& manual) {
  Json keys = Json::array();
  for (const auto& k : manual.keyframes)
    keys.push_back({{"punch", k.punch.value_or(1.0)},
                    {"sourceMs", k.source_ms.value_or(0)},
                    {"x", k.x.value_or(0.5)},
                    {"y", k.y.value_or(0.5)}});
  return Json{{"automatic", manual.automatic.value_or("blurred_background")},
              {"keyframes", std::move(keys)},
              {"zoom", manual.zoom.value_or(1.0)}};
}

bool is_file(const fs::path& path) {
  // With the error code, a path that can't be examined counts as no file and does not throw.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

Json filler_of(const std::vector<library::ProjectMedia>& media, const clip_model::Filler& filler, const std::string& path,
               std::string_view base) {
  // Stays null when the project's media has no entry with this path; the name then comes from the
  // path itself. The first match wins.
  const library::ProjectMedia* m = nullptr;
  for (const auto& item : media)
    if (item.path == path) {
      m = &item;
      break;
    }
  // Without the file itself, url, proxyUrl and durationMs are all null, even if the media entry
  // knows them; name and path are still given.
  const bool there = is_file(path);
  Json proxy = nullptr, duration = nullptr;
  if (m && there && m->proxy_path && is_file(*m->proxy_path)) proxy = convert_file_src(*m->proxy_path, base);
  if (m && there && m->duration_ms) duration = *m->duration_ms;
  return Json{{"durationMs", std::move(duration)},
              {"fromMs", filler.from_ms.whole().value_or(0)},
              {"name", m ? m->name : name_of(path)},
              {"path", path},
              {"proxyUrl", std::move(proxy)},
              {"url", there ? Json(convert_file_src(path, base)) : Json(nullptr)}};
}

// Crop keyframe times of documents before clip_model::kSpanKeyframesVersion
// are on the output timeline; they become times from the start of the source span.
void to_span_time(Json& plan, const library::ReadOnlyClipDocument& doc) {
  // A span without a start counts as starting at 0.
  const double span = doc.span.start.number().value_or(0.0);
  for (auto& key : plan["keyframes"]) {
    if (!key["timeMs"].is_number()) continue;
    const double t = key["timeMs"].get<double>();
    for (const auto& s : doc.segments) {
      const auto a = s.output.start.number(), b = s.output.end.number(), from = s.source.start.number();
      // Skips segments that show other media or lack a time. Both ends count as inside, so a key
      // on the border of two segments goes to the one listed first. A key that no segment holds
      // keeps its time.
      if ((s.media && !s.media->is_null()) || !a || !b || !from || !(*a <= t && t <= *b)) continue;
      // With a segment at output 2000 to 6000 taken from source 15000, and a span that starts at
      // 10000, a key at 3000 becomes 3000 - 2000 + 15000 - 10000 = 6000.
      key["timeMs"] = num(t - *a + *from - span);
      break;
    }
  }
}

}  // namespace

Json plan_of(const clip_model::Plan& plan) {
  // An explicit array, so a plan without keyframes gives [] and to_span_time can walk it.
  Json keys = Json::array();
  for (const auto& k : plan.keyframes)
    keys.push_back({{"punch", k.punch.value_or(1.0)},
                    {"timeMs", k.time.number().value_or(0.0)},
                    {"x", k.crop.x.value_or(0.0)},
                    {"y", k.crop.y.value_or(0.0)}});
  Json out = {{"cropHeight", plan.crop_height.value_or(1.0)},
              {"cropWidth", plan.crop_width.value_or(1.0)},
              {"frameStrip", plan.frame_strip.value_or(0.0)},
              {"keyframes", std::move(keys)},
              {"layout", plan.layout.value_or("blurred_background")},
              {"panes", plan.panes ? Json(*plan.panes) : Json::array()}};
  // The key is left out otherwise, not written as false.
  if (plan.fitted) out["fitted"] = true;
  return out;
}

Json boxes_of(const std::vector<clip_model::Box>& boxes) {
  Json out = Json::array();
  for (const auto& b : boxes) {
    Json box = {{"x", b.x.value_or(0.5)}, {"y", b.y.value_or(0.5)}, {"zoom", b.zoom.value_or(1.0)}};
    // A box without a shape has no "shape" key at all, not a null one.
    if (b.shape) box["shape"] = num(*b.shape);
    out.push_back(std::move(box));
  }
  return out;
}

Json marker(const std::optional<std::vector<std::vector<clip_model::MarkPoint>>>& marker) {
  // A marker with an empty list of paths is not null: it gives {"paths": []}.
  if (!marker) return nullptr;
  Json out = Json::array();
  for (const auto& path : *marker) {
    Json points = Json::array();
    for (const auto& p : path)
      points.push_back({{"size", p.size.value_or(0.0)},
                        {"timeMs", truncated(p.time.value_or(0.0))},
                        {"x", p.x.value_or(0.0)},
                        {"y", p.y.value_or(0.0)}});
    out.push_back(std::move(points));
  }
  return Json{{"paths", std::move(out)}};
}

Json framed(const std::vector<library::ProjectMedia>& media, const library::ReadOnlyClipDocument& doc, std::string_view base) {
  const clip_model::Frame& f = doc.frame;
  const clip_model::Plan& reframe = f.reframe;
  Json frame = plan_of(reframe);
  // A document without a version counts as an old one. Times are moved only when there is a manual
  // framing, and only after plan_of has put the keyframes into frame.
  if (!(doc.version && *doc.version >= clip_model::kSpanKeyframesVersion) && f.manual) to_span_time(frame, doc);

  // Width and height fall back separately: a width of 1 without a height gives "1:16".
  const auto aw = reframe.aspect_width.whole().value_or(kDefaultAspectWidth);
  const auto ah = reframe.aspect_height.whole().value_or(kDefaultAspectHeight);
  Json zones = Json::object();
  for (const auto& z : kSafeZones) zones[std::string(z.side)] = (reframe.safe_zones.*z.zone).value_or(z.fallback);

  frame["width"] = f.width.number().value_or(kDefaultWidth);
  frame["height"] = f.height.number().value_or(kDefaultHeight);
  frame["aspectRatio"] = fmt::format("{}:{}", aw, ah);
  frame["safeZones"] = std::move(zones);
  frame["subjectCoverage"] = reframe.subject_coverage.value_or(0.0);
  frame["manual"] = f.manual ? manual_of(*f.manual) : Json(nullptr);
  frame["marker"] = marker(f.marker);
  // The fallback is passed on as it stands, but only if it is an object.
  frame["fallback"] = reframe.fallback && reframe.fallback->is_object() ? Json(*reframe.fallback) : Json(nullptr);
  frame["filler"] = f.filler.path ? filler_of(media, f.filler, *f.filler.path, base) : Json(nullptr);
  return frame;
}

}  // namespace editor
