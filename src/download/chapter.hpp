#pragma once
// One chapter of a source video, as the link listing reports it.
#include <cstdint>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace download {

struct Chapter {
  std::string title;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  friend bool operator==(const Chapter&, const Chapter&) = default;
};

}  // namespace download

template <>
struct json::Fields<download::Chapter> {
  static constexpr std::string_view name = "Chapter";
  static constexpr auto list = std::tuple{
      json::field("title", &download::Chapter::title),
      json::field("start_ms", &download::Chapter::start_ms),
      json::field("end_ms", &download::Chapter::end_ms),
  };
};
