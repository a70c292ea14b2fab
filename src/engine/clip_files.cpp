/*
 * Maps a clip's document to the files beside it and tells whether its render is out of date. The
 * names all derive from clip_name_of, which strips the ending that spec_file adds. render_record
 * builds the JSON that render_on_disk later reads back, and render_is_behind compares the digest
 * found there with the document's. render_on_disk fills in only the render's side of RenderState;
 * the document and its current digest must be set by the caller before render_is_behind can judge.
 */
#include "engine/clip_files.hpp"

#include <sys/stat.h>

#include <system_error>

#include "engine/protocol.hpp"
#include "util/atomic_file.hpp"

namespace engine {

namespace fs = std::filesystem;

fs::path spec_file(const fs::path& dir, std::string_view name) {
  std::string file(name);
  // The ending is appended as text, so a dot inside the clip's name is kept and not taken for an
  // extension.
  file += kSpecEnding;
  return dir / file;
}

std::optional<std::string> clip_name_of(const fs::path& spec) {
  std::string name = spec.filename().string();
  // A file named by the ending alone has no clip name and is refused.
  if (!name.ends_with(kSpecEnding) || name.size() == kSpecEnding.size()) return std::nullopt;
  name.resize(name.size() - kSpecEnding.size());
  return name;
}

std::optional<fs::path> render_record_of(const fs::path& spec) {
  auto name = clip_name_of(spec);
  if (!name) return std::nullopt;
  *name += kRenderedEnding;
  return spec.parent_path() / *name;
}

DrawnFiles drawn_files(const fs::path& spec, bool preview) {
  // A file without the usual ending falls back to its name minus the last extension, so this
  // always yields paths.
  const std::string name = clip_name_of(spec).value_or(spec.stem().string());
  const std::string stem = preview ? name + ".preview" : name;
  const fs::path folder = spec.parent_path();
  return {folder / (stem + ".mp4"), folder / (stem + ".ass")};
}

bool in_clips_folder(const fs::path& spec, const fs::path& work) {
  // Relative paths are refused because the comparison below is purely textual and would depend on
  // the current folder.
  if (!spec.is_absolute() || !work.is_absolute() || !clip_name_of(spec)) return false;
  const fs::path clips = work.lexically_normal() / protocol::kClipsDir;
  if (spec.lexically_normal().parent_path() != clips) return false;
  // The document itself is no link, and its folder is the work folder's own.
  struct stat st {};
  if (::lstat(spec.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::error_code ec;
  const fs::path real_folder = fs::canonical(spec.parent_path(), ec);
  if (ec) return false;
  // The folder name is added after the work path is resolved. Links above the work folder
  // therefore resolve alike on both sides, while a clips folder that is itself a link leads
  // elsewhere and fails the comparison.
  const fs::path real_clips = fs::canonical(work, ec) / protocol::kClipsDir;
  return !ec && real_folder == real_clips;
}

json::Value render_record(std::optional<std::string_view> digest) {
  json::Value record = json::Value::object();
  // The key is written even without a digest, as null, because render_on_disk treats a record
  // lacking it as no record.
  record[std::string(kSpecDigest)] = digest ? json::Value(std::string(*digest)) : json::Value(nullptr);
  return record;
}

bool render_is_behind(const RenderState& state) {
  if (!state.document) return false;
  // A missing video, a missing record or a digest that differs each suffices to call the render
  // behind.
  return !state.rendered || !state.recorded || state.recorded_digest != state.digest;
}

RenderState render_on_disk(const fs::path& spec, const fs::path& rendered) {
  RenderState state;
  std::error_code ec;
  // An error while looking at the file counts as no render.
  state.rendered = !rendered.empty() && fs::is_regular_file(rendered, ec);
  const auto record_file = render_record_of(spec);
  if (!record_file) return state;
  const auto text = util::read_file(*record_file);
  if (!text) return state;
  // With exceptions turned off, a broken record comes back as a discarded value and is treated
  // like a missing one.
  const json::Value record = json::Value::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return state;
  const auto named = record.find(kSpecDigest);
  if (named == record.end() || !(named->is_null() || named->is_string())) return state;
  // Set only once the record has proved well formed. A null digest still counts as recorded, but
  // leaves recorded_digest unset.
  state.recorded = true;
  if (named->is_string()) state.recorded_digest = named->get<std::string>();
  return state;
}

}  // namespace engine
