#pragma once
// Where a downloader run takes a signed-in visitor's cookies from.
#include <filesystem>
#include <string>
#include <variant>

namespace download {

// The kept copy of a cookies file the user imported.
struct CookieFile {
  std::filesystem::path path;
  friend bool operator==(const CookieFile&, const CookieFile&) = default;
};

// An installed browser to read cookies from, by name.
struct CookieBrowser {
  std::string name;
  friend bool operator==(const CookieBrowser&, const CookieBrowser&) = default;
};

using CookieSource = std::variant<CookieFile, CookieBrowser>;

}  // namespace download
