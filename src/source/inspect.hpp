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
  friend bool operator==(const Reading&, const Reading&) = default;
};

inline constexpr std::string_view kUnreadable =
    "This file can't be read as a video. It may be damaged, or not a video at all.";

// Reads the engine's probe answer.
std::expected<Reading, std::string> parse_reading(std::string_view text);

// The longest a probe may take before it is stopped.
inline constexpr std::chrono::seconds kProbeTimeLimit{60};

// Runs the engine's "probe" on the file and reads its answer.
std::expected<Reading, std::string> inspect(const engine::EnginePaths& paths, const std::filesystem::path& file,
                                            std::chrono::milliseconds time_limit = kProbeTimeLimit);

// "There is no file at {}." with the path as given: a source that is not a
// regular file, holds a NUL byte or is not absolute.
std::string no_file(std::string_view given, json::PathFault fault);

// The command: {"duration_ms", "frame_rate", "refused"} or an error sentence.

json::Answer inspect_source(const work::WorkState& gate, const engine::EnginePaths& paths, const json::Value& args);

}  // namespace source
