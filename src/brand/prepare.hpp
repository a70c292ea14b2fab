#pragma once
// A brand kit's stored logo and music copied out as ordinary files for a run,
// at "brand/{kit}/{uuid}/{name}" in the application data folder. A copy in
// place is answered without reading the store again, so a path never changes
// content once complete.
#include <filesystem>
#include <string>
#include <string_view>

#include "brand/brand_file.hpp"
#include "json/answer.hpp"

namespace brand {

// Answers {collection: path}.
json::Answer prepare_brand_kit(const std::filesystem::path& app_data, std::uint64_t kit, const std::vector<BrandFile>& files);

// A file name without "/", ":", "\" or NUL, without leading dots, trimmed of
// white space; "file" when nothing is left.
std::string sanitised(std::string_view name);

}  // namespace brand
