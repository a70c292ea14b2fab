/*
 * Keeps the theme choice as one word in a file, written by write_appearance and read back by
 * read_appearance. Both directions take their words from appearance_name, so the words written and
 * the words accepted cannot drift apart. resolves_dark and page_background then turn a choice into
 * a light or dark colour.
 */
#include "app/appearance.hpp"

#include <fmt/format.h>

#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace app {

std::optional<Appearance> parse_appearance(std::string_view text) {
  const auto word = util::trim(text);
  for (auto a : {Appearance::light, Appearance::dark, Appearance::system})
    if (word == appearance_name(a)) return a;
  return std::nullopt;
}

std::string_view appearance_name(Appearance appearance) {
  switch (appearance) {
    case Appearance::light:
      return "light";
    case Appearance::dark:
      return "dark";
    case Appearance::system:
      break;
  }
  // Outside the switch, so a value beyond the three enumerators also gets a word.
  return "system";
}

Appearance read_appearance(const std::filesystem::path& app_data) {
  auto text = util::read_file(app_data / kAppearanceFile);
  if (!text) return Appearance::system;
  return parse_appearance(*text).value_or(Appearance::system);
}

std::expected<void, std::string> write_appearance(const std::filesystem::path& app_data, Appearance appearance) {
  const auto path = app_data / kAppearanceFile;
  // The closing newline is white space that parse_appearance trims away.
  auto written = util::write_atomically(path, std::string(appearance_name(appearance)) + "\n");
  if (!written) return std::unexpected(fmt::format("could not write {}: {}", path.string(), written.error().message()));
  return {};
}

bool resolves_dark(Appearance appearance, bool system_dark) {
  return appearance == Appearance::dark || (appearance == Appearance::system && system_dark);
}

std::string_view page_background(bool dark) { return dark ? "#111114" : "#f7f7f8"; }

}  // namespace app
