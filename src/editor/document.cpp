#include "editor/document.hpp"

#include <system_error>

#include <fmt/format.h>

#include "editor/audio.hpp"
#include "engine/clip_files.hpp"
#include "engine/protocol.hpp"
#include "editor/captions.hpp"
#include "editor/follow.hpp"
#include "editor/framing.hpp"
#include "editor/overlays.hpp"
#include "editor/sequence.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace editor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissing = "This file is not where the project last saw it.";

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<Json> read_json_file(const fs::path& path) {
  auto text = util::read_file(path);
  if (!text) return std::nullopt;
  Json v = Json::parse(*text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json url_or_null(const std::optional<std::string>& path, std::string_view base) {
  return path ? Json(convert_file_src(*path, base)) : Json(nullptr);
}

struct Probe {
  std::uint64_t width = 0, height = 0;
  std::optional<double> rate;
};

Probe probe_of(const fs::path& work_dir) {
  Probe p;
  auto media = read_json_file(work_dir / engine::protocol::kMediaFile);
  const Json* video = media ? member(&*media, "video") : nullptr;
  if (!video || !video->is_object()) return p;
  const auto rotation = string_at(video, "/rotation");
  const bool turned = rotation == "quarter" || rotation == "three_quarter";
  p.width = whole_at(video, turned ? "/coded_height" : "/coded_width").value_or(0);
  p.height = whole_at(video, turned ? "/coded_width" : "/coded_height").value_or(0);
  for (const char* name : {"nominal_frame_rate", "average_frame_rate"}) {
    auto n = number_at(video, fmt::format("/{}/numerator", name));
    auto d = number_at(video, fmt::format("/{}/denominator", name));
    if (n && d && *n > 0 && *d > 0) {
      p.rate = *n / *d;
      break;
    }
  }
  return p;
}

Json edit_of(const Json& spec) {
  Json segments = Json::array(), removals = Json::array();
  if (const Json* list = at(spec, "/source/edit/segments"); list && list->is_array())
    for (const auto& s : *list) segments.push_back({{"output", range(member(&s, "output"))}, {"source", range(member(&s, "source"))}});
  if (const Json* list = at(spec, "/source/edit/removals"); list && list->is_array())
    for (const auto& r : *list)
      removals.push_back({{"range", range(member(&r, "range"))}, {"reason", string_at(&r, "/reason").value_or("")}});
  return Json{{"removals", std::move(removals)}, {"segments", std::move(segments)}};
}

Json markers_of(const Json& spec) {
  Json out = Json::array();
  const Json* list = member(&spec, "markers");
  if (!list || !list->is_array()) return out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& m = (*list)[i];
    const Json* resolved = member(&m, "resolved");
    out.push_back({{"atMs", whole_at(&m, "/at_ms").value_or(0)},
                   {"category", string_at(&m, "/category").value_or("general")},
                   {"description", string_at(&m, "/description").value_or("")},
                   {"durationMs", whole_at(&m, "/duration_ms").value_or(0)},
                   {"id", fmt::format("marker-{}", i)},
                   {"name", string_at(&m, "/name").value_or("")},
                   {"notes", notes(member(&m, "notes"))},
                   {"resolved", resolved && resolved->is_boolean() && resolved->get<bool>()}});
  }
  return out;
}

// Whether the clip must be drawn again from `spec`, read from `spec_path`,
// into `rendered`.
bool render_is_behind(const Json& spec, const std::optional<fs::path>& spec_path, const fs::path& rendered) {
  engine::RenderState state = spec_path ? engine::render_on_disk(*spec_path, rendered) : engine::RenderState{};
  state.document = spec.is_object() && !spec.empty();
  if (const Json* digest = member(&spec, engine::kRenderDigest); digest && digest->is_string())
    state.digest = digest->get<std::string>();
  return engine::render_is_behind(state);
}

}  // namespace

Json notes(const Json* list) {
  Json out = Json::array();
  if (list && list->is_array())
    for (const auto& n : *list)
      if (n.is_object())
        out.push_back({{"atMs", whole_at(&n, "/at_ms").value_or(0)},
                       {"author", string_at(&n, "/author").value_or("")},
                       {"text", string_at(&n, "/text").value_or("")}});
  return out;
}

Json library(const Json* elements, const std::vector<library::ProjectMedia>& media, std::string_view base) {
  Json out = Json::array();
  if (!elements || !elements->is_array()) return out;
  for (const auto& element : *elements) {
    if (!element.is_string()) continue;
    const std::string path = element.get<std::string>();
    const library::ProjectMedia* m = nullptr;
    for (const auto& item : media)
      if (item.path == path) {
        m = &item;
        break;
      }
    const bool there = is_file(path);
    Json item = {{"failure", there ? Json(nullptr) : Json(kMissing)},
                 {"path", path},
                 {"state", there ? "ready" : "missing"},
                 {"url", convert_file_src(path, base)}};
    if (m) {
      item["id"] = m->id.to_string();
      item["kind"] = m->kind;
      item["name"] = m->name;
      item["sourceUrl"] = or_null(m->source_url);
      item["proxyUrl"] = url_or_null(m->proxy_path, base);
      item["thumbnailsUrl"] = url_or_null(m->thumbnails_path, base);
      item["thumbnailColumns"] = or_null(m->thumbnail_columns);
      item["thumbnailRows"] = or_null(m->thumbnail_rows);
      item["durationMs"] = or_null(m->duration_ms);
      item["width"] = or_null(m->width);
      item["height"] = or_null(m->height);
      item["frameRate"] = m->frame_rate ? num(*m->frame_rate) : Json(nullptr);
      item["videoCodec"] = or_null(m->video_codec);
      item["audioCodec"] = or_null(m->audio_codec);
      item["audioChannels"] = or_null(m->audio_channels);
      item["audioSampleRate"] = or_null(m->audio_sample_rate);
      item["sizeBytes"] = or_null(m->size_bytes);
      item["hasAudio"] = m->audio_codec.has_value();
      Json peaks = Json::array();
      for (double p : m->peaks) peaks.push_back(num(p));
      item["peaks"] = std::move(peaks);
      item["beatsMs"] = m->beats_ms;
    } else {
      const std::string name = name_of(path);
      item["id"] = name;
      item["kind"] = "video";
      item["name"] = name;
      for (const char* key : {"sourceUrl", "proxyUrl", "thumbnailsUrl", "thumbnailColumns", "thumbnailRows", "durationMs", "width",
                              "height", "frameRate", "videoCodec", "audioCodec", "audioChannels", "audioSampleRate", "sizeBytes"})
        item[key] = nullptr;
      item["hasAudio"] = true;
      item["peaks"] = Json::array();
      item["beatsMs"] = Json::array();
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::string document(const library::Project& project, std::uint64_t rank, const Json& spec, const Json* audio,
              std::string_view base) {
  const fs::path& work_dir = project.job.working_directory;
  const Probe probe = probe_of(work_dir);
  const library::Clip* clip = nullptr;
  for (const auto& c : project.clips)
    if (c.rank == rank) {
      clip = &c;
      break;
    }
  static const library::Clip kNoClip;
  const library::Clip& c = clip ? *clip : kNoClip;
  const std::string id = project.id.to_string();
  const library::JobOptions& options = project.options;
  const Span span = span_of(spec);

  Json view = Json::object();
  view["origin"] = options.clip_length == "full" || !options.clip_ranges.empty() ? "manual_upload" : "generated_clip";
  view["clip"] = {{"description", or_null(c.description)},
                  {"excerpt", c.excerpt},
                  {"hashtags", c.hashtags},
                  {"id", fmt::format("{}-{}", id, rank)},
                  {"rank", rank},
                  {"score", num(c.score)},
                  {"scored", options.clip_ranges.empty()},
                  {"title", or_null(c.title)}};
  view["project"] = {{"id", id}, {"name", project.name}};
  Json rate = project.job.source_frame_rate ? num(*project.job.source_frame_rate)
                                            : probe.rate ? num(*probe.rate) : Json(nullptr);
  view["source"] = {{"durationMs", project.job.source_duration_ms},
                    {"frameRate", std::move(rate)},
                    {"height", probe.height},
                    {"spanEndMs", num(span.end)},
                    {"spanStartMs", num(span.start)},
                    {"width", probe.width}};
  view["edit"] = edit_of(spec);
  view["media"] = library(at(spec, "/source/media"), project.media, base);
  view["sequence"] = sequence(spec);
  view["frame"] = framed(project.media, spec, base);
  view["follow"] = following(member(&spec, "follow"));
  view["overlays"] = overlay_list(spec, base);
  const Json* slots = member(&spec, "broll_slots");
  view["brollSlots"] = slots ? *slots : Json::array();
  view["audio"] = editor::audio(project.media, spec, base);
  view["waveform"] = waveform_of(audio, span);
  view["silence"] = silence_of(audio, span);
  auto cover = number_at(&spec, "/cover/at_ms");
  view["cover"] = cover ? Json{{"atMs", num(*cover)}} : Json(nullptr);
  view["shapes"] = Json::array();

  view["render"] = {{"coverUrl", c.cover_path ? Json(convert_file_src(*c.cover_path, base)) : Json(nullptr)},
                    {"failure", nullptr},
                    {"needsRender", render_is_behind(spec, c.spec_path, c.path)},
                    {"previewMadeAt", nullptr},
                    {"previewUrl", nullptr},
                    {"progress", nullptr},
                    {"url", convert_file_src(c.path, base)},
                    {"working", state::not_finished(project.job.state)}};
  const bool can_follow =
      !project.source_removed_at_ms && is_file(project.source_path) && is_file(work_dir / engine::protocol::kProxyFile);
  view["capabilities"] = {{"canAddMedia", true},       {"canChangeAspectRatio", true}, {"canFindFootage", true},
                          {"canFollow", can_follow},   {"canPreview", true},           {"rerenderable", true}};
  auto edited = number_at(&spec, "/edited_at_ms");
  view["editedAtMs"] = edited ? num(*edited) : Json(nullptr);
  view["revision"] = whole_at(&spec, "/revision").value_or(0);
  view["markers"] = markers_of(spec);
  view["transcribed"] = options.transcribe;
  view["preparing"] = nullptr;
  std::string out;
  out.reserve(4096);
  write_object(out, view, {{"captions", [&](std::string& o) { write_captions(o, spec, span.start); }}});
  return out;
}

}  // namespace editor
