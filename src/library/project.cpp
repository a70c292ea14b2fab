#include "library/project.hpp"

#include "util/data_home.hpp"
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

// Calls `visit` on every path the record names: a path, or a path's text.
template <class P, class Visit>
void each_path(P& p, const Visit& visit) {
  visit(p.source_path);
  if (p.poster_path) visit(*p.poster_path);
  visit(p.job.working_directory);
  for (auto& clip : p.clips) {
    visit(clip.path);
    for (auto* path : {&clip.subtitle_path, &clip.cover_path, &clip.spec_path})
      if (*path) visit(**path);
  }
  for (auto& item : p.media) {
    visit(item.path);
    for (auto* path : {&item.proxy_path, &item.thumbnails_path})
      if (*path) visit(**path);
  }
}

std::string_view text_of(const fs::path& path) { return path.native(); }
std::string_view text_of(const std::string& path) { return path; }

// Replaces each path for which `change` (a path's text to its new text, if
// any) has another.
template <class Change>
void change_paths(Project& project, const Change& change) {
  each_path(project, [&](auto& path) {
    if (auto changed = change(text_of(path))) path = std::move(*changed);
  });
}

// A folder in lexically normal form, without a trailing separator.
fs::path normal_folder(const fs::path& folder) {
  auto f = folder.lexically_normal();
  if (!f.has_filename()) f = f.parent_path();
  return f;
}

// The path below `folder` (both absolute, the folder as `normal_folder` gives
// it, compared by their components), or nothing when it is not strictly inside it.
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
  const auto p = path.lexically_normal();
  auto pi = p.begin();
  for (const auto& part : folder) {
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

// An absolute path of plain names (no empty, "." or ".." step, no trailing
// separator): it is its own lexically normal form and its components are its
// text between separators.
bool plain(std::string_view s) {
  if (s.size() < 2 || s.front() != '/') return false;
  for (std::size_t at = 1; at <= s.size();) {
    auto end = s.find('/', at);
    if (end == std::string_view::npos) end = s.size();
    const auto name = s.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = end + 1;
  }
  return true;
}

// How paths inside one project folder are stored.
class Stored {
 public:
  explicit Stored(const fs::path& folder) : folder_(normal_folder(folder)), base_plain_(plain(base())) {}

  // The stored text of an absolute path strictly inside the folder; nothing
  // for any other path.
  std::optional<std::string> relative(std::string_view path) const {
    if (!path.starts_with('/')) return std::nullopt;
    // Where the folder and the path are both plain, a prefix of the text up
    // to a separator is the same test as comparing their components.
    if (base_plain_ && plain(path)) {
      const auto base = this->base();
      if (path.size() > base.size() + 1 && path.starts_with(base) && path[base.size()] == '/')
        return std::string(kHere).append(path.substr(base.size() + 1));
      return std::nullopt;
    }
    if (auto inside = below(fs::path(path), folder_)) return (fs::path(kHere) / *inside).native();
    return std::nullopt;
  }

 private:
  std::string_view base() const { return folder_.native(); }

  fs::path folder_;  // normal, as `below` takes it
  bool base_plain_ = false;
};

}  // namespace

std::optional<Project> stored_form(const Project& project, const fs::path& folder) {
  if (!folder.is_absolute()) return std::nullopt;
  const Stored stored(folder);
  bool changes = false;
  each_path(project, [&](const auto& path) { changes = changes || stored.relative(text_of(path)); });
  if (!changes) return std::nullopt;
  auto copy = project;
  change_paths(copy, [&](std::string_view path) { return stored.relative(path); });
  return copy;
}

void resolve_paths(Project& project, const fs::path& folder) {
  if (!folder.is_absolute()) return;
  change_paths(project, [&](std::string_view text) -> std::optional<std::string> {
    if (!text.starts_with(kHere)) return std::nullopt;
    const fs::path path(text);
    if (!kept_inside(path)) return std::nullopt;
    return (folder / path).lexically_normal().native();
  });
}

namespace {

// The project's folder named `name` whose path `named` (one the record
// names) lies in, when `named` is below a folder of that name: the folder's
// path as the record has it.
std::optional<fs::path> folder_named(const fs::path& named, const std::string& name) {
  if (!named.is_absolute()) return std::nullopt;
  const auto n = named.lexically_normal();
  fs::path folder;
  for (const auto& part : n) {
    folder /= part;
    if (part == name) return folder;
  }
  return std::nullopt;
}

// Takes every path below `was` (and `was` itself) below `now`.
void move_over(Project& project, const fs::path& was, const fs::path& now) {
  const Stored stored(was);
  const auto base = normal_folder(was);
  change_paths(project, [&](std::string_view text) -> std::optional<std::string> {
    if (!text.starts_with('/')) return std::nullopt;
    if (normal_folder(fs::path(text)) == base) return now.lexically_normal().native();
    auto below = stored.relative(text);
    if (!below) return std::nullopt;
    return (now / fs::path(*below).lexically_normal()).lexically_normal().native();
  });
}

// Moves the record's paths below its folder `name` over to `home / name`,
// when that is there and the record names the folder, in a folder named as
// `home` is, elsewhere.
void rehome_folder(Project& project, const fs::path& named, const fs::path& home, const std::string& name) {
  if (home.empty() || !home.is_absolute()) return;
  const auto was = folder_named(named, name);
  const fs::path base = normal_folder(home);
  if (!was || was->parent_path().filename() != base.filename()) return;
  const fs::path now = base / name;
  if (normal_folder(*was) == now) return;
  std::error_code ec;
  if (!fs::is_directory(now, ec)) return;
  move_over(project, *was, now);
}

}  // namespace

void rehome(Project& project, const fs::path& jobs, const fs::path& sources, const fs::path& media,
            const fs::path& data) {
  const std::string id = project.id.to_string();
  rehome_folder(project, project.job.working_directory, jobs, project.job.engine_job_id.to_string());
  rehome_folder(project, project.source_path, sources, id);
  for (const auto& item : project.media)
    if (folder_named(fs::path(item.path), id)) {
      rehome_folder(project, fs::path(item.path), media, id);
      break;
    }
  if (data.empty()) return;
  const auto moved = [&](std::string_view text) { return util::moved_text(text, data); };
  change_paths(project, moved);
  for (auto* path : {&project.options.brand_logo_path, &project.options.brand_music_path})
    if (*path)
      if (auto changed = moved(util::trim(**path))) *path = std::move(*changed);
}

}  // namespace library

template std::expected<library::Project, std::string> json::from_text<library::Project>(std::string_view);
template std::expected<library::Project, std::string> json::from_value<library::Project>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::Project>(const library::Project&);
template std::expected<library::ProjectMedia, std::string> json::from_value<library::ProjectMedia>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::ProjectMedia>(const library::ProjectMedia&);
