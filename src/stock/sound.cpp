#include "stock/sound.hpp"

namespace stock {

json::Answer sound_refused() { return std::unexpected(std::string(kSoundRefused)); }

}  // namespace stock
