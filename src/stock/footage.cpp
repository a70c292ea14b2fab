#include "stock/footage.hpp"

namespace stock {

json::Answer find_footage() { return std::unexpected(std::string(kFindFootageRefused)); }

json::Answer fetch_footage() { return std::unexpected(std::string(kFetchFootageRefused)); }

}  // namespace stock
