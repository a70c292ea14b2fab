#pragma once
// The text-assistant commands. Each sends its request to the local store,
// which serves no assistant, so once the arguments are read every call
// answers the store's refusal.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/answer.hpp"

namespace brand {

struct PromptAsk {
  std::string title;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::string preset;
  std::optional<std::uint64_t> duration_ms;
};
json::Answer suggest_prompt(const std::filesystem::path& app_data, const PromptAsk& asked);
json::Answer clip_suggestions(const std::filesystem::path& app_data, const std::vector<json::Value>& transcript,
                              std::uint64_t duration_ms, const std::vector<json::Value>& taken);
json::Answer clip_key_words(const std::filesystem::path& app_data, const std::vector<std::vector<std::string>>& lines);
json::Answer translate_lines(const std::filesystem::path& app_data, const std::vector<std::string>& lines,
                             const std::string& into);

}  // namespace brand
