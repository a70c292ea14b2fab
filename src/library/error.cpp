/*
 * Builds the library's error in one of three kinds and renders it in two ways, text() for users
 * and debug() for logs. Each factory fills the fields its kind needs and leaves the rest at their
 * defaults. Both renderers choose by kind, so a new kind needs a factory and a case in each.
 */
#include "library/error.hpp"

#include <fmt/format.h>

#include "util/os_error.hpp"
#include "util/text.hpp"

namespace library {

LibraryError LibraryError::io(std::filesystem::path path, std::string action, std::error_code source) {
  LibraryError e;
  e.kind_ = Kind::Io;
  e.path_ = std::move(path);
  e.action_ = std::move(action);
  e.code_ = source;
  e.source_ = util::os_error_text(source);
  return e;
}

LibraryError LibraryError::corrupt(std::filesystem::path path, std::string source) {
  LibraryError e;
  e.kind_ = Kind::Corrupt;
  e.path_ = std::move(path);
  e.source_ = std::move(source);
  return e;
}

// The id is left out of the display text and appears in debug() alone.
LibraryError LibraryError::not_found(const util::Uuid& id) {
  LibraryError e;
  e.kind_ = Kind::NotFound;
  e.id_ = id;
  return e;
}

std::string LibraryError::text() const {
  // The path as text: bytes that are not UTF-8 become U+FFFD.
  const auto path = util::to_valid_utf8(path_.native());
  switch (kind_) {
    case Kind::Io: return fmt::format("could not {} {}: {}", action_, path, source_);
    case Kind::Corrupt: return fmt::format("the record at {} could not be read: {}", path, source_);
    case Kind::NotFound: break;
  }
  return std::string(kNoSuchProject);
}

std::string LibraryError::debug() const {
  switch (kind_) {
    case Kind::Io:
      // The {:?} form quotes and escapes strings, so odd characters in a path stay visible in the
      // log; doubled braces print as single ones.
      return fmt::format("Io {{ path: {:?}, action: {:?}, source: {:?} }}", path_.string(), action_, source_);
    case Kind::Corrupt: return fmt::format("Corrupt {{ path: {:?}, source: {:?} }}", path_.string(), source_);
    case Kind::NotFound: break;
  }
  return fmt::format("NotFound({})", id_.to_string());
}

}  // namespace library
