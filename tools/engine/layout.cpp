/*
 * Works out where an overlay sits in the frame, as fractions of its width and height, and which
 * family, weight and line height a typeface setting gives. A corner overlay is placed inside the
 * document's safe zones, with defaults for those not set. The line height comes from the font
 * file's own tables and is kept in a map shared by all callers behind a mutex, so each file is
 * read at most once in a run. Missing settings and unreadable fonts give defaults, not errors.
 */
#include "layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "clip.hpp"
#include "platform/tools.hpp"

namespace tolvo {

namespace {

using json::Value;

// Both are fractions of the frame's width; the margin is multiplied by the aspect for vertical
// use, so it is equally many pixels both ways.
constexpr double kCornerScale = 0.12;
constexpr double kCornerMargin = 0.04;
constexpr double kUsualLine = 1.2;

struct TypefaceFiles {
  std::string_view id, family;
  std::string_view file_700, file_900;  // the same file when it has one weight
  // Zero marks a typeface with two files, whose weight is then 700 or 900.
  int weight;                           // of a one-weight file
};

// The first entry is the fallback for a missing or unknown id.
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

// The caller checks the bounds. The unsigned cast keeps bytes from 0x80 up from sign-extending
// over the higher bits.
std::uint32_t big_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// (usWinAscent + usWinDescent) / unitsPerEm of a TrueType file; none when it cannot be read.
std::optional<double> windows_line(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12) return std::nullopt;
  const std::uint32_t tables = big_endian(bytes, 4, 2);
  std::optional<std::size_t> head, os2;
  // Directory entries are 16 bytes each from byte 12, and a truncated directory ends the loop
  // before a read past the end.
  for (std::uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
    const std::string_view tag(bytes.data() + 12 + 16 * i, 4);
    const std::size_t offset = big_endian(bytes, 12 + 16 * i + 8, 4);
    if (tag == "head") head = offset;
    if (tag == "OS/2") os2 = offset;
  }
  // The last fields read end at byte 20 of head and byte 78 of OS/2.
  if (!head || !os2 || *head + 20 > bytes.size() || *os2 + 78 > bytes.size()) return std::nullopt;
  const double em = big_endian(bytes, *head + 18, 2);
  const double line = static_cast<double>(big_endian(bytes, *os2 + 74, 2)) + big_endian(bytes, *os2 + 76, 2);
  if (em <= 0 || line <= 0) return std::nullopt;
  return line / em;
}

// The line of a shipped file, read once.
double line_of(std::string_view file) {
  static std::mutex lock;
  static std::map<std::string, double, std::less<>> known;
  std::lock_guard guard(lock);
  if (auto it = known.find(file); it != known.end()) return it->second;
  // The fallback is remembered too, so an unreadable font is not tried again.
  double line = kUsualLine;
  if (auto dir = platform::executable_dir())
    if (auto read = windows_line(*dir / "fonts" / std::string(file))) line = *read;
  known.emplace(std::string(file), line);
  return line;
}

}  // namespace

SafeZones safe_zones(const Value& document) {
  const Value& zones = json::member(json::member(json::member(document, "frame"), "reframe"), "safe_zones");
  const SafeZones usual;
  return {number_at(zones, "top", usual.top), number_at(zones, "bottom", usual.bottom),
          number_at(zones, "left", usual.left), number_at(zones, "right", usual.right)};
}

Box overlay_box(const Value& document, const Value& overlay, std::uint32_t w, std::uint32_t h,
                std::optional<PictureSize> picture) {
  const Value& placement = json::member(overlay, "placement");
  const Value& kind = json::member(placement, "kind");
  if (kind == "rect") {
    const Value& r = json::member(placement, "rect");
    return {number_at(r, "x", 0), number_at(r, "y", 0), number_at(r, "width", 1), number_at(r, "height", 1)};
  }
  if (kind != "corner") return {};
  const SafeZones safe = safe_zones(document);
  const double aspect = static_cast<double>(w) / std::max(1u, h);
  double width = number_at(placement, "scale", kCornerScale);
  // Written this way round so that NaN is replaced as well as zero and negatives.
  if (!(width > 0)) width = kCornerScale;
  const Value& c = json::member(placement, "corner");
  const std::string corner = c.is_string() ? c.get<std::string>() : "top_right";
  const bool right = corner.ends_with("right"), bottom = corner.starts_with("bottom");
  // Square in pixels: in a 1080 by 1920 frame, width 0.12 gives height 0.0675, both 129.6 pixels.
  const double box_height = width * aspect;
  Box b{right ? 1 - safe.right - kCornerMargin - width : safe.left + kCornerMargin,
        bottom ? 1 - safe.bottom - kCornerMargin * aspect - box_height : safe.top + kCornerMargin * aspect, width,
        box_height};
  if (picture && picture->width > 0 && picture->height > 0) {
    // The height follows the picture's shape: 400 by 200 at width 0.12 in that frame gives
    // 0.03375.
    b.height = std::min(1.0, width * w * picture->height / picture->width / std::max(1u, h));
    // Keeps the bottom edge in place when the height changes, here by moving the top down 0.03375.
    if (bottom) b.y += box_height - b.height;
  }
  return b;
}

Face face_of(const Value& typeface, int weight) {
  const TypefaceFiles* chosen = &kTypefaces[0];
  for (const auto& t : kTypefaces)
    if (typeface.is_string() && typeface == t.id) chosen = &t;
  // Any weight below 900 takes the 700 file, so Inter at 800 is reported as 700.
  const std::string_view file = weight >= 900 ? chosen->file_900 : chosen->file_700;
  return {std::string(chosen->family), chosen->weight ? chosen->weight : (weight >= 900 ? 900 : 700), line_of(file)};
}

}  // namespace tolvo
