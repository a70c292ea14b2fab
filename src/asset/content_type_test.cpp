/*
 * Runs content_type over one table of paths and leading bytes and names the path when a case
 * fails. Some names disagree with their bytes, such as a PNG called a.txt, which shows that the
 * signature decides; the later rows carry no signature and fall back to the extension.
 */
#include "asset/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace asset {
namespace {

using namespace std::string_literals;

// Builds a head from byte values and fills it up to `pad` with 0x01, so that its length does not
// decide the result. A longer list is kept whole, since the new size is the larger of the two.
std::string bytes(std::initializer_list<int> list, std::size_t pad = 32) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  s.resize(std::max(s.size(), pad), '\x01');
  return s;
}

TEST(ContentType, SignaturesDecideBeforeExtensions) {
  // The s suffix keeps the NUL bytes; as a plain C string the literal would end after 0x24.
  const std::string riff_wave = "RIFF\x24\0\0\0WAVEfmt "s;
  // Four letters and 24 zero bytes put "OpusHead" at offset 28, where sniff looks for it.
  const std::string ogg_opus = std::string("OggS") + std::string(24, '\0') + "OpusHead";
  struct Case {
    std::string path, head, type;
  };
  // The literals are split before "ftyp" because f is a hexadecimal digit and would join the
  // escape in front of it. In the WebM row the padding puts "webm" at byte 32, within the 64 that
  // are searched.
  const Case cases[] = {
      {"/m/clip.dat", "\0\0\0\x18" "ftypmp42"s, "video/mp4"},
      {"/m/clip.mov", "\0\0\0\x14" "ftypqt  "s, "video/quicktime"},
      {"/m/clip.m4v", "\0\0\0\x14" "ftypM4V "s, "video/x-m4v"},
      {"/m/song.m4a", "\0\0\0\x14" "ftypM4A "s, "audio/m4a"},
      {"/m/pic.heic", "\0\0\0\x18" "ftypheic"s, "image/heif"},
      {"/m/pic.avif", "\0\0\0\x18" "ftypavif"s, "image/avif"},
      {"/m/clip.webm", bytes({0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x84}) + "webm",
       "video/webm"},
      {"/m/clip.mkv", bytes({0x1A, 0x45, 0xDF, 0xA3, 0x42, 0x82, 0x88}) + "matroska", "video/x-matroska"},
      {"/m/a.txt", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "image/png"},
      {"/m/a.jpg", bytes({0xFF, 0xD8, 0xFF, 0xE0}), "image/jpeg"},
      {"/m/a.gif", "GIF89a......", "image/gif"},
      {"/m/a.webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"/m/a.ico", bytes({0, 0, 1, 0}), "image/vnd.microsoft.icon"},
      {"/m/a.mp3", "ID3\x04\x00", "audio/mpeg"},
      {"/m/a.flac", "fLaC\x00\x00", "audio/x-flac"},
      {"/m/a.wav", riff_wave, "audio/x-wav"},
      {"/m/a.avi", "RIFF\x24\0\0\0AVI LIST"s, "video/x-msvideo"},
      {"/m/a.opus", ogg_opus, "audio/opus"},
      {"/m/a.ogg", "OggS\x00\x02", "audio/ogg"},
      {"/m/f.woff2", "wOF2\x00\x01", "application/font-woff"},
      {"/m/f.ttf", bytes({0x00, 0x01, 0x00, 0x00, 0x00}), "application/font-sfnt"},
      {"/m/f.otf", "OTTO\x00\x0A", "application/font-sfnt"},
      // No signature: the extension, compared exactly.
      {"/m/a.vtt", "WEBVTT\n", "text/html"},
      {"/m/a.json", "{\"a\": 1}", "application/json"},
      {"/m/a.txt", "hello", "text/plain"},
      {"/m/a.css", "body{}", "text/css"},
      {"/m/a.js", "let a", "text/javascript"},
      {"/m/a.MP4", "nothing known", "text/html"},
      {"/m/a.mp4", "", "video/mp4"},
      {"/m/noext", "abc", "text/html"},
      {"/m.d/noext", "abc", "text/html"},
      // An SVG is named by its extension even though its text looks like XML.
      {"/m/logo.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"/m/logo.xml", "<?xml version=\"1.0\"?><svg/>", "text/xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.path, c.head), c.type) << c.path;
}

}  // namespace
}  // namespace asset
