#pragma once
// Carrying work to the GTK main thread, where everything that touches GTK or
// WebKit must run, and the check that it does.
#include <glib.h>

#include <utility>

namespace window {

// Marks the calling thread as the main thread (once, before GTK starts).
void mark_main_thread();
bool on_the_main_thread();

// Before a GTK or WebKit call: logs a call made on another thread and, in
// debug builds or with TOLVO_MAIN_THREAD_CHECK=1 (as the tests run), aborts.
void expect_main_thread(const char* where);

// Runs `work` on the GTK main thread: at once when called there, else at the
// main loop's next turn (never on the calling thread, even when the main
// loop is not running).
template <class F>
void on_main_thread(F work) {
  if (on_the_main_thread()) {
    work();
    return;
  }
  auto* boxed = new F(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<F*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace window
