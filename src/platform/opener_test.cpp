/*
 * Tests the opener against a private session bus and launchers that only record or refuse.
 * FileManagerService plays the file manager on its own thread, with its own main context and loop,
 * while the test thread makes the blocking calls. The first test goes through reveal without the
 * service, with it, and again once it has gone; the second covers open_page alone.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The two arguments, "as" and "s", have to match the "(ass)" tuple that show_items sends.
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

// A stand-in file manager on the test's own session bus, answering ShowItems
// on a thread of its own and keeping the URIs it was asked to show.
class FileManagerService {
 public:
  // Returns only once run() has registered the object and asked for the name, so a reveal right
  // after construction can find the service. The wait also keeps the local promise alive while the
  // thread refers to it.
  FileManagerService() {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    started.wait();
  }
  ~FileManagerService() {
    // The service's thread owns the context, so the quit is queued and runs inside the loop.
    // Quitting directly from here could come before g_main_loop_run and be lost.
    g_main_context_invoke(
        context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_);
    thread_.join();
  }

  // Answers a copy made under the lock, since on_call appends from the service's thread.
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FileManagerService*>(self);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // The "as" part gives an iterator that must be freed, while "&s" only borrows text from the
      // parameters.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(service->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) service->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // Sent after the URIs are stored, so they are already in shown() when the caller's reveal
    // returns. A null value answers with an empty tuple.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(std::promise<void>& ready) {
    context_ = g_main_context_new();
    // Method calls are delivered to the context that is the thread's default at registration, so
    // this has to come before the object is registered.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                                           info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The name is asked for after the object is registered, so a caller who finds the name finds
    // the object too.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(DesktopOpener, AsksTheFileManagerAndFallsBackToTheFolder) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Starts the bus and points the session bus address at it, so it must come before the first
  // g_bus_get_sync.
  g_test_dbus_up(bus);
  testing_support::TempDir dir;
  const fs::path item = dir / "my clip.mp4";
  testing_support::write_text(item, "x");

  std::vector<std::string> launched;
  DesktopOpener opener([&](const std::string& uri) -> std::expected<void, std::string> {
    launched.push_back(uri);
    return {};
  });

  // No file manager on the bus: the item's folder is opened instead.
  ASSERT_TRUE(opener.reveal(item));
  EXPECT_EQ(launched, std::vector<std::string>{file_uri(dir.path())});
  EXPECT_TRUE(file_uri(item).ends_with("/my%20clip.mp4")) << file_uri(item);

  {
    FileManagerService service;
    launched.clear();
    ASSERT_TRUE(opener.reveal(item));
    EXPECT_EQ(service.shown(), std::vector<std::string>{file_uri(item)});
    EXPECT_TRUE(launched.empty()) << "the file manager answered";
  }

  // The list was cleared before the service answered, so it holds this one URI only.
  ASSERT_TRUE(opener.open(item));
  EXPECT_EQ(launched, std::vector<std::string>{file_uri(item)});

  // Both ways failing answers the launcher's text.
  DesktopOpener failing([](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no application for folders"));
  });
  // The service ended with its block, so the bus call fails again and reveal's answer comes from
  // the launcher.
  auto failed = failing.reveal(item);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no application for folders");

  g_test_dbus_down(bus);
  g_object_unref(bus);
}

TEST(OpenPage, HandsTheAddressOnAndSaysASentenceWhereNothingOpensIt) {
  std::vector<std::string> asked;
  const std::string address = "https://example.org/help";
  EXPECT_TRUE(open_page(address, [&](const std::string& uri) -> std::expected<void, std::string> {
    asked.push_back(uri);
    return {};
  }));
  EXPECT_EQ(asked, std::vector<std::string>{address});

  auto refused = open_page(address, [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Operation not supported"));
  });
  ASSERT_FALSE(refused);
  // The launcher's own "Operation not supported" must not reach the caller.
  EXPECT_EQ(refused.error(), kPageNotOpened);
}

}  // namespace
}  // namespace platform
