// The window host: a single-instance GtkApplication with one WebKitWebView.
// Everything the page asks goes through the shared bridge; answers and events
// are carried back to the GTK main thread before they touch WebKit.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/host.hpp"
#include "app/start.hpp"
#include "json/parse.hpp"
#include "log/log.hpp"
#include "platform/gtk/placeholder_page.hpp"
#include "platform/gtk/run.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kTarget = "tolvo::window";
// The same name stands in the signal detail "::bridge" and in the page's messageHandlers.bridge;
// all three must change together.
constexpr const char* kBridgeHandler = "bridge";
constexpr std::string_view kNoDisplay =
    "TolvoClip needs a graphical display and could not open one (DISPLAY or WAYLAND_DISPLAY is not set or "
    "not reachable). Start it from a desktop session, or use tolvoclip-headless.";

std::string script_literal(const json::Value& value) {
  return value.dump(-1, ' ', true, json::Value::error_handler_t::replace);
}

// Runs `work` on the GTK main thread (at once when called there).
template <class F>
void on_main_thread(F work) {
  // The work may run after this function has returned, so it moves to the heap; the destroy
  // callback frees it once it has run.
  auto* boxed = new F(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        // One run only: any other answer would make GLib call the work again.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<F*>(data); });
}

// Joins the page to the shared bridge. Work queued for the main thread holds a bare pointer to
// this object, so the host must stay alive, at the same address, for as long as the main loop can
// run such work.
class WindowHost final : public app::BasicHost {
 public:
  WindowHost(app::Config config, GtkApplication* application)
      : BasicHost(std::move(config), std::nullopt,
                  [this](std::string_view name, const json::Value& payload) { deliver_event(name, payload); }),
        application_(application) {}

  std::expected<void, std::string> create_window(const app::WindowConfig& config) override {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, and both before the page loads, so the page's
    // first call finds a receiver.
    g_signal_connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(&WindowHost::on_message),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr))
      return std::unexpected(std::string("the web view refused the command bridge"));

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    // The view holds its own reference to the content manager; this drops the one from its
    // creation.
    g_object_unref(content);
    view_ = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&WindowHost::on_decide_policy), nullptr);

    window_ = gtk_application_window_new(application_);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config.width), static_cast<int>(config.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(config.min_width);
    limits.min_height = static_cast<int>(config.min_height);
    // The mask says that only the minimum fields of limits are filled in.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), view);
    // Until the built front end is served, the window shows a page of its own.
    webkit_web_view_load_html(view_, std::string(kPlaceholderPage).c_str(), nullptr);
    gtk_widget_show_all(window_);
    return {};
  }

  void present() {
    // An activation can come before there is a window; then nothing happens.
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }

 private:
  // From any thread: calls window.__TOLVO__.emit(name, payload) when defined.
  void deliver_event(std::string_view name, const json::Value& payload) {
    // The script is built on the calling thread, so name and payload need not outlive the call.
    // For "queue:changed" with an empty object it ends in ("queue:changed",{}).
    std::string script = "(function(n,p){var t=window.__TOLVO__;if(t&&typeof t.emit==='function')t.emit(n,p);})(" +
                         script_literal(json::Value(std::string(name))) + "," + script_literal(payload) + ");";
    on_main_thread([this, script = std::move(script)] {
      // Events from before the view exists are dropped, not queued. The test sits inside the
      // queued work because view_ is set on the main thread.
      if (view_)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  // The page posted {cmd, args}; the promise it holds settles with the wire answer.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    JSCContext* context = jsc_value_get_context(message);
    // Answers at once, while the signal still holds context and reply, so it takes no references
    // of its own.
    auto answer = [context, reply](const json::Value& wire) {
      JSCValue* value = jsc_value_new_from_json(context, script_literal(wire).c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    };

    // A value with no JSON form, such as undefined, gives a null pointer; it is read as "null" and
    // so gets the "no command name" answer.
    char* text = jsc_value_to_json(message, 0);
    auto parsed = json::parse(text ? text : "null");
    g_free(text);
    // Stays null when the text did not parse or is not an object, so the one test below covers
    // these cases and a cmd that is not a string.
    const json::Value* cmd = parsed && parsed->is_object() ? &json::member(*parsed, "cmd") : nullptr;
    if (!cmd || !cmd->is_string()) {
      answer(app::wire_answer(std::unexpected(std::string("the page sent no command name"))));
      return TRUE;
    }
    json::Value args = json::member(*parsed, "args");
    if (args.is_null()) args = json::Value::object();

    // The signal only lends these two objects, and the answer may come after it has returned. The
    // references taken here are dropped on the main thread after the reply, which relies on the
    // bridge calling back exactly once: without a call they leak and the promise stays open, and a
    // second call would release them twice.
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    host->bridge().call(cmd->get<std::string>(), std::move(args), [context, reply](json::Value wire) {
      on_main_thread([context, reply, wire = std::move(wire)] {
        JSCValue* value = jsc_value_new_from_json(context, script_literal(wire).c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    });
    // Tells WebKit that the reply is taken care of, even when it is still to come.
    return TRUE;
  }

  // Links meant for a new window (target "_blank", or a click with control
  // or shift held) open with the system's handler when they are web, mail or
  // telephone addresses; the application never opens a second window.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Other decisions, such as those on responses, go to WebKit's default. They are not navigation
    // decisions, so the cast below would not fit them.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // Button 1 is the primary one; a middle click with control held does not count.
    const bool held = (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0 &&
                      webkit_navigation_action_get_mouse_button(action) == 1;
    // A plain click on a link in the same window, or a page load, goes on as usual.
    if (!new_window && !(link && held)) return FALSE;
    // A new window that did not come from a link click is not handed to the system either; it is
    // only refused below.
    if (link) {
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string_view address = uri ? uri : "";
      if (opens_outside(address)) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
          logging::warn(kTarget, "could not open the link", {{"error", error ? error->message : ""}});
          g_clear_error(&error);
        }
      }
    }
    // Reached whether or not the handler could be started, so a failed launch does not make the
    // page navigate.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static bool opens_outside(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
      if (address.starts_with(scheme)) return true;
    return false;
  }

  GtkApplication* application_;
  // Null until create_window has run; present and deliver_event test for that.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Shared by the signal handlers through a bare pointer, so it has to outlive the main loop.
struct Running {
  std::unique_ptr<WindowHost> host;
  bool set_up = false;
};

// Setup runs at the first activation; a later launch brings the window forward.
void on_activate(GtkApplication*, gpointer data) {
  auto* running = static_cast<Running*>(data);
  if (running->set_up) {
    logging::info(kTarget, "another launch brings the window forward");
    running->host->present();
    return;
  }
  // Set before start, so an activation that arrives while it runs takes the branch above and does
  // not start the host twice.
  running->set_up = true;
  if (auto started = running->host->start(); !started) app::fatal(started.error());
}

// Emitted after the main loop has ended and before g_application_run returns.
void on_shutdown(GApplication*, gpointer data) { static_cast<Running*>(data)->host->exit(); }

// GLib calls this from the main loop, not inside the signal handler, so ordinary calls are
// allowed.
gboolean on_quit_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  // The source stays installed, so a second signal does not fall back to the default action and
  // kill the process during shutdown.
  return G_SOURCE_CONTINUE;
}

// GLib, GTK and WebKit messages go to the same log.
GLogWriterOutput forward_glib_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  // Kept when the message names no domain, which is then logged as "glib::glib"; GTK's own
  // messages come as "glib::Gtk".
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    // A negative length marks a null-terminated string. Fields with a stated length are passed
    // over, as they may have no terminator.
    if (fields[i].length < 0 && (key == "MESSAGE" || key == "GLIB_DOMAIN")) {
      (key == "MESSAGE" ? message : domain) = static_cast<const char*>(fields[i].value);
    }
  }
  logging::Level mapped = logging::Level::debug;
  // level is a set of bits that can carry extra flags, so bits are tested, the gravest first; what
  // matches none stays at debug.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    mapped = logging::Level::error;
  else if (level & G_LOG_LEVEL_WARNING)
    mapped = logging::Level::warn;
  else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    mapped = logging::Level::info;
  logging::write(mapped, "glib::" + domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void run(int argc, char** argv) {
  logging::init();
  // Set before GTK starts, so messages from its start-up are caught too. GLib allows this call
  // only once per process.
  g_log_set_writer_func(&forward_glib_log, nullptr, nullptr);
  // Unlike gtk_init, this reports a missing display to the caller, which leaves room for a message
  // of our own.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoDisplay.size()), kNoDisplay.data());
    app::end_process(1);
  }

  app::Config config = app::build_config();
  // The identifier makes the application single-instance: a second process passes its activation
  // to the first. It is read here, before config is moved into the host.
  GtkApplication* application = gtk_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (!application) app::fatal("the app could not be built: the application identifier was refused");
  Running running;
  running.host = std::make_unique<WindowHost>(std::move(config), application);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &running);
  g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &running);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, application);

  logging::debug(kTarget, "event loop starting");
  // No arguments are passed on, so GApplication has no files or options to handle and simply
  // activates.
  int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  app::end_process(status);
}

}  // namespace platform::gtk
