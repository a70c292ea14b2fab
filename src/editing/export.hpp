#pragma once
// Exporting clips: the user's encoding settings turned into the engine's
// flags, one engine "export" of one or every clip document into a new folder
// under the exports folder, and the progress of that run.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/context.hpp"
#include "library/options.hpp"
#include "engine/run.hpp"
#include "json/answer.hpp"


namespace editing {

// What the page may tune in an export; every field may be unset, and an
// unset field adds no flag (the watermark is off unless asked for).
struct ExportSettings {
  std::optional<std::string> container;
  std::optional<std::string> video_codec;
  std::optional<std::uint8_t> quality;  // ignored when video_bitrate is set
  std::optional<std::uint32_t> video_bitrate;  // kb/s
  std::optional<std::uint32_t> height;
  std::optional<float> frame_rate;
  std::optional<bool> copy_audio;
  std::optional<std::string> audio_bitrate;
  std::optional<bool> captions;
  std::optional<bool> watermark;
  std::optional<std::uint64_t> range_start_ms;
  std::optional<std::uint64_t> range_end_ms;

  // The engine's flags, in a fixed order; never fails.
  std::vector<std::string> arguments() const;
  friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};

inline constexpr std::string_view kFrameRateRange = "Choose a frame rate from 1 to 240 frames a second.";
inline constexpr std::string_view kBitrateRange = "Choose a video bitrate from 50 to 400,000 kb/s.";

// The sentence refusing settings the engine could not honour: a frame rate
// that is not a number from 1 to 240 (one past the float range reads as inf),
// a video bitrate (kb/s) outside the engine's bounds.
std::optional<std::string> refused(const ExportSettings& settings);

// The shortest decimal text that reads back as the same float, without
// exponent and without a fraction when whole: 30, 29.97, 23.976.
std::string frame_rate_text(float rate);

struct ExportedClip {
  std::uint64_t rank = 0;
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  bool encoded = false;
  friend bool operator==(const ExportedClip&, const ExportedClip&) = default;
};

// The engine's answer to "export", and the command's.
struct Exported {
  std::filesystem::path directory;
  std::vector<ExportedClip> clips;
  std::uint64_t bytes = 0;
  friend bool operator==(const Exported&, const Exported&) = default;
};

// The overall fraction of an export from the engine's events: a clip that
// was underway counts as done only when the next one starts or is reused.
class ExportProgress {
 public:
  explicit ExportProgress(std::uint64_t count) : count_(count) {}
  // The fraction after this event; none for events that say nothing here.
  std::optional<double> on(const engine::EngineEvent& event);

 private:
  std::uint64_t count_;
  std::uint64_t done_ = 0;
  std::uint64_t underway_ = 0;
};

// "export", "--work-dir", work, "--into", into, "--specs", the documents
// joined by ",", "--format", "json", then the settings' flags, then `logo`,
// then the recording and the data folder's present place when given.
std::vector<std::string> export_arguments(const std::filesystem::path& work, const std::filesystem::path& into,
                                          const std::vector<std::filesystem::path>& specs,
                                          const ExportSettings& settings, const std::vector<std::string>& logo = {},
                                          const std::filesystem::path& recording = {},
                                          const std::filesystem::path& data = {});

// The watermark an export draws: the project's brand-kit logo with its
// corner, scale and opacity as flags; none when the settings do not ask for
// a watermark or the project has no logo (nothing is drawn then).
std::vector<std::string> logo_arguments(const ExportSettings& settings, const library::JobOptions& options);

// A document path the engine could not be told apart from its neighbours in
// the "," list: the refusal, or nothing when every path is safe.
std::optional<std::string> unlistable_spec(const std::vector<std::filesystem::path>& specs);

std::expected<Exported, engine::EngineError> export_clips(const engine::EnginePaths& paths,
                                                          const std::filesystem::path& work,
                                                          const std::filesystem::path& into,
                                                          const std::vector<std::filesystem::path>& specs,
                                                          const ExportSettings& settings,
                                                          const std::function<void(double fraction)>& on_progress,
                                                          const std::vector<std::string>& logo = {},
                                                          const std::filesystem::path& recording = {},
                                                          const std::filesystem::path& data = {});

// The command `export_clips`: settings already refused by `refused`; a rank
// exports that clip alone.
json::Answer export_clips_command(const Context& c, const util::Uuid& id, const std::optional<ExportSettings>& settings,
                                  std::optional<std::uint64_t> rank);

}  // namespace editing

// A 32-bit float: any JSON number, kept as the nearest float.
template <>
struct json::Codec<float> {
  static float read(const json::Value& v, json::Cursor at) { return static_cast<float>(Codec<double>::read(v, at)); }
  static json::Value write(float f) { return Codec<double>::write(static_cast<double>(f)); }
};

template <>
struct json::Fields<editing::ExportSettings> {
  using S = editing::ExportSettings;
  static constexpr std::string_view name = "ExportSettings";
  static constexpr auto list = std::tuple{
      json::field("container", &S::container),
      json::field("video_codec", &S::video_codec),
      json::field("quality", &S::quality),
      json::field("video_bitrate", &S::video_bitrate),
      json::field("height", &S::height),
      json::field("frame_rate", &S::frame_rate),
      json::field("copy_audio", &S::copy_audio),
      json::field("audio_bitrate", &S::audio_bitrate),
      json::field("captions", &S::captions),
      json::field("watermark", &S::watermark),
      json::field("range_start_ms", &S::range_start_ms),
      json::field("range_end_ms", &S::range_end_ms),
  };
};

template <>
struct json::Fields<editing::ExportedClip> {
  using S = editing::ExportedClip;
  static constexpr std::string_view name = "ExportedClip";
  static constexpr auto list = std::tuple{
      json::field("rank", &S::rank),
      json::field("path", &S::path),
      json::field("bytes", &S::bytes),
      json::field("encoded", &S::encoded),
  };
};

template <>
struct json::Fields<editing::Exported> {
  using S = editing::Exported;
  static constexpr std::string_view name = "Exported";
  static constexpr auto list = std::tuple{
      json::field("directory", &S::directory),
      json::field("clips", &S::clips),
      json::field("bytes", &S::bytes),
  };
};
