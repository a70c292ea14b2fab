#pragma once
// The four model files the engine needs, and the checks that they are in
// place and intact.
#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace offline_setup {

struct ModelFile {
  std::string_view name;    // file name in the models folder
  std::string_view url;     // download address
  std::string_view sha256;  // 64 lower-case hexadecimal characters
};

// Always walked in this order.
extern const std::array<ModelFile, 4> MODELS;

inline constexpr std::string_view kChecksumFailed = "Model checksum verification failed. Resume setup to repair it.";

// Whether the file's SHA-256 is exactly `expected` (letter case counts).
std::expected<void, std::string> verify_file(const std::filesystem::path& path, std::string_view expected);

// Whether every model of `table` is in `folder` and verified ("Install {}
// before processing videos." names the first missing one). A file whose size
// and modification time match its last successful check is not hashed again.
// Blocks while it hashes, but never holds up a check the cache answers.
std::expected<void, std::string> require_paths(const std::filesystem::path& folder,
                                               std::span<const ModelFile> table = MODELS);

// "Install {} before processing videos."
std::string install_first(std::string_view name);

}  // namespace offline_setup
