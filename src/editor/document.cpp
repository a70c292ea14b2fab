/*
 * Builds the JSON view of one clip from the project record, the parsed clip document and a few
 * looks at the disk. document() finds the clip by rank, reads the recording's geometry from the
 * probe file, then fills the sections one by one, partly through the helpers here and partly
 * through sibling modules. The same span goes to the waveform, silence and captions, so the three
 * agree on where the clip starts. Captions are written straight into the output text, while the
 * other sections pass through a Json tree.
 */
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

// The error_code overload gives false where the other would throw, so a path that cannot be looked
// at counts as missing. A folder gives false too.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<Json> read_json_file(const fs::path& path) {
  auto text = util::read_file(path);
  if (!text) return std::nullopt;
  // With exceptions turned off, a parse error gives a discarded value, so a half-written file is
  // treated like an absent one.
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

// The size is that of the turned picture: a quarter turn swaps the coded sides, so 1920 by 1080
// becomes 1080 by 1920. Without a "video" object the sides stay 0 and the rate empty.
Probe probe_of(const fs::path& work_dir) {
  Probe p;
  auto media = read_json_file(work_dir / engine::protocol::kMediaFile);
  const Json* video = media ? member(&*media, "video") : nullptr;
  if (!video || !video->is_object()) return p;
  const auto rotation = string_at(video, "/rotation");
  const bool turned = rotation == "quarter" || rotation == "three_quarter";
  p.width = whole_at(video, turned ? "/coded_height" : "/coded_width").value_or(0);
  p.height = whole_at(video, turned ? "/coded_width" : "/coded_height").value_or(0);
  // The nominal rate comes first. The average is tried when either part of the nominal is missing
  // or not above 0, which also keeps a zero denominator out of the division. 30000 over 1001 gives
  // about 29.97.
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

Json edit_of(const library::ReadOnlyClipDocument& doc) {
  Json segments = Json::array(), removals = Json::array();
  for (const auto& s : doc.segments) segments.push_back({{"output", range(s.output)}, {"source", range(s.source)}});
  for (const auto& r : doc.removals) removals.push_back({{"range", range(r.range)}, {"reason", r.reason.value_or("")}});
  return Json{{"removals", std::move(removals)}, {"segments", std::move(segments)}};
}

Json markers_of(const library::ReadOnlyClipDocument& doc) {
  Json out = Json::array();
  // The id is the marker's position, so it is not stable across edits: with the first of two
  // markers gone, marker-1 becomes marker-0.
  for (std::size_t i = 0; i < doc.markers.size(); ++i) {
    const clip_model::Marker& m = doc.markers[i];
    out.push_back({{"atMs", m.at_ms.value_or(0)},
                   {"category", m.category.value_or("general")},
                   {"description", m.description.value_or("")},
                   {"durationMs", m.duration_ms.value_or(0)},
                   {"id", fmt::format("marker-{}", i)},
                   {"name", m.name.value_or("")},
                   {"notes", notes(m.notes)},
                   {"resolved", m.resolved}});
  }
  return out;
}

// Whether the clip must be drawn again from `doc`, read from `spec_path`,
// into `rendered`.
bool render_is_behind(const library::ReadOnlyClipDocument& doc, const std::optional<fs::path>& spec_path,
                      const fs::path& rendered) {
  // Without a spec path no record is looked up and the state starts empty. The fields set next
  // come from `doc`, so the decision concerns the document the caller holds, not a fresh read of
  // the file.
  engine::RenderState state = spec_path ? engine::render_on_disk(*spec_path, rendered) : engine::RenderState{};
  state.document = doc.has_members;
  if (doc.render_digest) state.digest = *doc.render_digest;
  return engine::render_is_behind(state);
}

}  // namespace

Json notes(const std::vector<clip_model::Note>& list) {
  Json out = Json::array();
  for (const auto& n : list)
    out.push_back({{"atMs", n.at_ms.value_or(0)}, {"author", n.author.value_or("")}, {"text", n.text.value_or("")}});
  return out;
}

Json library(const std::vector<std::optional<std::string>>& elements, const std::vector<library::ProjectMedia>& media,
             std::string_view base) {
  Json out = Json::array();
  for (const auto& element : elements) {
    if (!element) continue;
    const std::string& path = *element;
    const library::ProjectMedia* m = nullptr;
    // The first record with the path wins. Paths are compared as written, so two spellings of one
    // file do not match.
    for (const auto& item : media)
      if (item.path == path) {
        m = &item;
        break;
      }
    const bool there = is_file(path);
    // State and failure follow the disk at this moment, not the project record: an item with a
    // full record may still be "missing".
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
      // Without a record the item still carries the same members as above, so a reader finds each
      // key either way. A new member must be added to both branches. `hasAudio` is true here,
      // whereas a record decides it by having an audio codec.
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

std::string document(const library::Project& project, std::uint64_t rank, const library::ReadOnlyClipDocument& doc,
                     const Json* audio, std::string_view base) {
  const fs::path& work_dir = project.job.working_directory;
  const Probe probe = probe_of(work_dir);
  const library::Clip* clip = nullptr;
  for (const auto& c : project.clips)
    if (c.rank == rank) {
      clip = &c;
      break;
    }
  // An unknown rank is not refused: the view is then built from this empty clip, to which `c`
  // refers without a copy.
  static const library::Clip kNoClip;
  const library::Clip& c = clip ? *clip : kNoClip;
  const std::string id = project.id.to_string();
  const library::JobOptions& options = project.options;
  const Span span = span_of(doc);

  Json view = Json::object();
  // The || binds tighter than the ?:, so a full length or given ranges, either one, make it
  // "manual_upload".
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
  // The job's own rate is preferred, the probe file's is the fallback, and null is left when both
  // are absent.
  Json rate = project.job.source_frame_rate ? num(*project.job.source_frame_rate)
                                            : probe.rate ? num(*probe.rate) : Json(nullptr);
  view["source"] = {{"durationMs", project.job.source_duration_ms},
                    {"frameRate", std::move(rate)},
                    {"height", probe.height},
                    {"spanEndMs", num(span.end)},
                    {"spanStartMs", num(span.start)},
                    {"width", probe.width}};
  view["edit"] = edit_of(doc);
  view["media"] = library(doc.media, project.media, base);
  view["sequence"] = sequence(doc);
  view["frame"] = framed(project.media, doc, base);
  view["follow"] = following(doc.follow);
  view["overlays"] = overlay_list(doc, base);
  // An absent list gives [], but a stored null is passed on as null.
  view["brollSlots"] = doc.broll_slots ? Json(*doc.broll_slots) : Json::array();
  // Qualified because the parameter `audio` hides the function of that name.
  view["audio"] = editor::audio(project.media, doc, base);
  view["waveform"] = waveform_of(audio, span);
  view["silence"] = silence_of(audio, span);
  view["cover"] = doc.cover_at_ms.number() ? Json{{"atMs", num(*doc.cover_at_ms.number())}} : Json(nullptr);
  view["shapes"] = Json::array();

  view["render"] = {{"coverUrl", c.cover_path ? Json(convert_file_src(*c.cover_path, base)) : Json(nullptr)},
                    {"failure", nullptr},
                    {"needsRender", render_is_behind(doc, c.spec_path, c.path)},
                    {"previewMadeAt", nullptr},
                    {"previewUrl", nullptr},
                    {"progress", nullptr},
                    {"url", convert_file_src(c.path, base)},
                    {"working", state::not_finished(project.job.state)}};
  // The removal time alone is enough to refuse, even if a file still stands at the source path.
  const bool can_follow =
      !project.source_removed_at_ms && is_file(project.source_path) && is_file(work_dir / engine::protocol::kProxyFile);
  view["capabilities"] = {{"canAddMedia", true},       {"canChangeAspectRatio", true}, {"canFindFootage", true},
                          {"canFollow", can_follow},   {"canPreview", true},           {"rerenderable", true}};
  view["editedAtMs"] = doc.edited_at_ms ? num(*doc.edited_at_ms) : Json(nullptr);
  view["revision"] = doc.revision.value_or(0);
  view["markers"] = markers_of(doc);
  view["transcribed"] = options.transcribe;
  view["preparing"] = nullptr;
  std::string out;
  out.reserve(4096);
  // "captions" is not set in `view`; its writer appends to the output text itself. The lambda
  // borrows `doc` and `span`, which outlive the call.
  write_object(out, view, {{"captions", [&](std::string& o) { write_captions(o, doc, span.start); }}});
  return out;
}

}  // namespace editor
