#pragma once
// Saving a clip's captions as a subtitle file: the page sends the text and a
// suggested name, the user picks the place in the save dialog, and only an
// "srt" or "vtt" file that is not a link is written, whole or not at all.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editing/save_dialog.hpp"
#include "json/answer.hpp"

namespace editing {

inline constexpr std::string_view kOnlySubtitles = "Only subtitle files can be saved from here.";
inline constexpr std::string_view kSubtitleIsLink = "That file is a link to another one. Choose another name.";

// The last path component, unchanged, and its extension in small letters;
// nothing unless that extension is "srt" or "vtt" (any case) after a dot
// that is not the name's first character.
std::optional<std::pair<std::string, std::string>> subtitle_file_name(std::string_view suggested);

bool is_a_subtitle_file(const std::filesystem::path& path);

// Refuses a symbolic link; writes through a new file in the same folder that
// takes the old file's permission bits and is renamed over it.
std::expected<void, std::string> write_subtitles(const std::filesystem::path& path, std::string_view contents);

// The command `save_subtitles`: the path of the file chosen in the dialog, or
// false when it was dismissed; `dialog` is null without a window.
json::Answer save_subtitles(SaveDialog* dialog, const std::string& suggested_name, const std::string& contents);

}  // namespace editing
