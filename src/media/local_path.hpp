#pragma once
// A file path handed over by the page, as the operating system will take it.
#include <string_view>

namespace media {

// True for an absolute path without a NUL byte (the system call would stop
// at one and act on a shorter path).
inline bool is_local_path(std::string_view text) {
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string_view::npos;
}

}  // namespace media
