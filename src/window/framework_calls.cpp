/*
 * Answers the calls a page makes to the framework, and shows save dialogs for background tasks.
 * framework_call checks the permission, then answers at once, opens a GTK dialog whose response
 * handler answers later, or sends slow work to a small thread pool whose result returns to the
 * main thread. The reply moves along with the work, so whichever step finishes the call owns it.
 * NativeSaveDialog runs the other way: a task's thread blocks on a future while the main thread
 * shows the dialog, and close_all releases the waiting tasks on the way out.
 */
#include "window/framework_calls.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <cctype>
#include <future>
#include <utility>

#include "app/bridge.hpp"
#include "app/dialogs.hpp"
#include "app/permissions.hpp"
#include "app_commands/files.hpp"
#include "json/arguments.hpp"
#include "platform/opener.hpp"
#include "window/main_thread.hpp"

namespace window {
namespace {

// Launchers and the file manager may take a while to answer.
asio::thread_pool& launch_pool() {
  // Created at first use and shared by all calls, so at most two launches run at a time and
  // further ones queue.
  static asio::thread_pool pool(2);
  return pool;
}

void answer(const WireReply& reply, const json::Answer& result) { reply(app::wire_answer(result)); }

// Runs `work` off the main thread and replies with its answer on the main thread.
void off_main_thread(std::function<json::Answer()> work, WireReply reply) {
  // The reply is copied into the second closure, since the captures of the first are const. The
  // pool's copy may be the last to go, so destroying a reply must be allowed on a pool thread.
  asio::post(launch_pool(), [work = std::move(work), reply = std::move(reply)] {
    auto result = work();
    on_main_thread([reply, result = std::move(result)] { answer(reply, result); });
  });
}

// Builds a glob that matches the extension in upper or lower case: "mp4" gives "*.[mM][pP]4".
// Characters special to globs are put in brackets to stand for themselves, so "a*" gives
// "*.[aA][*]".
std::string either_case(std::string_view extension) {
  std::string pattern = "*.";
  // Read as unsigned char because std::isalpha and its relatives are undefined for negative
  // values, which bytes above 127 would be where char is signed.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// A dialog's state belongs to its "response" handler and goes with the
// dialog. Only the first response answers and lets the dialog go; a dialog
// that goes without one leaves its reply unanswered, which then answers
// "channel closed" by itself.
struct OpenDialog {
  app::OpenDialogAsk ask;
  // May be null; the picks are then answered without being granted.
  std::shared_ptr<asset::Scope> scope;
  WireReply reply;
  bool answered = false;
};

// Returns as soon as the dialog is shown. The request, scope and reply move into an OpenDialog
// that the signal's closure owns, so the caller's context need not outlive this call.
void show_open_dialog(const FrameworkContext& context, app::OpenDialogAsk ask, WireReply reply) {
  expect_main_thread("show_open_dialog");
  const GtkFileChooserAction action = ask.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = ask.title.value_or(ask.directory ? "Choose a folder" : "Open");
  // The caller owns the new native dialog, even with a parent window set; the response handler
  // drops that reference.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), context.parent, action, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), ask.multiple);
  for (const auto& filter : ask.filters) {
    // A new filter has a floating reference, which the chooser takes over when the filter is
    // added, so there is no unref here.
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(f, either_case(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
  }
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* state = static_cast<OpenDialog*>(data);
        if (std::exchange(state->answered, true)) return;
        std::vector<std::filesystem::path> picked;
        // Any other response, such as Cancel, leaves picked empty and is still answered.
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* n = names; n; n = n->next) picked.emplace_back(static_cast<char*>(n->data));
          // GTK hands over both the list and its strings; the loop has copied each name into a
          // path before they are freed.
          g_slist_free_full(names, g_free);
        }
        // Granting comes before the answer, so the page does not hear of a path before the scope
        // has been given it.
        if (state->scope) app::grant_picked(state->ask, picked, *state->scope);
        answer(state->reply, app::open_dialog_answer(state->ask, picked));
        // Our reference, taken when it was made; the state goes with the dialog.
        g_object_unref(d);
      }),
      new OpenDialog{std::move(ask), context.scope, std::move(reply)},
      +[](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageDialog {
  app::MessageDialogAsk ask;
  WireReply reply;
  bool answered = false;
};

void show_message_dialog(const FrameworkContext& context, app::MessageDialogAsk ask, WireReply reply) {
  expect_main_thread("show_message_dialog");
  const GtkMessageType type = ask.kind == app::DialogKind::error     ? GTK_MESSAGE_ERROR
                              : ask.kind == app::DialogKind::warning ? GTK_MESSAGE_WARNING
                                                                     : GTK_MESSAGE_INFO;
  // The text goes through "%s" so that a percent sign in the message is not read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(context.parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", ask.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ask.title.value_or(context.config->product_name).c_str());
  // GTK places the affirmative button last (rightmost).
  for (std::size_t i = ask.buttons.size(); i-- > 0;)
    gtk_dialog_add_button(GTK_DIALOG(dialog), ask.buttons[i].c_str(), static_cast<gint>(i));
  // Response ids are button indexes, so the default is buttons[0], which the loop above added
  // last.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* state = static_cast<MessageDialog*>(data);
        if (std::exchange(state->answered, true)) return;
        const auto& buttons = state->ask.buttons;
        // Closing the window gives a negative id, not an index. With two buttons, response 1
        // answers buttons[1], while GTK_RESPONSE_DELETE_EVENT, -4, answers the dismissed text.
        const std::string pressed = response >= 0 && static_cast<std::size_t>(response) < buttons.size()
                                        ? buttons[static_cast<std::size_t>(response)]
                                        : state->ask.dismissed;
        answer(state->reply, json::Value(pressed));
        // GTK itself holds the reference to a top-level window, so the dialog is destroyed, not
        // unreferenced. This comes last because the state is freed along with the dialog.
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new MessageDialog{std::move(ask), std::move(reply)},
      +[](gpointer data, GClosure*) { delete static_cast<MessageDialog*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

constexpr std::string_view kChannelClosed = "channel closed";

}  // namespace

using SaveAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

// Shared by the waiting task, the closures on the main thread, the dialog's handler and open_. The
// dialog pointer is touched on the main thread only.
struct NativeSaveDialog::Pending {
  std::promise<SaveAnswer> promise;
  bool answered = false;  // main thread only
  GtkFileChooserNative* dialog = nullptr;

  // The first answer wins. A response and close_all can both get here, and setting a promise twice
  // would throw.
  void answer(SaveAnswer value) {
    if (answered) return;
    answered = true;
    promise.set_value(std::move(value));
  }
};

// Call it from a task's thread: on the main thread, the wait below would block the loop that has
// to deliver the response. An empty optional means the user cancelled; an error means that no
// dialog could be shown or the choice could not be used.
SaveAnswer NativeSaveDialog::ask(const app::SaveDialogAsk& ask) {
  auto pending = std::make_shared<Pending>();
  auto answer = pending->promise.get_future();
  {
    // Testing closed_ and joining open_ under one lock leaves no gap: either this call sees the
    // closing, or close_all finds the request in the list.
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(std::string(kChannelClosed));
    open_.push_back(pending);
  }
  on_main_thread([this, pending, ask] {
    expect_main_thread("NativeSaveDialog::ask");
    GtkWindow* parent = parent_();
    // No dialog exists yet on this path, so the pointer stays null and the release at the end does
    // nothing.
    if (!parent) return pending->answer(std::unexpected(std::string(app::kNoWindowForDialog)));
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save subtitles", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    // Kept so that close_all can hide the dialog and the last step of ask can release it.
    pending->dialog = dialog;
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // GTK asks before replacing a file only when told to.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, ask.filter.name.c_str());
    for (const auto& extension : ask.filter.extensions) gtk_file_filter_add_pattern(filter, either_case(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), ask.proposed_name.c_str());
    // Signal data is a raw pointer, so a shared_ptr is boxed on the heap to keep Pending alive as
    // long as the handler; the closure's destroy callback deletes the box.
    auto* held = new std::shared_ptr<Pending>(pending);
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                            auto& pending = *static_cast<std::shared_ptr<Pending>*>(data);
                            if (response != GTK_RESPONSE_ACCEPT) return pending->answer(std::optional<std::filesystem::path>{});
                            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                            // GTK returns null when the choice has no local path, for example on a
                            // remote location.
                            if (!name) return pending->answer(std::unexpected(std::string("the chosen file is not on this computer")));
                            std::filesystem::path chosen(name);
                            g_free(name);
                            pending->answer(std::optional<std::filesystem::path>(std::move(chosen)));
                          }),
                          held, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); },
                          GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  auto result = answer.get();
  {
    std::lock_guard lock(mutex_);
    std::erase(open_, pending);
  }
  // The dialog is released here and not in the handler, so one place covers a response, a closing
  // and a missing parent. It is a GTK object, hence the main thread; the exchange prevents a
  // second unref.
  on_main_thread([pending] {
    if (pending->dialog) g_object_unref(std::exchange(pending->dialog, nullptr));
  });
  return result;
}

// Works through a copy of open_, because each answer wakes an ask that erases its own entry, and
// the lock is not held during GTK calls.
void NativeSaveDialog::close_all() {
  expect_main_thread("NativeSaveDialog::close_all");
  std::vector<std::shared_ptr<Pending>> open;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    open = open_;
  }
  for (auto& pending : open) {
    if (pending->dialog) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pending->dialog));
    pending->answer(std::unexpected(std::string(kChannelClosed)));
  }
}

void framework_call(const FrameworkContext& context, std::string_view window, std::string_view page_uri,
                    std::string_view name, const json::Value& args, WireReply reply) {
  expect_main_thread("framework_call");
  const app::Config& config = *context.config;
  // Comes before any argument is read or dialog built, so a refused call has no effect beyond its
  // error answer.
  if (auto permitted = app::permit_framework_call(config.permissions, window, page_uri, name, args); !permitted)
    return answer(reply, std::unexpected(permitted.error()));

  if (name == app::kAppVersion) return answer(reply, json::Value(config.version));
  if (name == app::kAppName) return answer(reply, json::Value(config.product_name));
  if (name == app::kOpenDialog) {
    auto ask = app::read_open_dialog(args);
    if (!ask) return answer(reply, std::unexpected(ask.error()));
    return show_open_dialog(context, std::move(*ask), std::move(reply));
  }
  if (name == app::kMessageDialog) {
    auto ask = app::read_message_dialog(args);
    if (!ask) return answer(reply, std::unexpected(ask.error()));
    return show_message_dialog(context, std::move(*ask), std::move(reply));
  }
  if (name == app::kOpenUrl) {
    std::string url = json::member(args, "url").get<std::string>();
    return off_main_thread(
        [url = std::move(url)]() -> json::Answer {
          if (auto opened = platform::open_page(url); !opened) return std::unexpected(opened.error());
          return json::Value(nullptr);
        },
        std::move(reply));
  }
  if (name == app::kOpenPath) {
    auto path = json::path_arg(args, "path", name, &app_commands::unusable_path);
    if (!path) return answer(reply, std::unexpected(path.error()));
    // The closure takes its own shares of scope and opener, since context is only a reference and
    // may be gone when the pool runs this.
    return off_main_thread(
        [path = std::move(*path), scope = context.scope, opener = context.opener]() -> json::Answer {
          if (auto opened = app_commands::open_path(path.native(), *scope, *opener); !opened)
            return std::unexpected(opened.error());
          return json::Value(nullptr);
        },
        std::move(reply));
  }
  if (name == app::kReveal) {
    auto path = json::arg<std::string>(args, "path", "reveal_path");
    if (!path) return answer(reply, std::unexpected(path.error()));
    return off_main_thread(
        [path = std::move(*path), opener = context.opener]() { return app_commands::reveal_path(path, *opener); },
        std::move(reply));
  }
  // A name that passed the permission check but matches no branch still gets an error, so the page
  // is not left waiting.
  answer(reply, std::unexpected(app::not_granted(name)));
}

}  // namespace window
