#pragma once
// What the page may do beyond showing itself: which framework calls it may
// make (and with what), and where its navigations may lead. The window host
// asks here before it acts; everything is decided from the built-in
// permissions, the window's label and the address the page was loaded from.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "json/value.hpp"

namespace app {

inline constexpr std::string_view kNotOwnPage = "Commands are accepted only from the app's own page in its main window.";
inline constexpr std::string_view kOnlyWebAddresses = "Only http and https addresses can be opened.";
inline constexpr std::string_view kOnlyDefaultBrowser = "Web addresses open only in the default browser.";

// Whether `page_uri` is the application's own page shown in the window the
// permissions name.
bool from_own_page(const PagePermissions& permissions, std::string_view window, std::string_view page_uri);

// "The page may not use {name}."
std::string not_granted(std::string_view name);

// Whether the page may make the framework call `name` with `args`: from its
// own page, a call the permissions grant, and for "framework:open_url" an
// address of a granted scheme opened with the default browser.
std::expected<void, std::string> permit_framework_call(const PagePermissions& permissions, std::string_view window,
                                                       std::string_view page_uri, std::string_view name,
                                                       const json::Value& args);

enum class Navigation : std::uint8_t {
  stay,          // within the application's own page
  open_outside,  // a web address: the system browser opens it instead
  refuse,        // anything else, the media listener and "asset:" included
};

// Where a navigation of the page to `uri` may lead. `media_origin` is the
// loopback media listener's origin ("http://127.0.0.1:<port>"), empty when
// none serves; its addresses are never navigated to nor handed out.
Navigation navigation(const PagePermissions& permissions, std::string_view uri, std::string_view media_origin);

}  // namespace app
