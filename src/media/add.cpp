/*
 * Turns one media file into a project item. add_media marks the file, has the engine prepare it in
 * a fresh folder, checks that the file is unchanged, reads the engine's JSON answer into an item
 * and appends that to the project's record. The item's id names its folder, so a refusal after the
 * folder is made can remove it whole. run_prepare turns engine failures into sentences for the
 * user, while media_from_answer only reads and never refuses.
 */
#include "media/add.hpp"

#include <limits>

#include "engine/engine_log.hpp"
#include "engine/protocol.hpp"
#include "engine/run.hpp"
#include "json/parse.hpp"
#include "logging/log.hpp"
#include "repository/local.hpp"
#include "repository/media_kind.hpp"
#include "util/atomic_file.hpp"
#include "util/failure.hpp"
#include "util/text.hpp"
#include "util/whole_file.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

constexpr std::string_view kTarget = "tolvo::media";

// Takes a non-negative integer, whether held signed or unsigned; a negative number, a fraction
// such as 29.97 or a number in quotes gives nothing.
std::optional<std::uint64_t> whole(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Too large a number is absent rather than cut: 4294967296 would otherwise wrap to 0.
std::optional<std::uint32_t> whole32(const json::Value& v) {
  auto n = whole(v);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::optional<std::string> text(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<double> number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// The answer speaks of the streams it found when it names a codec.
std::optional<repository::Sighting> sighting(const json::Value& answer) {
  const bool picture = json::member(answer, "video_codec").is_string();
  // An audio codec alone gives a sighting without a picture. Neither codec gives no sighting at
  // all, which is not the same as having seen that there is no picture.
  if (!picture && !json::member(answer, "audio_codec").is_string()) return std::nullopt;
  return repository::Sighting{picture, whole(json::member(answer, "duration_ms")).has_value()};
}

}  // namespace

// The parent of "prepared" belongs to this one item, and add_media relies on that when it removes
// the parent to drop a failed item.
fs::path prepared_folder(const fs::path& media_dir, const util::Uuid& project, const util::Uuid& media) {
  return media_dir / project.to_string() / media.to_string() / "prepared";
}

std::expected<json::Value, std::string> run_prepare(const engine::EnginePaths& paths, const fs::path& file,
                                                    const fs::path& into) {
  auto output = engine::run_to_end(paths, {std::string(p::kPrepare), util::to_valid_utf8(file.string()),
                                           std::string(p::kInto), util::to_valid_utf8(into.string()),
                                           std::string(p::kFormat), std::string(p::kJson)});
  if (!output) {
    logging::error(kTarget, "the engine could not be started to prepare a file", {{"error", output.error().text}});
    return std::unexpected(std::string(kNotPrepared));
  }
  // Asked before success(), so that a stopped run gets its own sentence and not the general one
  // below.
  if (engine::stopped_midway(output->status.code)) return std::unexpected(std::string(engine::kProcessingStopped));
  // Tool output can hold any bytes; it is made valid UTF-8 before it is searched and logged.
  const std::string said = util::to_valid_utf8(output->stderr_bytes);
  if (!output->status.success()) {
    logging::warn(kTarget, "the engine could not prepare a file", {{"path", file}, {"error", said}});
    // A tool that ran out of room may not have had room to say so either.
    if (util::failure_in(said) == util::FailureKind::disk_full || util::no_room_at(into))
      return std::unexpected(util::failure_sentence(util::FailureKind::disk_full));
    return std::unexpected(std::string(kNotPrepared));
  }
  // A successful run must still print one JSON object; an array or a bare value is refused just
  // like text that does not parse.
  auto answer = json::parse(util::to_valid_utf8(output->stdout_bytes));
  if (!answer || !answer->is_object()) {
    logging::warn(kTarget, "the engine's answer to a preparation could not be read", {{"path", file}});
    return std::unexpected(std::string(kNotPrepared));
  }
  return std::move(*answer);
}

library::ProjectMedia media_from_answer(const util::Uuid& id, const fs::path& path,
                                        std::optional<std::string> source_url,
                                        const std::optional<json::Value>& answer) {
  library::ProjectMedia m;
  m.id = id;
  m.path = util::to_valid_utf8(path.string());
  // A path without a last component is named by its whole text.
  m.name = util::to_valid_utf8(repository::local::last_component(path).value_or(path.string()));
  m.source_url = std::move(source_url);
  const json::Value none;
  // Refers to the answer or to the null value without a copy, so "none" has to be a named local
  // that outlives the reads below. With it, a missing answer takes the same path as an answer
  // lacking its fields.
  const json::Value& a = answer && answer->is_object() ? *answer : none;
  m.kind = repository::kind_seen(repository::kind_of(path), answer ? sighting(a) : std::nullopt);
  m.proxy_path = text(json::member(a, "proxy"));
  m.thumbnails_path = text(json::member(a, "thumbnails"));
  m.thumbnail_columns = whole32(json::member(a, "thumbnail_columns"));
  m.thumbnail_rows = whole32(json::member(a, "thumbnail_rows"));
  m.duration_ms = whole(json::member(a, "duration_ms"));
  m.width = whole32(json::member(a, "width"));
  m.height = whole32(json::member(a, "height"));
  m.frame_rate = number(json::member(a, "frame_rate"));
  m.video_codec = text(json::member(a, "video_codec"));
  m.audio_codec = text(json::member(a, "audio_codec"));
  m.audio_channels = whole32(json::member(a, "audio_channels"));
  m.audio_sample_rate = whole32(json::member(a, "audio_sample_rate"));
  m.size_bytes = whole(json::member(a, "size_bytes"));
  // Entries that are not numbers are dropped: [0.2, null, 0.5] gives two peaks.
  if (const auto& peaks = json::member(a, "peaks"); peaks.is_array())
    for (const auto& v : peaks)
      if (v.is_number()) m.peaks.push_back(v.get<double>());
  m.beats_ms = repository::beats_in(answer);
  return m;
}

std::expected<library::ProjectMedia, std::string> add_media(const library::Library& library,
                                                            engine::EnginePaths paths, const util::Uuid& project,
                                                            const fs::path& path,
                                                            std::optional<std::string> source_url,
                                                            std::optional<util::FileMark> held) {
  // Only a whole file is prepared: it holds still before, and across, the engine's look at it, and is the same
  // file after it (a link pointed elsewhere meanwhile is another file).
  auto mark = held ? std::expected<util::FileMark, std::string>(*held) : util::settled(path);
  // Refused before an id or a folder exists, so there is nothing to remove yet.
  if (!mark) return std::unexpected(mark.error());
  // A new id for each call: adding the same file twice makes two items, each with its own folder.
  const auto id = util::Uuid::random_v4();
  const auto into = prepared_folder(paths.media_dir, project, id);
  std::error_code ec;
  ec = util::make_private_folders(into);  // the engine reports its own failure
  auto answer = run_prepare(paths, path, into);
  // Asked even when the engine failed: a file that changed under it may be the cause, so the
  // change is the reason given first.
  auto changed = util::changed_since(path, *mark);
  if (changed || !answer) {
    // Passing the error code keeps remove_all from throwing, so a cleanup that fails does not
    // replace the refusal.
    fs::remove_all(into.parent_path(), ec);
    if (changed) logging::info(kTarget, "a file changed while it was prepared", {{"path", path}, {"why", *changed}});
    return std::unexpected(changed ? std::move(*changed) : answer.error());
  }
  auto item = media_from_answer(id, path, std::move(source_url), *answer);
  // Appended under the record's lock to the record as it is now, so an item
  // added while the engine worked stays.
  auto saved = library.update(project, [&](library::Project& record) -> std::expected<void, std::string> {
    record.media.push_back(item);
    return {};
  });
  // Without a record the prepared files would belong to no item, so they go as well.
  if (!saved) {
    fs::remove_all(into.parent_path(), ec);
    return std::unexpected(saved.error().text());
  }
  return item;
}

}  // namespace media
