#pragma once
// The error of every library operation. Its text is shown to users as is.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/uuid.hpp"

namespace library {

// The answer for a project that has no record.
inline constexpr std::string_view kNoSuchProject = "That project is no longer in your library.";

class LibraryError {
 public:
  enum class Kind : std::uint8_t { Io, Corrupt, NotFound };

  // "could not {action} {path}: {source}"
  static LibraryError io(std::filesystem::path path, std::string action, std::error_code source);
  // "the record at {path} could not be read: {source}"
  static LibraryError corrupt(std::filesystem::path path, std::string source);
  // kNoSuchProject; the id goes to the log through debug()
  static LibraryError not_found(const util::Uuid& id);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& action() const { return action_; }
  const util::Uuid& id() const { return id_; }
  // The underlying error's own message (empty for NotFound).
  const std::string& source() const { return source_; }
  // The operating system's error of Io.
  const std::error_code& code() const { return code_; }

  // The display text.
  std::string text() const;
  // Names the variant and its fields, for logs.
  std::string debug() const;

 private:
  Kind kind_ = Kind::NotFound;
  std::filesystem::path path_;
  std::string action_;
  std::string source_;
  std::error_code code_;
  util::Uuid id_;
};

}  // namespace library
