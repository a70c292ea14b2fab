/*
 * Decides whether a chosen file may serve as media, and reads its duration and frame rate by
 * running the engine's probe on it. `inspect_source` holds the processing guard and calls
 * `inspect_whole`, which marks the file, runs `inspect` and discards the result if the file
 * changed meanwhile. `inspect` has `admit` resolve and check the path, starts the engine and gives
 * its standard output to `parse_reading`. Two outcomes are kept apart throughout: an error means
 * there is no reading, while a `Reading` with `refused` set is an answer about the file.
 */
#include "source/inspect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/diagnostics.hpp"
#include "engine/engine_log.hpp"
#include "engine/rejections.hpp"
#include "engine/invocation.hpp"
#include "engine/run.hpp"
#include "json/record.hpp"
#include "logging/log.hpp"
#include "util/shown.hpp"
#include "util/text.hpp"
#include "util/whole_file.hpp"

namespace source {

// A rate kept as a fraction, for example 30000/1001 for about 29.97 frames per second. The
// denominator can be 0, so it has to be checked before dividing.
struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

struct VideoStream {
  std::optional<FrameRate> nominal_frame_rate;
  std::optional<FrameRate> average_frame_rate;
};

// Either member may be missing from the answer. `duration` is in milliseconds, as it goes
// unconverted into `Reading::duration_ms`.
struct MediaInfo {
  std::optional<std::uint64_t> duration;
  std::optional<VideoStream> video;
};

// Tagged by "reason"; its sentences are the engine's table.
using Rejection = engine::Rejection;

// An empty list means the file is accepted. Of several rejections only the first is turned into a
// sentence.
struct Validation {
  std::vector<Rejection> rejections;
};

struct ProbeOutcome {
  MediaInfo media;
  Validation validation;
};

}  // namespace source

// These specializations tie the keys of the engine's JSON to struct members. They must stand
// outside `source`, in a scope that encloses `json`, and ahead of the `from_text<ProbeOutcome>`
// call that uses them.
template <>
struct json::Fields<source::FrameRate> {
  static constexpr std::string_view name = "FrameRate";
  static constexpr auto list = std::tuple{json::field("numerator", &source::FrameRate::numerator),
                                          json::field("denominator", &source::FrameRate::denominator)};
};
template <>
struct json::Fields<source::VideoStream> {
  static constexpr std::string_view name = "VideoStream";
  static constexpr auto list = std::tuple{json::field("nominal_frame_rate", &source::VideoStream::nominal_frame_rate),
                                          json::field("average_frame_rate", &source::VideoStream::average_frame_rate)};
};
template <>
struct json::Fields<source::MediaInfo> {
  static constexpr std::string_view name = "MediaInfo";
  static constexpr auto list =
      std::tuple{json::field("duration", &source::MediaInfo::duration), json::field("video", &source::MediaInfo::video)};
};
template <>
struct json::Fields<source::Rejection> {
  static constexpr std::string_view name = "Rejection";
  static constexpr auto list = std::tuple{json::field("reason", &source::Rejection::reason),
                                          json::field("minimum_ms", &source::Rejection::minimum_ms),
                                          json::field("minimum_width", &source::Rejection::minimum_width),
                                          json::field("minimum_height", &source::Rejection::minimum_height),
                                          json::field("stream", &source::Rejection::stream),
                                          json::field("stops_at_ms", &source::Rejection::stops_at_ms),
                                          json::field("states_ms", &source::Rejection::states_ms)};
};
template <>
struct json::Fields<source::Validation> {
  static constexpr std::string_view name = "Validation";
  static constexpr auto list = std::tuple{json::field("rejections", &source::Validation::rejections)};
};
template <>
struct json::Fields<source::ProbeOutcome> {
  static constexpr std::string_view name = "ProbeOutcome";
  static constexpr auto list = std::tuple{json::field("media", &source::ProbeOutcome::media),
                                          json::field("validation", &source::ProbeOutcome::validation)};
};

namespace source {

// Fails only when the text does not fit a `ProbeOutcome`. A missing duration becomes 0, and `seen`
// keeps the difference between that and a stated one.
std::expected<Reading, std::string> parse_reading(std::string_view text) {
  auto outcome = json::from_text<ProbeOutcome>(text);
  if (!outcome) return std::unexpected("the engine's answer could not be read: " + outcome.error());
  Reading reading;
  reading.duration_ms = outcome->media.duration.value_or(0);
  if (const auto& video = outcome->media.video) {
    // The average rate is used when it is given, otherwise the nominal one. 30000/1001 gives about
    // 29.97; a denominator or numerator of 0 leaves `frame_rate` unset.
    const auto& rate = video->average_frame_rate ? video->average_frame_rate : video->nominal_frame_rate;
    if (rate && rate->denominator != 0) {
      double fps = static_cast<double>(rate->numerator) / static_cast<double>(rate->denominator);
      if (std::isfinite(fps) && fps > 0) reading.frame_rate = fps;
    }
  }
  if (!outcome->validation.rejections.empty()) {
    reading.refused = engine::rejection_sentence(outcome->validation.rejections.front());
    reading.cut_short = outcome->validation.rejections.front().reason == "cut_short";
  }
  // An unreadable file says nothing about its contents, so `seen` stays unset. For others,
  // including those refused for another reason, it records whether there is video and whether a
  // duration was stated.
  if (reading.refused != kUnreadable)
    reading.seen = repository::Sighting{outcome->media.video.has_value(), outcome->media.duration.has_value()};
  return reading;
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tolvo::source";

// True when `inner` lies strictly below `outer`, component by component.
bool strictly_below(const fs::path& inner, const fs::path& outer) {
  // Without this the loop would have nothing to compare, and almost any path would count as below
  // an empty folder.
  if (outer.empty()) return false;
  // Comparing components keeps `/data/media2` from counting as below `/data/media`. For equal
  // paths nothing of `inner` is left over, so the answer is false.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return i != inner.end();
}

// Links are resolved because `admit` compares the folder with a real path. `weakly_canonical` also
// accepts a folder that does not exist yet; if it fails, the tidied text is used.
fs::path resolved_folder(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  auto canonical = fs::weakly_canonical(folder, ec);
  return ec ? folder.lexically_normal() : canonical;
}

}  // namespace

// Returns the resolved path or the sentence that refuses it. Callers should go on with the
// returned path, since that is the one that was checked.
std::expected<fs::path, std::string> admit(const engine::EnginePaths& paths, const fs::path& file) {
  // A NUL inside the path would end it early at `c_str()`, and a different file from the one named
  // would be checked.
  if (file.empty() || file.native().find('\0') != std::string::npos) return std::unexpected(std::string(kGone));
  char buffer[PATH_MAX];
  if (!::realpath(file.c_str(), buffer)) {
    // Saved at once, because logging may change `errno`.
    const int error = errno;
    logging::info(kTarget, "a chosen file could not be followed", {{"path", file}, {"errno", error}});
    if (error == EACCES || error == EPERM) return std::unexpected(std::string(kNotAllowed));
    return std::unexpected(std::string(kGone));
  }
  const fs::path real(buffer);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::unexpected(std::string(kGone));
  // Folders, pipes and devices stop here. `O_NONBLOCK` in the open below still keeps it from
  // waiting if a pipe takes the file's place in between.
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotAFile));
  // Opened as the engine will open it: permissions, ACLs and mounts all have their say.
  const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    logging::info(kTarget, "a chosen file could not be opened", {{"path", real}, {"errno", error}});
    // The file can vanish between the two calls, which counts as gone; other failures to open
    // count as not allowed.
    return std::unexpected(std::string(error == ENOENT ? kGone : kNotAllowed));
  }
  ::close(fd);
  // The data folder is taken to be the parent of `media_dir`. Inside it only files below the four
  // listed folders pass: with `/data/media`, `/data/media/a.mp4` is accepted and a file directly
  // in `/data` is not. As `real` has its links followed, a link is judged by its target.
  if (!paths.media_dir.empty()) {
    const fs::path data = resolved_folder(paths.media_dir.parent_path());
    if (strictly_below(real, data)) {
      // Prepared and fetched media, downloaded sources, made clips, brand kit files.
      const std::array<const fs::path*, 4> written = {&paths.media_dir, &paths.sources_dir, &paths.work_dir,
                                                      &paths.brand_dir};
      const bool ours = std::any_of(written.begin(), written.end(),
                                    [&](const fs::path* folder) { return strictly_below(real, resolved_folder(*folder)); });
      if (!ours) {
        logging::warn(kTarget, "a file of the application's own data was chosen as media", {{"path", real}});
        return std::unexpected(std::string(kOwnData));
      }
    }
  }
  return real;
}

// Also gives nothing when the path cannot be looked up, so an empty result does not mean that the
// file exists.
std::optional<std::string> not_a_file(const fs::path& path) {
  struct stat st {};
  if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return std::nullopt;
  return std::string(kNotAFile);
}

// False for the engine's other rejections, even though `refused` is set for them. All but
// `cut_short` are recognised by their sentence, so `refused` must hold those constants unaltered.
bool refused_outright(const Reading& reading) {
  return reading.cut_short || reading.refused == kUnreadable || reading.refused == kNotAFile || reading.refused == kNotAllowed ||
         reading.refused == kOwnData;
}

std::expected<Reading, std::string> inspect(const engine::EnginePaths& paths, const std::filesystem::path& file,
                                            std::chrono::milliseconds time_limit) {
  auto real = admit(paths, file);
  if (!real) {
    // A file that is gone leaves nothing to describe, so it is an error. Other refusals come back
    // as a reading that holds only the sentence.
    if (real.error() == kGone) return std::unexpected(real.error());
    Reading refused;
    refused.refused = real.error();
    return refused;
  }
  auto output = engine::run_to_end(paths, engine::probe_arguments(*real), engine::Launch{.time_limit = time_limit});
  if (!output) {
    logging::error(kTarget, "the engine could not be started", {{"error", output.error().text}});
    return std::unexpected(std::string(kEngineMissing));
  }
  // Checked before the exit status, which would make a run stopped for time look like an ordinary
  // failure.
  if (output->timed_out) {
    // Whole seconds only: a limit of 1500 ms is reported as "1 second".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
    return std::unexpected(fmt::format("The engine did not finish reading this file within {} second{} and was stopped.",
                                       seconds, seconds == 1 ? "" : "s"));
  }
  if (!output->status.success()) {
    auto said = models::refused(output->stderr_bytes, output->status);
    // A stopped run says nothing about the file, so its sentence is passed on as it is. Other
    // failures are logged in detail and answered with a general one.
    if (said == engine::kProcessingStopped) return std::unexpected(said);
    logging::warn(kTarget, "the engine could not look at a file", {{"path", *real}, {"error", said}});
    return std::unexpected(std::string(kEngineFailed));
  }
  auto reading = parse_reading(output->stdout_bytes);
  if (!reading) {
    logging::warn(kTarget, "the engine's probe answer could not be read", {{"path", *real}, {"error", reading.error()}});
    return std::unexpected(std::string(kEngineFailed));
  }
  return reading;
}

std::expected<Reading, std::string> inspect_whole(const engine::EnginePaths& paths, const std::filesystem::path& file,
                                                  std::chrono::milliseconds time_limit) {
  // Taken before the engine starts; a later mark would already include a change made during the
  // run.
  auto mark = util::settled(file);
  if (!mark) return std::unexpected(mark.error());
  auto reading = inspect(paths, file, time_limit);
  // Tested before the reading is looked at, so a change also replaces an error from `inspect`,
  // which may have failed only because the file was still being written.
  if (auto changed = util::changed_since(file, *mark)) {
    logging::info(kTarget, "a file changed while the engine looked at it", {{"path", file}, {"why", *changed}});
    return std::unexpected(std::move(*changed));
  }
  return reading;
}

// The kind of fault is ignored, as each gets the same sentence.
std::string no_file(std::string_view given, json::PathFault) {
  return fmt::format("There is no file at {}.", util::shown(given));
}

json::Answer inspect_source(const work::WorkState& gate, const engine::EnginePaths& paths, const std::filesystem::path& path) {
  // Held in a named variable so that it lasts until the function returns, across the whole engine
  // run.
  auto guard = gate.processing();
  if (!guard) return std::unexpected(guard.error());
  auto reading = inspect_whole(paths, path);
  if (!reading) return std::unexpected(reading.error());
  json::Value answer = json::Value::object();
  answer["duration_ms"] = reading->duration_ms;
  // Absent values are written as null, so a successful answer has all three members.
  answer["frame_rate"] = reading->frame_rate ? json::Value(*reading->frame_rate) : json::Value(nullptr);
  answer["refused"] = reading->refused ? json::Value(*reading->refused) : json::Value(nullptr);
  return answer;
}

}  // namespace source
