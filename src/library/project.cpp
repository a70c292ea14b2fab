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

}  // namespace library

template std::expected<library::Project, std::string> json::from_text<library::Project>(std::string_view);
template std::expected<library::Project, std::string> json::from_value<library::Project>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::Project>(const library::Project&);
template std::expected<library::ProjectMedia, std::string> json::from_value<library::ProjectMedia>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::ProjectMedia>(const library::ProjectMedia&);
