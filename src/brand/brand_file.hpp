#pragma once
// One stored file of a brand kit to copy out for a run: which file of the
// kit ("logo" or "music"), the id the kit gives it, and the name for the
// copy. Read as an object (other keys ignored) or as an array of the three
// texts in this order.
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace brand {

struct BrandFile {
  std::string collection;
  std::string uuid;
  std::string name;
};

}  // namespace brand

template <>
struct json::Fields<brand::BrandFile> {
  static constexpr std::string_view name = "BrandFile";
  static constexpr auto list = std::tuple{
      json::field("collection", &brand::BrandFile::collection),
      json::field("uuid", &brand::BrandFile::uuid),
      json::field("name", &brand::BrandFile::name),
  };
};
