#pragma once
// One chapter of a source video, as the link listing reports it.
#include <cstdint>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace library {

struct Chapter {
  std::string title;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  friend bool operator==(const Chapter&, const Chapter&) = default;
};

}  // namespace library

template <>
struct json::Fields<library::Chapter> {
  static constexpr std::string_view name = "Chapter";
  static constexpr auto list = std::tuple{
      json::field("title", &library::Chapter::title),
      json::field("start_ms", &library::Chapter::start_ms),
      json::field("end_ms", &library::Chapter::end_ms),
  };
};
