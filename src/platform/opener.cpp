/*
 * Shows an item to the user through the desktop. DesktopOpener::reveal first asks the file manager
 * over D-Bus and, on any error there, hands the item's folder to the launcher; open goes straight
 * to the launcher with the item itself. Both turn paths into URIs first, and GLib errors become
 * plain strings on the way out.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include "logging/log.hpp"

namespace platform {
namespace {

// How long the file manager may take to answer before the folder is opened
// instead.
constexpr int kShowItemsTimeoutMs = 5000;

// Takes ownership of the error and frees it, so the caller must not touch it afterwards; null
// gives "unknown error".
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

std::expected<void, std::string> show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return std::unexpected(take_message(error));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // Blocks the calling thread until the reply or the time limit. The call consumes the floating
  // variant, which in turn uses up the builder, so neither is freed here.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
      nullptr, &error);
  // Released before the reply is checked, so both ways out drop the reference.
  g_object_unref(bus);
  if (reply == nullptr) return std::unexpected(take_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return "file://" + path.string();
  std::string text(uri);
  g_free(uri);
  return text;
}

std::expected<void, std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::unexpected(take_message(error));
  return {};
}

std::expected<void, std::string> open_page(const std::string& address, const UriLauncher& launch) {
  auto opened = launch(address);
  if (opened) return {};
  logging::warn("tolvo::platform", "nothing opened the page", {{"address", address}, {"error", opened.error()}});
  return std::unexpected(std::string(kPageNotOpened));
}

std::expected<void, std::string> DesktopOpener::reveal(const std::filesystem::path& item) {
  auto shown = show_items(file_uri(item));
  if (shown) return {};
  logging::info("tolvo::platform", "no file manager service; opening the folder",
                {{"path", item}, {"error", shown.error()}});
  // For "/a/b.mp4" this is "/a"; a bare "b.mp4" has no parent and is handed on itself.
  const std::filesystem::path folder = item.has_parent_path() ? item.parent_path() : item;
  return launch_(file_uri(folder));
}

std::expected<void, std::string> DesktopOpener::open(const std::filesystem::path& item) {
  return launch_(file_uri(item));
}

}  // namespace platform
