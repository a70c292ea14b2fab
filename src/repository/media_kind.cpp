/*
 * Settles the kind of a media file, picks beat times out of a JSON answer and renames an item
 * within its project. The kind comes in two steps: a guess from the name, then kind_seen, which
 * lets the file's content overrule it. The guess is passed in as text, so import_media can supply
 * one from its own extension table. Renaming touches storage only through the load and save
 * functions it is handed.
 */
#include "repository/media_kind.hpp"

#include <algorithm>

#include "repository/local.hpp"
#include "util/text.hpp"

namespace repository {

std::string kind_of(const std::filesystem::path& path) {
  auto name = local::last_component(path);
  if (!name) return "video";
  auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return "video";
  const std::string ext = util::to_lower(util::to_valid_utf8(std::string_view(*name).substr(dot + 1)));
  for (std::string_view image : {"jpg", "jpeg", "png", "gif", "webp"})
    if (ext == image) return "image";
  for (std::string_view audio : {"mp3", "m4a", "wav", "aac", "ogg", "flac"})
    if (ext == audio) return "audio";
  return "video";
}

bool is_picture(std::string_view head) {
  // substr shortens its count at the end of the data, so a head shorter than the signature simply
  // compares unequal.
  const auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
  // RIFF also opens WAV files, so bytes 8 to 11 must read "WEBP". The size test comes first
  // because substr throws when it starts past the end.
  return starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a") ||
         (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP");
}

std::string kind_seen(std::string by_name, const std::optional<Sighting>& seen) {
  if (!seen) return by_name;
  if (!seen->picture) return "audio";
  if (!seen->runs) return "image";
  // A running picture named as an image stays "image", as with an animated "anim.webp".
  return by_name == "audio" ? "video" : by_name;
}

std::vector<std::uint64_t> beats_in(const std::optional<json::Value>& answer) {
  std::vector<std::uint64_t> out;
  if (!answer) return out;
  const auto& beats = json::member(*answer, "beats_ms");
  if (!beats.is_array()) return out;
  // The reader keeps whole numbers written with a fraction or an exponent as
  // floating-point values, so only integers written as such pass here.
  for (const auto& beat : beats) {
    if (beat.is_number_unsigned())
      out.push_back(beat.get<std::uint64_t>());
    else if (beat.is_number_integer() && beat.get<std::int64_t>() >= 0)
      out.push_back(static_cast<std::uint64_t>(beat.get<std::int64_t>()));
  }
  return out;
}

std::expected<library::ProjectMedia, std::string> rename_media(const ProjectRecords& records,
                                                               const util::Uuid& project_id,
                                                               library::ProjectMedia media, std::string name) {
  auto project = records.load(project_id);
  if (!project) return std::unexpected(project.error());
  auto item = std::find_if(project->media.begin(), project->media.end(),
                           [&](const library::ProjectMedia& m) { return m.id == media.id; });
  // The name is copied here because it is moved into the answer below. Without a match the project
  // is saved as it was loaded.
  if (item != project->media.end()) item->name = name;
  if (auto saved = records.save(*project); !saved) return std::unexpected(saved.error());
  media.name = std::move(name);
  return media;
}

}  // namespace repository
