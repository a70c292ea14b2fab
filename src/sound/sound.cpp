/*
 * Wraps the module's fixed refusal sentence as an error answer.
 */
#include "sound/sound.hpp"

namespace sound {

json::Answer refused() { return std::unexpected(std::string(kRefused)); }

}  // namespace sound
