#include "library/commands.hpp"

#include <fmt/format.h>

namespace library {
namespace {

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

json::Answer list_projects_page(const Library& library, events::EventSink&, const json::Value& args) {
  auto asked = json::arg<ProjectQuery>(args, "asked", "list_projects_page");
  if (!asked) return std::unexpected(asked.error());
  return as_json(library.page(*asked));
}

json::Answer library_digest(const Library& library, events::EventSink&, const json::Value& args) {
  auto recent = json::arg<std::uint64_t>(args, "recent", "library_digest");
  if (!recent) return std::unexpected(recent.error());
  return as_json(library.digest(*recent));
}

json::Answer search_library(const Library& library, events::EventSink&, const json::Value& args) {
  auto query = json::arg<std::string>(args, "query", "search_library");
  if (!query) return std::unexpected(query.error());
  return as_json(library.search(*query));
}

json::Answer get_project(const Library& library, events::EventSink&, const json::Value& args) {
  auto id = json::arg<util::Uuid>(args, "id", "get_project");
  if (!id) return std::unexpected(id.error());
  auto project = library.load(*id);
  if (!project) return std::unexpected(project.error().text());
  return record_answer(library, *project);
}

json::Answer set_clip_verdict(const Library& library, events::EventSink&, const json::Value& args) {
  constexpr std::string_view kName = "set_clip_verdict";
  auto id = json::arg<util::Uuid>(args, "id", kName);
  if (!id) return std::unexpected(id.error());
  auto rank = json::arg<std::uint64_t>(args, "rank", kName);
  if (!rank) return std::unexpected(rank.error());
  auto verdict = json::optional_arg<Verdict>(args, "verdict", kName);
  if (!verdict) return std::unexpected(verdict.error());

  auto saved = library.update(*id, [&](Project& project) -> std::expected<void, std::string> {
    const std::uint64_t now = library.clock().now_ms();
    bool changed = false;
    for (auto& clip : project.clips) {
      if (clip.rank != *rank || (clip.verdict_at_ms && *clip.verdict_at_ms > now)) continue;
      clip.verdict = *verdict;
      clip.verdict_at_ms = now;
      changed = true;
    }
    if (!changed) return std::unexpected(fmt::format("There is no clip ranked {} in this project.", *rank));
    if (project.sync.state == SyncState::synced) project.sync.state = SyncState::pending;
    return {};
  });
  if (!saved) return std::unexpected(saved.error().text());
  return record_answer(library, *saved);
}

}  // namespace library
