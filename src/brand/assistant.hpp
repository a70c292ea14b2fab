#pragma once
// The text-assistant commands. Each sends its request to the local store,
// which serves no assistant, so once the arguments are read every call
// answers the store's refusal.
#include <filesystem>

#include "json/arguments.hpp"

namespace brand {

// `suggest_prompt` with `title`, `category`, `tags`, `preset` and `durationMs`.
json::Answer suggest_prompt(const json::Value& args, const std::filesystem::path& app_data);
// `clip_suggestions` with `transcript`, `durationMs` and `taken`.
json::Answer clip_suggestions(const json::Value& args, const std::filesystem::path& app_data);
// `clip_key_words` with `lines`.
json::Answer clip_key_words(const json::Value& args, const std::filesystem::path& app_data);
// `translate_lines` with `lines` and `into`.
json::Answer translate_lines(const json::Value& args, const std::filesystem::path& app_data);

}  // namespace brand
