#pragma once
// A clip document read from a JSON value built in a test (sorted or ordered keys).
#include <nlohmann/json.hpp>

#include "library/clip_document.hpp"

namespace testing_support {

template <class J>
library::ReadOnlyClipDocument clip_document(const J& value) {
  return library::ReadOnlyClipDocument::read(json::Value(value));
}

}  // namespace testing_support
