#pragma once
// The mark that opens the engine's refusal of a change made on an earlier
// revision of a clip document. The page tells a conflict by it
// (frontend/src/lib/errors.ts); a test keeps the two alike.
#include <string_view>

namespace engine::protocol {

inline constexpr std::string_view kEditConflict = "edit conflict:";

}  // namespace engine::protocol
