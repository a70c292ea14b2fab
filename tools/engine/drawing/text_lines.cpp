// Text overlays as an ASS script, matching the editor's canvas: the box
// where the line sits and whose width it wraps in, its size as a fraction of
// the frame's height (a CSS em), its alignment, typeface, weight, capitals,
// spacing, box, outline and shadow.
#include "drawing/text_lines.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "clip/clip.hpp"
#include "drawing/layout.hpp"

namespace tolvo {

namespace {

using json::Value;

constexpr double kSlide = 0.08;
constexpr double kBoxSide = 0.35;  // the box beside the words, of the font size

bool hex_digits(const std::string& t, std::size_t digits) {
  return t.size() == digits + 1 && t[0] == '#' && t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
}

// "#rrggbb" or "#rrggbbaa" as an ASS colour with its alpha (&HAABBGGRR, 00 opaque).
std::optional<std::string> ass_colour(const Value& v, double opacity = 1.0) {
  if (!v.is_string()) return std::nullopt;
  const std::string& t = v.get_ref<const std::string&>();
  if (!hex_digits(t, 6) && !hex_digits(t, 8)) return std::nullopt;
  const unsigned long rgb = std::strtoul(t.substr(1, 6).c_str(), nullptr, 16);
  const double alpha = (t.size() == 9 ? std::strtoul(t.substr(7, 2).c_str(), nullptr, 16) / 255.0 : 1.0) * opacity;
  const auto transparency = static_cast<unsigned>(std::lround(255 * (1 - std::clamp(alpha, 0.0, 1.0))));
  return fmt::format("&H{:02X}{:02X}{:02X}{:02X}", transparency, rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
}

std::string time_of(double ms) {
  const auto cs = static_cast<std::int64_t>(std::max(0.0, std::round(ms / 10)));
  return fmt::format("{}:{:02}:{:02}.{:02}", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
}

// The text's lines, blank ones dropped, in capitals when asked.
std::vector<std::string> shown_lines(const Value& text, bool capitals) {
  if (!text.is_string()) return {};
  std::string source = text.get<std::string>();
  if (capitals) {
    std::string upper;
    icu::UnicodeString::fromUTF8(source).toUpper().toUTF8String(upper);
    source = std::move(upper);
  }
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= source.size()) {
    const std::size_t to = std::min(source.find('\n', from), source.size());
    std::string line = source.substr(from, to - from);
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(std::move(line));
    from = to + 1;
  }
  return lines;
}

// Plain text for a script: braces dropped, backslashes made plain.
std::string script_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '{' || c == '}') continue;
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// The lines, each wrapped where the page wraps it in `width` pixels.
std::vector<std::string> wrapped_lines(const std::vector<std::string>& lines, const Face& face, double em, double spacing,
                                       double width) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::vector<std::string> words;
    for (std::size_t from = 0; from < line.size();) {
      const std::size_t to = std::min(line.find(' ', from), line.size());
      if (to > from) words.push_back(line.substr(from, to - from));
      from = to + 1;
    }
    const std::vector<std::size_t> starts = line_starts(face, words, em, spacing, width);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i == 0 || std::find(starts.begin(), starts.end(), i) != starts.end()) out.emplace_back();
      else out.back() += ' ';
      out.back() += words[i];
    }
  }
  return out;
}

}  // namespace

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

std::optional<std::string> text_lines_script(const ClipDocument& document, std::uint32_t w, std::uint32_t h) {
  std::string styles, events;
  std::size_t n = 0;
  for (const Overlay& o : document.overlays) {
    if (o.kind != "text") continue;
    const TextLook& look = o.look;
    const std::vector<std::string> lines = shown_lines(*o.text, look.uppercase);
    const double start = o.range.start.number().value_or(0), end = o.range.end.number().value_or(0);
    const double opacity = std::clamp(o.opacity.value_or(1), 0.0, 1.0);
    if (lines.empty() || end <= start || opacity <= 0) continue;

    // The line's em in pixels; libass sizes by the font's whole line, so its size is that line.
    const double em = std::clamp(o.size.value_or(0.06), 0.005, 1.0) * h;
    const Face face = face_of(look.typeface, look.bold ? 900 : 700);
    const double size = ass_size(face, em);
    const std::string colour = ass_colour(*o.color, opacity).value_or(ass_colour(Value("#ffffff"), opacity).value());
    const Value& box = *look.background;
    const Value& outline = *look.outline;
    std::string line_colour = "&H00000000";
    double outline_width = 0;
    if (!(outline == "none")) {
      const Value& text_colour = *o.color;
      std::string automatic = "#000000";
      if (text_colour.is_string() && hex_digits(text_colour.get<std::string>(), 6)) {
        const unsigned long rgb = std::strtoul(text_colour.get<std::string>().substr(1).c_str(), nullptr, 16);
        const double lightness = (0.2126 * (rgb >> 16 & 0xff) + 0.7152 * (rgb >> 8 & 0xff) + 0.0722 * (rgb & 0xff)) / 255;
        if (lightness < 0.5) automatic = "#ffffff";
      }
      line_colour = ass_colour(outline.is_string() ? outline : Value(automatic), opacity).value_or("&H00000000");
      outline_width = std::max(1.0, em * 0.05);
    }
    const bool shadow = look.shadow;
    const bool corner = o.placement == "corner";
    const std::string align = corner || !look.align ? "center" : *look.align;
    const int alignment = align == "left" ? 4 : align == "right" ? 6 : 5;
    const Box b = overlay_box(document, o, w, h);
    // The words wrap in the box's width, less the box drawn beside each line.
    const double spacing = look.tracking.value_or(0) * em;
    const double beside = box.is_string() ? kBoxSide * em : 0;
    const std::vector<std::string> shown = wrapped_lines(lines, face, em, spacing, b.width * w - 2 * beside);
    // The lines stack by the font's line about the box's middle, as the page stacks them.
    const double line_height = face.line * em;
    const double x = (align == "left" ? b.x : align == "right" ? b.x + b.width : b.x + b.width / 2) * w;
    const double y = (b.y + b.height / 2) * h;

    styles += fmt::format("Style: Line{},{},{:.2f},{},{},{},{},{},0,0,0,100,100,{:.2f},0,1,{:.2f},{:.2f},{},0,0,0,1\n", n,
                          face.family, size, colour, colour, line_colour,
                          fmt::format("&H{:02X}000000", static_cast<unsigned>(std::lround(255 - 153 * opacity))),
                          face.weight >= 600 ? 1 : 0, spacing, outline_width, shadow ? em * 0.06 : 0, alignment);
    // A style's Bold field is only bold or not; the weight goes in each line.
    const std::string weight_tag = fmt::format("\\b{}", face.weight);
    // The box behind each line is drawn as a shape: the line's own width and the box beside it, the
    // line's height, as the page's box is (libass's own box stands a pixel or two taller).
    const auto box_colour = box.is_string() ? ass_colour(box, opacity) : std::nullopt;
    auto box_shape = [&](const std::string& line) {
      const double bw = text_width(face, line, em, spacing) + 2 * beside;
      // libass aligns a shape by its extent from its origin: drawn from (0, 0), it centres on its anchor.
      return fmt::format("{{\\an5\\bord0\\shad0\\1c&H{}&\\1a&H{}&\\p1}}m 0 0 l {:.1f} 0 {:.1f} {:.1f} 0 {:.1f}{{\\p0}}",
                         box_colour->substr(4, 6), box_colour->substr(2, 2), bw, bw, line_height, line_height);
    };
    auto box_dx = [&](const std::string& line) {
      // The shape is centred on its anchor; a line against a side has its box reach from that side.
      const double bw = text_width(face, line, em, spacing) + 2 * beside;
      return align == "left" ? bw / 2 : align == "right" ? -bw / 2 : 0.0;
    };

    // Motion: fades, and slides of 0.08 of the frame, each at most half its time on screen.
    const std::string enter = o.enter.value_or("none"), exit = o.exit.value_or("none");
    const double length = std::min(std::max(0.0, o.motion_ms.number().value_or(0)), std::floor((end - start) / 2));
    auto offset = [&](const std::string& how) -> std::pair<double, double> {
      if (how == "slide_left") return {kSlide * w, 0};
      if (how == "slide_up") return {0, kSlide * h};
      return {0, 0};
    };
    // A stretch of time: each line (and its box) at its place, moved by (dx0, dy0) at the start to
    // (dx1, dy1) at the end, fading as `fade` says.
    auto event = [&](double from, double to, std::pair<double, double> d0, std::pair<double, double> d1, const std::string& fade) {
      if (to <= from) return;
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const double ly = y + (static_cast<double>(k) - static_cast<double>(shown.size() - 1) / 2) * line_height;
        auto at = [&](double lx, double top) {
          if (d0 == d1 && d0 == std::pair<double, double>{0, 0}) return fmt::format("\\pos({:.1f},{:.1f})", lx, top);
          return fmt::format("\\move({:.1f},{:.1f},{:.1f},{:.1f})", lx + d0.first, top + d0.second, lx + d1.first, top + d1.second);
        };
        const double text_x = x + (align == "left" ? beside : align == "right" ? -beside : 0);
        if (box_colour)
          events += fmt::format("Dialogue: 0,{},{},Line{},,0,0,0,,{{{}{}}}{}\n", time_of(from), time_of(to), n,
                                at(x + box_dx(shown[k]), ly), fade, box_shape(shown[k]));
        events += fmt::format("Dialogue: 1,{},{},Line{},,0,0,0,,{{{}{}{}}}{}\n", time_of(from), time_of(to), n, at(text_x, ly), fade,
                              weight_tag, script_text(shown[k]));
      }
    };
    if (length <= 0 || (enter == "none" && exit == "none")) {
      event(start, end, {0, 0}, {0, 0}, "");
    } else {
      const double in = enter == "none" ? 0 : length, out = exit == "none" ? 0 : length;
      const auto [ix, iy] = offset(enter);
      const auto [ox, oy] = offset(exit);
      if (in > 0) event(start, start + in, {ix, iy}, {0, 0}, fmt::format("\\fad({},0)", static_cast<int>(in)));
      event(start + in, end - out, {0, 0}, {0, 0}, "");
      if (out > 0) event(end - out, end, {0, 0}, {-ox, -oy}, fmt::format("\\fad(0,{})", static_cast<int>(out)));
    }
    ++n;
  }
  if (n == 0) return std::nullopt;
  return fmt::format(
      "[Script Info]\nScriptType: v4.00+\nPlayResX: {}\nPlayResY: {}\nWrapStyle: 2\nScaledBorderAndShadow: yes\nKerning: no\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n{}\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n{}",
      w, h, styles, events);
}

}  // namespace tolvo
