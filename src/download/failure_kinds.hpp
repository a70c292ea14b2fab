#pragma once
// The sorts of link failure the page tells apart, sent beside the failure's
// sentence: the page holds the same names (frontend/src/lib/link_failures.ts).
#include <string_view>

namespace download::failure_kinds {

// The site or the network could not be reached: offline, too slow, refused
// for now. The sentence says which.
inline constexpr std::string_view kUnreachable = "unreachable";
// The downloader itself did not run.
inline constexpr std::string_view kNotStarted = "not_started";
// The link can't be used as it is: the sentence says why.
inline constexpr std::string_view kUnusable = "unusable";

}  // namespace download::failure_kinds
