#pragma once
// JSON files the engine program writes and reads.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "json/value.hpp"

namespace tolvo {

// Writes JSON to a file whole, or answers why not.
std::expected<void, std::string> write_json(const std::filesystem::path& file, const json::Value& value);
std::optional<json::Value> read_json(const std::filesystem::path& file);

}  // namespace tolvo
