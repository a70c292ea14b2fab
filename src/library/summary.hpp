#pragma once
// What the listing operations keep of one record: its row and the lower-cased
// texts they match against. Internal to the library.
#include <string>
#include <vector>

#include "library/store.hpp"

namespace library {

struct Library::Summary {
  struct Title {
    std::uint64_t rank = 0;
    std::string title;
    std::string lower;
  };

  ProjectRow row;
  std::string lower_name;
  std::vector<Title> titles;  // clips that have a title, in clip-list order
  bool transcribe = true;

  static Summary of(const Project& project);
};

}  // namespace library
