// The window host: a single-instance GtkApplication with one WebKitWebView
// showing the embedded front end from the application's own scheme.
// Everything the page asks goes through the shared bridge or, for the
// framework's own calls, through the permission check; answers and events are
// carried back to the GTK main thread before they touch WebKit.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <vector>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/appearance.hpp"
#include "app/event_batch.hpp"
#include "app/host.hpp"
#include "app/permissions.hpp"
#include "app/start.hpp"
#include "asset/listener.hpp"
#include "embedded/built_in.hpp"
#include "json/parse.hpp"
#include "logging/log.hpp"
#include "platform/page_painting.hpp"
#include "window/framework_calls.hpp"
#include "window/main_thread.hpp"
#include "window/pending_reply.hpp"
#include "window/run.hpp"
#include "window/schemes.hpp"

namespace window {
namespace {

constexpr std::string_view kTarget = "tolvo::window";
constexpr const char* kBridgeHandler = "bridge";
constexpr const char* kAppearanceHandler = "appearance";
constexpr std::string_view kAutomationFlag = "--automation";
constexpr std::string_view kNoDisplay =
    "TolvoClip needs a graphical display and could not open one (DISPLAY or WAYLAND_DISPLAY is not set or "
    "not reachable). Start it from a desktop session, or use tolvoclip-headless.";

std::string script_literal(const json::Value& value) {
  return json::compact_ascii(value);
}

// Deliveries of events to the page are at least this far apart; the events
// between are sent together, each job's progress once.
constexpr std::chrono::milliseconds kDeliverySpacing{100};

// WebKit reads the page's messages and scripts' results into a script context
// of its own, which it drops after ten idle seconds and makes again on the
// next use; each time, a whole JavaScript machine is torn down on the main
// thread while the window runs, and the window has been seen to die there.
// A script's result every few seconds keeps one context for the window's life.
constexpr guint kScriptContextTouchSeconds = 4;

GdkPixbuf* window_icon() {
  const embedded::Bundle icons = embedded::icons();
  const embedded::File* file = embedded::find(icons, "/32x32.png");
  if (!file) return nullptr;
  auto png = embedded::decompress(*file);
  if (!png) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

class WindowHost final : public app::BasicHost {
 public:
  WindowHost(app::Config config, GtkApplication* application, embedded::Bundle front_end, bool automation)
      : BasicHost(std::move(config), std::nullopt,
                  [this](std::string_view name, const json::Value& payload) { deliver_event(name, payload); }),
        application_(application),
        automation_(automation),
        save_dialog_(std::make_shared<NativeSaveDialog>([this] { return framework_.parent; })) {
    sources_.config = &this->config();
    sources_.front_end = front_end;
    sources_.scope = asset_scope();
    sources_.media_origin = [this] { return listener_ ? listener_->origin() : std::string(); };
  }

  // The web context's schemes and, when asked, automation; before any page loads.
  void prepare(WebKitWebContext* context) {
    register_schemes(context, &sources_);
    // The system's own preference, before the page's theme changes GTK's.
    if (GtkSettings* settings = gtk_settings_get_default()) {
      gboolean prefer_dark = FALSE;
      gchar* theme = nullptr;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
      std::string name = theme ? theme : "";
      g_free(theme);
      for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
      system_prefers_dark_ = prefer_dark;
      system_dark_ = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
    }
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (automation_) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&WindowHost::on_automation_started), this);
      logging::info(kTarget, "automation allowed");
    }
  }

  std::expected<void, std::string> create_window(const app::WindowConfig& config) override {
    window_label_ = config.label;
    auto listener = asset::MediaListener::start(*asset_scope());
    if (listener)
      listener_ = std::move(*listener);
    else
      logging::error(kTarget, "the media listener could not start; media plays only where the page can read it",
                     {{"error", listener.error()}});

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(&WindowHost::on_message),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr))
      return std::unexpected(std::string("the web view refused the command bridge"));
    if (listener_) add_media_base(content, listener_->base());
    g_signal_connect(content, "script-message-with-reply-received::appearance",
                     G_CALLBACK(&WindowHost::on_appearance), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kAppearanceHandler, nullptr))
      logging::warn(kTarget, "the web view refused the appearance channel");

    // Media the page starts by itself (a finished preview) plays with its sound.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "website-policies", policies,
                                              "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    g_object_unref(content);
    view_ = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&WindowHost::on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WindowHost::on_page_process_ended), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       logging::info(kTarget, "the page loaded");
                       auto* host = static_cast<WindowHost*>(data);
                       if (host->reloading_) {
                         host->reloading_ = false;
                         host->page_reloaded_at_ = std::chrono::steady_clock::now();
                       }
                     }),
                     this);
    // A driver ending its session closes the window it drove, which ends the application.
    if (automation_)
      g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* host = static_cast<WindowHost*>(data);
                         host->view_ = nullptr;
                         host->framework_.parent = nullptr;
                         if (host->window_) gtk_widget_destroy(std::exchange(host->window_, nullptr));
                       }),
                       this);

    window_ = gtk_application_window_new(application_);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config.width), static_cast<int>(config.height));
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(config.min_width);
    limits.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (GdkPixbuf* icon = window_icon()) {
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), "tolvo-main");
    gtk_container_add(GTK_CONTAINER(window_), view);
    // The theme the page last chose, from the first frame on.
    auto data = app_data_dir();
    wear(data ? app::read_appearance(*data) : app::Appearance::system);

    framework_.config = &this->config();
    framework_.parent = GTK_WINDOW(window_);
    framework_.scope = asset_scope();
    framework_.opener = opener();

    const auto& p = this->config().permissions;
    const std::string page = p.page_scheme + "://" + p.page_host + "/" + config.page;
    webkit_web_view_load_uri(view_, page.c_str());
    gtk_widget_show_all(window_);
    context_touch_ = g_timeout_add_seconds(kScriptContextTouchSeconds, &WindowHost::touch_script_context, this);
    return {};
  }

  ~WindowHost() override {
    if (context_touch_) g_source_remove(context_touch_);
  }

  void present() {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }

  std::shared_ptr<app::SaveDialog> save_dialog() override { return save_dialog_; }
  void close_dialogs() { save_dialog_->close_all(); }

  // Marks the application to start again once it has quit, and quits.
  std::function<void()> restart_hook() override {
    return [this] {
      restart_requested_ = true;
      // A moment later, so that the command's answer reaches the page first.
      on_main_thread([application = application_] {
        g_timeout_add(
            200,
            [](gpointer app) -> gboolean {
              g_application_quit(G_APPLICATION(app));
              return G_SOURCE_REMOVE;
            },
            application);
      });
    };
  }
  bool restart_requested() const { return restart_requested_; }

 private:
  // Before the page's own scripts: the media listener's base, for the page
  // only (the secret in it goes nowhere else).
  void add_media_base(WebKitUserContentManager* content, const std::string& base) {
    const std::string source = "window.__TOLVO__ = Object.assign(window.__TOLVO__ || {}, {mediaBase: " +
                               script_literal(json::Value(base)) + "});";
    const auto& p = config().permissions;
    const std::string own = p.page_scheme + "://" + p.page_host + "/*";
    const char* allow[] = {own.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // From any thread: the event joins the next delivery to the page.
  void deliver_event(std::string_view name, const json::Value& payload) {
    if (events_.add(name, payload)) on_main_thread([this] { schedule_delivery(); });
  }

  // On the main thread: one delivery per main-loop turn, spaced so that a
  // busy run does not call into the page hundreds of times a second.
  void schedule_delivery() {
    expect_main_thread("schedule_delivery");
    const auto now = std::chrono::steady_clock::now();
    const auto wait = last_delivery_ + kDeliverySpacing - now;
    auto deliver = +[](gpointer data) -> gboolean {
      static_cast<WindowHost*>(data)->deliver_events();
      return G_SOURCE_REMOVE;
    };
    if (wait <= std::chrono::steady_clock::duration::zero())
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, this, nullptr);
    else
      g_timeout_add_full(G_PRIORITY_DEFAULT,
                         static_cast<guint>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()), deliver, this,
                         nullptr);
  }

  void deliver_events() {
    expect_main_thread("deliver_events");
    last_delivery_ = std::chrono::steady_clock::now();
    auto events = events_.take();
    if (events.empty() || !view_ || !page_is_own()) return;
    const std::string script = app::emit_script(events);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // The theme on the host's own surfaces: GTK's dark preference (native
  // pop-ups such as drop-down lists) and the window's and the web view's
  // background before the page paints. "system" puts the system's
  // preference back.
  void wear(app::Appearance appearance) {
    const bool dark = app::resolves_dark(appearance, system_dark_);
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme",
                   appearance == app::Appearance::system ? system_prefers_dark_ : dark, nullptr);
    const std::string background(app::page_background(dark));
    GdkRGBA colour;
    if (view_ && gdk_rgba_parse(&colour, background.c_str())) webkit_web_view_set_background_color(view_, &colour);
    const std::string css = "window.tolvo-main { background-color: " + background + "; }";
    gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
  }

  // The page tells its appearance ("light", "dark" or "system") whenever it
  // applies it; the host wears it and keeps it for the next start.
  static gboolean on_appearance(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
    expect_main_thread("on_appearance");
    auto* host = static_cast<WindowHost*>(data);
    std::optional<app::Appearance> appearance;
    if (host->page_is_own() && jsc_value_is_string(message)) {
      char* text = jsc_value_to_string(message);
      appearance = app::parse_appearance(text ? text : "");
      g_free(text);
    }
    if (appearance) {
      host->wear(*appearance);
      auto dir = host->app_data_dir();
      if (dir && app::read_appearance(*dir) != *appearance) {
        if (auto written = app::write_appearance(*dir, *appearance); !written)
          logging::warn(kTarget, "could not keep the appearance", {{"error", written.error()}});
      }
    }
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
  }

  static gboolean touch_script_context(gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (host->view_) webkit_web_view_evaluate_javascript(host->view_, "0", 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
  }

  // Holds the script context the page's messages arrive in (WebKit keeps one
  // wrapper per context while it is held), so that a context made again is
  // seen and logged. The last one is held until the process ends.
  static void watch_script_context(JSCContext* context) {
    static JSCContext* held = nullptr;  // main thread only
    if (context == held) return;
    if (held) {
      logging::warn(kTarget, "the page's messages arrive in a new script context");
      g_object_unref(held);
    }
    held = JSC_CONTEXT(g_object_ref(context));
  }

  std::string page_uri() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
  }

  bool page_is_own() const { return app::from_own_page(config().permissions, window_label_, page_uri()); }

  // The page posted the JSON text of {cmd, args}; the promise it holds settles with the wire
  // answer's text. Only strings cross, so the shared script context holds one string per call.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    expect_main_thread("on_message");
    auto* host = static_cast<WindowHost*>(data);
    watch_script_context(jsc_value_get_context(message));
    auto pending = PendingReply::hold(jsc_value_get_context(message), reply);

    std::string text;
    if (jsc_value_is_string(message)) {
      char* raw = jsc_value_to_string(message);
      text = raw ? raw : "";
      g_free(raw);
    }
    auto parsed = json::parse_call(text);
    auto call = parsed ? app::read_call(std::move(*parsed)) : std::nullopt;
    if (!call) {
      std::move(pending).send(app::not_a_command(parsed ? "the page sent no command name" : parsed.error()));
      return TRUE;
    }

    if (call->name.starts_with(app::kFrameworkPrefix)) {
      framework_call(host->framework_, host->window_label_, host->page_uri(), call->name, call->args,
                     [reply = SharedReply(std::move(pending))](json::Value wire) { reply.send(wire); });
      return TRUE;
    }
    if (!host->page_is_own()) {
      std::move(pending).send(app::wire_answer(std::unexpected(std::string(app::kNotOwnPage))));
      return TRUE;
    }
    host->bridge().call(std::move(*call), [reply = SharedReply(std::move(pending))](json::Value wire) {
      on_main_thread([reply, wire = std::move(wire)] { reply.send(wire); });
    });
    return TRUE;
  }

  // The page stays the application's own: web addresses the user follows
  // open in the system browser, and nothing else is navigated to, in this
  // window or a new one (there is never a second window).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* host = static_cast<WindowHost*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const std::string media_origin = host->listener_ ? host->listener_->origin() : std::string();
    const auto verdict = app::navigation(host->config().permissions, uri, media_origin);

    if (verdict == app::Navigation::stay && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    const bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          webkit_navigation_action_is_user_gesture(action);
    if (verdict == app::Navigation::open_outside && followed) {
      if (auto opened = platform::launch_default(uri); !opened)
        logging::warn(kTarget, "could not open the link", {{"error", opened.error()}});
    } else if (verdict == app::Navigation::refuse) {
      const auto colon = uri.find(':');
      logging::warn(kTarget, "a navigation away from the page was refused",
                    {{"scheme", uri.substr(0, colon == std::string::npos ? 0 : colon)}});
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The page's own process crashed, or was ended for the memory it took: the
  // window would stay blank, so the page is loaded again, though not in a
  // loop when it ends again at once.
  static void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* host = static_cast<WindowHost*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it took too much memory" : "it crashed";
    // "Soon" counts from when the page loaded again, however long that took;
    // ending while it loads again is soon too.
    const auto now = std::chrono::steady_clock::now();
    if (host->reloading_ || (host->page_reloaded_at_ && now - *host->page_reloaded_at_ < kReloadSpacing)) {
      logging::error(kTarget, "the page's process ended again soon after the page was loaded again; it is not loaded again",
                     {{"reason", why}});
      return;
    }
    logging::error(kTarget, "the page's process ended; the page is loaded again", {{"reason", why}});
    host->reloading_ = true;
    webkit_web_view_reload(view);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, host->config().product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(host->config().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&WindowHost::on_create_web_view), host);
    logging::info(kTarget, "automation session started", {{"id", webkit_automation_session_get_id(session)}});
  }

  // The session drives the main window's own web view.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<WindowHost*>(data)->view_;
  }

  GtkApplication* application_;
  bool automation_;
  std::string window_label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<asset::MediaListener> listener_;
  SchemeSources sources_;
  FrameworkContext framework_;
  GtkCssProvider* css_ = nullptr;
  bool system_dark_ = false;
  bool system_prefers_dark_ = false;
  std::shared_ptr<NativeSaveDialog> save_dialog_;
  static constexpr std::chrono::seconds kReloadSpacing{10};
  bool reloading_ = false;
  std::optional<std::chrono::steady_clock::time_point> page_reloaded_at_;
  app::EventBatch events_;
  std::chrono::steady_clock::time_point last_delivery_{};
  guint context_touch_ = 0;
  std::atomic<bool> restart_requested_{false};
};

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
  running->set_up = true;
  if (auto started = running->host->start(); !started) app::fatal(started.error());
}

void on_shutdown(GApplication*, gpointer data) {
  auto& host = *static_cast<Running*>(data)->host;
  host.close_dialogs();
  host.exit();
}

gboolean on_quit_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

// GLib, GTK and WebKit messages go to the same log.
GLogWriterOutput forward_glib_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length < 0 && (key == "MESSAGE" || key == "GLIB_DOMAIN")) {
      (key == "MESSAGE" ? message : domain) = static_cast<const char*>(fields[i].value);
    }
  }
  logging::Level mapped = logging::Level::debug;
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    mapped = logging::Level::error;
  else if (level & G_LOG_LEVEL_WARNING)
    mapped = logging::Level::warn;
  else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    mapped = logging::Level::info;
  logging::write(mapped, "glib::" + domain, message);
  return G_LOG_WRITER_HANDLED;
}

// Waits (a few seconds at most) until no process owns the application's name
// on the session bus, so that the instance started next becomes the primary.
void wait_for_name_released(const std::string& name) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  for (int tries = 0; tries < 100; ++tries) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) break;
    g_usleep(50 * 1000);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// Starts the program installed at `installed` with the arguments this process
// was started with; returns only when it cannot.
void start_again(const std::string& installed, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  ::execv(installed.c_str(), argv.data());
  logging::error(kTarget, "the application could not start again", {{"error", std::string(std::strerror(errno))}});
}

bool wants_automation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == kAutomationFlag) return true;
  return false;
}

}  // namespace

void run(int argc, char** argv) {
  // What a restart runs again: the program installed at this path, with these
  // arguments (before GTK takes its own out).
  const std::vector<std::string> arguments(argv, argv + argc);
  std::error_code ec;
  const auto installed = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  mark_main_thread();
  logging::init();
  g_log_set_writer_func(&forward_glib_log, nullptr, nullptr);
  // Before WebKit starts the page's process, which inherits them.
  for (const auto& [name, value] : platform::page_painting_settings(&platform::environment_variable, "/dev/dri")) {
    ::setenv(name.c_str(), value.c_str(), 0);
    logging::info(kTarget, "GL is drawn in software: the page is painted on the processor", {{"setting", name}});
  }
  const bool automation = wants_automation(argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoDisplay.size()), kNoDisplay.data());
    app::end_process(1);
  }

  const embedded::Bundle front_end = embedded::front_end();
  app::Config config = app::build_config(front_end);
  // A driven instance stands alone: it neither joins nor blocks one the user runs.
  const auto flags = automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  GtkApplication* application = gtk_application_new(config.identifier.c_str(), flags);
  if (!application) app::fatal("the app could not be built: the application identifier was refused");
  Running running;
  running.host = std::make_unique<WindowHost>(std::move(config), application, front_end, automation);
  running.host->prepare(webkit_web_context_get_default());
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &running);
  g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &running);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, application);

  logging::debug(kTarget, "event loop starting");
  int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  if (running.host->restart_requested() && !installed.empty()) {
    const std::string name = running.host->config().identifier;
    g_object_unref(application);
    if (!automation) wait_for_name_released(name);
    start_again(installed, arguments);
  }
  app::end_process(status);
}

}  // namespace window
