// Text overlays as an ASS script, matching the editor's canvas: the box
// where the line sits and whose width it wraps in, its size as a fraction of
// the frame's height (a CSS em), its alignment, typeface, weight, capitals,
// spacing, box, outline and shadow.
#include "text_lines.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "clip.hpp"
#include "layout.hpp"

namespace tolvo {

namespace {

using json::Value;

constexpr double kSlide = 0.08;
constexpr double kBoxSide = 0.35;  // the box beside the words, of the font size

// `digits` leaves out the "#". The length is tested first, so t[0] is read only from a string that
// has it.
bool hex_digits(const std::string& t, std::size_t digits) {
  return t.size() == digits + 1 && t[0] == '#' && t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
}

// "#rrggbb" or "#rrggbbaa" as an ASS colour with its alpha (&HAABBGGRR, 00 opaque).
std::optional<std::string> ass_colour(const Value& v, double opacity = 1.0) {
  if (!v.is_string()) return std::nullopt;
  const std::string& t = v.get_ref<const std::string&>();
  if (!hex_digits(t, 6) && !hex_digits(t, 8)) return std::nullopt;
  const unsigned long rgb = std::strtoul(t.substr(1, 6).c_str(), nullptr, 16);
  // The colour's own alpha and the overlay's opacity multiply, and ASS counts the other way, with
  // 255 as invisible. "#ff000080" at opacity 0.5 has alpha 128 / 255 * 0.5, about 0.251, so
  // transparency 191 and the result &HBF0000FF.
  const double alpha = (t.size() == 9 ? std::strtoul(t.substr(7, 2).c_str(), nullptr, 16) / 255.0 : 1.0) * opacity;
  const auto transparency = static_cast<unsigned>(std::lround(255 * (1 - std::clamp(alpha, 0.0, 1.0))));
  return fmt::format("&H{:02X}{:02X}{:02X}{:02X}", transparency, rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
}

std::string time_of(double ms) {
  // ASS times count hundredths of a second, and a negative time becomes 0. 3725450 ms is 372545
  // hundredths, written 1:02:05.45.
  const auto cs = static_cast<std::int64_t>(std::max(0.0, std::round(ms / 10)));
  return fmt::format("{}:{:02}:{:02}.{:02}", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
}

// The text with blank lines dropped, braces and backslashes made plain, in capitals when asked.
std::string shown_text(const Value& text, bool capitals) {
  if (!text.is_string()) return {};
  std::string source = text.get<std::string>();
  if (capitals) {
    std::string upper;
    // ICU works on whole characters, so accented and non-Latin letters change too, and the text
    // may grow: "ß" becomes "SS".
    icu::UnicodeString::fromUTF8(source).toUpper().toUTF8String(upper);
    source = std::move(upper);
  }
  std::string out, line;
  auto flush = [&] {
    // "\N" is the ASS hard line break. It goes before a line only when one is already kept, so
    // dropped blank lines leave no break behind.
    if (line.find_first_not_of(" \t\r") != std::string::npos) out += (out.empty() ? "" : "\\N") + line;
    line.clear();
  };
  // Going byte by byte keeps UTF-8 whole: the characters tested are ASCII, and their bytes never
  // occur inside a longer sequence.
  for (char c : source) {
    if (c == '\n') flush();
    else if (c == '{' || c == '}') continue;
    else if (c == '\\') line += "\\\\";
    else line += c;
  }
  // The last line has no newline after it to flush it.
  flush();
  return out;
}

}  // namespace

// Returns a message for the first colour that doesn't fit, or nothing. `overlay` holds "kind" as a
// string beside "color" and "look", the shape text_lines_script() finds under an overlay's own
// "kind". The colour is checked for every kind, the box and outline for texts alone, and null
// passes throughout.
std::optional<std::string> overlay_colour_fault(const Value& overlay) {
  auto six = [](const Value& v) { return v.is_null() || (v.is_string() && hex_digits(v.get<std::string>(), 6)); };
  const Value& colour = json::member(overlay, "color");
  if (!six(colour)) return fmt::format("an overlay's colour must be # and six hexadecimal digits, not {}", json::compact(colour));
  if (json::member(overlay, "kind") != "text") return std::nullopt;
  const Value& look = json::member(overlay, "look");
  const Value& box = json::member(look, "background");
  if (!box.is_null() && !(box.is_string() && (hex_digits(box.get<std::string>(), 6) || hex_digits(box.get<std::string>(), 8))))
    return fmt::format("a text's box colour must be # and six or eight hexadecimal digits, not {}", json::compact(box));
  const Value& outline = json::member(look, "outline");
  if (!(outline == "none") && !six(outline))
    return fmt::format("a text's outline must be none or # and six hexadecimal digits, not {}", json::compact(outline));
  return std::nullopt;
}

// Every overlay that is drawn gets its own style, Line0, Line1 and so on, and one to three events
// that name it. `n` counts just those drawn, so skipped overlays leave no gap in the names, and
// with none drawn there is no script.
std::optional<std::string> text_lines_script(const Value& document, std::uint32_t w, std::uint32_t h) {
  const Value& overlays = json::member(document, "overlays");
  if (!overlays.is_array()) return std::nullopt;
  std::string styles, events;
  std::size_t n = 0;
  for (const auto& o : overlays) {
    const Value& kind = json::member(o, "kind");
    if (json::member(kind, "kind") != "text") continue;
    const Value& look = json::member(kind, "look");
    const bool capitals = json::member(look, "uppercase") == true;
    const std::string text = shown_text(json::member(kind, "text"), capitals);
    const double start = number_at(json::member(o, "range"), "start", 0), end = number_at(json::member(o, "range"), "end", 0);
    const double opacity = std::clamp(number_at(o, "opacity", 1), 0.0, 1.0);
    if (text.empty() || end <= start || opacity <= 0) continue;

    // The line's em in pixels; libass sizes by the font's whole line, so its size is that line.
    const double em = std::clamp(number_at(kind, "size", 0.06), 0.005, 1.0) * h;
    const Face face = face_of(json::member(look, "typeface"), json::member(look, "bold") == true ? 900 : 700);
    const double size = ass_size(face, em);
    // A colour that can't be read falls back to white at the same opacity.
    const std::string colour = ass_colour(json::member(kind, "color"), opacity).value_or(ass_colour(Value("#ffffff"), opacity).value());
    const Value& box = json::member(look, "background");
    const Value& outline = json::member(look, "outline");
    std::string line_colour = "&H00000000";
    double outline_width = 0;
    // A box takes the place of the outline: both use the style's one outline colour and width, so
    // a text with a box has no outline of its own. An unreadable box colour becomes
    // half-transparent black.
    if (box.is_string()) {
      line_colour = ass_colour(box, opacity).value_or("&H80000000");
      outline_width = kBoxSide * em;
    } else if (!(outline == "none")) {
      const Value& text_colour = json::member(kind, "color");
      std::string automatic = "#000000";
      if (text_colour.is_string() && hex_digits(text_colour.get<std::string>(), 6)) {
        const unsigned long rgb = std::strtoul(text_colour.get<std::string>().substr(1).c_str(), nullptr, 16);
        // Picks the outline that stands out from the letters. Yellow "#ffff00" comes to 0.2126 +
        // 0.7152 = 0.93 and keeps black; blue "#0000ff" comes to 0.07 and gets white.
        const double lightness = (0.2126 * (rgb >> 16 & 0xff) + 0.7152 * (rgb >> 8 & 0xff) + 0.0722 * (rgb & 0xff)) / 255;
        if (lightness < 0.5) automatic = "#ffffff";
      }
      line_colour = ass_colour(outline.is_string() ? outline : Value(automatic), opacity).value_or("&H00000000");
      // A twentieth of the em, but at least one pixel so that small text keeps its outline.
      outline_width = std::max(1.0, em * 0.05);
    }
    const bool shadow = json::member(look, "shadow") == true;
    const bool corner = json::member(json::member(o, "placement"), "kind") == "corner";
    const Value& align_v = json::member(look, "align");
    const std::string align = corner || !align_v.is_string() ? "center" : align_v.get<std::string>();
    // ASS numbers alignments like a keypad: 4, 5 and 6 are left, centre and right of the middle
    // row. The \pos point is therefore the text's vertical middle, which is why y below is the
    // box's centre.
    const int alignment = align == "left" ? 4 : align == "right" ? 6 : 5;
    const Box b = overlay_box(document, o, w, h);
    // The words wrap in the box's width, less the box drawn beside each line.
    const double beside = box.is_string() ? kBoxSide * em : 0;
    // Margins set the wrapping width even for a line placed with \pos. On a frame 1000 wide, a box
    // at 0.1 with width 0.8 and no background gives 100 on each side, leaving 800. A box past the
    // frame's edge would give a negative margin, hence the floor of 0.
    const auto margin_left = static_cast<int>(std::lround(std::max(0.0, b.x * w + beside)));
    const auto margin_right = static_cast<int>(std::lround(std::max(0.0, (1 - b.x - b.width) * w + beside)));
    // The anchor has to match the alignment: the box's left edge, right edge or centre.
    const double x = (align == "left" ? b.x : align == "right" ? b.x + b.width : b.x + b.width / 2) * w;
    const double y = (b.y + b.height / 2) * h;

    // BorderStyle 3 fills a box with the outline colour, while 1 draws an outline and shadow. The
    // shadow is black at 60 % of the opacity: at opacity 1 its transparency is 255 - 153 = 102, or
    // 66 in hexadecimal.
    styles += fmt::format("Style: Line{},{},{:.2f},{},{},{},{},{},0,0,0,100,100,{:.2f},0,{},{:.2f},{:.2f},{},0,0,0,1\n", n,
                          face.family, size, colour, colour, line_colour,
                          fmt::format("&H{:02X}000000", static_cast<unsigned>(std::lround(255 - 153 * opacity))),
                          face.weight >= 600 ? 1 : 0, number_at(look, "tracking", 0) * em, box.is_string() ? 3 : 1, outline_width,
                          shadow ? em * 0.06 : 0, alignment);
    // A box covers each line's height and reaches beside it, as the canvas's does.
    // A style's Bold field is only bold or not; the weight goes in each line.
    const std::string box_tags =
        fmt::format("\\b{}", face.weight) + (box.is_string() ? fmt::format("\\xbord{:.2f}\\ybord0", outline_width) : "");

    // Motion: fades, and slides of 0.08 of the frame, each at most half its time on screen.
    const Value& motion = json::member(o, "motion");
    auto side = [&](const char* key) {
      const Value& v = json::member(motion, key);
      return v.is_string() ? v.get<std::string>() : std::string("none");
    };
    const std::string enter = side("enter"), exit = side("exit");
    // For a text shown for 900 ms with 600 asked, each motion gets 450. Entering then ends just as
    // leaving starts, and the still event between them has no length and is dropped by event().
    const double length = std::min(std::max(0.0, number_at(motion, "ms", 0)), std::floor((end - start) / 2));
    // The shift is added to the resting place on entering and taken away on leaving, so
    // "slide_left" comes in from the right and goes out to the left. Any other name has no shift:
    // \move stays in place and only the fade shows.
    auto offset = [&](const std::string& how) -> std::pair<double, double> {
      if (how == "slide_left") return {kSlide * w, 0};
      if (how == "slide_up") return {0, kSlide * h};
      return {0, 0};
    };
    auto event = [&](double from, double to, const std::string& tags) {
      // Keeps empty spans out of the script, so callers needn't check whether anything is left
      // between the motions.
      if (to <= from) return;
      events += fmt::format("Dialogue: 0,{},{},Line{},,{},{},0,,{{{}{}}}{}\n", time_of(from), time_of(to), n, margin_left,
                            margin_right, tags, box_tags, text);
    };
    const std::string at = fmt::format("\\pos({:.1f},{:.1f})", x, y);
    if (length <= 0 || (enter == "none" && exit == "none")) {
      event(start, end, at);
    } else {
      // A side without motion takes no time, and the still event covers its share.
      const double in = enter == "none" ? 0 : length, out = exit == "none" ? 0 : length;
      const auto [ix, iy] = offset(enter);
      const auto [ox, oy] = offset(exit);
      if (in > 0)
        event(start, start + in,
              fmt::format("\\move({:.1f},{:.1f},{:.1f},{:.1f})\\fad({},0)", x + ix, y + iy, x, y, static_cast<int>(in)));
      event(start + in, end - out, at);
      if (out > 0)
        event(end - out, end,
              fmt::format("\\move({:.1f},{:.1f},{:.1f},{:.1f})\\fad(0,{})", x, y, x - ox, y - oy, static_cast<int>(out)));
    }
    ++n;
  }
  if (n == 0) return std::nullopt;
  // PlayRes equals the frame's size, so every size, margin and position above is in frame pixels.
  // WrapStyle 1 fills each line before breaking it instead of evening out the lines.
  return fmt::format(
      "[Script Info]\nScriptType: v4.00+\nPlayResX: {}\nPlayResY: {}\nWrapStyle: 1\nScaledBorderAndShadow: yes\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n{}\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n{}",
      w, h, styles, events);
}

}  // namespace tolvo
