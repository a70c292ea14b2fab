#include "editor/framing.hpp"

#include <system_error>

#include <fmt/format.h>

namespace editor {

namespace fs = std::filesystem;

namespace {

constexpr double kDefaultWidth = 1080, kDefaultHeight = 1920;
constexpr std::uint64_t kDefaultAspectWidth = 9, kDefaultAspectHeight = 16;

struct SafeZone {
  std::string_view side;
  double fallback;
};
constexpr SafeZone kSafeZones[] = {{"bottom", 0.18}, {"left", 0.05}, {"right", 0.12}, {"top", 0.08}};

Json manual_of(const Json& manual) {
  Json keys = Json::array();
  if (const Json* list = member(&manual, "keyframes"); list && list->is_array())
    for (const auto& k : *list)
      keys.push_back({{"punch", number_or(&k, "/punch", 1.0)},
                      {"sourceMs", whole_at(&k, "/source_ms").value_or(0)},
                      {"x", number_or(&k, "/center/x", 0.5)},
                      {"y", number_or(&k, "/center/y", 0.5)}});
  return Json{{"automatic", string_at(&manual, "/automatic").value_or("blurred_background")},
              {"keyframes", std::move(keys)},
              {"zoom", number_or(&manual, "/zoom", 1.0)}};
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

Json filler_of(const std::vector<library::ProjectMedia>& media, const Json& filler, const std::string& path,
               std::string_view base) {
  const library::ProjectMedia* m = nullptr;
  for (const auto& item : media)
    if (item.path == path) {
      m = &item;
      break;
    }
  const bool there = is_file(path);
  Json proxy = nullptr, duration = nullptr;
  if (m && there && m->proxy_path && is_file(*m->proxy_path)) proxy = convert_file_src(*m->proxy_path, base);
  if (m && there && m->duration_ms) duration = *m->duration_ms;
  return Json{{"durationMs", std::move(duration)},
              {"fromMs", whole_at(&filler, "/from_ms").value_or(0)},
              {"name", m ? m->name : name_of(path)},
              {"path", path},
              {"proxyUrl", std::move(proxy)},
              {"url", there ? Json(convert_file_src(path, base)) : Json(nullptr)}};
}

// Crop keyframe times of documents before version 7 are on the output
// timeline; they become times from the start of the source span.
void to_span_time(Json& plan, const Json& spec) {
  const double span = number_or(&spec, "/source/span/start", 0.0);
  const Json* segments = at(spec, "/source/edit/segments");
  if (!segments || !segments->is_array()) return;
  for (auto& key : plan["keyframes"]) {
    if (!key["timeMs"].is_number()) continue;
    const double t = key["timeMs"].get<double>();
    for (const auto& s : *segments) {
      const Json* media = member(&s, "media");
      auto a = number_at(&s, "/output/start"), b = number_at(&s, "/output/end"), from = number_at(&s, "/source/start");
      if ((media && !media->is_null()) || !a || !b || !from || !(*a <= t && t <= *b)) continue;
      key["timeMs"] = num(t - *a + *from - span);
      break;
    }
  }
}

}  // namespace

Json plan_of(const Json* plan) {
  Json keys = Json::array();
  if (const Json* list = member(plan, "keyframes"); list && list->is_array())
    for (const auto& k : *list)
      keys.push_back({{"punch", number_or(&k, "/punch", 1.0)},
                      {"timeMs", number_or(&k, "/time", 0.0)},
                      {"x", number_or(&k, "/crop/x", 0.0)},
                      {"y", number_or(&k, "/crop/y", 0.0)}});
  const Json* panes = member(plan, "panes");
  Json out = {{"cropHeight", number_or(plan, "/keyframes/0/crop/height", 1.0)},
              {"cropWidth", number_or(plan, "/keyframes/0/crop/width", 1.0)},
              {"frameStrip", number_or(plan, "/frame_strip", 0.0)},
              {"keyframes", std::move(keys)},
              {"layout", string_at(plan, "/layout").value_or("blurred_background")},
              {"panes", panes ? *panes : Json::array()}};
  if (is_true(plan, "/fitted")) out["fitted"] = true;
  return out;
}

Json boxes_of(const Json* value) {
  Json out = Json::array();
  if (!value || !value->is_array()) return out;
  for (const auto& b : *value) {
    Json box = {{"x", number_or(&b, "/x", 0.5)}, {"y", number_or(&b, "/y", 0.5)}, {"zoom", number_or(&b, "/zoom", 1.0)}};
    if (auto shape = number_at(&b, "/shape")) box["shape"] = num(*shape);
    out.push_back(std::move(box));
  }
  return out;
}

Json marker(const Json* marker) {
  const Json* paths = member(marker, "paths");
  if (!paths || !paths->is_array()) return nullptr;
  Json out = Json::array();
  for (const auto& path : *paths) {
    Json points = Json::array();
    if (path.is_array())
      for (const auto& p : path)
        if (p.is_object())
          points.push_back({{"size", number_or(&p, "/size", 0.0)},
                            {"timeMs", truncated(number_or(&p, "/time", 0.0))},
                            {"x", number_or(&p, "/x", 0.0)},
                            {"y", number_or(&p, "/y", 0.0)}});
    out.push_back(std::move(points));
  }
  return Json{{"paths", std::move(out)}};
}

Json framed(const std::vector<library::ProjectMedia>& media, const Json& spec, std::string_view base) {
  const Json* reframe = at(spec, "/frame/reframe");
  const Json* manual = at(spec, "/frame/manual");
  Json frame = plan_of(reframe);
  const auto version = number_at(&spec, "/version");
  if (!(version && *version >= 7) && manual && manual->is_object()) to_span_time(frame, spec);

  const auto aw = whole_at(reframe, "/aspect_ratio/width").value_or(kDefaultAspectWidth);
  const auto ah = whole_at(reframe, "/aspect_ratio/height").value_or(kDefaultAspectHeight);
  Json zones = Json::object();
  for (const auto& z : kSafeZones) zones[std::string(z.side)] = zone(reframe, z.side, z.fallback);
  const Json* fallback = member(reframe, "fallback");
  const auto filler_path = string_at(&spec, "/frame/filler/path");

  frame["width"] = number(spec, {"frame", "width"}).value_or(kDefaultWidth);
  frame["height"] = number(spec, {"frame", "height"}).value_or(kDefaultHeight);
  frame["aspectRatio"] = fmt::format("{}:{}", aw, ah);
  frame["safeZones"] = std::move(zones);
  frame["subjectCoverage"] = number_or(reframe, "/subject_coverage", 0.0);
  frame["manual"] = manual && manual->is_object() ? manual_of(*manual) : Json(nullptr);
  frame["marker"] = marker(at(spec, "/frame/marker"));
  frame["fallback"] = fallback && fallback->is_object() ? *fallback : Json(nullptr);
  frame["filler"] = filler_path ? filler_of(media, *at(spec, "/frame/filler"), *filler_path, base) : Json(nullptr);
  return frame;
}

}  // namespace editor
