#pragma once
// SHA-256 digests for checking model files and naming tracking targets.
#include <filesystem>
#include <string>
#include <string_view>

namespace models {

// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// True only when the file can be read and its digest equals `expected`,
// ignoring ASCII letter case. Never reports why not.
bool is_published(const std::filesystem::path& path, std::string_view expected);

}  // namespace models
