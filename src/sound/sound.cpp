#include "sound/sound.hpp"

namespace sound {

commands::Answer refused() { return std::unexpected(std::string(kRefused)); }

}  // namespace sound
