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
#include "util/whole_file.hpp"

namespace media {

// <media folder>/<project id>/<media id>/prepared
std::filesystem::path prepared_folder(const std::filesystem::path& media_dir, const util::Uuid& project,
                                      const util::Uuid& media);

// A preparation that failed: the engine could not be started, failed, or gave no answer to read.
inline constexpr std::string_view kNotPrepared =
    "TolvoClip could not prepare this file for the project. Try again; if it keeps failing, choose another file.";

// The engine's answer to "prepare" (a JSON object); else the stopped sentence
// when the engine was stopped before it finished (killed, as an out-of-memory
// kill ends it), the full-disk sentence, or kNotPrepared. The engine's words
// go to the log.
std::expected<json::Value, std::string> run_prepare(const engine::EnginePaths& paths, const std::filesystem::path& file,
                                                    const std::filesystem::path& into);

// The item for `path` from the engine's answer; answer fields it lacks, or
// gives in another form, stay absent.
library::ProjectMedia media_from_answer(const util::Uuid& id, const std::filesystem::path& path,
                                        std::optional<std::string> source_url,
                                        const std::optional<json::Value>& answer);

// Prepares the file and appends the item to the project through the
// library's locked update, so items added meanwhile are kept. The item as
// saved, or the sentence refusing it: a preparation that failed or was
// stopped, or a file that changed meanwhile (util::changed_since), keeps no
// item and leaves no prepared folder.
// `held`: the file's mark when an earlier look at it began, so that a change
// since that look is refused too; else it is marked once settled.
std::expected<library::ProjectMedia, std::string> add_media(const library::Library& library,
                                                            engine::EnginePaths paths, const util::Uuid& project,
                                                            const std::filesystem::path& path,
                                                            std::optional<std::string> source_url,
                                                            std::optional<util::FileMark> held = std::nullopt);

}  // namespace media
