/*
 * Turns a clip's caption settings into the ASS script text that libass draws. caption_effects
 * settles a named style and the clip's look into one set of values, which caption_effect_styles
 * and caption_events then write out. Sizes stay shares of the font size until these are given
 * pixels. caption_events cuts a phrase into stretches with one lit word each, cuts those again at
 * the steps of an arrival, and writes for each stretch and line a box, a block and the text. Its
 * events name the styles Box and Block written here, and a style Caption that the caller's script
 * has to define.
 */
#include "drawing/caption_effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "clip/clip.hpp"

namespace tolvo {

namespace {

using json::Value;

constexpr Rgba kNone{0, 0, 0, 0};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kYellow{255, 214, 10, 255};

// The implied sizes apply when the clip's look gives a visible colour for something the style
// gives no size, since the colour alone would draw nothing.
constexpr double kImpliedShadowOffset = 0.04;
constexpr double kImpliedOutlineWidth = 0.12;
constexpr double kImpliedPadding = 0.35;
constexpr double kBlockSide = 0.12;  // the spoken word's block beside it, of the font size

struct Style {
  std::string_view name;
  CaptionEffects fx;
};

// What is not set here keeps the defaults of CaptionEffects: no shadow, no block, no dimming of
// coming words, a spoken scale of 1 and no arrival.
CaptionEffects plain(Rgba text, Rgba highlight, Rgba background, double padding) {
  CaptionEffects fx;
  fx.text = text, fx.highlight = highlight, fx.background = background, fx.padding = padding;
  return fx;
}

// The type of a style: its size, outline and capitals.
CaptionEffects typed(CaptionEffects fx, double font_size, double outline_width, Rgba outline, bool uppercase) {
  fx.font_size = font_size, fx.outline_width = outline_width, fx.outline = outline, fx.uppercase = uppercase;
  return fx;
}

constexpr Rgba kBlack{0, 0, 0, 255};

// Built apart because it sets a block, a dimmed colour and a shadow, which the two helpers do not
// take. Its outline width of 0 is what lets an outline colour in the look bring in the implied
// width.
CaptionEffects spotlight() {
  CaptionEffects fx = typed(plain(kWhite, kWhite, kNone, 0.35), 0.045, 0, kNone, true);
  fx.black = true;
  fx.block = {226, 36, 44, 255};
  fx.upcoming = Rgba{214, 214, 214, 255};
  fx.shadow = {0, 0, 0, 45};
  fx.shadow_offset = 0.03;
  return fx;
}

// The editor's caption style table, as far as these effects go.
const Style kStyles[] = {
    {"bold_social", typed(plain(kWhite, kYellow, kNone, 0.35), 0.052, 0.14, kBlack, true)},
    {"boxed", typed(plain(kWhite, kYellow, {0, 0, 0, 235}, 0.5), 0.04, 0.06, {0, 0, 0, 200}, false)},
    {"centred", typed(plain(kWhite, kYellow, kNone, 0.35), 0.056, 0.15, kBlack, true)},
    {"clean", typed(plain(kWhite, kWhite, {0, 0, 0, 130}, 0.4), 0.042, 0.08, {0, 0, 0, 160}, false)},
    {"contrast", typed(plain({17, 17, 17, 255}, {190, 24, 93, 255}, {255, 255, 255, 240}, 0.5), 0.04, 0.06,
                       {255, 255, 255, 220}, false)},
    {"headline", typed(plain(kWhite, {250, 204, 21, 255}, kNone, 0.3), 0.068, 0.16, kBlack, true)},
    {"karaoke", typed(plain(kWhite, {74, 222, 128, 255}, kNone, 0.35), 0.05, 0.15, kBlack, true)},
    {"neon", typed(plain({34, 211, 238, 255}, {232, 121, 249, 255}, kNone, 0.35), 0.052, 0.18, kBlack, true)},
    {"reveal", typed(plain(kWhite, kYellow, kNone, 0.35), 0.05, 0.14, kBlack, true)},
    {"spotlight", spotlight()},
    {"subtitle", typed(plain(kWhite, kWhite, kNone, 0.35), 0.032, 0.1, {0, 0, 0, 190}, false)},
    {"ticker", typed(plain(kWhite, {56, 189, 248, 255}, {15, 23, 42, 200}, 0.45), 0.03, 0.12, kBlack, true)},
    {"warm", typed(plain({254, 243, 199, 255}, {245, 158, 11, 255}, kNone, 0.35), 0.048, 0.13, {41, 20, 0, 255},
                   false)},
};

// "#rrggbb" (case-insensitive, the hash optional) or {"r","g","b"[,"a"]}.
std::optional<Rgba> colour_of(const Value& v) {
  if (v.is_string()) {
    std::string_view t = v.get_ref<const std::string&>();
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    // The check for six hex digits has to come before strtoul, which would also take leading
    // spaces, a sign or "0x". "#ffd60a" then splits into 255, 214 and 10.
    if (t.size() != 6 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return std::nullopt;
    const unsigned long rgb = std::strtoul(std::string(t).c_str(), nullptr, 16);
    return Rgba{static_cast<unsigned>((rgb >> 16) & 0xff), static_cast<unsigned>((rgb >> 8) & 0xff),
                static_cast<unsigned>(rgb & 0xff), 255};
  }
  if (!v.is_object()) return std::nullopt;
  // Values outside 0 to 255 are clamped before the cast, as a negative double cannot be cast to
  // unsigned; fractions are cut off.
  auto channel = [&](const char* k, double fallback) {
    return static_cast<unsigned>(std::clamp(number_at(v, k, fallback), 0.0, 255.0));
  };
  return Rgba{channel("r", 0), channel("g", 0), channel("b", 0), channel("a", 255)};
}

// A colour that is fully transparent does not count, so giving one never brings in an implied
// size.
bool gives_colour(const Value& v) {
  auto c = colour_of(v);
  return c && c->shown();
}

// "none" clears, a colour sets, anything else keeps the style's.
Rgba clearable(const Value& given, Rgba style) {
  if (given == "none") return kNone;
  return colour_of(given).value_or(style);
}

// ASS counts alpha as transparency, the reverse of Rgba: 255 becomes "&H00&" and 45 becomes
// "&HD2&".
std::string alpha(const Rgba& c) { return fmt::format("&H{:02X}&", 255 - c.a); }

// One line's words from `first` to `last`, word `spoken` lit.
std::string line_of(const std::vector<ShownWord>& words, std::size_t spoken, const CaptionEffects& fx, std::size_t first,
                    std::size_t last) {
  std::string out;
  const bool sized = fx.spoken_scale != 1;
  const int percent = static_cast<int>(std::lround(fx.spoken_scale * 100));
  for (std::size_t i = first; i < last; ++i) {
    // The space is written ahead of the word's own tags, and the spoken word's scale is reset
    // right after its text, so the gaps on both sides keep the normal size.
    if (i > first) out += ' ';
    const bool lit = i == spoken;
    std::string before, after;
    if (lit && sized) {
      before += fmt::format("\\fscx{0}\\fscy{0}", percent);
      after += "\\fscx100\\fscy100";
    }
    std::string colour = ass_bgr(fx.text);
    // The highlight wins over a word's own colour, and that wins over the dimming of words still
    // to come. Words already said go back to the text colour.
    if (lit) colour = ass_bgr(fx.highlight);
    else if (words[i].colour) colour = *words[i].colour;
    else if (i > spoken && fx.upcoming && fx.upcoming->shown()) colour = ass_bgr(*fx.upcoming);
    // The colour is written for each word because an ASS tag holds until the next one changes it;
    // without it the words after the spoken one would stay highlighted.
    before += "\\c" + colour;
    // Said word by word, the words to come hold their place unseen.
    if (fx.arrival == "word_by_word" && i > spoken && (i == spoken + 1 || i == first)) before += "\\alpha&HFF&";
    if (!before.empty()) out += "{" + before + "}";
    out += words[i].text;
    if (!after.empty()) out += "{" + after + "}";
  }
  return out;
}

}  // namespace

// Hundredths are cut off, not rounded: 83,456 ms becomes "0:01:23.45". An event's end and the next
// one's start are the same number and so get the same text, leaving no gap between them.
std::string ass_time(std::int64_t ms) {
  ms = std::max<std::int64_t>(0, ms);
  const std::int64_t cs = ms / 10;
  return fmt::format("{}:{:02}:{:02}.{:02}", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
}

// Blue comes first: the yellow 255, 214, 10 becomes "&H0AD6FF&".
std::string ass_bgr(const Rgba& c) { return fmt::format("&H{:02X}{:02X}{:02X}&", c.b, c.g, c.r); }

std::string ass_rgba(const Rgba& c) { return fmt::format("&H{:02X}{:02X}{:02X}{:02X}", 255 - c.a, c.b, c.g, c.r); }

CaptionEffects caption_effects(const Captions& captions) {
  // The first table entry is the fallback for an unknown style name, so bold_social has to stay at
  // the head of the table.
  CaptionEffects fx = kStyles[0].fx;
  for (const auto& style : kStyles)
    if (captions.style.text() == style.name) fx = style.fx;
  const double style_padding = fx.padding;

  const CaptionLook& look = captions.look;
  // The text and highlight colours cannot be cleared: "none" is no colour, so the style's own
  // stays.
  if (auto c = colour_of(*look.text_color)) fx.text = *c;
  if (auto c = colour_of(*look.highlight_color)) fx.highlight = *c;
  fx.background = clearable(*look.background_color, fx.background);
  fx.shadow = clearable(*look.shadow_color, fx.shadow);
  fx.block = clearable(*look.highlight_box, fx.block);
  // Without a dimmed colour, line_of draws the coming words in the text colour.
  if (*look.upcoming_color == "none") fx.upcoming.reset();
  else if (auto c = colour_of(*look.upcoming_color)) fx.upcoming = *c;

  if (look.shadow_offset) fx.shadow_offset = std::clamp(*look.shadow_offset, 0.0, 0.15);
  if (look.highlight_scale) fx.spoken_scale = std::clamp(*look.highlight_scale, 1.0, 1.3);

  if (look.uppercase) fx.uppercase = *look.uppercase;
  if (look.font_weight == "black" || look.font_weight == "standard") fx.black = look.font_weight == "black";
  // The look's scale multiplies the style's size, so 2 on a style of 0.05 gives 0.1 of the
  // picture's height.
  fx.font_size *= std::clamp(look.scale.value_or(1.0), 0.5, 2.0);
  fx.outline = clearable(*look.outline_color, fx.outline);
  if (look.animation) fx.arrival = *look.animation;
  if (look.outline_width) fx.outline_width = std::clamp(*look.outline_width, 0.0, 0.3);
  // This has to follow the reading of the look's width: a width of 0 given on purpose is kept, and
  // just a missing one is filled in.
  if (gives_colour(*look.outline_color) && !look.outline_width && fx.outline_width == 0) fx.outline_width = kImpliedOutlineWidth;
  // When the look speaks of the outline and the width still ends at 0, the colour is cleared too.
  // A look silent on the outline leaves the style's colour alone.
  if ((!look.outline_color->is_null() || look.outline_width) && fx.outline_width == 0) fx.outline = kNone;

  // A style's own offset is kept, as spotlight's 0.03; a style without one gets 0.04.
  if (gives_colour(*look.shadow_color) && !look.shadow_offset && fx.shadow_offset == 0) fx.shadow_offset = kImpliedShadowOffset;
  if (gives_colour(*look.background_color) && style_padding == 0) fx.padding = kImpliedPadding;
  return fx;
}

std::string caption_effect_styles(const CaptionEffects& fx, const std::string& family, double size, int bold,
                                  double spacing, int margin_left, int margin_right) {
  // Alpha FF is fully transparent. Of the four colours of each style just the outline's is
  // visible, and the shapes drawn with these styles set their own fill.
  constexpr std::string_view kClear = "&HFF000000";
  std::string out;
  // BorderStyle 3 draws an opaque box in the outline colour around the text.
  for (auto [name, colour] : {std::pair{"Box", fx.background}, std::pair{"Block", fx.block}})
    out += fmt::format("Style: {},{},{:.2f},{},{},{},{},{},0,0,0,100,100,{:.2f},0,3,0,0,5,{},{},10,1\n", name, family, size,
                       kClear, kClear, ass_rgba(colour), kClear, bold >= 600 ? 1 : 0, spacing, margin_left, margin_right);
  return out;
}

// The steps must rise from 0 to 1, since both the interpolation and the splitting of events walk
// them in order. A kind not named here, "word_by_word" and the empty one among them, has no
// arrival and stands in place from its start.
std::optional<Arrival> arrival_of(const std::string& kind) {
  if (kind == "fade_in") return Arrival{200, {{0, 0, 1, 0}, {1, 1, 1, 0}}};
  if (kind == "pop_in") return Arrival{200, {{0, 1, 0.6, 0}, {1, 1, 1, 0}}};
  if (kind == "slide_up") return Arrival{250, {{0, 0, 1, 0.04}, {1, 1, 1, 0}}};
  if (kind == "bounce") return Arrival{300, {{0, 1, 0.6, 0}, {0.6, 1, 1.1, 0}, {1, 1, 1, 0}}};
  return std::nullopt;
}

namespace {

// The arrival's state `ms` after it starts, between its steps.
ArrivalStep arrival_at(const Arrival& a, double ms) {
  const double share = std::clamp(ms / static_cast<double>(a.ms), 0.0, 1.0);
  // Finds the pair of steps around the moment and blends them. For bounce at 90 of 300 ms the
  // share is 0.3, halfway to the step at 0.6, so the scale is 0.6 + 0.5 * 0.5 = 0.85.
  for (std::size_t i = 1; i < a.steps.size(); ++i) {
    const ArrivalStep &l = a.steps[i - 1], &r = a.steps[i];
    if (share > r.at) continue;
    // Two steps at the same moment would divide by zero; the later one is taken instead.
    const double f = r.at > l.at ? (share - l.at) / (r.at - l.at) : 1;
    return {share, l.opacity + (r.opacity - l.opacity) * f, l.scale + (r.scale - l.scale) * f, l.drop + (r.drop - l.drop) * f};
  }
  return a.steps.back();
}

// The position, fade and scale tags of a piece (dx, dy) pixels from the
// phrase's middle over a stretch `from`..`to` ms into the arrival, within one
// of its steps, so that everything moves linearly. The offset shrinks with
// the scale, as the preview's whole caption scales about its middle.
std::string arriving(const Arrival& a, std::int64_t from, std::int64_t to, const CaptionPlace& place, double dx, double dy) {
  const ArrivalStep first = arrival_at(a, static_cast<double>(from)), last = arrival_at(a, static_cast<double>(to));
  const std::int64_t length = to - from;
  auto percent = [](double scale) { return static_cast<int>(std::lround(scale * 100)); };
  auto transparency = [](double opacity) { return static_cast<int>(std::lround(255 * (1 - std::clamp(opacity, 0.0, 1.0)))); };
  auto x = [&](const ArrivalStep& at) { return place.x + dx * at.scale; };
  // The drop is a share of the frame's height and does not shrink with the scale: slide_up starts
  // 0.04 * 1920 = 76.8 pixels low on a frame 1920 tall.
  auto y = [&](const ArrivalStep& at) { return place.y + at.drop * place.frame_height + dy * at.scale; };
  // Tag times count from the event's own start, hence 0 to `length`. The fade tag has room for two
  // ramps; giving the last transparency twice and `length` three times leaves a single ramp over
  // the whole event.
  return fmt::format("\\move({:.1f},{:.1f},{:.1f},{:.1f},0,{})\\b{}{}\\fade({},{},{},0,{},{},{})"
                     "\\fscx{}\\fscy{}\\t(0,{},\\fscx{}\\fscy{})",
                     x(first), y(first), x(last), y(last), length, place.weight, place.tags, transparency(first.opacity),
                     transparency(last.opacity), transparency(last.opacity), length, length, length, percent(first.scale),
                     percent(first.scale), length, percent(last.scale), percent(last.scale));
}

// A filled rectangle w x h, in a colour, for a shape event: libass aligns a shape by its extent
// from its origin, so it is drawn from (0, 0) and centres on an anchor of alignment 5.
std::string rectangle(double w, double h, const Rgba& colour) {
  // The zero border and shadow switch off the box the style would draw around the shape, and the
  // fill colour and alpha replace the style's transparent ones. The closing tag ends drawing mode.
  return fmt::format("{{\\an5\\bord0\\shad0\\1c{}\\1a{}\\p1}}m 0 0 l {:.1f} 0 {:.1f} {:.1f} 0 {:.1f}{{\\p0}}", ass_bgr(colour),
                     alpha(colour), w, w, h, h);
}

}  // namespace

// The words must be in order of their start times, as each is lit until the next one starts. With
// no words the result is empty.
std::string caption_events(const std::vector<ShownWord>& words, std::int64_t start, std::int64_t end,
                           const CaptionEffects& fx, double size, const CaptionPlace& place) {
  std::string out;
  const std::optional<Arrival> arrival = arrival_of(fx.arrival);
  const std::string shadow =
      fx.shadow.shown() && fx.shadow_offset > 0
          ? fmt::format("\\xshad0\\yshad{:.2f}\\4c{}\\4a{}", fx.shadow_offset * size, ass_bgr(fx.shadow), alpha(fx.shadow))
          : std::string();
  // The box is wider than the line by this much on each side, but taller by half of it above and
  // below.
  const double pad = fx.padding * size;
  // One event per line, each at its own height: the lines stack by the line height the preview
  // stacks them by, whatever libass would make of a scaled line. The box behind a line and the
  // block behind the spoken word are drawn as shapes of the page's sizes (libass's own boxes
  // stand a pixel or two taller).
  std::vector<std::size_t> firsts = {0};
  // Starting at the second word keeps a line mark on the first from adding an empty line.
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i].starts_line) firsts.push_back(i);
  // Joins with single spaces just as line_of does, so the measured width is that of the drawn text
  // at its normal size.
  auto joined = [&](std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i < last; ++i) text += (i > first ? " " : "") + words[i].text;
    return text;
  };
  auto width_of = [&](const std::string& text) { return text_width(place.face, text, size, place.spacing); };
  // Writes all lines of the phrase for one stretch of time. `at` gives the placing tags for an
  // offset from the phrase's middle, so standing and arriving captions share this code. Layers 0,
  // 1 and 2 keep the box under the block and the block under the words.
  auto events = [&](std::int64_t from, std::int64_t to, std::size_t spoken,
                    const std::function<std::string(double dx, double dy)>& at) {
    const std::string when = fmt::format("{},{}", ass_time(from), ass_time(to));
    for (std::size_t k = 0; k < firsts.size(); ++k) {
      const std::size_t first = firsts[k], last = k + 1 < firsts.size() ? firsts[k + 1] : words.size();
      // Centres the stack of lines on the phrase's middle: two lines lie half a line height above
      // and below it, three at -1, 0 and 1.
      const double dy = (static_cast<double>(k) - static_cast<double>(firsts.size() - 1) / 2) * place.line;
      const double line_width = width_of(joined(first, last));
      if (fx.background.shown())
        out += fmt::format("Dialogue: 0,{},Box,,0,0,0,,{{{}}}{}\n", when, at(0, dy),
                           rectangle(line_width + 2 * pad, place.line + pad, fx.background));
      if (fx.block.shown() && spoken >= first && spoken < last) {
        const double before = spoken > first ? width_of(joined(first, spoken) + " ") : 0;
        const double word = width_of(words[spoken].text);
        out += fmt::format("Dialogue: 1,{},Block,,0,0,0,,{{{}}}{}\n", when, at(-line_width / 2 + before + word / 2, dy),
                           rectangle(word + 2 * kBlockSide * size, place.line, fx.block));
      }
      out += fmt::format("Dialogue: 2,{},Caption,,0,0,0,,{{{}{}}}{}\n", when, at(0, dy), shadow,
                         line_of(words, spoken, fx, first, last));
    }
  };
  auto still = [&](double dx, double dy) {
    return fmt::format("\\pos({:.1f},{:.1f})\\b{}{}", place.x + dx, place.y + dy, place.weight, place.tags);
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The first word is lit from the phrase's start, even if it is said later, and the last until
    // its end, so the caption does not blink out at either edge.
    const std::int64_t from = i == 0 ? start : std::max(start, words[i].start_ms);
    const std::int64_t to = i + 1 < words.size() ? std::min(end, words[i + 1].start_ms) : end;
    // Of words that start together just the last gets an event, and words outside the phrase's
    // time get none.
    if (to <= from) continue;
    // Within the arrival the lines move, fade and grow step by step; after it they stand still.
    std::int64_t at = from;
    if (arrival)
      for (const auto& step : arrival->steps) {
        // Steps are timed from the phrase's start, not the word's, so an arrival runs on across
        // several words. With bounce, a phrase from 1000 and a word lasting until 1500, the pieces
        // are 1000 to 1180, 1180 to 1300, and a still one to 1500.
        const std::int64_t step_end = start + static_cast<std::int64_t>(std::llround(step.at * static_cast<double>(arrival->ms)));
        const std::int64_t until = std::min(to, step_end);
        // Passes over the step at 0, which ends where the phrase starts, and steps that were over
        // before this word.
        if (until <= at) continue;
        events(at, until, i, [&, a = at - start, b = until - start](double dx, double dy) {
          return arriving(*arrival, a, b, place, dx, dy);
        });
        at = until;
      }
    // What is left after the arrival, or the whole stretch when there is none, is drawn standing
    // still.
    if (at < to) events(at, to, i, still);
  }
  return out;
}

}  // namespace tolvo
