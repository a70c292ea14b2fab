#pragma once
// What the application hands to every engine run: the tool and folder paths,
// the environment made from them, the pipeline run's command line and its
// chapters request file, and the error of a run.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/project.hpp"

namespace engine {

// Fixed at start-up; copied whole by whoever needs them in a task.
struct EnginePaths {
  std::filesystem::path ffmpeg;
  std::filesystem::path ffprobe;
  std::filesystem::path models_dir;
  std::filesystem::path work_dir;
  std::filesystem::path sources_dir;
  std::filesystem::path presets_dir;
  std::filesystem::path media_dir;
  std::filesystem::path brand_dir;
  std::filesystem::path library_dir;

  // The seven variables every engine run gets on top of the inherited
  // environment; the intelligence host and token are always empty, so values
  // the application itself inherited never reach the engine.
  std::map<std::string, std::string> environment() const;
};

// The failure of an engine run as users see it (`display`).
struct EngineError {
  enum class Kind : std::uint8_t {
    Start,       // the engine could not be started
    Message,     // a sentence made elsewhere, shown unchanged
    NoOutcome,   // the outcome file could not be read
    BadOutcome,  // the outcome file is not a valid outcome
    Library,     // a library operation failed; `text` is its display text
    Unfinished,  // the outcome names a state the run cannot end in
  };
  Kind kind;
  std::string text;             // Start, Message, Library; the error for the others
  std::filesystem::path path;  // NoOutcome, BadOutcome, Unfinished

  static EngineError start(std::string text) { return {Kind::Start, std::move(text), {}}; }
  static EngineError message(std::string text) { return {Kind::Message, std::move(text), {}}; }
  static EngineError library(std::string text) { return {Kind::Library, std::move(text), {}}; }

  std::string display() const;
  friend bool operator==(const EngineError&, const EngineError&) = default;
};

// A path as text, bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Shortest round-trip decimal without exponent; no fraction when whole.
std::string number_text(double value);

// The pipeline run's arguments, without the program name. Cannot fail.
std::vector<std::string> pipeline_arguments(const library::Project& project);
// The same with what this machine adds: the corrections file written for the
// run (when there is one) and the cores it may use.
std::vector<std::string> pipeline_arguments(const library::Project& project,
                                            const std::optional<std::filesystem::path>& vocabulary, std::size_t threads);

// "probe" of one file, answered as JSON.
std::vector<std::string> probe_arguments(const std::filesystem::path& file);

// Writes the chapters request file into the job's work folder when the
// project has chapters; with none, does nothing.
std::expected<void, EngineError> prepare_source_chapters(const library::Project& project);

}  // namespace engine
