#pragma once
// The web view's two URI schemes: the application's own page ("tolvo"),
// served from the embedded front end with its security policy, and local
// files ("asset"), answered by asset::respond off the main thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "asset/scope.hpp"
#include "embedded/bundle.hpp"

namespace window {

struct SchemeSources {
  const app::Config* config = nullptr;
  embedded::Bundle front_end;
  std::shared_ptr<const asset::Scope> scope;
  // The media listener's origin for the page's policy; empty when none serves.
  std::function<std::string()> media_origin;
};

// Registers both schemes on `context` (secure, CORS-enabled). Call once,
// before any page loads; `sources` lives as long as the process.
void register_schemes(WebKitWebContext* context, const SchemeSources* sources);

}  // namespace window
