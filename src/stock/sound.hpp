#pragma once
// Stock sound for a clip. This edition has no stock service: the commands
// answer a refusal that sends the user to local files, once the bridge has
// read their arguments.
#include <cstdint>
#include <string>
#include <string_view>

#include "json/answer.hpp"
#include "json/record.hpp"

namespace stock {

// One sound item as the clip editor sends it back to be fetched.
struct Sound {
  std::string id;
  std::string title;
  std::string preview;
  std::string download;
  std::uint64_t duration_ms = 0;
  std::string credit;
};

inline constexpr std::string_view kSoundRefused = "Stock sound is unavailable in Offline Edition. Import a local file.";

// `find_sounds` with `query` and `kind`, and `fetch_sound` with `id` and `sound`.
json::Answer sound_refused();

}  // namespace stock

template <>
struct json::Fields<stock::Sound> {
  using S = stock::Sound;
  static constexpr std::string_view name = "Sound";
  static constexpr auto list = std::tuple{
      json::field("id", &S::id),           json::field("title", &S::title),
      json::field("preview", &S::preview), json::field("download", &S::download),
      json::field("duration_ms", &S::duration_ms), json::field("credit", &S::credit)};
};
