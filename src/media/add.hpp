#pragma once
// Adding one media file to a project: the engine's "prepare" run makes a
// playback copy, a sheet of frames and the file's facts in the item's own
// prepared folder, and the new item is appended to the project's record.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/invocation.hpp"
#include "json/value.hpp"
#include "library/media.hpp"
#include "library/store.hpp"
#include "util/uuid.hpp"

namespace media {

// <media folder>/<project id>/<media id>/prepared
std::filesystem::path prepared_folder(const std::filesystem::path& media_dir, const util::Uuid& project,
                                      const util::Uuid& media);

// The engine's answer to "prepare", or none when it gave no usable one
// (not started, failed, not a JSON object); the stopped sentence when the
// engine stopped before it finished.
std::expected<std::optional<json::Value>, std::string> run_prepare(const engine::EnginePaths& paths,
                                                                   const std::filesystem::path& file,
                                                                   const std::filesystem::path& into);

// The item for `path` from the engine's answer; answer fields it lacks, or
// gives in another form, stay absent.
library::ProjectMedia media_from_answer(const util::Uuid& id, const std::filesystem::path& path,
                                        std::optional<std::string> source_url,
                                        const std::optional<json::Value>& answer);

// Prepares the file and appends the item to the project through the
// library's locked update, so items added meanwhile are kept. The item as
// saved, or the library's sentence.
std::expected<library::ProjectMedia, std::string> add_media(const library::Library& library,
                                                            engine::EnginePaths paths, const util::Uuid& project,
                                                            const std::filesystem::path& path,
                                                            std::optional<std::string> source_url);

}  // namespace media
