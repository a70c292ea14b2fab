#pragma once
// The page's native dialogs as the host reads them: what the open dialog and
// the message dialog were asked, what they answer, and what a pick grants.
// The window host shows them; everything here is free of GTK.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asset/scope.hpp"
#include "editing/save_dialog.hpp"
#include "json/record.hpp"

namespace app {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogAsk {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
};

// `framework:open_dialog` {options: {multiple, directory, title, filters}}.
std::expected<OpenDialogAsk, std::string> read_open_dialog(const json::Value& args);

// Null when nothing was picked, a path, or a list of paths when the ask was
// for several.
json::Value open_dialog_answer(const OpenDialogAsk& ask, const std::vector<std::filesystem::path>& picked);

// What the user picked becomes loadable by the page: a file by itself, a
// folder with its direct entries.
void grant_picked(const OpenDialogAsk& ask, const std::vector<std::filesystem::path>& picked, asset::Scope& scope);

enum class DialogKind : std::uint8_t { info, warning, error };

struct MessageDialogAsk {
  std::string message;
  std::optional<std::string> title;
  DialogKind kind = DialogKind::info;
  // The buttons' labels, from left to right as the dialog's order has them:
  // the affirmative first.
  std::vector<std::string> buttons;
  // The label answered when the dialog is closed without a button.
  std::string dismissed;
};

// `framework:message_dialog` {message, title, kind, buttons}: buttons is a
// preset ("Ok", "OkCancel", "YesNo", "YesNoCancel") or {OkCustom: ok},
// {OkCancelCustom: [ok, cancel]}, {YesNoCancelCustom: [yes, no, cancel]};
// missing means "Ok".
std::expected<MessageDialogAsk, std::string> read_message_dialog(const json::Value& args);

// What the native save dialog is asked: one filter and the proposed name;
// it asks before replacing a file.
struct SaveDialogAsk {
  DialogFilter filter;
  std::string proposed_name;
};

// The native save dialog on the main window. `ask` blocks the calling task
// until the user chooses: the path, nothing when dismissed, or the reason no
// dialog could be shown.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual std::expected<std::optional<std::filesystem::path>, std::string> ask(const SaveDialogAsk& ask) = 0;
};

// The native save dialog as the editor asks it.
class EditorSaveDialog final : public editing::SaveDialog {
 public:
  explicit EditorSaveDialog(app::SaveDialog& native) : native_(native) {}
  std::expected<std::optional<std::filesystem::path>, std::string> ask(const editing::SaveAsk& ask) override {
    return native_.ask({{ask.filter.name, ask.filter.extensions}, ask.proposed_name});
  }

 private:
  app::SaveDialog& native_;
};

// Without a window there is nothing to attach the dialog to.
inline constexpr std::string_view kNoWindowForDialog = editing::kNoWindowForDialog;

}  // namespace app

template <>
struct json::Fields<app::DialogFilter> {
  using S = app::DialogFilter;
  static constexpr std::string_view name = "DialogFilter";
  static constexpr auto list = std::tuple{json::field("name", &S::name), json::field("extensions", &S::extensions)};
};

template <>
struct json::Fields<app::OpenDialogAsk> {
  using S = app::OpenDialogAsk;
  static constexpr std::string_view name = "OpenDialogOptions";
  static constexpr auto list = std::tuple{
      json::defaulted("multiple", &S::multiple),
      json::defaulted("directory", &S::directory),
      json::field("title", &S::title),
      json::defaulted("filters", &S::filters),
  };
};

template <>
struct json::EnumNames<app::DialogKind> {
  static constexpr std::array<std::string_view, 3> names = {"info", "warning", "error"};
};
