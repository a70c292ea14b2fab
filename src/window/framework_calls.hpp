#pragma once
// The framework calls the page makes through the bridge ("framework:..."):
// native dialogs, opening web addresses and paths, revealing an item, the
// application's version. Each is checked against the built-in permissions
// first; answers come back on the main thread in the bridge's wire form.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "app/dialogs.hpp"
#include "asset/scope.hpp"
#include "json/value.hpp"
#include "platform/opener.hpp"

namespace window {

struct FrameworkContext {
  const app::Config* config = nullptr;
  GtkWindow* parent = nullptr;
  std::shared_ptr<asset::Scope> scope;
  std::shared_ptr<platform::Opener> opener;
};

using WireReply = std::function<void(json::Value wire)>;

// Handles one framework call from the page at `page_uri` in the window
// `window`. Runs on the main thread; `reply` is called there exactly once.
void framework_call(const FrameworkContext& context, std::string_view window, std::string_view page_uri,
                    std::string_view name, const json::Value& args, WireReply reply);

// The save dialog the back end's tasks ask for: a GtkFileChooserNative on
// the main window, shown on the main thread while the task waits.
class NativeSaveDialog final : public app::SaveDialog {
 public:
  explicit NativeSaveDialog(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  std::expected<std::optional<std::filesystem::path>, std::string> ask(const app::SaveDialogAsk& ask) override;
  // On the way out, on the main thread: every open dialog answers "channel
  // closed" and goes, and no new one is shown.
  void close_all();

  struct Pending;

 private:
  std::function<GtkWindow*()> parent_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Pending>> open_;
  bool closed_ = false;
};

}  // namespace window
