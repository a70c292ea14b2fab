#pragma once
// The clip editor's commands for the transcription corrections.
#include <filesystem>
#include <string>

#include "json/answer.hpp"

namespace vocabulary {

// `list_vocabulary`: every correction, sorted.
json::Answer list_vocabulary(const std::filesystem::path& app_data);
// `remember_correction` with `heard` and `meant`: the stored entry.
json::Answer remember_correction(const std::string& heard, const std::string& meant, const std::filesystem::path& app_data);
// `forget_correction` with `id`: null.
json::Answer forget_correction(const std::string& id, const std::filesystem::path& app_data);

}  // namespace vocabulary
