#include "library/project.hpp"

#include "util/text.hpp"

namespace library {

std::string file_name_of(const std::filesystem::path& path) {
  auto p = path;
  // A trailing separator is ignored: "talk.mp4/" names talk.mp4.
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  auto name = p.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return util::to_valid_utf8(name.native());
}

Project Project::create(std::string name, std::filesystem::path source_path, JobOptions options,
                        const std::filesystem::path& jobs_dir, const util::Clock& clock) {
  Project p;
  p.job.engine_job_id = util::Uuid::random_v4();
  p.source_filename = file_name_of(source_path);
  p.id = util::Uuid::random_v4();
  p.options = JobOptions::consistent_with_transcription(std::move(options));
  p.created_at_ms = clock.now_ms();
  p.job.working_directory = jobs_dir / p.job.engine_job_id.to_string();
  p.name = std::move(name);
  p.source_path = std::move(source_path);
  return p;
}

Project Project::from_link(std::string name, std::string link, std::optional<std::string> site, JobOptions options,
                           const std::filesystem::path& jobs_dir, const util::Clock& clock) {
  Project p = create(std::move(name), {}, std::move(options), jobs_dir, clock);
  p.source_url = std::move(link);
  p.source_site = std::move(site);
  return p;
}

void Project::fetched(std::filesystem::path file, std::optional<std::filesystem::path> poster) {
  source_filename = file_name_of(file);
  source_path = std::move(file);
  source_removed_at_ms.reset();
  poster_path = std::move(poster);
}

std::expected<std::string, std::string> to_pretty(const Project& project) { return json::to_pretty(project); }
std::expected<json::PrettyText, std::string> write_pretty(const Project& project) { return json::write_pretty(project); }
std::expected<std::string, std::string> to_compact(const Project& project) { return json::to_compact(project); }
std::expected<Project, std::string> read_project(std::string_view text) { return json::from_text<Project>(text); }

namespace {

namespace fs = std::filesystem;

// Calls `change` on every path the record names.
template <class Change>
void each_path(Project& p, const Change& change) {
  auto text = [&](std::string& s) {
    fs::path path(s);
    change(path);
    s = path.native();
  };
  change(p.source_path);
  if (p.poster_path) change(*p.poster_path);
  change(p.job.working_directory);
  for (auto& clip : p.clips) {
    change(clip.path);
    for (auto* path : {&clip.subtitle_path, &clip.cover_path, &clip.spec_path})
      if (*path) change(**path);
  }
  for (auto& item : p.media) {
    text(item.path);
    for (auto* path : {&item.proxy_path, &item.thumbnails_path})
      if (*path) text(**path);
  }
}

// The path below `folder` (both absolute, compared by their components), or
// nothing when it is not strictly inside it.
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
  const auto p = path.lexically_normal();
  auto f = folder.lexically_normal();
  if (!f.has_filename()) f = f.parent_path();
  auto pi = p.begin();
  for (const auto& part : f) {
    if (pi == p.end() || *pi != part) return std::nullopt;
    ++pi;
  }
  fs::path rest;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rest /= *pi;
  if (rest.empty()) return std::nullopt;
  return rest;
}

// A path kept relative to the project's folder starts "./": a relative path
// of an earlier record (relative to wherever the app ran) is told apart.
constexpr std::string_view kHere = "./";

// A path kept relative that names something inside the folder: no step up
// out of it.
bool kept_inside(const fs::path& path) {
  if (!path.native().starts_with(kHere)) return false;
  const auto n = path.lexically_normal();
  return !n.empty() && n != "." && *n.begin() != "..";
}

}  // namespace

Project stored_form(Project project, const fs::path& folder) {
  if (!folder.is_absolute()) return project;
  each_path(project, [&](fs::path& path) {
    if (!path.is_absolute()) return;
    if (auto inside = below(path, folder)) path = fs::path(kHere) / *inside;
  });
  return project;
}

void resolve_paths(Project& project, const fs::path& folder) {
  if (!folder.is_absolute()) return;
  each_path(project, [&](fs::path& path) {
    if (!kept_inside(path)) return;
    path = (folder / path).lexically_normal();
  });
}

}  // namespace library

template std::expected<library::Project, std::string> json::from_text<library::Project>(std::string_view);
template std::expected<library::Project, std::string> json::from_value<library::Project>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::Project>(const library::Project&);
template std::expected<library::ProjectMedia, std::string> json::from_value<library::ProjectMedia>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::ProjectMedia>(const library::ProjectMedia&);
