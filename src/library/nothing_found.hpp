/*
 * Gives each reason a number in code and a text name in JSON.
 */
#pragma once
// Why a finished run produced no clip.
#include <array>
#include <cstdint>
#include <string_view>

#include "json/record.hpp"

namespace library {

enum class NothingFound : std::uint8_t { no_speech, nothing_on_screen, nothing_scored, untranscribed };

}  // namespace library

template <>
struct json::EnumNames<library::NothingFound> {
  // Kept in enumerator order: `untranscribed` has value 3 and is names[3].
  static constexpr std::array<std::string_view, 4> names = {"no_speech", "nothing_on_screen", "nothing_scored",
                                                            "untranscribed"};
};
