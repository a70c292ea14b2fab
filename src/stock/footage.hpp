#pragma once
// Stock footage (b-roll) for a clip. This edition has no stock service: the
// commands answer a refusal that sends the user to local files, once the
// bridge has read their arguments.
#include <cstdint>
#include <string>
#include <string_view>

#include "json/answer.hpp"
#include "json/record.hpp"

namespace stock {

// One footage item as the clip editor sends it back to be fetched.
struct Footage {
  std::string id;
  std::string preview;   // address of a preview
  std::string download;  // address of the file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t duration_ms = 0;
  std::string credit;
};

inline constexpr std::string_view kFindFootageRefused = "Account processing services are unavailable in Offline Edition.";
inline constexpr std::string_view kFetchFootageRefused =
    "Account footage is unavailable in Offline Edition. Import a local file or an explicit video link.";

// `find_footage` with `keywords` and `wantedMs`.
json::Answer find_footage();
// `fetch_footage` with `id` and `footage`.
json::Answer fetch_footage();

}  // namespace stock

template <>
struct json::Fields<stock::Footage> {
  using F = stock::Footage;
  static constexpr std::string_view name = "Footage";
  static constexpr auto list = std::tuple{
      json::field("id", &F::id),           json::field("preview", &F::preview), json::field("download", &F::download),
      json::field("width", &F::width),     json::field("height", &F::height),   json::field("duration_ms", &F::duration_ms),
      json::field("credit", &F::credit)};
};
