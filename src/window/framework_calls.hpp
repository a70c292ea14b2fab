#pragma once
// The framework calls the page makes through the bridge ("framework:..."):
// native dialogs, opening web addresses and paths, revealing an item, the
// application's version. Each is checked against the built-in permissions
// first; answers come back on the main thread in the bridge's wire form.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string_view>

#include "app/config.hpp"
#include "asset/scope.hpp"
#include "json/value.hpp"
#include "platform/opener.hpp"

namespace platform::gtk {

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

}  // namespace platform::gtk
