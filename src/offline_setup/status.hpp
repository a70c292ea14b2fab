#pragma once
// Whether this machine is ready to process recordings, and what it has to
// work with: processors, memory, free space where the models live, ffmpeg's
// video encoders and hardware accelerations, and the graphics adapters.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/invocation.hpp"
#include "engine/media_tools.hpp"
#include "json/answer.hpp"
#include "json/record.hpp"
#include "offline_setup/models.hpp"

namespace offline_setup {

struct SetupStatus {
  bool ready = false;
  std::vector<std::string> models;
  std::uint64_t logical_cpus = 0;
  std::string cpu;
  std::optional<std::uint64_t> free_disk_bytes;
  std::vector<std::string> encoders;
  std::vector<std::string> acceleration;
  std::vector<std::string> graphics;
  std::uint64_t memory_bytes = 0;
  std::string platform;
  std::string architecture;
};

// Runs `ffmpeg -hide_banner <flag>` to its end: its standard output as valid
// UTF-8, or empty text when it cannot start or does not exit with 0.
std::string ffmpeg_listing(const engine::MediaTools& tools, std::string_view flag);

// The video encoders of an `-encoders` listing, in order.
std::vector<std::string> video_encoders(std::string_view listing);

// The methods of a `-hwaccels` listing (its heading line dropped), in order.
std::vector<std::string> accelerations(std::string_view listing);

// "linux" and the build's processor architecture ("x86_64", "aarch64").
std::string_view platform_name();
std::string_view architecture_name();

// Probes everything; blocking (it may hash model files the verification
// cache does not cover). Every probe degrades to empty or null.
SetupStatus setup_status(const engine::EnginePaths& paths, std::span<const ModelFile> table = MODELS);

// Command `offline_setup_status` (no arguments).
json::Answer offline_setup_status(const engine::EnginePaths& paths);

}  // namespace offline_setup

template <>
struct json::Fields<offline_setup::SetupStatus> {
  using S = offline_setup::SetupStatus;
  static constexpr std::string_view name = "SetupStatus";
  static constexpr auto list = std::tuple{
      json::field("ready", &S::ready),
      json::field("models", &S::models),
      json::field("logical_cpus", &S::logical_cpus),
      json::field("cpu", &S::cpu),
      json::field("free_disk_bytes", &S::free_disk_bytes),
      json::field("encoders", &S::encoders),
      json::field("acceleration", &S::acceleration),
      json::field("graphics", &S::graphics),
      json::field("memory_bytes", &S::memory_bytes),
      json::field("platform", &S::platform),
      json::field("architecture", &S::architecture),
  };
};
