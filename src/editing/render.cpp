/*
 * Runs the engine's render for one clip and, for a full render, records the result. render_clip
 * takes the paths and the place from start_clip_work, passes them to render_one and turns the
 * engine's progress into events for the page. A preview returns as soon as the engine has
 * answered, so it leaves the project record alone. After a full render the record is updated first
 * and the changed project is announced second.
 */
#include "editing/render.hpp"

#include "editing/edits.hpp"
#include "engine/protocol.hpp"
#include "events/names.hpp"

namespace editing {

namespace p = engine::protocol;

std::expected<Rendered, engine::EngineError> render_one(const engine::EnginePaths& paths,
                                                        const std::filesystem::path& spec, bool preview,
                                                        const std::function<void(double fraction)>& on_progress,
                                                        const std::vector<std::string>& place) {
  std::vector<std::string> arguments = {std::string(p::kRender), engine::path_text(spec), std::string(p::kFormat),
                                        std::string(p::kJson)};
  if (preview) arguments.emplace_back(p::kPreview);
  arguments.insert(arguments.end(), place.begin(), place.end());
  // Progress is passed on while the engine runs; events of other kinds are ignored here, and the
  // answer is read from the outcome afterwards.
  auto outcome = engine::run_following(paths, std::move(arguments), [&](const engine::EngineEvent& event) {
    if (event.kind == engine::EngineEvent::Kind::RenderProgress) on_progress(event.fraction);
  });
  return engine::read_answer<Rendered>(outcome);
}

json::Answer render_clip(const Context& c, const util::Uuid& id, std::uint64_t rank, bool preview) {
  auto work = start_clip_work(c, id, rank);
  if (!work) return std::unexpected(work.error());
  auto rendered = render_one(
      work->paths, work->place.spec, preview,
      [&](double fraction) { c.events.emit(events::kRenderProgress, engine::progress_payload(id, rank, fraction)); },
      work->place.arguments(true));
  if (!rendered) return std::unexpected(rendered.error().display());
  const json::Value answer = engine::path_text(rendered->path);
  if (preview) return answer;

  // Under the record's lock, so an edit finishing meanwhile is not lost.
  std::optional<library::Project> changed;
  auto saved = c.library.update(id, [&](library::Project& project) -> std::expected<void, std::string> {
    for (auto& clip : project.clips) {
      if (clip.rank != rank) continue;
      clip.path = rendered->path;
      clip.rendered_at_ms = c.library.clock().now_ms();
      break;
    }
    // Reached even when no clip has this rank: then no path is set, but the project is still
    // marked pending.
    project.sync.state = library::SyncState::pending;
    changed = project;
    return {};
  });
  // On success the project that update returns replaces the copy taken in the callback.
  if (saved) changed = std::move(*saved);
  if (changed)
    if (auto payload = json::to_value(*changed)) c.events.emit(events::kJobFinished, *payload);
  return answer;
}

}  // namespace editing
