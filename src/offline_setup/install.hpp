#pragma once
// Installing the model files: each one downloaded into its partial file
// (resuming what an earlier attempt left), checked by digest and renamed into
// place, then the engine's self-check. One installation at a time.
#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine/invocation.hpp"
#include "events/event_sink.hpp"
#include "json/answer.hpp"
#include "offline_setup/models.hpp"
#include "work/work_state.hpp"

namespace offline_setup {

inline constexpr std::string_view kAlreadyInstalling = "Model installation is already running.";
inline constexpr std::string_view kMustRestart = "The interrupted model must restart. Run setup again.";
inline constexpr std::string_view kInvalidRange = "The model server returned an invalid resume range.";

// Received bytes wait in memory until this many have gathered or
// `kFlushInterval` has passed since the last write; each write brings one
// "offline:download" event, so events stay a few dozen a second.
inline constexpr std::size_t kReceiveBuffer = 16u << 20;
inline constexpr std::chrono::milliseconds kFlushInterval{40};

bool should_flush(std::size_t buffered, std::chrono::steady_clock::duration since_last_write);

// Writes `pending` to `fd` and drops from it what was written, also when a
// write fails part way, so a later attempt never writes a byte twice.
std::expected<void, std::string> write_pending(int fd, std::string& pending);

struct InstallOptions {
  std::span<const ModelFile> table = MODELS;
  // A transfer that receives nothing for this long is aborted; its partial
  // file stays for the next installation.
  std::chrono::milliseconds stall{std::chrono::seconds(60)};
};

// The file a model downloads into: its name with the extension replaced by
// "partial" ("face-detector.onnx" -> "face-detector.partial").
std::filesystem::path partial_path(const std::filesystem::path& target);

// Command `offline_install_models` (no arguments): null once every model is
// in place and the engine's self-check passed, else one sentence. Blocks for
// as long as the downloads take; progress goes out as "offline:download"
// {bytes, model, total}.
json::Answer offline_install_models(const work::WorkState& gate, const engine::EnginePaths& paths,
                                        events::EventSink& events, const InstallOptions& options = {});

}  // namespace offline_setup
