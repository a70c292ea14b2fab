#pragma once
// Carrying work to the GTK main thread, where everything that touches GTK or
// WebKit must run.
#include <glib.h>

#include <utility>

namespace window {

// Runs `work` on the GTK main thread (at once when called there).
template <class F>
void on_main_thread(F work) {
  auto* boxed = new F(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<F*>(data); });
}

}  // namespace window
