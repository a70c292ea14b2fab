#pragma once
// Where saving from the editor asks the user for a place: the host's native
// save dialog in the application, a stand-in in tests.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editing {

// What the dialog is asked: the one kind of file it offers and the name it
// proposes.
struct SaveAsk {
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  Filter filter;
  std::string proposed_name;
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Blocks the calling task until the user chooses: the path, nothing when
  // dismissed, or the reason no dialog could be shown.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> ask(const SaveAsk& ask) = 0;
};

// Without a window there is nothing to attach the dialog to.
inline constexpr std::string_view kNoWindowForDialog = "There is no window to show the save dialog in.";

}  // namespace editing
