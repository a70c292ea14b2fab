#pragma once
// The text-assistant commands. Each sends its request to the local store,
// which serves no assistant, so once the arguments are read every call
// answers the store's refusal.
#include <filesystem>

#include "commands/args.hpp"

namespace brand {

// `suggest_prompt` with `title`, `category`, `tags`, `preset` and `durationMs`.
commands::Answer suggest_prompt(const json::Value& args, const std::filesystem::path& app_data);
// `clip_suggestions` with `transcript`, `durationMs` and `taken`.
commands::Answer clip_suggestions(const json::Value& args, const std::filesystem::path& app_data);
// `clip_key_words` with `lines`.
commands::Answer clip_key_words(const json::Value& args, const std::filesystem::path& app_data);
// `translate_lines` with `lines` and `into`.
commands::Answer translate_lines(const json::Value& args, const std::filesystem::path& app_data);

}  // namespace brand
