#pragma once
// What the page is told when a clip's document (its spec file) is missing or
// damaged; the path and the reader's own words go to the log.
#include <string_view>

namespace library {

inline constexpr std::string_view kDocumentMissing =
    "This clip's document is missing, so the clip can't be opened or changed. Run the project again to make it "
    "afresh.";
inline constexpr std::string_view kDocumentDamaged =
    "This clip's document is damaged, so the clip can't be opened or changed. Run the project again to make it "
    "afresh.";

}  // namespace library
