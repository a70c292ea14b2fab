/*
 * Places overlays as fractions of the output frame and measures and wraps text by the advances of
 * the shipped fonts. Font files are parsed once into a table behind a mutex, which is the only
 * state shared between calls. A typeface id is first turned into a face, whose file name is then
 * the key by which text measuring finds the parsed metrics, and line wrapping adds up those
 * measured widths. A font that cannot be read still gives usable results, through a usual line
 * height and half an em a character.
 */
#include "drawing/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include <unicode/schriter.h>
#include <unicode/unistr.h>

#include "clip/clip.hpp"
#include "platform/tools.hpp"

namespace tolvo {

namespace {

using json::Value;

constexpr double kCornerScale = 0.12;
// A share of the frame's width. Vertical uses multiply it by the aspect, so the gap is equal in
// pixels both ways: on 1080 x 1920 it is 43.2 pixels.
constexpr double kCornerMargin = 0.04;
constexpr double kUsualLine = 1.2;

struct TypefaceFiles {
  std::string_view id, family;
  std::string_view file_700, file_900;  // the same file when it has one weight
  // Zero marks a typeface with two files, whose weight then follows the one asked for.
  int weight;                           // of a one-weight file
};

// The first entry is the fallback for a missing or unknown id, so its place matters.
constexpr TypefaceFiles kTypefaces[] = {
    {"inter", "Inter", "Inter-Bold.ttf", "Inter-Black.ttf", 0},
    {"poppins", "Poppins", "Poppins-Bold.ttf", "Poppins-Bold.ttf", 700},
    {"montserrat", "Montserrat", "Montserrat-ExtraBold.ttf", "Montserrat-ExtraBold.ttf", 800},
    {"archivo_black", "Archivo Black", "ArchivoBlack-Regular.ttf", "ArchivoBlack-Regular.ttf", 400},
    {"anton", "Anton", "Anton-Regular.ttf", "Anton-Regular.ttf", 400},
    {"bebas_neue", "Bebas Neue", "BebasNeue-Regular.ttf", "BebasNeue-Regular.ttf", 400},
    {"bangers", "Bangers", "Bangers-Regular.ttf", "Bangers-Regular.ttf", 400},
    {"permanent_marker", "Permanent Marker", "PermanentMarker-Regular.ttf", "PermanentMarker-Regular.ttf", 400},
    {"luckiest_guy", "Luckiest Guy", "LuckiestGuy-Regular.ttf", "LuckiestGuy-Regular.ttf", 400},
};

// Does no bounds check, so callers test the range before reading. The cast to unsigned keeps bytes
// above 127 from smearing sign bits over the higher ones: 0x03 0xE8 gives 1000.
std::uint32_t big_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// What the render needs of a TrueType file: its line and each character's advance.
struct Metrics {
  double line = kUsualLine;
  double em = 0;  // units per em; 0 when the file could not be read
  std::map<char32_t, std::uint32_t> advances;
  std::uint32_t missing = 0;  // the advance of a character the font lacks
};

// Fills what it can and returns early at the first thing lacking, so the defaults stand for
// whatever was not reached. Each offset taken from the file is tested against its size before use.
Metrics read_metrics(const std::filesystem::path& file) {
  Metrics m;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12) return m;
  std::map<std::string, std::size_t, std::less<>> tables;
  const std::uint32_t count = big_endian(bytes, 4, 2);
  for (std::uint32_t i = 0; i < count && 12 + 16 * (i + 1) <= bytes.size(); ++i)
    tables.emplace(bytes.substr(12 + 16 * i, 4), big_endian(bytes, 12 + 16 * i + 8, 4));
  // Gives a table's offset only when at least `need` bytes follow it, which covers the fixed
  // fields read below.
  auto table = [&](std::string_view tag, std::size_t need) -> std::optional<std::size_t> {
    auto it = tables.find(tag);
    if (it == tables.end() || it->second + need > bytes.size()) return std::nullopt;
    return it->second;
  };
  const auto head = table("head", 20), os2 = table("OS/2", 78), hhea = table("hhea", 36), hmtx = table("hmtx", 4),
             cmap = table("cmap", 4);
  if (!head || !os2) return m;
  m.em = big_endian(bytes, *head + 18, 2);
  const double line = static_cast<double>(big_endian(bytes, *os2 + 74, 2)) + big_endian(bytes, *os2 + 76, 2);
  // The line in ems: 1210 units on an em of 1000 give 1.21.
  if (m.em > 0 && line > 0) m.line = line / m.em;
  if (!hhea || !hmtx || !cmap) return m;
  const std::uint32_t long_metrics = big_endian(bytes, *hhea + 34, 2);
  auto advance = [&](std::uint32_t glyph) -> std::uint32_t {
    // Glyphs past the last full entry share its advance: with 3 entries, glyph 10 reads entry 2.
    const std::uint32_t i = std::min(glyph, long_metrics > 0 ? long_metrics - 1 : 0);
    const std::size_t at = *hmtx + 4 * static_cast<std::size_t>(i);
    return at + 2 <= bytes.size() ? big_endian(bytes, at, 2) : 0;
  };
  m.missing = advance(0);
  // The Unicode map: format 12 (every plane) when there is one, else format 4.
  std::optional<std::size_t> format4, format12;
  const std::uint32_t maps = big_endian(bytes, *cmap + 2, 2);
  for (std::uint32_t i = 0; i < maps && *cmap + 4 + 8 * (i + 1) <= bytes.size(); ++i) {
    const std::size_t at = *cmap + big_endian(bytes, *cmap + 4 + 8 * i + 4, 4);
    if (at + 4 > bytes.size()) continue;
    const std::uint32_t format = big_endian(bytes, at, 2);
    if (format == 12) format12 = at;
    if (format == 4) format4 = at;
  }
  if (format12 && *format12 + 16 <= bytes.size()) {
    const std::uint32_t groups = big_endian(bytes, *format12 + 12, 4);
    for (std::uint32_t g = 0; g < groups && *format12 + 16 + 12 * (g + 1) <= bytes.size(); ++g) {
      const std::size_t at = *format12 + 16 + 12 * g;
      const std::uint32_t first = big_endian(bytes, at, 4), last = big_endian(bytes, at + 4, 4), glyph = big_endian(bytes, at + 8, 4);
      // The cap on the distance keeps a damaged range from looping over billions of characters.
      // Glyphs run in step with characters: in a group from 65 with glyph 36, character 67 takes
      // glyph 38.
      for (std::uint32_t c = first; c <= last && c - first < 0x10000; ++c) m.advances[c] = advance(glyph + (c - first));
    }
  } else if (format4 && *format4 + 14 <= bytes.size()) {
    const std::size_t at = *format4;
    const std::uint32_t segments = big_endian(bytes, at + 6, 2) / 2;
    // The extra 2 skips a padding field between the end codes and the start codes.
    const std::size_t ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                      offsets = deltas + 2 * segments;
    if (offsets + 2 * segments > bytes.size()) return m;
    for (std::uint32_t s = 0; s < segments; ++s) {
      const std::uint32_t end = big_endian(bytes, ends + 2 * s, 2), start = big_endian(bytes, starts + 2 * s, 2);
      const std::uint32_t delta = big_endian(bytes, deltas + 2 * s, 2), offset = big_endian(bytes, offsets + 2 * s, 2);
      for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
        std::uint32_t glyph = 0;
        if (offset == 0) {
          // The sum wraps at 16 bits, which lets a delta act as a negative one: 65 + 65507 becomes
          // glyph 36.
          glyph = (c + delta) & 0xFFFF;
        } else {
          // The offset counts from the position of its own entry in the offsets array, not from
          // the start of the table.
          const std::size_t slot = offsets + 2 * s + offset + 2 * (c - start);
          if (slot + 2 > bytes.size()) continue;
          glyph = big_endian(bytes, slot, 2);
          if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
        }
        // Characters mapped to glyph 0 are left out, so measuring gives them the missing advance.
        if (glyph != 0) m.advances[c] = advance(glyph);
      }
    }
  }
  return m;
}

// The metrics of a shipped file, read once.
const Metrics& metrics_of(std::string_view file) {
  static std::mutex lock;
  static std::map<std::string, Metrics, std::less<>> known;
  std::lock_guard guard(lock);
  if (auto it = known.find(file); it != known.end()) return it->second;
  Metrics m;
  if (auto dir = platform::executable_dir()) m = read_metrics(*dir / "fonts" / std::string(file));
  return known.emplace(std::string(file), std::move(m)).first->second;
}

}  // namespace

SafeZones safe_zones(const ClipDocument& document) {
  const clip_model::SafeZones& zones = document.frame.reframe.safe_zones;
  const SafeZones usual;
  // Only an absent side takes the usual share; an explicit 0 is kept.
  return {zones.top.value_or(usual.top), zones.bottom.value_or(usual.bottom), zones.left.value_or(usual.left),
          zones.right.value_or(usual.right)};
}

// On 1080 x 1920 with the usual zones and scale, a top right box has x = 1 - 0.12 - 0.04 - 0.12 =
// 0.72, y = 0.08 + 0.0225 = 0.1025 and height 0.12 * 0.5625 = 0.0675, which is 129.6 pixels each
// way.
Box overlay_box(const ClipDocument& document, const Overlay& overlay, std::uint32_t w, std::uint32_t h,
                std::optional<PictureSize> picture) {
  if (overlay.placement == "rect") {
    const Rect& r = overlay.area.rect;
    return {r.x.value_or(0), r.y.value_or(0), r.width.value_or(1), r.height.value_or(1)};
  }
  if (overlay.placement != "corner") return {};
  const SafeZones safe = safe_zones(document);
  const double aspect = static_cast<double>(w) / std::max(1u, h);
  double width = overlay.scale.value_or(kCornerScale);
  // Written as a negation so that a NaN falls back as well as zero and negatives.
  if (!(width > 0)) width = kCornerScale;
  const std::string corner = overlay.corner.text().value_or("top_right");
  const bool right = corner.ends_with("right"), bottom = corner.starts_with("bottom");
  const double box_height = width * aspect;
  Box b{right ? 1 - safe.right - kCornerMargin - width : safe.left + kCornerMargin,
        bottom ? 1 - safe.bottom - kCornerMargin * aspect - box_height : safe.top + kCornerMargin * aspect, width,
        box_height};
  if (picture && picture->width > 0 && picture->height > 0) {
    // The width stays and the height follows the picture: a 200 x 100 one in the box above gets
    // 0.03375, half the square's height.
    b.height = std::min(1.0, width * w * picture->height / picture->width / std::max(1u, h));
    // Moves the box down by the height it lost, so its bottom edge stays where the square's was; a
    // taller picture moves up instead.
    if (bottom) b.y += box_height - b.height;
  }
  return b;
}

// With two files, any weight below 900 takes the 700 one, so asking for 800 yields 700. A
// one-weight typeface reports its own weight whatever was asked. The first call for a file also
// reads its metrics.
Face face_of(const std::optional<std::string>& typeface, int weight) {
  const TypefaceFiles* chosen = &kTypefaces[0];
  for (const auto& t : kTypefaces)
    if (typeface == t.id) chosen = &t;
  const std::string_view file = weight >= 900 ? chosen->file_900 : chosen->file_700;
  return {std::string(chosen->family), std::string(file), chosen->weight ? chosen->weight : (weight >= 900 ? 900 : 700),
          metrics_of(file).line};
}

double text_width(const Face& face, std::string_view text, double em, double spacing) {
  const Metrics& m = metrics_of(face.file);
  // Without the font's advances, a usual width of half an em a character.
  const double units = m.em > 0 ? m.em : 2;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  double width = 0;
  // Steps by code point, so a character held as a surrogate pair is measured once.
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(unicode.char32At(i));
    const auto it = m.advances.find(c);
    width += (m.em > 0 ? (it != m.advances.end() ? it->second : m.missing) : 1) / units * em + spacing;
  }
  return width;
}

std::vector<std::size_t> line_starts(const Face& face, const std::vector<std::string>& words, double em, double spacing,
                                     double width) {
  std::vector<std::size_t> starts;
  const double space = text_width(face, " ", em, spacing);
  // Negative rather than 0, so that the first word never opens a new line, however wide it is.
  double used = -1;  // none yet on this line
  for (std::size_t i = 0; i < words.size(); ++i) {
    const double w = text_width(face, words[i], em, spacing);
    // The half pixel absorbs rounding in the summed widths. With words of 100, a space of 20 and a
    // width of 220, two words fit exactly and the third would reach 340, so the result is the
    // single index 2.
    if (used >= 0 && used + space + w > width + 0.5) {
      starts.push_back(i);
      used = w;
    } else {
      used = used < 0 ? w : used + space + w;
    }
  }
  return starts;
}

}  // namespace tolvo
