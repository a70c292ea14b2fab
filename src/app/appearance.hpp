#pragma once
// The colour theme the page last chose, kept by the window host so that the
// window and its native controls wear it from the first frame of the next
// start, before the page has loaded.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class Appearance { light, dark, system };

// The file in the application data folder holding the word.
inline constexpr std::string_view kAppearanceFile = "appearance";

// "light", "dark" or "system" (surrounding white space ignored); nothing else.
std::optional<Appearance> parse_appearance(std::string_view text);
std::string_view appearance_name(Appearance appearance);

// The stored appearance; "system" when none is stored or it cannot be read.
Appearance read_appearance(const std::filesystem::path& app_data);
std::expected<void, std::string> write_appearance(const std::filesystem::path& app_data, Appearance appearance);

// Whether the appearance is dark, given the system's own preference.
bool resolves_dark(Appearance appearance, bool system_dark);

// The page's background colour (its "--bg") in the light or the dark theme.
std::string_view page_background(bool dark);

}  // namespace app
