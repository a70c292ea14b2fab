// The caption script: the document's caption phrases as the ASS file the
// render burns in, and as SubRip text for a subtitle stream.
#include "drawing/caption_script.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "drawing/caption_effects.hpp"
#include "clip/clip.hpp"
#include "drawing/layout.hpp"
#include "util/text.hpp"

namespace tolvo {

using json::Value;

namespace {

// The least a caption shrinks to fit its widest word, of its size.
constexpr double kLeastFit = 0.6;

// A gap between two phrases shorter than this (a breath within running speech) shows the first
// phrase until the next one comes.
constexpr std::int64_t kHeldGapMs = 250;

std::string upper_case(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper().toUTF8String(out);
  return out;
}

// "#rrggbb" or {"r","g","b"} as an ASS colour (&HBBGGRR&); none otherwise.
std::optional<std::string> ass_colour(const Value& v) {
  unsigned r = 0, g = 0, b = 0;
  if (v.is_string()) {
    const std::string& t = v.get_ref<const std::string&>();
    if (t.size() != 7 || t[0] != '#' || t.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      return std::nullopt;
    unsigned long rgb = std::strtoul(t.c_str() + 1, nullptr, 16);
    r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  } else if (v.is_object()) {
    auto channel = [&](const char* k) { return static_cast<unsigned>(std::clamp(number_at(v, k, 0), 0.0, 255.0)); };
    r = channel("r"), g = channel("g"), b = channel("b");
  } else {
    return std::nullopt;
  }
  return fmt::format("&H{:02X}{:02X}{:02X}&", b, g, r);
}

std::string ass_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '{' || c == '}') continue;
    if (c == '\n') out += "\\N";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// Where a word plays: its range moved by the first timing edit keyed by its source start.
std::pair<std::int64_t, std::int64_t> played(const Captions& captions, const CaptionWord& word) {
  std::int64_t start = static_cast<std::int64_t>(word.range.start.whole().value_or(0));
  std::int64_t end = static_cast<std::int64_t>(word.range.end.whole().value_or(0));
  const std::uint64_t key = word.source ? word.source->start.whole().value_or(UINT64_MAX) : UINT64_MAX;
  for (const WordEdit& e : captions.word_edits)
    if (*e.source_start_ms == key) return {start + e.start_shift_ms, end + e.end_shift_ms};
  return {start, end};
}

// When each phrase is on screen: from its first shown word's start to its last one's end, held
// on over a gap shorter than kHeldGapMs to the next phrase shown, so that captions of running
// speech follow each other with no blank frame between them. None for a phrase never shown.
std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> phrase_windows(const Captions& captions) {
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> windows;
  for (const Phrase& phrase : phrases_of(captions)) {
    std::optional<std::pair<std::int64_t, std::int64_t>> window;
    for (const CaptionWord& word : phrase.words) {
      if (word.hidden || !word.text) continue;
      const auto [ws, we] = played(captions, word);
      window = window ? std::pair{std::min(window->first, ws), std::max(window->second, we)} : std::pair{ws, we};
    }
    windows.push_back(window && window->second > window->first ? window : std::nullopt);
  }
  std::optional<std::int64_t> next_start;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!*it) continue;
    auto& [start, end] = **it;
    if (next_start && *next_start > end && *next_start - end < kHeldGapMs) end = *next_start;
    next_start = start;
  }
  return windows;
}

// A phrase's words laid out as the preview lays them: shrunk, down to kLeastFit, when its
// widest word is wider than the room, and wrapped there.
struct FittedPhrase {
  double fit = 1;                  // of the caption's size
  std::vector<std::size_t> starts;  // the words that start a line, the first excepted
};

FittedPhrase fitted(const Phrase& phrase, const Face& face, bool upper, double em, double spacing, double room) {
  std::vector<std::string> plain;
  for (const CaptionWord& word : phrase.words)
    if (!word.hidden && word.text) plain.push_back(upper ? upper_case(*word.text) : *word.text);
  double widest = 0;
  for (const auto& word : plain) widest = std::max(widest, text_width(face, word, em, spacing));
  FittedPhrase out;
  out.fit = widest > room ? std::max(kLeastFit, room / widest) : 1.0;
  out.starts = line_starts(face, plain, em * out.fit, spacing * out.fit, room);
  return out;
}

}  // namespace

std::vector<double> caption_heights(const ClipDocument& document, std::uint32_t w, std::uint32_t h) {
  const Captions& captions = document.captions;
  const CaptionEffects effects = caption_effects(captions);
  const Face face = face_of(captions.look.typeface, effects.black ? 900 : 700);
  const double em = h * effects.font_size;
  const double spacing = captions.look.tracking.value_or(0) * em;
  const SafeZones zones = safe_zones(document);
  const double room = (1 - zones.left - zones.right) * w;
  // What shows above and below the lines: the box behind them, else the outline.
  const double edge = effects.background.shown() ? effects.padding * em : effects.outline_width * em / 2;
  const auto windows = phrase_windows(captions);
  const std::vector<Phrase>& phrases = phrases_of(captions);
  std::vector<double> out;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (!windows[p]) {
      out.push_back(0);
      continue;
    }
    const FittedPhrase f = fitted(phrases[p], face, effects.uppercase, em, spacing, room);
    out.push_back(static_cast<double>(f.starts.size() + 1) * face.line * em * f.fit + edge * f.fit);
  }
  return out;
}

std::optional<std::string> ass_script(const ClipDocument& document, std::uint32_t w, std::uint32_t h) {
  const Captions& captions = document.captions;
  if (!captions.enabled) return std::nullopt;
  const CaptionLook& look = captions.look;
  const std::vector<Phrase>& phrases = phrases_of(captions);
  if (phrases.empty()) return std::nullopt;

  const CaptionEffects effects = caption_effects(captions);
  const Face face = face_of(look.typeface, effects.black ? 900 : 700);
  // Sized, outlined, spaced and weighted as the editor's preview draws them:
  // the size a share of the picture's height (a CSS em; libass sizes by the
  // font's whole line), the outline a share of it (the preview's stroke is
  // centred on the letters, so half of it shows outside), the spacing in ems.
  const double em = h * effects.font_size;
  const double size = ass_size(face, em);
  const std::string text_colour = ass_rgba(effects.text);
  const std::string outline_colour = ass_rgba(effects.outline);
  const std::string highlight_colour = ass_bgr(effects.highlight);
  const double outline =
      effects.outline.shown() ? std::round(std::max(1.0, em * effects.outline_width * 0.5) / 2 * 10) / 10 : 0.0;
  const double spacing = look.tracking.value_or(0) * em;
  const bool upper = effects.uppercase;
  const double placement = std::clamp(captions.placement.value_or(0.72), 0.05, 0.95);
  // The lines run between the safe zones' sides, centred between them, and wrap there.
  const SafeZones zones = safe_zones(document);
  const auto margin_left = static_cast<int>(std::lround(zones.left * w));
  const auto margin_right = static_cast<int>(std::lround(zones.right * w));

  // Highlighted words by their lower-cased text.
  std::vector<std::pair<std::string, std::string>> highlights;
  for (const Highlight& m : captions.highlights)
    if (m.text) highlights.emplace_back(util::to_lower(*m.text), ass_colour(*m.color).value_or(highlight_colour));

  std::string out = fmt::format(
      "[Script Info]\nScriptType: v4.00+\nPlayResX: {0}\nPlayResY: {1}\nWrapStyle: 2\nScaledBorderAndShadow: yes\nKerning: no\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n"
      "Style: Caption,{2},{3:.2f},{4},{4},{5},&H80000000&,{6},0,0,0,100,100,{9:.2f},0,1,{7},0,5,{10},{11},10,1\n{8}\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n",
      w, h, face.family, size, text_colour, outline_colour, face.weight >= 600 ? 1 : 0, outline,
      caption_effect_styles(effects, face.family, size, face.weight, spacing, margin_left, margin_right), spacing,
      margin_left, margin_right);

  const auto windows = phrase_windows(captions);
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    if (!windows[p]) continue;
    const auto [start, end] = *windows[p];
    const Phrase& phrase = phrases[p];
    std::vector<ShownWord> shown;
    for (const CaptionWord& word : phrase.words) {
      if (word.hidden || !word.text) continue;
      const auto [ws, we] = played(captions, word);
      std::string text = *word.text;
      if (upper) text = upper_case(text);
      std::optional<std::string> colour = ass_colour(*word.color);
      if (!colour) {
        const std::string lower = util::to_lower(*word.text);
        for (const auto& [mark, c] : highlights)
          if (mark == lower) colour = c;
      }
      shown.push_back({ass_text(text), colour, ws, we});
    }
    // Lines break where the preview's do: the words laid between the safe sides, in the face's advances.
    const FittedPhrase laid = fitted(phrase, face, upper, em, spacing, (1 - zones.left - zones.right) * w);
    const double fit = laid.fit;
    const double phrase_em = em * fit;
    for (std::size_t i : laid.starts)
      if (i < shown.size()) shown[i].starts_line = true;
    // A phrase kept clear of a face has a height of its own.
    const double height = phrase.placement ? std::clamp(*phrase.placement, 0.05, 0.95) : placement;
    CaptionPlace place{static_cast<int>(std::lround((zones.left + (1 - zones.left - zones.right) / 2) * w)),
                       static_cast<int>(std::round(h * height)), face.weight, static_cast<int>(h), face.line * phrase_em, face,
                       spacing * fit};
    if (fit < 1) place.tags = fmt::format("\\fs{:.2f}\\fsp{:.2f}\\bord{:.1f}", ass_size(face, phrase_em), spacing * fit, outline * fit);
    out += caption_events(shown, start, end, effects, phrase_em, place);
  }
  return out;
}

std::string subrip_of(const ClipDocument& document, std::uint64_t from_ms, std::uint64_t to_ms) {
  const auto stamp = [](std::uint64_t ms) {
    return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
  };
  std::string out;
  int n = 0;
  for (const Phrase& phrase : phrases_of(document.captions)) {
    std::string said;
    std::uint64_t start = UINT64_MAX, end = 0;
    for (const CaptionWord& word : phrase.words) {
      const auto [played_start, played_end] = played(document.captions, word);
      const std::uint64_t a = static_cast<std::uint64_t>(std::max<std::int64_t>(0, played_start));
      const std::uint64_t b = static_cast<std::uint64_t>(std::max<std::int64_t>(0, played_end));
      if (!word.text || word.text->empty() || b <= a || word.hidden) continue;
      if (!said.empty()) said += ' ';
      said += *word.text;
      start = std::min(start, a);
      end = std::max(end, b);
    }
    start = std::max(start, from_ms);
    end = std::min(end, to_ms);
    if (said.empty() || end <= start) continue;
    out += fmt::format("{}\n{} --> {}\n{}\n\n", ++n, stamp(start - from_ms), stamp(end - from_ms), said);
  }
  return out;
}

}  // namespace tolvo
