#include "footage/footage.hpp"

namespace footage {

commands::Answer find_footage() { return std::unexpected(std::string(kFindRefused)); }

commands::Answer fetch_footage() { return std::unexpected(std::string(kFetchRefused)); }

}  // namespace footage
