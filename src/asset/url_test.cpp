#include "asset/url.hpp"

#include <gtest/gtest.h>

#include "util/text.hpp"

namespace asset {
namespace {

TEST(AssetUrl, EncodingKeepsSlashesAndUnreservedBytes) {
  struct Case {
    std::string path, url;
  };
  const Case cases[] = {
      {"/Volumes/Media/My clip.mp4", "asset://localhost//Volumes/Media/My%20clip.mp4"},
      {"/m/\xC3\xA9t\xC3\xA9.mp4", "asset://localhost//m/%C3%A9t%C3%A9.mp4"},
      {"/a~b_c-d.e/f", "asset://localhost//a~b_c-d.e/f"},
      {"/100%+1.mp4", "asset://localhost//100%25%2B1.mp4"},
      {"/m/a?b#c", "asset://localhost//m/a%3Fb%23c"},
      {"/m/\xFF.mp4", "asset://localhost//m/%EF%BF%BD.mp4"},  // invalid UTF-8 replaced
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_under(kAssetBase, c.path), c.url) << c.path;
    EXPECT_EQ(local_path_of_url(c.url), util::to_valid_utf8(c.path)) << c.url;
  }
}

TEST(AssetUrl, DecodingReadsBackPaths) {
  struct Case {
    std::string encoded, path;
  };
  const Case cases[] = {
      {"/%2FUsers%2Fme%2Fa.mp4", "/Users/me/a.mp4"},
      {"//Users/me/a.mp4", "/Users/me/a.mp4"},
      {"/%2fUsers%2fme", "/Users/me"},
      {"/%zz%4", "%zz%4"},
      {"/a%20b", "a b"},
      {"/%FF", "\xEF\xBF\xBD"},
      {"/%2Fa%00b", std::string("/a\0b", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_path(c.encoded), c.path) << c.encoded;
  EXPECT_EQ(url_path("asset://localhost//a/b?v=1#x"), "//a/b");
  EXPECT_EQ(url_path("http://127.0.0.1:9/s//a/../b"), "/s//a/../b") << "dot segments kept";
  EXPECT_FALSE(url_path("not a url"));
}

TEST(AssetUrl, DecodingReadsOnlyTheViewItIsGiven) {
  // Views into a longer text: nothing past the view's end is decoded, an
  // empty one included (it is not read up to the next NUL).
  const std::string text = "/ab%20cd/secret";
  struct Case {
    std::size_t from, length;
    std::string path;
  };
  const Case cases[] = {
      {0, 0, ""},      // empty, pointing at the whole text
      {0, 1, ""},      // the leading "/" only
      {1, 0, ""},      // empty, pointing past the "/"
      {0, 3, "ab"},    // cut inside the path
      {0, 4, "ab%"},   // cut inside an escape: the bare "%" is kept
      {0, 8, "ab cd"}, // up to the next "/"
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_path(std::string_view(text).substr(c.from, c.length)), c.path) << c.from << "+" << c.length;
}

TEST(AssetUrl, LocalFileUrlFollowsThePublishedListener) {
  EXPECT_EQ(local_file_url("/a b.mp4"), "asset://localhost//a%20b.mp4");
  publish_media_base("http://127.0.0.1:4000/abc/");
  EXPECT_EQ(local_file_url("/a b.mp4"), "http://127.0.0.1:4000/abc//a%20b.mp4");
  EXPECT_EQ(local_path_of_url("http://127.0.0.1:4000/abc//a%20b.mp4"), "/a b.mp4");
  EXPECT_EQ(local_path_of_url("http://127.0.0.1:4000/abc/%2Fa%20b.mp4"), "/a b.mp4");
  EXPECT_FALSE(local_path_of_url("http://127.0.0.1:4000/other//a.mp4"));
  EXPECT_FALSE(local_path_of_url("https://example.com//a.mp4"));
  withdraw_media_base("http://127.0.0.1:5000/zzz/");
  EXPECT_EQ(media_base(), "http://127.0.0.1:4000/abc/") << "only its own base is withdrawn";
  withdraw_media_base("http://127.0.0.1:4000/abc/");
  EXPECT_EQ(local_file_url("/a.mp4"), "asset://localhost//a.mp4");
}

}  // namespace
}  // namespace asset
