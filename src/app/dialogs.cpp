/*
 * Reads the arguments of the open and message dialogs, shapes the open dialog's answer and grants
 * the picked paths to the asset scope. The readers return either a complete ask or an error text,
 * so the code that shows a dialog gets no half-read one. Nothing here shows a dialog or keeps
 * state.
 */
#include "app/dialogs.hpp"

#include "json/arguments.hpp"

namespace app {
namespace {

constexpr std::string_view kOpen = "framework:open_dialog";
constexpr std::string_view kMessage = "framework:message_dialog";

// A successful result holds one to three labels, which read_message_dialog relies on when it takes
// the last one.
std::expected<std::vector<std::string>, std::string> read_buttons(const json::Value& buttons) {
  using Labels = std::vector<std::string>;
  if (buttons.is_null()) return Labels{"Ok"};
  if (buttons.is_string()) {
    const auto& preset = buttons.get_ref<const std::string&>();
    if (preset == "Ok") return Labels{"Ok"};
    if (preset == "OkCancel") return Labels{"Ok", "Cancel"};
    if (preset == "YesNo") return Labels{"Yes", "No"};
    if (preset == "YesNoCancel") return Labels{"Yes", "No", "Cancel"};
    return std::unexpected(json::invalid_args("buttons", kMessage, "unknown button set `" + preset + "`"));
  }
  // A custom set is an object with exactly one key, so naming two forms at once is refused.
  if (buttons.is_object() && buttons.size() == 1) {
    const auto only = buttons.begin();
    const std::string& form = only.key();
    const json::Value& labels = only.value();
    // An unknown form yields 0, matches neither branch below and ends in the error at the bottom.
    const std::size_t wanted = form == "OkCustom" ? 1 : form == "OkCancelCustom" ? 2 : form == "YesNoCancelCustom" ? 3 : 0;
    if (wanted == 1 && labels.is_string()) return Labels{labels.get<std::string>()};
    if (wanted > 1) {
      auto read = json::from_value<Labels>(labels);
      // The count must fit the form: OkCancelCustom with one label is refused instead of being
      // padded.
      if (read && read->size() == wanted) return std::move(*read);
    }
  }
  return std::unexpected(json::invalid_args("buttons", kMessage, "unknown button set " + json::compact(buttons)));
}

}  // namespace

// Missing or null options give the defaults: one file, no title, no filters.
std::expected<OpenDialogAsk, std::string> read_open_dialog(const json::Value& args) {
  const json::Value& options = json::member(args, "options");
  if (options.is_null()) return OpenDialogAsk{};
  auto read = json::from_value<OpenDialogAsk>(options);
  if (!read) return std::unexpected(json::invalid_args("options", kOpen, read.error()));
  return std::move(*read);
}

// An empty pick is null even when several were allowed, while one pick with multiple set is still
// a list, of one path.
json::Value open_dialog_answer(const OpenDialogAsk& ask, const std::vector<std::filesystem::path>& picked) {
  if (picked.empty()) return nullptr;
  if (!ask.multiple) return picked.front().string();
  json::Value list = json::Value::array();
  for (const auto& path : picked) list.push_back(path.string());
  return list;
}

void grant_picked(const OpenDialogAsk& ask, const std::vector<std::filesystem::path>& picked, asset::Scope& scope) {
  for (const auto& path : picked) {
    // The false keeps the grant to the folder's direct entries, leaving deeper folders out.
    if (ask.directory)
      scope.allow_directory(path, false);
    else
      scope.allow_file(path);
  }
}

// Arguments are read in turn and the first one that fails decides the error.
std::expected<MessageDialogAsk, std::string> read_message_dialog(const json::Value& args) {
  MessageDialogAsk ask;
  auto message = json::arg<std::string>(args, "message", kMessage);
  if (!message) return std::unexpected(message.error());
  ask.message = std::move(*message);
  auto title = json::optional_arg<std::string>(args, "title", kMessage);
  if (!title) return std::unexpected(title.error());
  ask.title = std::move(*title);
  auto kind = json::optional_arg<DialogKind>(args, "kind", kMessage);
  if (!kind) return std::unexpected(kind.error());
  // A missing or null kind becomes info; an unknown name has already been refused above.
  ask.kind = kind->value_or(DialogKind::info);
  auto buttons = read_buttons(json::member(args, "buttons"));
  if (!buttons) return std::unexpected(buttons.error());
  ask.buttons = std::move(*buttons);
  // Closing the dialog counts as its last button: Cancel for OkCancel, No for YesNo, and the sole
  // label when there is one. This has to follow the move into ask.buttons.
  ask.dismissed = ask.buttons.back();
  return ask;
}

}  // namespace app
