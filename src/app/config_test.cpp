/*
 * Checks the configuration from its constants through to its effects: the values themselves, the
 * choice of script digests, the policy text composed for a page, and the files an asset scope
 * opens once it has been granted. The scope test works on real files in a temporary folder, while
 * the others compare values in memory.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// Written out again instead of read from the Config, so that a change to the built-in policy fails
// here. It ends without a semicolon, which lets the expected policies append "; script-src ...".
constexpr std::string_view kBasePolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; media-src 'self' asset: "
    "http://asset.localhost; style-src 'self' 'unsafe-inline'; font-src 'self' data:";

// Uses the default empty bundle, so these values do not depend on a front end.
TEST(Config, TheBuiltInValues) {
  const Config config = built_in_config();
  EXPECT_EQ(config.product_name, "TolvoClip Offline");
  EXPECT_EQ(config.version, "1.0.4");
  EXPECT_TRUE(config.identifier.ends_with(".desktop.offline"));
  // An assertion that stops the test, since front() on an empty vector is undefined.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "TolvoClip Offline");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1240.0, 860.0));
  EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(900.0, 640.0));
  EXPECT_FALSE(main.create_at_start);
  EXPECT_EQ(config.content_security_policy, kBasePolicy);
  EXPECT_EQ(config.asset_scope, std::vector<std::string>{"$APPDATA/**"});
  EXPECT_EQ(config.permissions.window, "main");
  EXPECT_EQ(config.permissions.url_schemes, (std::vector<std::string>{"http", "https"}));
  EXPECT_EQ(config.window_icon, "icons/32x32.png");
}

// Two pages each bring a digest, and the one for "/other.html" must not reach the index page's
// list.
TEST(Config, TheIndexPagesInlineScriptsAreNamedByTheirDigests) {
  const embedded::ScriptDigest digests[] = {{"/index.html", "'sha256-AAA='"}, {"/other.html", "'sha256-BBB='"}};
  const Config config = built_in_config(embedded::Bundle{{}, digests});
  EXPECT_EQ(config.index_script_digests, std::vector<std::string>{"'sha256-AAA='"});
}

TEST(Config, ThePagePolicyAddsTheMediaListenerAndTheScriptSources) {
  const embedded::ScriptDigest digests[] = {{"/index.html", "'sha256-AAA='"}};
  const Config config = built_in_config(embedded::Bundle{{}, digests});
  struct Case {
    std::string page, media, expected;
  };
  // The first case shows the listener's origin appended to both img-src and media-src; an empty
  // origin must leave the base policy as it was.
  const std::vector<Case> cases = {
      {"/index.html", "http://127.0.0.1:4321",
       "default-src 'self'; img-src 'self' asset: http://asset.localhost data: http://127.0.0.1:4321; media-src "
       "'self' asset: http://asset.localhost http://127.0.0.1:4321; style-src 'self' 'unsafe-inline'; font-src "
       "'self' data:; script-src 'self' 'sha256-AAA='"},
      {"/index.html", "", fmt::format("{}; script-src 'self' 'sha256-AAA='", kBasePolicy)},
      // The digests belong to the index page only.
      {"/other.html", "", fmt::format("{}; script-src 'self'", kBasePolicy)},
  };
  for (const auto& c : cases) EXPECT_EQ(page_policy(config, c.page, c.media), c.expected) << c.page << c.media;
}

// The secrets and the outside file do exist on disk, so their refusal comes from the scope and not
// from a missing file.
TEST(Config, TheAssetScopeIsTheAppDataFolderLessItsSecrets) {
  testing_support::TempDir dir;
  const fs::path data = dir.path() / "data";
  for (const char* name : {"media/a.png", "session.json", "cookies.txt", "local/library.sqlite3", "jobs/x/clip.mp4"})
    testing_support::write_text(data / name, "x");
  testing_support::write_text(dir.path() / "outside.png", "x");
  asset::Scope scope;
  grant_asset_scope(built_in_config(), data, scope);
  // The last name is not written above: a file made after the grant must resolve as well.
  for (const char* allowed : {"media/a.png", "jobs/x/clip.mp4", "media/not-yet-made.png"})
    EXPECT_TRUE(scope.resolve((data / allowed).string())) << allowed;
  for (const char* secret : {"session.json", "cookies.txt", "local/library.sqlite3"})
    EXPECT_FALSE(scope.resolve((data / secret).string())) << secret;
  EXPECT_FALSE(scope.resolve((dir.path() / "outside.png").string()));
}

}  // namespace
}  // namespace app
