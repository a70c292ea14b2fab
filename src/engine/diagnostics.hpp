#pragma once
// The engine's own diagnostics: its self-check, its model listing and a model
// fetch, run to their end beside the application's other work.
#include <string>
#include <string_view>

#include "engine/invocation.hpp"
#include "json/answer.hpp"
#include "json/record.hpp"
#include "platform/process.hpp"
#include "work/work_state.hpp"

namespace models {

struct DoctorReport {
  std::string ffmpeg_path;
  std::string ffprobe_path;
  std::string ffmpeg_version;
  std::string ffprobe_version;
  friend bool operator==(const DoctorReport&, const DoctorReport&) = default;
};

struct ModelStatus {
  std::string name;
  bool present = false;
  bool english_only = false;
  std::string approximate_size;
  std::string path;
  friend bool operator==(const ModelStatus&, const ModelStatus&) = default;
};

// One self-check run of the engine shipped beside the executable.
std::expected<DoctorReport, std::string> doctor(const engine::EnginePaths& paths);
// One model-listing run.
std::expected<std::vector<ModelStatus>, std::string> list(const engine::EnginePaths& paths);

// "the engine refused: <last non-blank line of standard error>", or the
// silent-stop sentence when standard error holds nothing but blanks.
std::string refused(std::string_view stderr_bytes, const platform::ExitStatus& status);

// The last line of the output that is not blank, its own white space kept.
std::optional<std::string> last_words(std::string_view bytes);

}  // namespace models

namespace engine {

inline constexpr std::string_view kPullNoEngine =
    "TolvoClip could not start its engine to download the model. Reinstalling TolvoClip may help.";

// Commands: `engine_doctor`, `list_models` (no arguments) and `pull_model`
// (argument `name`), each answering its JSON or one sentence. A pull the
// engine refuses names the model (its first 80 bytes) in a sentence of its
// own; the engine's words go to the log.
json::Answer engine_doctor(const EnginePaths& paths);
json::Answer list_models(const EnginePaths& paths);
json::Answer pull_model(const work::WorkState& gate, const EnginePaths& paths, const std::string& name);

}  // namespace engine

template <>
struct json::Fields<models::DoctorReport> {
  using D = models::DoctorReport;
  static constexpr std::string_view name = "DoctorReport";
  static constexpr auto list = std::tuple{
      json::defaulted("ffmpeg_path", &D::ffmpeg_path),
      json::defaulted("ffprobe_path", &D::ffprobe_path),
      json::defaulted("ffmpeg_version", &D::ffmpeg_version),
      json::defaulted("ffprobe_version", &D::ffprobe_version),
  };
};

template <>
struct json::Fields<models::ModelStatus> {
  using M = models::ModelStatus;
  static constexpr std::string_view name = "ModelStatus";
  static constexpr auto list = std::tuple{
      json::field("name", &M::name),
      json::defaulted("present", &M::present),
      json::defaulted("english_only", &M::english_only),
      json::defaulted("approximate_size", &M::approximate_size),
      json::defaulted("path", &M::path),
  };
};
