/*
 * Runs the page's permission checks over tables of windows, addresses and call arguments. The
 * tests share one copy of the built-in permissions, so the tables also pin what the shipped
 * configuration grants. Own-page recognition comes first, then the framework calls that depend on
 * it, then the extra rules for opening an address, and last where a navigation may lead. Refusals
 * are compared by their full text, so a call turned down for the wrong reason fails too.
 */
#include "app/permissions.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

// Built on the first call and kept for the whole run, so the returned reference stays valid after
// the temporary configuration is gone.
const PagePermissions& permissions() {
  static const PagePermissions p = built_in_config().permissions;
  return p;
}

constexpr std::string_view kPage = "tolvo://localhost/index.html";

// Window label, scheme and host must all match, while the path is free and the case of scheme and
// host does not count. The http row has the right host and path, so only its scheme can turn it
// away.
TEST(Permissions, OnlyTheOwnPageInTheMainWindowCounts) {
  struct Case {
    std::string_view window, uri;
    bool own;
  } cases[] = {
      {"main", kPage, true},
      {"main", "tolvo://localhost/", true},
      {"main", "TOLVO://LOCALHOST/index.html", true},
      {"other", kPage, false},
      {"main", "tolvo://elsewhere/index.html", false},
      {"main", "http://localhost/index.html", false},
      {"main", "asset://localhost/%2Ftmp%2Fx.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(from_own_page(permissions(), c.window, c.uri), c.own) << c.window << c.uri;
}

// The granted calls pass with an empty argument object, so they are decided without looking at
// arguments. In the refusals, an ungranted name from the own page is named in the text, while a
// granted name from a wrong window or address gets kNotOwnPage.
TEST(Permissions, FrameworkCallsAreGrantedByNameWindowAndOrigin) {
  const json::Value none = json::Value::object();
  for (std::string_view granted : {kAppVersion, kMessageDialog, kOpenDialog, kOpenPath, kReveal})
    EXPECT_TRUE(permit_framework_call(permissions(), "main", kPage, granted, none)) << granted;

  struct Case {
    std::string_view window, uri, name;
    std::string refusal;
  } cases[] = {
      {"main", kPage, kSaveDialog, "The page may not use framework:save_dialog."},
      {"main", kPage, "framework:spawn", "The page may not use framework:spawn."},
      {"main", kPage, "framework:update_install", "The page may not use framework:update_install."},
      {"other", kPage, kAppVersion, std::string(kNotOwnPage)},
      {"main", "https://example.com/", kMessageDialog, std::string(kNotOwnPage)},
      {"main", "http://127.0.0.1:4000/secret/page.html", kOpenDialog, std::string(kNotOwnPage)},
  };
  for (const auto& c : cases) {
    auto permitted = permit_framework_call(permissions(), c.window, c.uri, c.name, none);
    // Must stop here on success, since error() may be read only when the result holds no value.
    ASSERT_FALSE(permitted) << c.name;
    EXPECT_EQ(permitted.error(), c.refusal);
  }
}

TEST(Permissions, OnlyWebAddressesOpenAndOnlyInTheDefaultBrowser) {
  struct Case {
    json::Value args;
    std::string refusal;  // empty: opens
  } cases[] = {
      {{{"url", "https://tolvoclip.com/help"}}, ""},
      {{{"url", "http://example.com"}}, ""},
      {{{"url", "https://example.com"}, {"with", nullptr}}, ""},
      {{{"url", "mailto:someone@example.com"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "tel:+15551234"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "file:///etc/passwd"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "javascript:alert(1)"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "ftp://example.com/x"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "https:example.com"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "https://"}}, std::string(kOnlyWebAddresses)},
      {{{"url", "https://example.com/\nX"}}, std::string(kOnlyWebAddresses)},
      {{{"url", 42}}, std::string(kOnlyWebAddresses)},
      {json::Value::object(), std::string(kOnlyWebAddresses)},
      {{{"url", "https://example.com"}, {"with", "/usr/bin/xterm"}}, std::string(kOnlyDefaultBrowser)},
  };
  for (const auto& c : cases) {
    auto permitted = permit_framework_call(permissions(), "main", kPage, kOpenUrl, c.args);
    if (c.refusal.empty()) {
      EXPECT_TRUE(permitted) << c.args.dump();
    } else {
      ASSERT_FALSE(permitted) << c.args.dump();
      EXPECT_EQ(permitted.error(), c.refusal) << c.args.dump();
    }
  }
}

// On the loopback address the port decides: 8080 opens outside, while 4321 matches the media
// origin and is refused, also when written as localhost or [::1].
TEST(Permissions, NavigationsStayOnTheOwnPageOrLeaveForTheBrowser) {
  constexpr std::string_view media = "http://127.0.0.1:4321";
  struct Case {
    std::string_view uri;
    Navigation expected;
  } cases[] = {
      {kPage, Navigation::stay},
      {"tolvo://localhost/index.html#/settings", Navigation::stay},
      {"about:blank", Navigation::stay},
      {"https://example.com/docs", Navigation::open_outside},
      {"http://127.0.0.1:8080/other", Navigation::open_outside},
      // Never an asset URL, nor the listener under any loopback name.
      {"asset://localhost/%2Fhome%2Fme%2Fclip.mp4", Navigation::refuse},
      {"http://asset.localhost/%2Fhome%2Fme%2Fclip.mp4", Navigation::refuse},
      {"http://127.0.0.1:4321/secret//home/me/clip.mp4", Navigation::refuse},
      {"http://localhost:4321/secret//home/me/clip.mp4", Navigation::refuse},
      {"http://[::1]:4321/", Navigation::refuse},
      {"tolvo://elsewhere/index.html", Navigation::refuse},
      {"file:///etc/passwd", Navigation::refuse},
      {"data:text/html,<p>x</p>", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"mailto:someone@example.com", Navigation::refuse},
      {"not a url", Navigation::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation(permissions(), c.uri, media), c.expected) << c.uri;
  // Without a listener the loopback port is an ordinary web address.
  EXPECT_EQ(navigation(permissions(), "http://127.0.0.1:4321/x", ""), Navigation::open_outside);
}

}  // namespace
}  // namespace app
