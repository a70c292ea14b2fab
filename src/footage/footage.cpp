/*
 * Both functions do nothing but answer with a fixed refusal text.
 */
#include "footage/footage.hpp"

namespace footage {

json::Answer find_footage() { return std::unexpected(std::string(kFindRefused)); }

json::Answer fetch_footage() { return std::unexpected(std::string(kFetchRefused)); }

}  // namespace footage
