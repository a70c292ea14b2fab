/*
 * Answers the page's library commands by turning the results of Library calls into JSON or into
 * one error sentence. Listings and search go through as_json. Commands that answer a single
 * project go through record_answer, so a record that cannot be written is reported with its path.
 * The event sink is accepted but not used.
 */
#include "library/commands.hpp"

#include <fmt/format.h>

namespace library {
namespace {

// Either step can fail: the library call, answered by its display text, or writing the result as
// JSON.
template <class T>
json::Answer as_json(const std::expected<T, LibraryError>& result) {
  if (!result) return std::unexpected(result.error().text());
  auto value = json::to_value(*result);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

}  // namespace

json::Answer record_answer(const Library& library, const Project& project) {
  auto value = json::to_value(project);
  if (!value) return std::unexpected(LibraryError::corrupt(library.record_path(project.id), value.error()).text());
  return std::move(*value);
}

json::Answer list_projects_page(const Library& library, events::EventSink&, const ProjectQuery& asked) {
  return as_json(library.page(asked));
}

json::Answer library_digest(const Library& library, events::EventSink&, std::uint64_t recent) {
  return as_json(library.digest(recent));
}

json::Answer search_library(const Library& library, events::EventSink&, const std::string& query) {
  return as_json(library.search(query));
}

json::Answer get_project(const Library& library, events::EventSink&, const util::Uuid& id) {
  auto project = library.load(id);
  if (!project) return std::unexpected(project.error().text());
  return record_answer(library, *project);
}

json::Answer set_clip_verdict(const Library& library, events::EventSink&, const util::Uuid& id, std::uint64_t rank,
                              const std::optional<Verdict>& verdict) {
  auto saved = library.update(id, [&](Project& project) -> std::expected<void, std::string> {
    const std::uint64_t now = library.clock().now_ms();
    bool changed = false;
    for (auto& clip : project.clips) {
      // Clips may share a rank, so the loop goes on after a match. A verdict stamped later than
      // now is kept, and if that leaves nothing changed the answer is the same as for an unknown
      // rank.
      if (clip.rank != rank || (clip.verdict_at_ms && *clip.verdict_at_ms > now)) continue;
      clip.verdict = verdict;
      clip.verdict_at_ms = now;
      changed = true;
    }
    if (!changed) return std::unexpected(fmt::format("There is no clip ranked {} in this project.", rank));
    // Other states stay as they are; a local project remains local.
    if (project.sync.state == SyncState::synced) project.sync.state = SyncState::pending;
    return {};
  });
  if (!saved) return std::unexpected(saved.error().text());
  return record_answer(library, *saved);
}

}  // namespace library
