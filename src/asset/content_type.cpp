/*
 * Turns a file's leading bytes and its path into a content type. sniff tries signatures in a fixed
 * order and the first hit wins, so a narrow format stands before the wider one it is built on.
 * by_extension looks the name up in a small table, and content_type joins the two, letting the
 * bytes outrank the name except for .svg. The types are views of string literals, so they stay
 * valid for the whole run.
 */
#include "asset/content_type.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

namespace asset {
namespace {

// Whether `head` holds `bytes` at `offset`.
bool has(std::string_view head, std::size_t offset, std::initializer_list<int> bytes) {
  // A head too short for the pattern is a plain no, so callers may probe far offsets, such as 257
  // for tar, without checking the size first.
  if (head.size() < offset + bytes.size()) return false;
  std::size_t i = offset;
  // The cast matters where char is signed: 0xFF would otherwise read as -1 and not equal the int
  // 0xFF.
  for (int b : bytes)
    if (static_cast<unsigned char>(head[i++]) != b) return false;
  return true;
}

bool has(std::string_view head, std::size_t offset, std::string_view text) {
  // The size is tested first because substr throws when the offset lies past the end.
  return head.size() >= offset + text.size() && head.substr(offset, text.size()) == text;
}

// Four letters and a four-byte size come first in a RIFF file, so its form type is at byte 8.
bool riff(std::string_view head, std::string_view form) { return has(head, 0, "RIFF") && has(head, 8, form); }

// The number 42 follows the byte-order letters: low byte first after II, high byte first after MM.
bool tiff_header(std::string_view head) {
  return has(head, 0, {0x49, 0x49, 0x2A, 0x00}) || has(head, 0, {0x4D, 0x4D, 0x00, 0x2A});
}

// A ZIP can open with a local file header, with the end record when it is empty, or with the mark
// of a split archive.
bool zip_header(std::string_view head) {
  return has(head, 0, {0x50, 0x4B, 0x03, 0x04}) || has(head, 0, {0x50, 0x4B, 0x05, 0x06}) ||
         has(head, 0, {0x50, 0x4B, 0x07, 0x08});
}

// The ISO base media family: a "ftyp" box whose major brand names the format.
std::string_view by_brand(std::string_view head) {
  // Bytes 0 to 3 are the box size, 4 to 7 "ftyp" and 8 to 11 the brand, hence the 12 bytes needed.
  if (!has(head, 4, "ftyp") || head.size() < 12) return {};
  const std::string_view brand = head.substr(8, 4);
  auto any = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), brand) != names.end();
  };
  if (any({"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})) return "image/heif";
  if (any({"avif", "avis"})) return "image/avif";
  if (any({"M4V ", "M4VH", "M4VP"})) return "video/x-m4v";
  // Brands are four characters long, so the padding spaces are part of the name and must be kept.
  if (any({"qt  "})) return "video/quicktime";
  if (any({"M4A ", "M4B "})) return "audio/m4a";
  if (any({"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41", "mp42", "mp4v",
           "mp71", "MSNV", "NDAS", "NDSC", "NSDC", "NSDH", "NDSM", "NDSP", "NDSS", "NDXC", "NDXH", "NDXM",
           "NDXP", "NDXS", "F4V ", "F4P "}))
    return "video/mp4";
  // An unlisted brand answers empty, and sniff goes on to its later signatures.
  return {};
}

// Matroska and WebM share the EBML header; its DocType tells them apart.
std::string_view ebml(std::string_view head) {
  if (!has(head, 0, {0x1A, 0x45, 0xDF, 0xA3})) return {};
  // The DocType comes early in the header, so a text search of 64 bytes stands in for parsing the
  // elements. Anything without "webm" there counts as Matroska.
  const std::string_view start = head.substr(0, std::min<std::size_t>(head.size(), 64));
  if (start.find("webm") != std::string_view::npos) return "video/webm";
  return "video/x-matroska";
}

// Skips leading white space, then compares tags without regard to ASCII case. The character after
// the tag must be a space or ">": "<a href" matches "<A", while "<abbr>" matches nothing.
bool html(std::string_view head) {
  std::size_t i = 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r' ||
                             head[i] == '\f'))
    ++i;
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",  "<!--"};
  for (std::string_view tag : kTags) {
    // The extra byte is the character after the tag, so a head that ends right after "<p" is no
    // match.
    if (head.size() < i + tag.size() + 1) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      char c = head[i + k];
      // Just the input is raised to upper case, so entries in kTags must be written in upper case.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == tag[k];
    }
    const char after = head[i + tag.size()];
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

}  // namespace

std::string_view sniff(std::string_view h) {
  // Images.
  if (has(h, 0, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (has(h, 0, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A})) return "image/jp2";
  if (has(h, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (has(h, 0, "GIF8")) return "image/gif";
  if (riff(h, "WEBP")) return "image/webp";
  // CR2 is built on TIFF, so its mark at byte 8 has to be tested before the general TIFF answer.
  if (tiff_header(h) && has(h, 8, "CR")) return "image/x-canon-cr2";
  if (tiff_header(h)) return "image/tiff";
  if (has(h, 0, "BM")) return "image/bmp";
  if (has(h, 0, {0x49, 0x49, 0xBC})) return "image/vnd.ms-photo";
  if (has(h, 0, "8BPS")) return "image/vnd.adobe.photoshop";
  if (has(h, 0, {0x00, 0x00, 0x01, 0x00})) return "image/vnd.microsoft.icon";
  if (has(h, 0, {0xFF, 0x0A}) ||
      has(h, 0, {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A}))
    return "image/jxl";
  // The first entry's name starts at byte 30 of a ZIP. When that entry is an uncompressed
  // "mimetype" file with no extra field, its name and its contents stand there back to back.
  if (zip_header(h) && has(h, 30, "mimetypeimage/openraster")) return "image/openraster";
  if (has(h, 0, "AT&TFORM") && has(h, 12, "DJV")) return "image/vnd.djvu";

  // Video, and audio in the same containers.
  if (auto t = by_brand(h); !t.empty()) return t;
  // Older QuickTime files have no "ftyp" box and start with one of these, its name again after a
  // four-byte size.
  if (has(h, 4, "moov") || has(h, 4, "mdat") || has(h, 4, "wide")) return "video/quicktime";
  if (auto t = ebml(h); !t.empty()) return t;
  if (riff(h, "AVI ")) return "video/x-msvideo";
  if (has(h, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9})) return "video/x-ms-wmv";
  if (has(h, 0, {0x00, 0x00, 0x01, 0xBA}) || has(h, 0, {0x00, 0x00, 0x01, 0xB3})) return "video/mpeg";
  if (has(h, 0, {0x46, 0x4C, 0x56, 0x01})) return "video/x-flv";

  // Audio.
  if (has(h, 0, "MThd")) return "audio/midi";
  if (has(h, 0, "ID3") || has(h, 0, {0xFF, 0xFB}) || has(h, 0, {0xFF, 0xF3}) || has(h, 0, {0xFF, 0xF2}))
    return "audio/mpeg";
  // An Ogg page header is 27 bytes plus one per segment; with a single segment the first packet
  // starts at byte 28. This test must precede the general Ogg one.
  if (has(h, 0, "OggS") && has(h, 28, "OpusHead")) return "audio/opus";
  if (has(h, 0, "OggS")) return "audio/ogg";
  if (has(h, 0, "fLaC")) return "audio/x-flac";
  if (riff(h, "WAVE")) return "audio/x-wav";
  if (has(h, 0, "#!AMR\n")) return "audio/amr";
  if (has(h, 0, {0xFF, 0xF1}) || has(h, 0, {0xFF, 0xF9})) return "audio/aac";
  if (has(h, 0, "FORM") && has(h, 8, "AIFF")) return "audio/x-aiff";
  if (has(h, 0, "DSD ")) return "audio/x-dsf";
  if (has(h, 0, "MAC ")) return "audio/x-ape";

  // Fonts.
  if (has(h, 0, "wOFF") || has(h, 0, "wOF2")) return "application/font-woff";
  if (has(h, 0, {0x00, 0x01, 0x00, 0x00, 0x00}) || has(h, 0, "OTTO")) return "application/font-sfnt";

  // Documents, archives and programs.
  if (has(h, 0, "%PDF")) return "application/pdf";
  // Has to come before the plain ZIP test, which an EPUB passes as well.
  if (zip_header(h) && has(h, 30, "mimetypeapplication/epub+zip")) return "application/epub+zip";
  if (zip_header(h)) return "application/zip";
  if (has(h, 0, {0x1F, 0x8B, 0x08})) return "application/gzip";
  if (has(h, 0, "BZh")) return "application/x-bzip2";
  if (has(h, 0, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) return "application/x-7z-compressed";
  if (has(h, 0, {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00})) return "application/x-xz";
  if (has(h, 0, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07})) return "application/vnd.rar";
  if (has(h, 257, "ustar")) return "application/x-tar";
  if (has(h, 0, {0x28, 0xB5, 0x2F, 0xFD})) return "application/zstd";
  if (has(h, 0, {0x00, 0x61, 0x73, 0x6D})) return "application/wasm";
  if (has(h, 0, {0x7F, 0x45, 0x4C, 0x46})) return "application/x-executable";
  if (has(h, 0, "MZ")) return "application/vnd.microsoft.portable-executable";
  // The explicit length 16 keeps the closing NUL in the pattern; a view made from the bare literal
  // would stop before it.
  if (has(h, 0, std::string_view("SQLite format 3\0", 16))) return "application/vnd.sqlite3";
  if (has(h, 0, "{\\rtf")) return "application/rtf";
  if (has(h, 0, "%!")) return "application/postscript";
  if (has(h, 0, "<?xml ")) return "text/xml";
  if (has(h, 0, "#!/")) return "text/x-shellscript";
  if (html(h)) return "text/html";
  return {};
}

std::string_view by_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  // Cutting at the last slash keeps a dot in a folder name from counting: "/m.d/noext" has no
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = name.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTable = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [e, type] : kTable)
    if (e == ext) return type;
  return "text/html";
}

std::string_view content_type(std::string_view path, std::string_view head) {
  // An SVG that starts with an XML declaration would be sniffed as text/xml, so its bytes are not
  // consulted.
  if (!path.ends_with(".svg")) {
    const std::string_view sniffed = sniff(head);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return by_extension(path);
}

}  // namespace asset
