#pragma once
// A file-system failure as the page reads it: the system's message followed
// by " (os error N)".
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace util {

inline std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

// The same for an errno value.
inline std::string os_error_text(int error) { return os_error_text(std::error_code(error, std::generic_category())); }

// The text for a path that holds a NUL byte, which no system call accepts.
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

}  // namespace util
