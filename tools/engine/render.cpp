// render: draws a clip from its document in one ffmpeg pass: the span, its
// kept segments in order, the crop, and the captions burnt in from an ASS
// file. Progress comes from ffmpeg's -progress lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "caption_effects.hpp"
#include "clip.hpp"
#include "layout.hpp"
#include "looks.hpp"
#include "sound.hpp"
#include "text_lines.hpp"
#include "engine/protocol.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using json::Value;

// The least a caption shrinks to fit its widest word, of its size.
constexpr double kLeastFit = 0.6;

std::string upper_case(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper().toUTF8String(out);
  return out;
}

std::string seconds(std::uint64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

// A fraction of the picture as the even pixel a crop of `part` starts at, kept inside `whole`.
std::uint32_t crop_at_pixel(double fraction, std::uint32_t whole, std::uint32_t part) {
  auto at = static_cast<std::uint32_t>(std::max(0.0, std::round(fraction * whole / 2) * 2));
  return std::min(at, whole - part);
}

// Where a crop keyframe (timed from the span's start) falls on the output, in
// seconds; none when it lies in no piece of the recording.
std::optional<double> output_seconds(const Value& key, const Value& segments, std::uint64_t span_start) {
  const std::uint64_t at = span_start + unsigned_at(key, "time");
  for (const auto& s : segments) {
    const std::uint64_t a = unsigned_at(json::member(s, "source"), "start"), b = unsigned_at(json::member(s, "source"), "end");
    if (!json::member(s, "media").is_null() || at < a || at >= b) continue;
    const double out = static_cast<double>(unsigned_at(json::member(s, "output"), "start")) +
                       static_cast<double>(at - a) / piece_speed(s);
    return out / 1000;
  }
  return std::nullopt;
}

// A value of each keyframe at its output time, in time order.
std::vector<std::pair<double, double>> keyframe_values(const Value& keys, const Value& segments, std::uint64_t span_start,
                                                       const std::function<double(const Value&)>& value) {
  std::vector<std::pair<double, double>> points;  // output seconds, value
  if (keys.is_array())
    for (const auto& k : keys)
      if (auto at = output_seconds(k, segments, span_start)) points.emplace_back(*at, value(k));
  std::stable_sort(points.begin(), points.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  return points;
}

// A piecewise-linear expression of the output's time through the points,
// holding the first and last values outside them; the value itself when it
// holds still. The stretches are chosen by halving, not summed: ffmpeg's
// expression reader gives up on a sum of a hundred terms.
std::string linear_through(const std::vector<std::pair<double, double>>& points, const char* number, std::string_view t = "t") {
  auto shown = [&](double v) { return fmt::format(fmt::runtime(number), v); };
  bool still = true;
  for (const auto& p : points) still = still && p.second == points.front().second;
  if (still) return shown(points.front().second);
  std::vector<std::size_t> stretches;  // the points starting one, each ending at the next
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    if (points[i + 1].first > points[i].first) stretches.push_back(i);
  std::function<std::string(std::size_t, std::size_t)> between = [&](std::size_t a, std::size_t b) {
    if (b - a == 1) {
      const auto [t0, p0] = points[stretches[a]];
      const auto [t1, p1] = points[stretches[a] + 1];
      return fmt::format("({2}+({3})*({0}-{1:.3f})/{4:.3f})", t, t0, shown(p0), shown(p1 - p0), t1 - t0);
    }
    const std::size_t m = (a + b) / 2;
    return fmt::format("if(lt({},{:.3f}),{},{})", t, points[stretches[m]].first, between(a, m), between(m, b));
  };
  const std::string last = shown(points.back().second);
  const std::string inside = stretches.empty() ? last : between(0, stretches.size());
  return fmt::format("if(lt({0},{1:.3f}),{2},if(gte({0},{3:.3f}),{4},{5}))", t, points.front().first,
                     shown(points.front().second), points.back().first, last, inside);
}

// Where the crop starts along one axis: a pixel when it holds still, else a
// piecewise-linear expression of the output's time through the keyframes
// that lie in pieces of the recording.
std::string crop_position(const Value& keys, const Value& segments, std::uint64_t span_start, const char* axis,
                          std::uint32_t whole, std::uint32_t part, std::string_view t = "t") {
  const double middle = 0.5 - 0.5 * part / std::max(1u, whole);
  const auto points = keyframe_values(keys, segments, span_start, [&](const Value& k) {
    return static_cast<double>(crop_at_pixel(number_at(json::member(k, "crop"), axis, middle), whole, part));
  });
  if (points.empty()) return std::to_string(crop_at_pixel(middle, whole, part));
  return linear_through(points, "{:.0f}", t);
}

// How far each keyframe punches into its window, as a zoom over the output's
// time for `zoompan` (whose input time is `it`); none when nothing punches in.
std::optional<std::string> punch_zoom(const Value& keys, const Value& segments, std::uint64_t span_start,
                                      std::string_view t = "it") {
  const auto points = keyframe_values(keys, segments, span_start,
                                      [](const Value& k) { return std::clamp(number_at(k, "punch", 1), 1.0, 4.0); });
  if (std::all_of(points.begin(), points.end(), [](const auto& p) { return p.second == 1; })) return std::nullopt;
  return linear_through(points, "{:.4f}", t);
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

// The captions as an ASS script for a picture of w x h: hidden words out,
// corrected text, word colours, highlights and the look applied.
std::optional<std::string> ass_script(const Value& document, std::uint32_t w, std::uint32_t h) {
  const Value& captions = json::member(document, "captions");
  if (json::member(captions, "enabled") != true) return std::nullopt;
  const Value& look = json::member(captions, "look");
  const Value& track = json::member(captions, "track");
  const Value& phrases = json::member(track, "phrases");
  if (!phrases.is_array() || phrases.empty()) return std::nullopt;

  const CaptionEffects effects = caption_effects(captions);
  const Face face = face_of(json::member(look, "typeface"), effects.black ? 900 : 700);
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
  const double spacing = number_at(look, "tracking", 0) * em;
  const bool upper = effects.uppercase;
  const double placement =
      std::clamp(number_at(json::member(json::member(json::member(track, "style"), "placement"), "anywhere"), "fraction",
                           0.72),
                 0.05, 0.95);
  // The lines run between the safe zones' sides, centred between them, and wrap there.
  const SafeZones zones = safe_zones(document);
  const auto margin_left = static_cast<int>(std::lround(zones.left * w));
  const auto margin_right = static_cast<int>(std::lround(zones.right * w));

  // Highlighted words by their lower-cased text.
  std::vector<std::pair<std::string, std::string>> highlights;
  const Value& marks = json::member(captions, "highlights");
  if (marks.is_array())
    for (const auto& m : marks)
      if (json::member(m, "text").is_string())
        highlights.emplace_back(util::to_lower(m["text"].get<std::string>()),
                                ass_colour(json::member(m, "color")).value_or(highlight_colour));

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

  const Value& edits = json::member(captions, "word_edits");
  auto shifts = [&](const Value& word) -> std::pair<std::int64_t, std::int64_t> {
    const std::uint64_t key = unsigned_at(json::member(word, "source"), "start", UINT64_MAX);
    if (edits.is_array())
      for (const auto& e : edits)
        if (json::member(e, "source_start_ms") == key) {
          auto shift = [&](const char* k) { return json::member(e, k).is_number_integer() ? e[k].get<std::int64_t>() : 0; };
          return {shift("start_shift_ms"), shift("end_shift_ms")};
        }
    return {0, 0};
  };
  for (const auto& phrase : phrases) {
    std::vector<ShownWord> shown;
    std::optional<std::int64_t> start, end;
    for (const auto& word : json::member(phrase, "words")) {
      if (json::member(word, "hidden") == true || !json::member(word, "text").is_string()) continue;
      auto [s, e] = shifts(word);
      const std::int64_t ws = static_cast<std::int64_t>(unsigned_at(word["range"], "start")) + s;
      const std::int64_t we = static_cast<std::int64_t>(unsigned_at(word["range"], "end")) + e;
      start = std::min(start.value_or(ws), ws);
      end = std::max(end.value_or(we), we);
      std::string text = word["text"].get<std::string>();
      if (upper) text = upper_case(text);
      std::optional<std::string> colour = ass_colour(json::member(word, "color"));
      if (!colour) {
        const std::string lower = util::to_lower(word["text"].get<std::string>());
        for (const auto& [mark, c] : highlights)
          if (mark == lower) colour = c;
      }
      shown.push_back({ass_text(text), colour, ws, we});
    }
    if (shown.empty() || !start || *end <= *start) continue;
    // Lines break where the preview's do: the words laid between the safe sides, in the face's advances.
    std::vector<std::string> plain;
    for (const auto& word : json::member(phrase, "words"))
      if (json::member(word, "hidden") != true && json::member(word, "text").is_string())
        plain.push_back(upper ? upper_case(word["text"].get<std::string>()) : word["text"].get<std::string>());
    // A word wider than the room shrinks the phrase to fit it, down to 0.6 of its size, as the
    // preview's captions do.
    const double room = (1 - zones.left - zones.right) * w;
    double widest = 0;
    for (const auto& word : plain) widest = std::max(widest, text_width(face, word, em, spacing));
    const double fit = widest > room ? std::max(kLeastFit, room / widest) : 1.0;
    const double phrase_em = em * fit;
    for (std::size_t i : line_starts(face, plain, phrase_em, spacing * fit, room))
      if (i < shown.size()) shown[i].starts_line = true;
    CaptionPlace place{static_cast<int>(std::lround((zones.left + (1 - zones.left - zones.right) / 2) * w)),
                       static_cast<int>(std::round(h * placement)), face.weight, static_cast<int>(h), face.line * phrase_em, face,
                       spacing * fit};
    if (fit < 1) place.tags = fmt::format("\\fs{:.2f}\\fsp{:.2f}\\bord{:.1f}", ass_size(face, phrase_em), spacing * fit, outline * fit);
    out += caption_events(shown, *start, *end, effects, phrase_em, place);
  }
  return out;
}

// A path as a filter option value inside a filter graph.
std::string filter_path(const std::string& path) {
  std::string level1;
  for (char c : path) {
    if (c == '\\' || c == '\'' || c == ':') level1 += '\\';
    level1 += c;
  }
  std::string level2;
  for (char c : level1) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') level2 += '\\';
    level2 += c;
  }
  return level2;
}

// The bus a sound layer plays on.
std::string bus_of(const Value& layer) {
  const Value& kind = json::member(layer, "kind");
  if (!kind.is_string() || kind == "voiceover") return "voiceover";
  return kind == "music" ? "music" : "effects";
}

// The gain filter of a sound on a bus, fades included; none when muted.
std::optional<std::string> level_of(const Value& sound, const Value& mix, const std::string& bus, double own_db,
                                    double length_s) {
  const Value& b = json::member(mix, bus);
  if (json::member(b, "muted") == true || json::member(sound, "muted") == true) return std::nullopt;
  const double db = own_db + number_at(b, "gain_db", 0);
  std::string f = fmt::format("volume={:.3f}dB", db);
  const double in = number_at(sound, "fade_in_ms", 0) / 1000, out = number_at(sound, "fade_out_ms", 0) / 1000;
  if (in > 0) f += fmt::format(",afade=t=in:st=0:d={:.3f}", in);
  if (out > 0 && length_s > 0) f += fmt::format(",afade=t=out:st={:.3f}:d={:.3f}", std::max(0.0, length_s - out), out);
  return f;
}

// The speech ("[speech]") with the music bed and the sound layers mixed in
// at their gains, fades, envelopes and the mix's buses, the bed ducked under
// the speech, and the sound of b-roll footage that keeps it, as "[ca]". Adds
// the inputs it reads after those already given (four arguments each,
// numbered from 1 on). `has_sound` tells whether a file carries sound.
std::string sound_mix(const Value& doc, std::uint64_t total_ms, std::vector<std::string>& inputs,
                      const std::function<std::vector<Stretch>()>& speaking,
                      const std::function<bool(const std::string&)>& has_sound) {
  const Value& audio = json::member(doc, "audio");
  const Value& mix = json::member(audio, "mix");
  const double length_s = static_cast<double>(total_ms) / 1000;
  std::string graph;
  std::vector<std::string> parts;
  std::error_code ec;
  auto level = level_of(Value::object(), mix, "speech", number_at(audio, "speech_gain_db", 0), 0);
  graph += fmt::format("[speech]{}[s0];", level.value_or("volume=0"));
  parts.push_back("[s0]");
  const Value& music = json::member(audio, "music");
  const Value& music_path = json::member(music, "path");
  if (music_path.is_string() && fs::is_regular_file(music_path.get<std::string>(), ec)) {
    if (auto l = level_of(music, mix, "music", number_at(music, "gain_db", -18), length_s)) {
      const std::size_t index = 1 + inputs.size() / 4;
      inputs.insert(inputs.end(), {"-stream_loop", "-1", "-i", music_path.get<std::string>()});
      std::string ducked;
      if (json::member(json::member(music, "ducking"), "enabled") != false && json::member(json::member(mix, "speech"), "muted") != true)
        if (auto d = ducking_filter(speaking()); !d.empty()) ducked = "," + d;
      graph += fmt::format("[{}:a]atrim=duration={:.3f},asetpts=PTS-STARTPTS,{}{}[m0];", index, length_s, *l, ducked);
      parts.push_back("[m0]");
    }
  }
  const Value& layers = json::member(audio, "layers");
  if (layers.is_array())
    for (const auto& layer : layers) {
      const Value& path = json::member(layer, "path");
      const Value& range = json::member(layer, "range");
      const double start = number_at(range, "start", 0), end = number_at(range, "end", 0);
      if (!path.is_string() || !fs::is_regular_file(path.get<std::string>(), ec) || end <= start || start < 0) continue;
      const double length = (end - start) / 1000;
      auto l = level_of(layer, mix, bus_of(layer), number_at(layer, "gain_db", 0), length);
      if (!l) continue;
      const std::size_t index = 1 + inputs.size() / 4;
      inputs.insert(inputs.end(), {"-stream_loop", "0", "-i", path.get<std::string>()});
      const double from_ms = std::max(0.0, number_at(layer, "from_ms", 0));
      std::string shaped = envelope_filter(json::member(layer, "envelope"), from_ms);
      if (!shaped.empty()) shaped = "," + shaped;
      graph += fmt::format("[{}:a]atrim=start={:.3f}:duration={:.3f},asetpts=PTS-STARTPTS,{}{},adelay={}:all=1[l{}];", index,
                           from_ms / 1000, length, *l, shaped, static_cast<std::uint64_t>(start), parts.size());
      parts.push_back(fmt::format("[l{}]", parts.size()));
    }
  // Footage over the frame that keeps its sound plays it on the effects bus while it shows,
  // fading where the footage moves in or out, as the preview mixes it.
  const Value& overlays = json::member(doc, "overlays");
  if (overlays.is_array())
    for (const auto& o : overlays) {
      const Value& kind = json::member(o, "kind");
      const Value& path = json::member(kind, "path");
      const double start = number_at(json::member(o, "range"), "start", 0), end = number_at(json::member(o, "range"), "end", 0);
      if (json::member(kind, "kind") != "video" || json::member(kind, "keep_audio") != true || !path.is_string() ||
          number_at(o, "opacity", 1) <= 0 || end <= start || start < 0 || !fs::is_regular_file(path.get<std::string>(), ec) ||
          !has_sound(path.get<std::string>()))
        continue;
      auto l = level_of(Value::object(), mix, "effects", 0, 0);
      if (!l) continue;
      const Value& motion = json::member(o, "motion");
      const double length = (end - start) / 1000;
      const double moving = std::min(std::max(0.0, number_at(motion, "ms", 0)), std::floor((end - start) / 2)) / 1000;
      auto moves = [&](const char* side) {
        const Value& v = json::member(motion, side);
        return v.is_string() && v != "none" && !v.get_ref<const std::string&>().empty();
      };
      std::string fades;
      if (moving > 0 && moves("enter")) fades += fmt::format(",afade=t=in:st=0:d={:.3f}", moving);
      if (moving > 0 && moves("exit")) fades += fmt::format(",afade=t=out:st={:.3f}:d={:.3f}", length - moving, moving);
      const std::size_t index = 1 + inputs.size() / 4;
      const double from_ms = std::max(0.0, number_at(kind, "from_ms", 0));
      inputs.insert(inputs.end(), {"-ss", fmt::format("{:.3f}", from_ms / 1000), "-i", path.get<std::string>()});
      graph += fmt::format("[{}:a]atrim=duration={:.3f},asetpts=PTS-STARTPTS,{}{},adelay={}:all=1[l{}];", index, length, *l,
                           fades, static_cast<std::uint64_t>(start), parts.size());
      parts.push_back(fmt::format("[l{}]", parts.size()));
    }
  if (parts.size() == 1) return graph + "[s0]anull[ca];";
  std::string joined;
  for (const auto& p : parts) joined += p;
  return graph + fmt::format("{}amix=inputs={}:duration=first:normalize=0[ca];", joined, parts.size());
}

// The sound a piece plays: its own (linked), none (muted), or a stretch of a
// file of its own (detached), from the recording when it names no other file.
struct PieceSound {
  enum class Kind { linked, muted, detached } kind = Kind::linked;
  std::string file;  // detached: the file read ("" for the recording)
  std::uint64_t start_ms = 0, end_ms = 0;
  double gain_db = 0, fade_in_ms = 0, fade_out_ms = 0;
};

PieceSound piece_sound_of(const Value& piece, const std::string& recording) {
  const Value& audio = json::member(piece, "audio");
  const Value& kind = json::member(audio, "kind");
  if (kind == "muted") return {PieceSound::Kind::muted};
  if (kind != "detached") return {};
  PieceSound out{PieceSound::Kind::detached};
  const Value& media = json::member(audio, "media");
  if (media.is_string() && media.get<std::string>() != recording) out.file = media.get<std::string>();
  const Value& range = json::member(audio, "source");
  out.start_ms = unsigned_at(range, "start"), out.end_ms = unsigned_at(range, "end");
  out.gain_db = number_at(audio, "gain_db", 0);
  out.fade_in_ms = std::max(0.0, number_at(audio, "fade_in_ms", 0));
  out.fade_out_ms = std::max(0.0, number_at(audio, "fade_out_ms", 0));
  return out;
}

// The chain that gives a piece of `length_ms` its detached sound from input
// `input`: the stretch plays from the piece's start at its own pace, as long
// as the piece at most, at its gain (the speech's own gain, applied to the
// whole clip later, taken back out) with its fades over the piece, then
// silence to the piece's end.
std::string detached_chain(const PieceSound& sound, std::size_t input, std::uint64_t length_ms, double speech_gain_db) {
  const std::uint64_t plays = std::min(sound.end_ms - sound.start_ms, length_ms);
  // In floating point, so that taking the speech's gain back out never clips.
  std::string chain = fmt::format("[{}:a]atrim=duration={},asetpts=PTS-STARTPTS,aformat=sample_fmts=fltp,volume={:.3f}dB", input,
                                  seconds(plays), sound.gain_db - speech_gain_db);
  const double length_s = static_cast<double>(length_ms) / 1000;
  if (sound.fade_in_ms > 0) chain += fmt::format(",afade=t=in:st=0:d={:.3f}", std::min(sound.fade_in_ms / 1000, length_s));
  if (sound.fade_out_ms > 0) {
    const double d = std::min(sound.fade_out_ms / 1000, length_s);
    chain += fmt::format(",afade=t=out:st={:.3f}:d={:.3f}", length_s - d, d);
  }
  return chain + fmt::format(",apad=whole_dur={}", seconds(length_ms));
}

// The recording's frame rate as ffprobe gives it ("25/1"), so that pieces at
// other speeds join at one rate; 30 when it cannot be read.
std::string frame_rate_of(const Environment& env, const std::string& recording) {
  auto out = run_tool(env.ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                                    "-of", "csv=p=0", recording});
  std::string rate = out ? std::string(util::trim(*out)) : std::string();
  if (rate.empty() || rate.find_first_not_of("0123456789/") != std::string::npos || rate.starts_with("0")) return "30";
  return rate;
}

// A piece framed on its own: a fill, a fit, or a layout's boxes, drawn as the
// editor's preview draws them. Fractions of the recording and the output.
struct Area {
  double x, y, width, height;
};

struct FramingGeometry {
  std::uint32_t sw, sh;  // the recording, in pixels
  std::uint32_t w, h;    // the output
  double F, S;           // their shapes, width over height
};

double finite_or(const Value& v, double fallback) {
  return v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : fallback;
}

// How many boxes a layout takes; none for layouts without boxes.
std::pair<std::size_t, std::size_t> box_count(const std::string& layout) {
  if (layout == "split_screen") return {1, 2};
  if (layout == "screenshare" || layout == "gameplay") return {2, 2};
  if (layout == "grid") return {3, 4};
  if (layout == "active_speaker" || layout == "action_crop" || layout == "action_over_frame") return {1, 1};
  return {0, 0};
}

bool multi_pane(const std::string& layout) {
  return layout == "split_screen" || layout == "grid" || layout == "screenshare" || layout == "gameplay";
}

std::optional<double> top_share(const std::string& layout) {
  if (layout == "screenshare") return 0.5;
  if (layout == "gameplay") return 0.3;
  return std::nullopt;
}

// The whole frame's strip under the action: F / S when positive and at most half.
std::optional<double> frame_strip(double F, double S) {
  const double strip = F / S;
  return std::isfinite(strip) && strip > 0 && strip <= 0.5 ? std::optional(strip) : std::nullopt;
}

// The shape (width over height) each pane of a layout needs from the recording, for n boxes.
std::vector<double> region_shapes(const std::string& layout, std::size_t n, double F, double S, bool filled) {
  if (auto share = top_share(layout)) return {F / *share, F / (1 - *share)};
  if (layout == "split_screen" && filled) return {2 * F};
  if (layout == "split_screen" || layout == "grid") {
    const std::size_t count = layout == "split_screen" ? 2 : std::clamp<std::size_t>(n, 3, 4);
    const double columns = count == 4 ? 2 : 1, rows = count == 4 ? 2 : static_cast<double>(count);
    return std::vector<double>(count, F * rows / columns);
  }
  if (layout == "action_over_frame") {
    auto strip = frame_strip(F, S);
    return {strip ? F / (1 - *strip) : F};
  }
  if (layout == "active_speaker" || layout == "action_crop") return {F};
  return {};
}

struct PlacedBox {
  Area crop;
  bool fitted;  // a shape of its own: fitted whole over a blurred copy
};

// The crop of the recording a box stands for, in a region of a shape.
PlacedBox box_crop(const Value& box, double region_shape, double S) {
  const double zoom_value = finite_or(json::member(box, "zoom"), 1);
  const double zoom = zoom_value > 0 ? zoom_value : 1;
  const Value& own = json::member(box, "shape");
  const bool has_shape = own.is_number() && std::isfinite(own.get<double>());
  const double shape = has_shape ? std::clamp(own.get<double>(), 0.2, 5.0) : region_shape;
  const double ww = (shape < S ? shape / S : 1) / zoom, wh = (shape < S ? 1 : S / shape) / zoom;
  const double cx = std::clamp(finite_or(json::member(box, "x"), 0.5), 0.0, 1.0);
  const double cy = std::clamp(finite_or(json::member(box, "y"), 0.5), 0.0, 1.0);
  return {{std::clamp(cx - ww / 2, 0.0, std::max(0.0, 1 - ww)), std::clamp(cy - wh / 2, 0.0, std::max(0.0, 1 - wh)), ww, wh},
          has_shape && std::abs(shape - region_shape) > 0.001 * std::abs(region_shape)};
}

// Builds the filter graph drawing pictures into cells of the output.
class CellPainter {
 public:
  CellPainter(const FramingGeometry& g, std::string in, std::string tag) : g_(g), in_(std::move(in)), tag_(std::move(tag)) {}

  // The crop stretched over the cell (output pixels).
  void stretch(const Area& crop, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    layers_.push_back({fmt::format("{},scale={}:{},setsar=1", crop_filter(crop), w, h), x, y});
  }
  // The crop fitted whole in the cell, centred.
  void fit(const Area& crop, int x, int y, int w, int h) {
    const double cw = crop.width * g_.sw, ch = crop.height * g_.sh;
    if (w < 1 || h < 1 || cw <= 0 || ch <= 0) return;
    const double scale = std::min(w / cw, h / ch);
    const int fw = std::max(1, static_cast<int>(std::lround(cw * scale))), fh = std::max(1, static_cast<int>(std::lround(ch * scale)));
    layers_.push_back({fmt::format("{},scale={}:{},setsar=1", crop_filter(crop), fw, fh), x + (w - fw) / 2, y + (h - fh) / 2});
  }
  // A blurred copy of the crop covering the cell, the overflow cut off.
  void blurred(const Area& crop, int x, int y, int w, int h) {
    const double cw = crop.width * g_.sw, ch = crop.height * g_.sh;
    if (w < 1 || h < 1 || cw <= 0 || ch <= 0) return;
    const double scale = std::max(w / cw, h / ch);
    const double sw = w / scale / g_.sw, sh = h / scale / g_.sh;
    const Area covered{crop.x + (crop.width - sw) / 2, crop.y + (crop.height - sh) / 2, sw, sh};
    const long radius = std::lround(g_.w * 0.06);
    std::string chain = fmt::format("{},scale={}:{},setsar=1", crop_filter(covered), w, h);
    if (radius >= 1) chain += fmt::format(",gblur=sigma={}", radius);
    layers_.push_back({chain, x, y});
  }
  // The piece through a chain of its own (a window that may move), stretched over the cell.
  void through(const std::string& chain, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    layers_.push_back({fmt::format("{},scale={}:{},setsar=1", chain, w, h), x, y});
  }
  // Another picture (a filter chain of its own, from a labelled input) covering
  // the cell, centred, the overflow cut off.
  void cover(const std::string& source, int x, int y, int w, int h) {
    if (w < 1 || h < 1 || source.empty()) return;
    layers_.push_back({fmt::format("scale={0}:{1}:force_original_aspect_ratio=increase,crop={0}:{1},setsar=1", w, h), x, y, source});
  }

  // The cells laid over black, from the input to `out`.
  std::string graph(const std::string& out) const {
    const std::size_t n = layers_.size();
    const auto own = static_cast<std::size_t>(std::count_if(layers_.begin(), layers_.end(), [](const Layer& l) { return l.source.empty(); }));
    std::string g = fmt::format("{}split={}[{}b]", in_, own + 1, tag_);
    for (std::size_t i = 0; i < n; ++i)
      if (layers_[i].source.empty()) g += fmt::format("[{}i{}]", tag_, i);
    g += fmt::format(";[{}b]scale={}:{},setsar=1,drawbox=c=black:t=fill[{}l0]", tag_, g_.w, g_.h, tag_);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string to = i + 1 == n ? out : fmt::format("[{}l{}]", tag_, i + 1);
      const std::string from = layers_[i].source.empty() ? fmt::format("[{}i{}]", tag_, i) : layers_[i].source + ",";
      g += fmt::format(";{2}{3}[{0}c{1}];[{0}l{1}][{0}c{1}]overlay={4}:{5}{6}", tag_, i, from, layers_[i].chain, layers_[i].x,
                       layers_[i].y, to);
    }
    if (n == 0) g = fmt::format("{}scale={}:{},setsar=1,drawbox=c=black:t=fill{}", in_, g_.w, g_.h, out);
    return g;
  }

 private:
  struct Layer {
    std::string chain;
    int x, y;
    std::string source = {};  // empty: the piece itself
  };

  std::string crop_filter(const Area& a) const {
    auto px = [](double fraction, std::uint32_t whole) { return std::clamp<long>(std::lround(fraction * whole), 0, whole); };
    const long w = std::max(1L, px(a.width, g_.sw)), h = std::max(1L, px(a.height, g_.sh));
    const long x = std::min(px(a.x, g_.sw), static_cast<long>(g_.sw) - w), y = std::min(px(a.y, g_.sh), static_cast<long>(g_.sh) - h);
    return fmt::format("crop={}:{}:{}:{}", w, h, std::max(0L, x), std::max(0L, y));
  }

  const FramingGeometry& g_;
  std::string in_, tag_;
  std::vector<Layer> layers_;
};

int even_down(double n) { return 2 * static_cast<int>(std::floor(n / 2)); }

// The graph from `in` to `out` of a piece whose framing is its own (a fill, a
// fit, or a layout with boxes); none when the piece takes the clip's framing.
// `filled` says the clip has a video below, which the lower part keeps for;
// `below` gives the chain of that video at the piece's time (black without one).
std::optional<std::string> own_framing_graph(const Value& framing, const FramingGeometry& g, bool filled, const std::string& in,
                                             const std::string& out, const std::string& tag,
                                             const std::function<std::string()>& below = {}) {
  const Value& kind = json::member(framing, "kind");
  const int W = static_cast<int>(g.w), H = static_cast<int>(g.h);
  const Area whole{0, 0, 1, 1};
  CellPainter paint(g, in, tag);
  if (kind == "fill") {
    // The window covering the frame, placed by x and y within the room left.
    const double ww = g.F < g.S ? g.F / g.S : 1, wh = g.F < g.S ? 1 : g.S / g.F;
    const double fx = std::clamp(finite_or(json::member(framing, "x"), 0.5), 0.0, 1.0);
    const double fy = std::clamp(finite_or(json::member(framing, "y"), 0.5), 0.0, 1.0);
    paint.stretch({fx * (1 - ww), fy * (1 - wh), ww, wh}, 0, 0, W, H);
    return paint.graph(out);
  }
  if (kind == "fit") {
    paint.fit(whole, 0, 0, W, H);
    return paint.graph(out);
  }
  if (kind != "layout" || !json::member(framing, "layout").is_string()) return std::nullopt;
  const std::string layout = framing["layout"].get<std::string>();
  const auto [low, high] = box_count(layout);
  if (high == 0) return std::nullopt;
  // The stored boxes, else the ones the editor starts from, one for each pane.
  const Value& stored = json::member(framing, "boxes");
  const std::size_t given = stored.is_array() ? stored.size() : 0;
  const std::size_t asked = std::min(high, std::max(low, given));
  const std::size_t n = std::min(high, std::max(asked, region_shapes(layout, asked, g.F, g.S, filled).size()));
  const std::vector<double> shapes = region_shapes(layout, n, g.F, g.S, filled);
  std::vector<PlacedBox> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    const double shape = shapes.empty() ? g.F : shapes[std::min(i, shapes.size() - 1)];
    const Value box = i < given && stored[i].is_object() ? stored[i] : Value{{"x", (i + 0.5) / n}, {"y", 0.5}, {"zoom", 1}};
    boxes.push_back(box_crop(box, shape, g.S));
  }
  auto draw = [&](const PlacedBox& b, int x, int y, int w, int h) {
    if (b.fitted) {
      paint.blurred(b.crop, x, y, w, h);
      paint.fit(b.crop, x, y, w, h);
    } else {
      paint.stretch(b.crop, x, y, w, h);
    }
  };
  if (multi_pane(layout) && !(layout == "split_screen" && filled)) {
    // A pane each: columns and rows, the top pane of a split given its share of the height.
    const int columns = n == 4 ? 2 : 1, rows = n == 4 ? 2 : static_cast<int>(n);
    std::vector<int> edges;  // each row's top, then the bottom
    if (auto share = top_share(layout); share && rows == 2) {
      edges = {0, even_down(std::round(H * *share)), H};
    } else {
      for (int r = 0; r <= rows; ++r) edges.push_back(static_cast<int>(std::lround(static_cast<double>(H) * r / rows)));
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
      if (row >= rows) break;
      const int x0 = static_cast<int>(std::lround(static_cast<double>(W) * column / columns));
      const int x1 = static_cast<int>(std::lround(static_cast<double>(W) * (column + 1) / columns));
      draw(boxes[i], x0, edges[row], x1 - x0, edges[row + 1] - edges[row]);
    }
    return paint.graph(out);
  }
  const PlacedBox& first = boxes.front();
  // A video below takes the lower half of a pane each, or the strip under the action.
  int lower = 0;
  if (filled && layout == "split_screen") lower = even_down(std::floor(H / 2.0));
  if (layout == "action_over_frame")
    if (auto strip = frame_strip(g.F, g.S)) lower = even_down(std::round(H * *strip));
  if (lower >= 2 && lower < H) {
    if (!filled) {
      paint.stretch(first.crop, 0, 0, W, H - lower);
      paint.fit(whole, 0, H - lower, W, lower);
    } else {
      draw(first, 0, 0, W, H - lower);  // a box of a shape of its own fitted whole, as the preview draws it
      if (below) paint.cover(below(), 0, H - lower, W, lower);
    }
    return paint.graph(out);
  }
  draw(first, 0, 0, W, H);
  return paint.graph(out);
}

// The video below a piece: its file, and where in it the clip starts.
struct VideoBelow {
  std::string file;
  std::uint64_t from_ms;
  bool still;  // a picture, held for the whole clip
};

// The document's video below; none when it names none or its file shows no picture.
std::optional<VideoBelow> video_below(const Environment& env, const Value& frame) {
  const Value& filler = json::member(frame, "filler");
  const Value& path = json::member(filler, "path");
  if (!path.is_string() || path.get<std::string>().empty()) return std::nullopt;
  auto facts = inspect_media(env, path.get<std::string>());
  if (!facts || !facts->has_video) return std::nullopt;
  const double from = std::max(0.0, finite_or(json::member(filler, "from_ms"), 0));
  return VideoBelow{path.get<std::string>(), static_cast<std::uint64_t>(std::llround(from)), facts->still};
}

// The four arguments opening the video below as an input; a video looped, so
// its timestamps run on past its end and it plays again from its start.
std::vector<std::string> video_below_input(const VideoBelow& v) {
  if (v.still) return {"-ss", "0", "-i", tool_input(v.file)};
  return {"-stream_loop", "-1", "-i", tool_input(v.file)};
}

// The chain of the video below under a piece at `at_ms` of the clip, for `length_ms`.
std::string video_below_chain(std::size_t input, const VideoBelow& v, std::uint64_t at_ms, std::uint64_t length_ms) {
  if (v.still) return fmt::format("[{}:v]setpts=PTS-STARTPTS", input);  // the overlay holds its one frame
  return fmt::format("[{}:v]trim=start={}:end={},setpts=PTS-STARTPTS", input, seconds(v.from_ms + at_ms),
                     seconds(v.from_ms + at_ms + length_ms));
}

// How a layout chosen for the whole clip draws a piece with no framing of its
// own, as the editor's preview draws it from the clip's plan: the clip's window
// above and the video below under it (`lower` rows), or the whole recording
// fitted over a blurred copy of itself. None: the clip's window alone.
struct ClipLayoutDrawing {
  int lower;  // rows of the video below; 0 for the whole recording
};

bool shows_whole_recording(const std::string& layout) {
  return layout == "blurred_background" || layout == "letterbox" || multi_pane(layout);
}

// `below_shown` says the clip's video below can be read; without it a pane each shows the whole recording.
std::optional<ClipLayoutDrawing> clip_layout_drawing(const Value& reframe, std::uint32_t h, bool below_shown) {
  const Value& name = json::member(reframe, "layout");
  if (!name.is_string()) return std::nullopt;
  const std::string layout = name.get<std::string>();
  const Value& keys = json::member(reframe, "keyframes");
  if (layout == "split_screen" && below_shown && keys.is_array() && !keys.empty()) {
    const int lower = even_down(std::floor(h / 2.0));
    if (lower >= 2 && static_cast<std::uint32_t>(lower) < h) return ClipLayoutDrawing{lower};
  }
  if (shows_whole_recording(layout)) return ClipLayoutDrawing{0};
  return std::nullopt;
}

// The crop cutting a picture of w x h about its middle to the shape of a pane of pw x ph.
std::string cut_to_pane(int w, int h, int pw, int ph) {
  if (pw < 1 || ph < 1) return "null";
  if (static_cast<long>(pw) * h >= static_cast<long>(w) * ph) {
    const int kept = std::clamp(static_cast<int>(std::lround(static_cast<double>(w) * ph / pw)), 1, h);
    return fmt::format("crop={}:{}:0:{}", w, kept, (h - kept) / 2);
  }
  const int kept = std::clamp(static_cast<int>(std::lround(static_cast<double>(h) * pw / ph)), 1, w);
  return fmt::format("crop={}:{}:{}:0", kept, h, (w - kept) / 2);
}

// The graph from `in` to `out` of a piece drawn by the clip's layout; `window`
// is the chain cutting the clip's window (at the output's size) from the piece,
// `below` the chain of the video below at the piece's time. The window above
// the video below is cut about its middle to its pane's shape, never stretched.
std::string clip_layout_graph(const ClipLayoutDrawing& d, const FramingGeometry& g, const std::string& window, const std::string& in,
                              const std::string& out, const std::string& tag, const std::function<std::string()>& below) {
  const int W = static_cast<int>(g.w), H = static_cast<int>(g.h);
  CellPainter paint(g, in, tag);
  if (d.lower > 0) {
    paint.through(window + "," + cut_to_pane(W, H, W, H - d.lower), 0, 0, W, H - d.lower);
    paint.cover(below(), 0, H - d.lower, W, d.lower);
  } else {
    const Area whole{0, 0, 1, 1};
    paint.blurred(whole, 0, 0, W, H);
    paint.fit(whole, 0, 0, W, H);
  }
  return paint.graph(out);
}

void say_progress(const Log& log, double fraction) { log.info(p::kRenderProgress, {{"fraction", fraction}}); }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> short_side_size(std::uint32_t w, std::uint32_t h, double aw, double ah,
                                                        std::uint32_t side) {
  const double shape = aw > 0 && ah > 0 ? aw / ah : static_cast<double>(w) / std::max(1u, h);
  const double ratio = shape >= 1 ? shape : 1 / shape;
  const auto even = [](double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v / 2))) * 2; };
  const std::uint32_t short_px = even(side), long_px = even(side * ratio);
  return shape >= 1 ? std::pair{long_px, short_px} : std::pair{short_px, long_px};
}

std::string subrip_of(const Value& document, std::uint64_t from_ms, std::uint64_t to_ms) {
  const Value& phrases = json::member(json::member(json::member(document, "captions"), "track"), "phrases");
  if (!phrases.is_array()) return {};
  const auto stamp = [](std::uint64_t ms) {
    return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
  };
  std::string out;
  int n = 0;
  for (const auto& phrase : phrases) {
    std::string said;
    std::uint64_t start = UINT64_MAX, end = 0;
    for (const auto& word : json::member(phrase, "words")) {
      const Value& text = json::member(word, "text");
      const Value& range = json::member(word, "range");
      const std::uint64_t a = unsigned_at(range, "start"), b = unsigned_at(range, "end");
      if (!text.is_string() || text.get<std::string>().empty() || b <= a || json::member(word, "hidden") == true) continue;
      if (!said.empty()) said += ' ';
      said += text.get<std::string>();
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

std::expected<void, std::string> draw_clip(const Environment& env, const Log& log, const fs::path& spec,
                                           const Value& doc, const DrawOptions& options) {
  const std::string recording = json::member(doc, "recording").is_string() ? doc["recording"].get<std::string>() : "";
  const Value& source = json::member(doc, "source");
  const Value& span = json::member(source, "span");
  const std::uint64_t span_start = unsigned_at(span, "start"), span_end = unsigned_at(span, "end");
  const Value& segments = json::member(json::member(source, "edit"), "segments");
  if (recording.empty() || !segments.is_array() || segments.empty() || span_end <= span_start)
    return std::unexpected(fmt::format("the clip document {} names nothing to render", spec.string()));
  std::error_code ec;
  if (!fs::is_regular_file(recording, ec)) return std::unexpected(fmt::format("the recording is no longer at {}", recording));

  // The crop, in source pixels.
  const auto sw = static_cast<std::uint32_t>(unsigned_at(source, "width")),
             sh = static_cast<std::uint32_t>(unsigned_at(source, "height"));
  const Value& frame = json::member(doc, "frame");
  const std::uint32_t cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(unsigned_at(frame, "width", sw), sw));
  const std::uint32_t ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(unsigned_at(frame, "height", sh), sh));
  const Value& keys = json::member(json::member(frame, "reframe"), "keyframes");
  if (cw < 2 || ch < 2) return std::unexpected(fmt::format("the clip document {} has no picture size", spec.string()));
  // The window the framing cuts out, in source pixels: the frame's size, or less when the
  // framing is zoomed in by hand; it is scaled up to the frame's size.
  auto window_side = [&](const char* side, std::uint32_t whole, std::uint32_t frame_side) {
    const double share = keys.is_array() && !keys.empty() ? number_at(json::member(keys[0], "crop"), side, 0) : 0;
    const auto cut = static_cast<std::uint32_t>(std::max(2.0, std::floor(share * whole / 2) * 2));
    return share > 0 ? std::min(cut, frame_side) : frame_side;
  };
  const std::uint32_t ww = window_side("width", sw, cw), wh = window_side("height", sh, ch);
  auto window_of = [&](const std::string& x, const std::string& y) {
    std::string f = fmt::format("crop=w={}:h={}:x='{}':y='{}'", ww, wh, x, y);
    if (ww != cw || wh != ch) f += fmt::format(",scale={}:{}", cw, ch);
    return f;
  };

  const fs::path& target = options.target;
  const fs::path script = options.script;
  fs::path partial = target;
  partial += p::kDrawingInfix;
  partial += target.extension();
  fs::create_directories(target.parent_path(), ec);

  // The pieces of the recording, in timeline order, are cut out of the
  // stretch the input seek starts at; pieces of other media are left out.
  std::uint64_t seek_start = UINT64_MAX, seek_end = 0;
  for (const auto& s : segments) {
    if (!json::member(s, "media").is_null()) continue;
    const std::uint64_t a = unsigned_at(json::member(s, "source"), "start"), b = unsigned_at(json::member(s, "source"), "end");
    if (b <= a) continue;
    seek_start = std::min(seek_start, a);
    seek_end = std::max(seek_end, b);
  }
  if (seek_end == 0)
    return std::unexpected(fmt::format("the clip document {} names nothing of the recording to render", spec.string()));
  // Each piece at its speed and in its colour; a piece with a transition
  // overlaps the one before it by the transition's length (never more than
  // either side), as the editor lays them out.
  struct Drawn {
    std::uint64_t length_ms, overlap_ms;
    std::string transition;
  };
  std::vector<Drawn> drawn;
  std::vector<SpokenPiece> spoken;
  std::vector<std::string> extra_inputs;  // four arguments each
  bool retimed = false;
  for (const auto& s : segments)
    retimed = retimed || (json::member(s, "media").is_null() && (piece_speed(s) != 1 || transition_ms(s) > 0));
  const std::string rate = retimed ? frame_rate_of(env, recording) : std::string();
  // Pieces framed on their own are framed one by one, and the clip's framing
  // then goes on each of the others at its place in the output.
  const Value& aspect = json::member(json::member(frame, "reframe"), "aspect_ratio");
  const double aw = number_at(aspect, "width", 0), ah = number_at(aspect, "height", 0);
  const FramingGeometry geometry{sw, sh, cw, ch, aw > 0 && ah > 0 ? aw / ah : static_cast<double>(cw) / ch,
                                 static_cast<double>(sw) / std::max(1u, sh)};
  const bool filled = json::member(frame, "filler").is_object();
  bool framed_apart = false;
  for (const auto& s : segments)
    framed_apart = framed_apart || (json::member(s, "media").is_null() &&
                                    own_framing_graph(json::member(s, "framing"), geometry, filled, "", "", "").has_value());
  // A layout chosen for the whole clip that shows more than its window draws
  // the other pieces one by one too.
  const Value& reframe = json::member(frame, "reframe");
  const bool below_asked = filled && (framed_apart || json::member(reframe, "layout") == "split_screen");
  const std::optional<VideoBelow> below = below_asked ? video_below(env, frame) : std::nullopt;
  const std::optional<ClipLayoutDrawing> clip_layout = clip_layout_drawing(reframe, ch, below.has_value());
  const bool one_by_one = framed_apart || clip_layout.has_value();
  const std::string punch_rate = one_by_one && rate.empty() ? frame_rate_of(env, recording) : rate;
  std::optional<std::size_t> below_input;  // opened when a piece first shows it
  std::string graph;
  std::uint64_t total_ms = 0;
  std::size_t n = 0;
  for (const auto& s : segments) {
    if (!json::member(s, "media").is_null()) continue;
    const std::uint64_t a = unsigned_at(json::member(s, "source"), "start"), b = unsigned_at(json::member(s, "source"), "end");
    if (b <= a) continue;
    const double speed = piece_speed(s);
    const auto length = static_cast<std::uint64_t>(std::llround(static_cast<double>(b - a) / speed));
    std::string video = fmt::format("[0:v]trim=start={}:end={},setpts=(PTS-STARTPTS)/{:.6f}", seconds(a - seek_start),
                                    seconds(b - seek_start), speed);
    // At one rate, cut to its length (the rate filter would run on to the recording's end).
    if (!rate.empty()) video += fmt::format(",fps={},trim=end={}", rate, seconds(length));
    if (auto look = grade_filter(json::member(s, "colour")); !look.empty()) video += "," + look;
    std::string sound = fmt::format("[0:a]atrim=start={}:end={},asetpts=PTS-STARTPTS", seconds(a - seek_start), seconds(b - seek_start));
    if (auto tempo = tempo_filter(speed); !tempo.empty()) sound += "," + tempo;
    const std::uint64_t overlap = n == 0 ? 0 : std::min({transition_ms(s), length, total_ms});
    // What the piece is heard saying, and what the music ducks under.
    PieceSound own = piece_sound_of(s, recording);
    if (own.kind == PieceSound::Kind::detached) {
      const std::string file = own.file.empty() ? recording : own.file;
      auto facts = own.end_ms > own.start_ms ? inspect_media(env, file) : std::unexpected(std::string());
      if (facts && facts->has_audio) {
        const std::size_t input = 1 + extra_inputs.size() / 4;
        extra_inputs.insert(extra_inputs.end(), {"-ss", seconds(own.start_ms), "-i", tool_input(file)});
        sound = detached_chain(own, input, length, number_at(json::member(doc, "audio"), "speech_gain_db", 0));
        spoken.push_back({total_ms - overlap, std::min(own.end_ms - own.start_ms, length), own.start_ms, 1, own.file});
      } else {
        own.kind = PieceSound::Kind::muted;  // nothing of it can be heard
      }
    }
    if (own.kind == PieceSound::Kind::muted) sound += ",volume=0";
    if (own.kind == PieceSound::Kind::linked) spoken.push_back({total_ms - overlap, length, a, speed});
    if (one_by_one) {
      const std::string tag = fmt::format("f{}", n);
      auto below_piece = [&]() -> std::string {
        if (!below) return "";
        if (!below_input) {
          below_input = 1 + extra_inputs.size() / 4;
          const auto args = video_below_input(*below);
          extra_inputs.insert(extra_inputs.end(), args.begin(), args.end());
        }
        return video_below_chain(*below_input, *below, total_ms - overlap, length);
      };
      if (auto own = own_framing_graph(json::member(s, "framing"), geometry, filled, "[" + tag + "]", "[" + tag + "o]", tag,
                                       below_piece)) {
        video = fmt::format("{}[{}];{};[{}o]settb=AVTB", video, tag, *own, tag);
      } else {
        const double from = static_cast<double>(total_ms - overlap) / 1000;
        std::string window = window_of(crop_position(keys, segments, span_start, "x", sw, ww, fmt::format("(t+{:.3f})", from)),
                                       crop_position(keys, segments, span_start, "y", sh, wh, fmt::format("(t+{:.3f})", from)));
        if (auto zoom = punch_zoom(keys, segments, span_start, fmt::format("(it+{:.3f})", from)))
          window += fmt::format(",zoompan=z='{}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s={}x{}:fps={}", *zoom, cw, ch, punch_rate);
        if (clip_layout)
          video = fmt::format("{}[{}];{};[{}o]settb=AVTB", video, tag,
                              clip_layout_graph(*clip_layout, geometry, window, "[" + tag + "]", "[" + tag + "o]", tag, below_piece), tag);
        else
          video += "," + window + ",setsar=1,settb=AVTB";
      }
    }
    graph += fmt::format("{}[v{}];{}[a{}];", video, n, sound, n);
    drawn.push_back({length, overlap, xfade_name(json::member(s, "transition"))});
    total_ms = total_ms - overlap + length;
    ++n;
  }
  // Joined in order: a cut by concatenation, a transition by a cross-fade of
  // picture and sound over the overlap.
  std::string video_at = "[v0]", sound_at = "[a0]";
  std::uint64_t running = drawn.empty() ? 0 : drawn[0].length_ms;
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    const std::string v = fmt::format("[jv{}]", i), a = fmt::format("[ja{}]", i);
    if (drawn[i].overlap_ms > 0) {
      const std::uint64_t d = drawn[i].overlap_ms;
      graph += fmt::format("{}[v{}]xfade=transition={}:duration={}:offset={}{};{}[a{}]acrossfade=d={}{};", video_at, i,
                           drawn[i].transition, seconds(d), seconds(running - d), v, sound_at, i, seconds(d), a);
    } else {
      graph += fmt::format("{}{}[v{}][a{}]concat=n=2:v=1:a=1{}{};", video_at, sound_at, i, i, v, a);
    }
    running = running - drawn[i].overlap_ms + drawn[i].length_ms;
    video_at = v, sound_at = a;
  }
  // Each piece keeps whole frames, so the joined pieces can run past the timeline: cut them to it.
  graph += fmt::format("{}trim=end={}[cv];{}atrim=end={}[speech];", video_at, seconds(total_ms), sound_at, seconds(total_ms));
  // Where the music ducks: the speech the pieces play, from the recording or
  // their detached files, read only when a bed asks for it.
  auto speaking = [&] {
    std::map<std::string, std::vector<SpokenPiece>> by_file;
    for (const auto& piece : spoken) by_file[piece.file].push_back(piece);
    std::vector<Stretch> all;
    for (const auto& [file, pieces] : by_file) {
      std::uint64_t from = UINT64_MAX, to = 0;
      for (const auto& piece : pieces) {
        from = std::min(from, piece.source_start_ms);
        to = std::max(to, piece.source_start_ms + static_cast<std::uint64_t>(std::ceil(static_cast<double>(piece.length_ms) * piece.speed)));
      }
      auto heard = speaking_stretches(speech_levels(env.ffmpeg, file.empty() ? recording : file, from, to), from, pieces);
      all.insert(all.end(), heard.begin(), heard.end());
    }
    return joined_stretches(std::move(all));
  };
  auto has_sound = [&](const std::string& file) {
    auto facts = inspect_media(env, file);
    return facts && facts->has_audio;
  };
  graph += sound_mix(doc, total_ms, extra_inputs, speaking, has_sound);
  if (one_by_one) {
    graph += "[cv]null";
  } else {
    graph += "[cv]" + window_of(crop_position(keys, segments, span_start, "x", sw, ww),
                                crop_position(keys, segments, span_start, "y", sh, wh));
    // Punching in narrows the window about its middle; the picture keeps its size.
    if (auto zoom = punch_zoom(keys, segments, span_start))
      graph += fmt::format(",zoompan=z='{}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s={}x{}:fps={}", *zoom, cw, ch,
                           rate.empty() ? frame_rate_of(env, recording) : rate);
  }
  graph += "[framed];";
  auto picture_size = [&](const std::string& file) -> std::optional<PictureSize> {
    auto facts = inspect_media(env, file);
    if (!facts || facts->width == 0 || facts->height == 0) return std::nullopt;
    const bool turned = std::abs(facts->rotation) % 180 == 90;
    return PictureSize{static_cast<double>(turned ? facts->height : facts->width),
                       static_cast<double>(turned ? facts->width : facts->height)};
  };
  // The overlays' inputs follow those already added, which start at 1.
  graph += overlay_graph(doc, cw, ch, "[framed]", "[laid]", extra_inputs, 1, picture_size);
  graph += ";[laid]null";
  // The typefaces the page previews text in travel beside the executables.
  std::string fonts;
  if (auto dir = platform::executable_dir(); dir && std::filesystem::is_directory(*dir / "fonts"))
    fonts = ":fontsdir=" + filter_path((*dir / "fonts").string());
  if (auto text = text_lines_script(doc, cw, ch)) {
    fs::path lines = script;
    lines.replace_extension(".text.ass");
    if (auto written = util::write_atomically(lines, *text); !written)
      return std::unexpected(fmt::format("could not write {}: {}", lines.string(), written.error().message()));
    graph += ",ass=filename=" + filter_path(lines.string()) + fonts;
  }
  if (options.captions) {
    if (auto captions = ass_script(doc, cw, ch)) {
      if (auto written = util::write_atomically(script, *captions); !written)
        return std::unexpected(fmt::format("could not write {}: {}", script.string(), written.error().message()));
      graph += ",ass=filename=" + filter_path(script.string()) + fonts;
    }
  }
  if (options.watermark) graph += ",drawbox=x=iw-iw/6-12:y=ih-ih/20-12:w=iw/6:h=ih/20:color=white@0.6:t=fill";
  // A stretch of the clip's own time.
  std::string audio_out = "[ca]";
  std::string audio_chain;
  if (options.range_start_ms || options.range_end_ms) {
    const std::uint64_t from = options.range_start_ms.value_or(0);
    const std::uint64_t to = std::min(options.range_end_ms.value_or(total_ms), total_ms);
    if (to <= from) return std::unexpected(std::string("the range asked for holds nothing of the clip"));
    graph += fmt::format(",trim=start={0}:end={1},setpts=PTS-STARTPTS", seconds(from), seconds(to));
    audio_chain = fmt::format(";[ca]atrim=start={0}:end={1},asetpts=PTS-STARTPTS[ra]", seconds(from), seconds(to));
    audio_out = "[ra]";
    total_ms = to - from;
  }
  if (options.height) graph += ",scale=-2:" + *options.height;
  if (options.short_side) {
    const auto [w, h] = short_side_size(cw, ch, aw, ah, *options.short_side);
    graph += fmt::format(",scale={}:{}:flags=lanczos,setsar=1", w, h);
  }
  graph += "[ov]" + audio_chain;
  // The words as a subtitle stream too, timed like the drawn stretch.
  std::optional<fs::path> subtitles;
  if (options.subtitle_codec) {
    const std::uint64_t from = options.range_start_ms.value_or(0);
    const std::string text = subrip_of(doc, from, from + total_ms);
    if (!text.empty()) {
      subtitles = fs::path(script).replace_extension(".srt");
      if (auto written = util::write_atomically(*subtitles, text); !written)
        return std::unexpected(fmt::format("could not write {}: {}", subtitles->string(), written.error().message()));
    }
  }

  std::vector<std::string> ffmpeg_args = {"-nostdin", "-v", "error", "-y", "-progress", "pipe:1", "-nostats",
                                          "-ss", seconds(seek_start), "-to", seconds(seek_end), "-i", recording};
  ffmpeg_args.insert(ffmpeg_args.end(), extra_inputs.begin(), extra_inputs.end());
  const std::size_t subtitle_input = 1 + static_cast<std::size_t>(std::count(extra_inputs.begin(), extra_inputs.end(), "-i"));
  if (subtitles) ffmpeg_args.insert(ffmpeg_args.end(), {"-f", "srt", "-i", subtitles->string()});
  for (const auto& a : {std::string("-filter_complex"), graph, std::string("-map"), std::string("[ov]"),
                        std::string("-map"), audio_out})
    ffmpeg_args.push_back(a);
  if (subtitles)
    ffmpeg_args.insert(ffmpeg_args.end(), {"-map", fmt::format("{}:s", subtitle_input), "-c:s", *options.subtitle_codec,
                                           "-metadata:s:s:0", "title=Captions"});
  for (const auto& a : options.codec_arguments) ffmpeg_args.push_back(a);
  ffmpeg_args.push_back(partial.string());
  double said = -1;
  auto encoded = run_ffmpeg(env, ffmpeg_args, total_ms, [&](double fraction) {
    if (fraction - said >= 0.02 || (fraction == 1.0 && said < 1.0)) {
      say_progress(log, fraction);
      if (options.progress) options.progress(fraction);
      said = fraction;
    }
  });
  if (subtitles) fs::remove(*subtitles, ec);
  if (!encoded) {
    fs::remove(partial, ec);
    return encoded;
  }
  fs::rename(partial, target, ec);
  if (!ec) ec = util::sync_folder(target.parent_path());
  if (ec) return std::unexpected(fmt::format("could not move {} into place: {}", target.string(), ec.message()));
  return {};
}

int render(const Args& args, const Environment& env, const Log& log) {
  if (args.words.size() != 1) {
    log.error("render takes one clip document");
    return 2;
  }
  const fs::path spec = fs::absolute(args.words.front());
  const bool preview = args.has(p::kPreview);
  auto document = read_json(spec);
  if (!document || !document->is_object()) {
    log.error(fmt::format("the clip document {} could not be read", spec.string()));
    return 1;
  }
  const Value& doc = *document;
  const fs::path output = json::member(doc, "output").is_string() ? fs::path(doc["output"].get<std::string>())
                                                                   : fs::path(spec).replace_extension(".mp4");
  std::string stem = output.stem().string();
  DrawOptions options;
  options.target = preview ? output.parent_path() / (stem + ".preview.mp4") : output;
  options.script = output.parent_path() / (stem + (preview ? ".preview.ass" : ".ass"));
  // A preview is drawn at half the clip's size (even sides).
  if (preview) options.height = "'trunc(ih/4)*2'";
  if (auto drawn = draw_clip(env, log, spec, doc, options); !drawn) {
    log.error(drawn.error());
    return 1;
  }
  if (!preview) {
    auto written = write_render_record(spec, doc);
    if (!written) {
      log.error(written.error());
      return 1;
    }
  }
  std::string text = json::compact(Value{{"path", options.target.string()}}) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tolvo
