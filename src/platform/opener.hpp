#pragma once
// Showing files to the user outside the window: select an item in the system
// file manager, or open it with its default application.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the item's folder in the file manager with the item selected.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& item) = 0;
  // Opens a file or folder with its default application.
  virtual std::expected<void, std::string> open(const std::filesystem::path& item) = 0;
};

// Hands a URI to the desktop's default application for it; answers the
// failure's text.
using UriLauncher = std::function<std::expected<void, std::string>(const std::string& uri)>;

// The desktop's own launcher (GIO's default application for the URI).
std::expected<void, std::string> launch_default(const std::string& uri);

// What opening a web page answers when nothing on the desktop opened it.
inline constexpr std::string_view kPageNotOpened = "Nothing on this computer opened the page.";

// Opens a web address with the desktop's default application; where nothing
// answers, the launcher's text goes to the log and the answer is
// `kPageNotOpened`.
std::expected<void, std::string> open_page(const std::string& address, const UriLauncher& launch = launch_default);

// The freedesktop file manager service over the session bus ("ShowItems"),
// falling back to opening the item's folder when no file manager answers.
class DesktopOpener final : public Opener {
 public:
  explicit DesktopOpener(UriLauncher launch = launch_default) : launch_(std::move(launch)) {}
  std::expected<void, std::string> reveal(const std::filesystem::path& item) override;
  std::expected<void, std::string> open(const std::filesystem::path& item) override;

 private:
  UriLauncher launch_;
};

// A file: URI of an absolute path.
std::string file_uri(const std::filesystem::path& path);

}  // namespace platform
