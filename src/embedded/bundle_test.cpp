/*
 * Checks the bundle functions without a built bundle: files are packed or written by hand in each
 * test and then decompressed, looked up, typed or scanned. File holds only views, so each test
 * keeps the packed string or case table alive while it is used. Most tests run a table of cases
 * and print the failing input or fault.
 */
#include "embedded/bundle.hpp"

#include <gtest/gtest.h>

namespace embedded {
namespace {

TEST(Bundle, CompressedFilesComeBackWhole) {
  std::string binary;
  // The multiplier is odd, so each run of 256 steps yields every byte value once, zero bytes
  // included. The largest product, 69999 * 7919, still fits a 32-bit int.
  for (int i = 0; i < 70'000; ++i) binary += static_cast<char>((i * 7919) % 256);
  for (const std::string& bytes : {std::string(), std::string("<!doctype html>"), binary}) {
    const std::string packed = compress(bytes);
    // This holds for the empty string as well, which is why compress can use an empty result to
    // signal failure.
    ASSERT_FALSE(packed.empty());
    auto back = decompress(File{"/f", packed, bytes.size()});
    ASSERT_TRUE(back) << bytes.size();
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Bundle, AStreamThatDoesNotGiveTheRecordedSizeIsCorrupt) {
  const std::string bytes(5000, 'x');
  const std::string packed = compress(bytes);
  // The first two cases alter only the recorded size of a sound stream; the last two give a
  // damaged or foreign one.
  struct Case {
    std::string stream;
    std::size_t size;
    const char* fault;
  } cases[] = {
      {packed, bytes.size() - 1, "longer than recorded"},
      {packed, bytes.size() + 1, "shorter than recorded"},
      {packed.substr(0, packed.size() / 2), bytes.size(), "cut short"},
      {"not brotli at all", 17, "garbage"},
  };
  for (const auto& c : cases) {
    auto back = decompress(File{"/f", c.stream, c.size});
    // Stops the test when a stream is accepted, because error() may only be read from a failed
    // result.
    ASSERT_FALSE(back) << c.fault;
    EXPECT_EQ(back.error(), Error::Corrupt) << c.fault;
  }
}

TEST(Bundle, FilesAreFoundByTheirExactPath) {
  const File files[] = {{"/index.html", "", 0}, {"/assets/index.js", "", 0}};
  const Bundle bundle{files, {}};
  // Comparing addresses shows that the entry itself is returned and not an equal copy.
  EXPECT_EQ(find(bundle, "/assets/index.js"), &files[1]);
  // Near misses: a missing leading slash, other letter case, an extra trailing slash and an empty
  // path must not match.
  for (std::string_view missing : {"/", "index.html", "/INDEX.HTML", "/assets/index.js/", ""})
    EXPECT_EQ(find(bundle, missing), nullptr) << missing;
}

TEST(Bundle, ContentTypesFollowTheExtension) {
  // The table covers an extension in capitals, a name without a dot, a dot only in the folder and
  // an unknown extension; the last three fall back to the generic type.
  struct Case {
    std::string_view path, type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index.js", "text/javascript"},
      {"/assets/index.css", "text/css"},
      {"/assets/setup.PNG", "image/png"},
      {"/fonts/editor/Inter.ttf", "font/ttf"},
      {"/logo.svg", "image/svg+xml"},
      {"/data", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/archive.xyz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.path), c.type) << c.path;
}

TEST(Bundle, OnlyInlineScriptsAreDigested) {
  const std::string empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  const std::string alert = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
  struct Case {
    std::string html;
    std::vector<std::string> digests;
  } cases[] = {
      {"<html><body></body></html>", {}},
      {R"(<script type="module" crossorigin src="/assets/index.js"></script>)", {}},
      {"<script>alert(1)</script>", {alert}},
      {"<SCRIPT type=text/javascript>alert(1)</Script >", {alert}},
      {"<script></script><script src=a.js></script><script>alert(1)</script>", {empty, alert}},
      // Attribute values may hold ">" and names that merely end in "src".
      {R"(<script data-note="a > b" data-src='x'>alert(1)</script>)", {alert}},
      {R"(<script SRC = "x.js">alert(1)</script>)", {}},
      // Other elements that start alike, and a script never closed.
      {"<scripts>alert(1)</scripts><script-x>alert(1)</script-x>", {}},
      {"<script>alert(1)", {}},
  };
  // Comparing whole vectors checks the order and number of digests as well as their values.
  for (const auto& c : cases) EXPECT_EQ(inline_script_digests(c.html), c.digests) << c.html;
}

}  // namespace
}  // namespace embedded
