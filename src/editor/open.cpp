/*
 * Answers the page's requests to open a clip in the editor and to find a project's recording.
 * clip_spec wraps clip_view, which loads the project, finds the clip by rank, reads its document,
 * grants the page the files it names and hands everything to document() for the view's text.
 * project_source grants the recording and its proxy and answers their paths. Failures come back as
 * the message to show, and those in reading a clip's document are logged too.
 */
#include "editor/open.hpp"

#include <system_error>

#include <fmt/format.h>

#include "asset/url.hpp"
#include "clip_model/document.hpp"
#include "editor/document.hpp"
#include "engine/protocol.hpp"
#include "library/clip_document.hpp"
#include "logging/log.hpp"
#include "util/atomic_file.hpp"
#include "util/data_home.hpp"
#include "util/text.hpp"

namespace editor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "tolvo_desktop";

void take(std::vector<std::string>& out, const std::optional<std::string>& path) {
  if (path) out.push_back(*path);
}

// Grants one file the page may load: only an existing regular file, by its
// canonical path. Answers the canonical path, nothing when there is no such
// file, or the refusal of a kept secret.
std::expected<std::optional<fs::path>, std::string> grant(asset::Scope* scope, const fs::path& path) {
  std::error_code ec;
  // Resolves links and "..", so the scope is given the real file. It fails for a path that does
  // not exist, which counts as no file and not as an error.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(canonical, ec)) return std::nullopt;
  if (!scope) return canonical;  // no window: nothing to grant to
  scope->allow_file(canonical);
  // The scope may still refuse a file after allow_file, so it is asked again; this is where a
  // refusal shows.
  if (!scope->allows_canonical(canonical)) return std::unexpected(std::string(kKeptPrivate));
  return canonical;
}

}  // namespace

// Lists the files a clip document names, without looking at the disk. Entries without a path are
// skipped, and a file named twice is listed twice.
std::vector<std::string> borrowed(const library::ReadOnlyClipDocument& doc) {
  std::vector<std::string> out;
  for (const auto& m : doc.media) take(out, m);
  for (const auto& o : doc.overlays) take(out, o.path);
  for (const auto& l : doc.audio.layers) take(out, l.path);
  take(out, doc.frame.filler.path);
  if (doc.audio.music) take(out, doc.audio.music->path);
  return out;
}

std::string current_base() {
  std::string base = asset::media_base();
  // An empty media base means there is none, so the built-in asset base is used.
  return base.empty() ? std::string(asset::kAssetBase) : base;
}

std::expected<std::string, std::string> clip_view(const library::Library& library, asset::Scope* scope, const util::Uuid& id,
                                           std::uint64_t rank, std::string_view base) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  // Points into project->clips, so project must stay alive and unchanged while clip is used.
  const library::Clip* clip = nullptr;
  for (const auto& c : project->clips)
    if (c.rank == rank) {
      clip = &c;
      break;
    }
  if (!clip) return std::unexpected(fmt::format("There is no clip ranked {} in this project.", rank));
  if (!clip->spec_path)
    return std::unexpected(std::string("That clip was made before TolvoClip could edit one. Run the project again."));
  auto text = util::read_file(*clip->spec_path);
  if (!text) {
    logging::warn(kTarget, "a clip's document could not be read",
                  {{"path", *clip->spec_path}, {"error", text.error().message()}});
    // The log gets the path and the system's error; the caller gets only the fixed message.
    return std::unexpected(std::string(library::kDocumentMissing));
  }
  json::Value parsed;
  try {
    parsed = json::Value::parse(*text);
  } catch (const json::Value::exception& e) {
    logging::warn(kTarget, "a clip's document is damaged", {{"path", *clip->spec_path}, {"error", e.what()}});
    return std::unexpected(std::string(library::kDocumentDamaged));
  }
  // Shown from where the engine draws them: files named in an earlier place of the data folder, in its present one.
  if (const auto data = library.data_folder(); !data.empty())
    clip_model::change_files(parsed, [&](std::string_view path) { return util::moved_text(path, data); });
  // Must come after change_files: both spec and the grants below use the moved paths, and parsed
  // is empty of use once it is moved from.
  const auto spec = library::ReadOnlyClipDocument::read(std::move(parsed));
  std::optional<Json> audio;
  if (auto bytes = util::read_file(project->job.working_directory / engine::protocol::kAudioFile)) {
    // Parses without exceptions, unlike the clip document above: a missing or damaged audio file
    // only leaves audio empty, and the view is built without it.
    Json parsed = Json::parse(*bytes, nullptr, false);
    if (!parsed.is_discarded()) audio = std::move(parsed);
  }
  for (const auto& path : borrowed(spec)) {
    auto granted = grant(scope, path);
    // A refused file is logged and the view still opens. A file that is not on disk is no refusal
    // and passes silently.
    if (!granted) {
      // The form with an error code keeps the logging itself from throwing if the path no longer
      // resolves.
      std::error_code ec;
      logging::warn(kTarget, kNotGranted, {{"path", fs::canonical(path, ec)}, {"error", granted.error()}});
    }
  }
  return document(*project, rank, spec, audio ? &*audio : nullptr, base);
}

json::Answer clip_spec(const library::Library& library, asset::Scope* scope, const util::Uuid& id, std::uint64_t rank) {
  // The temporary string from current_base() lives until this call returns, so the string_view
  // made from it stays valid throughout.
  auto view = clip_view(library, scope, id, rank, current_base());
  if (!view) return std::unexpected(view.error());
  // Written as text already: a long clip's view is megabytes of words.
  return json::raw(std::move(*view));
}

json::Answer project_source(const library::Library& library, asset::Scope* scope, const util::Uuid& id) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  // A recording marked as removed is answered as gone, even if a file still lies at its path.
  if (project->source_removed_at_ms || project->source_path.empty()) return std::unexpected(std::string(kSourceGone));
  std::error_code ec;
  const fs::path recording = fs::canonical(project->source_path, ec);
  // A path that does not resolve is an answer and not an error: the stored path with on_disk
  // false. The proxy is not looked for in this case.
  if (ec)
    return json::Value{{"path", util::to_valid_utf8(project->source_path.native())}, {"on_disk", false}, {"proxy", nullptr}};
  auto granted = grant(scope, recording);
  // Unlike in clip_view, a refusal ends the request, here and for the proxy below.
  if (!granted) return std::unexpected(granted.error());
  json::Value proxy = nullptr;
  // Three outcomes: a refusal ends the request, an existing proxy gives its path, and a missing
  // one leaves proxy null.
  if (auto preview = grant(scope, project->job.working_directory / engine::protocol::kProxyFile); !preview)
    return std::unexpected(preview.error());
  else if (*preview)
    proxy = util::to_valid_utf8(preview->value().native());
  // on_disk is false here when the path resolves to something other than a regular file, such as a
  // folder. File names may hold bytes that are not UTF-8, which JSON text can't carry, hence
  // to_valid_utf8.
  return json::Value{{"path", util::to_valid_utf8(recording.native())}, {"on_disk", granted->has_value()}, {"proxy", proxy}};
}

}  // namespace editor
