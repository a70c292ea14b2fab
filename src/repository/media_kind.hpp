#pragma once
// Helpers for a project's media items: the kind of a file by its name, the
// beat times of the engine's "prepare" answer, and renaming an item.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "library/media.hpp"
#include "library/project.hpp"

namespace repository {

// Whether the bytes a file starts with (12 are enough) are a PNG, JPEG, GIF
// or WebP picture.
bool is_picture(std::string_view head);

// "video", "audio" or "image" from the file name's extension; never fails.
std::string kind_of(const std::filesystem::path& path);

// What a look inside a readable file found: a picture (a cover attached to
// a sound file is none) and whether it runs for a time.
struct Sighting {
  bool picture = false;
  bool runs = false;
  friend bool operator==(const Sighting&, const Sighting&) = default;
};

// The kind by name, corrected by what the file holds: no picture is
// "audio", a picture that does not run is "image", a running picture named
// as a sound is "video". Without a sighting (an unreadable file) the name
// decides.
std::string kind_seen(std::string by_name, const std::optional<Sighting>& seen);

// The non-negative integer elements of the answer's "beats_ms" array.
std::vector<std::uint64_t> beats_in(const std::optional<json::Value>& answer);

// How rename_media reaches the project records (the library's load and save,
// each failing with the library error's text).
struct ProjectRecords {
  std::function<std::expected<library::Project, std::string>(const util::Uuid&)> load;
  std::function<std::expected<void, std::string>(const library::Project&)> save;
};

// Renames the project's first item with `media.id` and saves the project;
// answers `media` carrying the new name, whether or not the project held it.
std::expected<library::ProjectMedia, std::string> rename_media(const ProjectRecords& records,
                                                               const util::Uuid& project_id,
                                                               library::ProjectMedia media, std::string name);

}  // namespace repository
