/*
 * Applies edits to clips by running the engine on their documents and then bringing the project
 * record up to date. An edit first takes the editing guard, then finds the clip in a finished
 * project, checks its document, and runs the engine under a lock for that document. What the
 * record keeps of a clip is read back from the changed document. The same change can also go to
 * all other clips of a project, where one failing clip does not stop the rest.
 */
#include "editing/edits.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "clip_model/document.hpp"
#include "engine/clip_files.hpp"
#include "engine/protocol.hpp"
#include "json/parse.hpp"
#include "library/clip_document.hpp"
#include "logging/log.hpp"
#include "util/atomic_file.hpp"

namespace editing {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

constexpr std::string_view kTarget = "tolvo::editing";

// One lock per clip document, by its canonical path.
std::shared_ptr<std::mutex> document_lock(const fs::path& spec) {
  // Guards the map only and is released on return. A caller waits on the document's own mutex
  // after that, so a slow edit of one clip does not hold up another.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  std::error_code ec;
  // Different spellings of a path must give one key: "clips/../clips/a.json" and "clips/a.json"
  // share a lock. The weak form also accepts a path whose last parts do not exist.
  fs::path key = fs::weakly_canonical(spec, ec);
  if (ec) key = spec;
  std::lock_guard lock(mutex);
  auto& held = locks[key.string()];
  if (!held) held = std::make_shared<std::mutex>();
  return held;
}

// The clip document read once, for everything a clip's record takes from it.
std::optional<library::ReadOnlyClipDocument> read_document(const fs::path& spec) {
  auto text = util::read_file(spec);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return library::ReadOnlyClipDocument::read(std::move(*value));
}

}  // namespace

// Answers nothing when the document can be used. A file that is absent or can't be read gives the
// "missing" sentence; bad JSON or a wrong shape gives the "damaged" one, with the exact fault only
// in the log.
std::optional<std::string> clip_document_refusal(const fs::path& spec) {
  std::error_code ec;
  if (!fs::is_regular_file(spec, ec)) {
    logging::warn(kTarget, "a clip's document is not there", {{"path", spec}});
    return std::string(library::kDocumentMissing);
  }
  auto text = util::read_file(spec);
  if (!text) {
    logging::warn(kTarget, "a clip's document could not be read", {{"path", spec}, {"error", text.error().message()}});
    return std::string(library::kDocumentMissing);
  }
  auto value = json::parse(*text);
  if (!value) {
    logging::warn(kTarget, "a clip's document is damaged", {{"path", spec}, {"error", value.error()}});
    return std::string(library::kDocumentDamaged);
  }
  if (auto fault = clip_model::shape_fault(*value)) {
    logging::warn(kTarget, "a clip's document is not of a clip's shape", {{"path", spec}, {"fault", *fault}});
    return std::string(library::kDocumentDamaged);
  }
  return std::nullopt;
}

// Each folder or file is a pair of option and path, and an empty one is left out with its option.
// With no data folder and no recording asked for, just the work folder's two words remain.
std::vector<std::string> ClipPlace::arguments(bool with_recording) const {
  std::vector<std::string> out = {std::string(p::kWorkDir), engine::path_text(work)};
  if (!data.empty()) {
    out.emplace_back(p::kDataFolder);
    out.push_back(engine::path_text(data));
  }
  if (with_recording && !recording.empty()) {
    out.emplace_back(p::kRecording);
    out.push_back(engine::path_text(recording));
  }
  return out;
}

std::optional<std::string> placed_document_refusal(const fs::path& spec, const fs::path& work) {
  if (auto refusal = clip_document_refusal(spec)) return refusal;
  // The path comes from the stored record, so it is checked to lie in this project's clips folder
  // before the engine is run on it. The user reads the "damaged" sentence for this case too.
  if (!engine::in_clips_folder(spec, work)) {
    logging::warn(kTarget, "a clip's document lies outside its project's clips folder", {{"path", spec}, {"work", work}});
    return std::string(library::kDocumentDamaged);
  }
  return std::nullopt;
}

std::expected<ClipPlace, std::string> clip_place_of(const library::Library& library, const util::Uuid& id,
                                                    std::uint64_t rank) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  // A project whose job is still running is refused before its clips are looked at.
  if (state::not_finished(project->job.state)) return std::unexpected(std::string(kStillRunning));
  for (const auto& clip : project->clips) {
    if (clip.rank != rank) continue;
    // A clip without a document gets the same answer as a rank that does not exist.
    if (!clip.spec_path) break;
    const fs::path& work = project->job.working_directory;
    if (auto refusal = placed_document_refusal(*clip.spec_path, work)) return std::unexpected(std::move(*refusal));
    // The data folder stays empty here, because the library does not supply it; start_clip_work
    // fills it in.
    return ClipPlace{*clip.spec_path, work, project->source_path};
  }
  return std::unexpected(fmt::format("There is no clip ranked {} to edit in this project.", rank));
}

std::expected<fs::path, std::string> spec_path_of(const library::Library& library, const util::Uuid& id,
                                                  std::uint64_t rank) {
  auto place = clip_place_of(library, id, rank);
  if (!place) return std::unexpected(std::move(place.error()));
  return std::move(place->spec);
}

// The guard is taken before the project is loaded and moves into the answer, so it is held for as
// long as the caller keeps the ClipWork. On a refusal it goes at the return.
std::expected<ClipWork, std::string> start_clip_work(const Context& c, const util::Uuid& id, std::uint64_t rank) {
  auto guard = c.work.editing();
  if (!guard) return std::unexpected(guard.error());
  guard->wake_when_finished(c.wake);
  engine::EnginePaths paths = c.engine;
  auto place = clip_place_of(c.library, id, rank);
  if (!place) return std::unexpected(place.error());
  place->data = c.app_data;
  return ClipWork{std::move(*guard), std::move(paths), std::move(*place)};
}

// Turns a null title or description into an empty string: {"title": null} becomes {"title": ""}.
// Other keys, and a change that is no object, pass through. The value is a copy, so the caller's
// change keeps its null.
json::Value clearing_as_empty(json::Value change) {
  if (!change.is_object()) return change;
  for (const char* key : {"title", "description"})
    if (change.contains(key) && change[key].is_null()) change[key] = "";
  return change;
}

std::expected<Edited, engine::EngineError> apply_change(const engine::EnginePaths& paths, const fs::path& spec,
                                                        const json::Value& change, const std::vector<std::string>& place) {
  // The shared pointer is declared before the lock, so the mutex outlives the guard that releases
  // it.
  auto held = document_lock(spec);
  std::lock_guard lock(*held);
  std::vector<std::string> arguments = {std::string(p::kEdit), engine::path_text(spec), std::string(p::kFormat),
                                        std::string(p::kJson)};
  arguments.insert(arguments.end(), place.begin(), place.end());
  return engine::read_answer<Edited>(engine::run(paths, arguments, json::compact(clearing_as_empty(change))));
}

// With clips ranked 1, 2 and 3 and 2 excepted, gives the documents of 1 and 3; clips without a
// document are skipped.
std::vector<fs::path> other_clip_specs(const library::Project& project, std::uint64_t except_rank) {
  std::vector<fs::path> out;
  for (const auto& clip : project.clips)
    if (clip.rank != except_rank && clip.spec_path) out.push_back(*clip.spec_path);
  return out;
}

json::Answer edit_clip(const Context& c, const util::Uuid& id, std::uint64_t rank, const json::Value& change) {
  auto work = start_clip_work(c, id, rank);
  if (!work) return std::unexpected(work.error());
  auto edited = apply_change(work->paths, work->place.spec, change, work->place.arguments(false));
  if (!edited) return std::unexpected(edited.error().display());
  const std::uint64_t now = c.library.clock().now_ms();
  // Read before the update below, so the file is not read while the record is locked. The path is
  // the one the engine answered with.
  const auto document = read_document(edited->spec_path);

  // Under the record's lock, so a render finishing meanwhile is not lost.
  (void)c.library.update(id, [&](library::Project& project) -> std::expected<void, std::string> {
    for (auto& clip : project.clips) {
      if (clip.rank != rank) continue;
      clip.edited_at_ms = now;
      // The edit did happen, so its time is kept even when the document can't be read back; the
      // other fields then stay as they were.
      if (!document) continue;
      clip.take_wording(change, *document);
      clip.take_excerpt(*document);
      // Framing is taken only when the record names the same document that the engine answered
      // with.
      if (clip.spec_path && *clip.spec_path == edited->spec_path) clip.take_framing(*document);
    }
    project.sync.state = library::SyncState::pending;
    return {};
  });
  auto answer = json::to_value(*edited);
  if (!answer) return std::unexpected(answer.error());
  return *answer;
}

// Gives the change to every clip but one and answers how many took it. One guard covers the whole
// run, while each document is locked only for its own edit.
json::Answer apply_to_project_clips(const Context& c, const util::Uuid& id, std::uint64_t except, json::Value change,
                                    std::optional<bool> dry) {
  auto guard = c.work.editing();
  if (!guard) return std::unexpected(guard.error());
  guard->wake_when_finished(c.wake);

  auto project = c.library.load(id);
  if (!project) return std::unexpected(project.error().text());
  if (state::not_finished(project->job.state)) return std::unexpected(std::string(kStillRunning));
  const engine::EnginePaths paths = c.engine;
  const auto specs = other_clip_specs(*project, except);
  // A dry run answers before any document is checked or changed, so its count can be higher than
  // that of the real run.
  if (dry.value_or(false)) return json::Value(specs.size());
  // The document path is left empty: arguments() does not use it, and each clip's own path is
  // passed separately.
  const ClipPlace place{{}, project->job.working_directory, project->source_path, c.app_data};

  const std::uint64_t now = c.library.clock().now_ms();
  // One time is set for all clips, the same one the record gets below, unless the change already
  // carries its own.
  if (change.is_object() && !change.contains("edited_at_ms")) change["edited_at_ms"] = now;
  std::vector<fs::path> took;
  std::vector<std::string> failures;
  for (const auto& spec : specs) {
    if (auto refusal = placed_document_refusal(spec, place.work)) {
      failures.push_back(std::move(*refusal));
      continue;
    }
    auto edited = apply_change(paths, spec, change, place.arguments(false));
    if (edited) {
      took.push_back(spec);
      continue;
    }
    const auto text = edited.error().display();
    logging::warn(kTarget, "a clip did not take the change given to every clip", {{"spec", spec}, {"error", text}});
    failures.push_back(text);
  }
  // With nothing changed, the first failure stands for all of them. No failure either means there
  // were no other clips, which is a plain 0.
  if (took.empty()) {
    if (!failures.empty()) return std::unexpected(failures.front());
    return json::Value(0);
  }
  (void)c.library.update(id, [&](library::Project& record) -> std::expected<void, std::string> {
    bool stamped = false;
    for (auto& clip : record.clips) {
      // Clips are matched by document path against those that took the change. If two of three
      // did, only those two are stamped and the answer is 2.
      if (!clip.spec_path || std::find(took.begin(), took.end(), *clip.spec_path) == took.end()) continue;
      clip.edited_at_ms = now;
      stamped = true;
      if (const auto document = read_document(*clip.spec_path)) clip.take_excerpt(*document);
    }
    // The record may have changed since it was loaded. If none of its clips match any more, this
    // leaves before the sync state is set to pending.
    if (!stamped) return std::unexpected(std::string("no clip took the change"));
    record.sync.state = library::SyncState::pending;
    return {};
  });
  return json::Value(took.size());
}

}  // namespace editing
