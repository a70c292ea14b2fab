#pragma once
// The engine's look at a local file before it becomes a project's source:
// its running time, frame rate and, when a run cannot use it, why not.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/invocation.hpp"
#include "engine/rejections.hpp"
#include "json/arguments.hpp"
#include "repository/media_kind.hpp"
#include "work/work_state.hpp"

namespace source {

struct Reading {
  std::uint64_t duration_ms = 0;
  std::optional<double> frame_rate;
  std::optional<std::string> refused;
  // What the engine found inside; none when it could read nothing.
  std::optional<repository::Sighting> seen;
  // The file stops well before the length it states: cut off in its copy or download.
  bool cut_short = false;
  friend bool operator==(const Reading&, const Reading&) = default;
};

inline constexpr std::string_view kUnreadable = engine::kNoStreams;

// A file TolvoClip (or a link's target) has no right to read.
inline constexpr std::string_view kNotAllowed =
    "TolvoClip isn't allowed to read this file. Check that it is yours to open, or choose a copy of it.";
// A file inside TolvoClip's own data folder that is not media it made.
inline constexpr std::string_view kOwnData =
    "This file is part of TolvoClip's own data, not a picture, a sound or a video of yours.";
// A file gone (or a link to nothing) by the time it is looked at.
inline constexpr std::string_view kGone = "That file is not on this machine.";
// Something there that is no regular file: a folder, a device, a pipe, a socket.
inline constexpr std::string_view kNotAFile = "That is not a file a recording can be read from.";
// The engine's failures, as users see them; the detail goes to the log.
inline constexpr std::string_view kEngineMissing =
    "TolvoClip could not start its engine to look at this file. Reinstalling TolvoClip may help.";
inline constexpr std::string_view kEngineFailed =
    "TolvoClip's engine could not look at this file. Try again; if it keeps failing, choose another file.";

// Where a file chosen on this machine really is (links resolved), or the
// sentence refusing it: kGone when nothing is there, kNotAllowed when it
// can't be read, kOwnData inside the application data folder (the media
// folder's parent) outside the folders of media the application writes
// (prepared and fetched media, sources, jobs, brand kits),
// kNotAFile when it is no regular file.
std::expected<std::filesystem::path, std::string> admit(const engine::EnginePaths& paths,
                                                        const std::filesystem::path& file);

// The sentence for a path that names no regular file: kNotAFile when
// something else stands there, none for a regular file or nothing at all.
std::optional<std::string> not_a_file(const std::filesystem::path& path);

// Whether a reading's refusal keeps the file out of a project or library:
// nothing in it can be read, it is cut short, it is no file, or it is not
// the user's to read.
bool refused_outright(const Reading& reading);

// Reads the engine's probe answer.
std::expected<Reading, std::string> parse_reading(std::string_view text);

// The longest a probe may take before it is stopped.
// The longest a probe may take before it is stopped (the engine itself gives
// up on a file it can't read within seconds).
inline constexpr std::chrono::seconds kProbeTimeLimit{60};

// Runs the engine's "probe" on the file admitted (links resolved) and reads its
// answer. A file refused by `admit` is a reading refused with its sentence
// (kGone is an error); every failure is a sentence, its detail logged.
std::expected<Reading, std::string> inspect(const engine::EnginePaths& paths, const std::filesystem::path& file,
                                            std::chrono::milliseconds time_limit = kProbeTimeLimit);

// `inspect` of a whole file only: the file must hold still before the look
// (util::settled) and be the same file, unchanged, after it
// (util::changed_since); else the sentence that says why not.
std::expected<Reading, std::string> inspect_whole(const engine::EnginePaths& paths, const std::filesystem::path& file,
                                                  std::chrono::milliseconds time_limit = kProbeTimeLimit);

// "There is no file at {}." with the path as given (its first 80 bytes): a
// source that is not a regular file, holds a NUL byte or is not absolute.
std::string no_file(std::string_view given, json::PathFault fault);

// The command: {"duration_ms", "frame_rate", "refused"} or an error sentence.

// `path` was refused with `no_file`'s sentence at the boundary when unusable.
json::Answer inspect_source(const work::WorkState& gate, const engine::EnginePaths& paths, const std::filesystem::path& path);

}  // namespace source
