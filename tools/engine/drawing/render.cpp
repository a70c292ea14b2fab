// render: draws a clip from its document in one ffmpeg pass: what the
// document names (the recording, the frame, the stretch read), its pieces cut
// and framed, the filter graph joining them under the sound mix (sound.cpp),
// the overlays, text and captions (caption_script.cpp), then the run.
// Framing a piece is framing.cpp's; a long plain clip is drawn in stretches
// by render_stretches.cpp. Progress comes from ffmpeg's -progress lines.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "drawing/caption_script.hpp"
#include "clip/clip.hpp"
#include "drawing/drawing.hpp"
#include "drawing/framing.hpp"
#include "common/json_files.hpp"
#include "drawing/layout.hpp"
#include "drawing/looks.hpp"
#include "common/media_probe.hpp"
#include "drawing/render_stretches.hpp"
#include "hearing/sound.hpp"
#include "drawing/text_lines.hpp"
#include "common/time_text.hpp"
#include "engine/protocol.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/data_home.hpp"
#include "util/failure.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using json::Value;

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

// The recording's frame rate as ffprobe gives it ("25/1"), so that pieces at
// other speeds join at one rate; 30 when it cannot be read.
std::string frame_rate_of(const Environment& env, const std::string& recording) {
  auto out = run_tool(env.ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                                    "-of", "csv=p=0", recording});
  std::string rate = out ? std::string(util::trim(*out)) : std::string();
  if (rate.empty() || rate.find_first_not_of("0123456789/") != std::string::npos || rate.starts_with("0")) return "30";
  return rate;
}

}  // namespace

void say_progress(const Log& log, double fraction) { log.info(p::kRenderProgress, {{"fraction", fraction}}); }

double told_step(double length_ms) { return length_ms > 0 ? std::min(0.02, 1000 / length_ms) : 0.02; }

std::pair<std::uint32_t, std::uint32_t> short_side_size(std::uint32_t w, std::uint32_t h, double aw, double ah,
                                                        std::uint32_t side) {
  const double shape = aw > 0 && ah > 0 ? aw / ah : static_cast<double>(w) / std::max(1u, h);
  const double ratio = shape >= 1 ? shape : 1 / shape;
  const auto even = [](double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v / 2))) * 2; };
  const std::uint32_t short_px = even(side), long_px = even(side * ratio);
  return shape >= 1 ? std::pair{long_px, short_px} : std::pair{short_px, long_px};
}

namespace {

// A first picture or sound this much after the other's start is waited for;
// one nearer is taken as the start.
constexpr std::uint64_t kLateStartMs = 100;

std::expected<ClipSource, std::string> clip_source(const ClipDocument& doc, const fs::path& spec) {
  // A document not of a clip's shape is refused before anything is read from it; the
  // application checks the shape of a document it hands over first and logs the fault.
  if (clip_model::shape_fault(doc.json()))
    return std::unexpected(util::failure_sentence(util::FailureKind::damaged_document));
  const Frame& frame = doc.frame;
  ClipSource c;
  c.recording = doc.recording.value_or("");
  std::error_code ec;
  if (!fs::is_regular_file(c.recording, ec))
    return std::unexpected(util::failure_sentence(util::FailureKind::recording_moved, fs::path(c.recording).filename().string()));
  c.span_start = doc.span.start.whole().value_or(0);

  // The crop, in source pixels.
  const auto sw = static_cast<std::uint32_t>(doc.source_width.value_or(0));
  const auto sh = static_cast<std::uint32_t>(doc.source_height.value_or(0));
  const auto cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(frame.width.whole().value_or(sw), sw));
  const auto ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(frame.height.whole().value_or(sh), sh));
  if (cw < 2 || ch < 2) return std::unexpected(fmt::format("the clip document {} has no picture size", spec.string()));
  // The window the framing cuts out, in source pixels: the frame's size, or less when the
  // framing is zoomed in by hand; it is scaled up to the frame's size.
  auto window_side = [&](const char* side, std::uint32_t whole, std::uint32_t frame_side) {
    const auto& first = frame.reframe.keyframes;
    const Rect crop = first.empty() ? Rect() : first[0].crop;
    const double share = (std::string_view(side) == "width" ? crop.width : crop.height).value_or(0);
    const auto cut = static_cast<std::uint32_t>(std::max(2.0, std::floor(share * whole / 2) * 2));
    return share > 0 ? std::min(cut, frame_side) : frame_side;
  };
  c.sw = sw, c.sh = sh, c.cw = cw, c.ch = ch;
  c.ww = window_side("width", sw, cw), c.wh = window_side("height", sh, ch);
  c.aw = frame.reframe.aspect_width.number().value_or(0), c.ah = frame.reframe.aspect_height.number().value_or(0);

  // The pieces of the recording, in timeline order, are cut out of the
  // stretch the input seek starts at; pieces of other media are left out.
  for (const clip_model::Segment& s : doc.segments) {
    if (!of_recording(s)) continue;
    const std::uint64_t a = s.source.start.whole().value_or(0), b = s.source.end.whole().value_or(0);
    if (b <= a) continue;
    c.seek_start = std::min(c.seek_start, a);
    c.seek_end = std::max(c.seek_end, b);
  }
  if (c.seek_end == 0)
    return std::unexpected(fmt::format("the clip document {} names nothing of the recording to render", spec.string()));
  return c;
}

// The chain of a piece's picture: its stretch cut out, its pixels made square.
// Before the recording's first picture, that picture stands.
std::string picture_chain(const ClipSource& c, std::uint64_t a, std::uint64_t b, double speed, std::uint64_t length) {
  const std::uint64_t from = std::max(a, c.picture_start);
  if (from >= b)  // no picture in the piece: the first one, held for its length
    return fmt::format("[0:v]trim=start={}:end={},setpts=PTS-STARTPTS{},tpad=start_duration={}:start_mode=clone,trim=end={}",
                       seconds(c.picture_start - c.seek_start), seconds(c.picture_start - c.seek_start + 1000), c.square,
                       seconds(length), seconds(length));
  std::string chain = fmt::format("[0:v]trim=start={}:end={},setpts=(PTS-STARTPTS)/{:.6f}{}", seconds(from - c.seek_start),
                                  seconds(b - c.seek_start), speed, c.square);
  if (from > a)
    chain += fmt::format(",tpad=start_duration={}:start_mode=clone",
                         seconds(static_cast<std::uint64_t>(std::llround(static_cast<double>(from - a) / speed))));
  return chain;
}

// The chain of a piece's own sound, cut out. Before the recording's sound, silence.
std::string sound_chain(const ClipSource& c, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t from = std::max(a, c.sound_start);
  if (from >= b)  // no sound in the piece: silence for its length
    return fmt::format("[0:a]atrim=start={}:end={},asetpts=PTS-STARTPTS,volume=0,apad=whole_dur={},atrim=end={}",
                       seconds(c.sound_start - c.seek_start), seconds(c.sound_start - c.seek_start + 1000),
                       seconds(b - a), seconds(b - a));
  std::string chain = fmt::format("[0:a]atrim=start={}:end={},asetpts=PTS-STARTPTS", seconds(from - c.seek_start),
                                  seconds(b - c.seek_start));
  if (from > a) chain += fmt::format(",adelay=delays={}:all=1", from - a);
  return chain;
}

// Each piece at its speed and in its colour; a piece with a transition
// overlaps the one before it by the transition's length (never more than
// either side), as the editor lays them out.
Pieces cut_pieces(const Environment& env, const ClipDocument& doc, const ClipSource& c) {
  const std::string& recording = c.recording;
  const std::vector<clip_model::Segment>& segments = doc.segments;
  const Frame& frame = doc.frame;
  const std::vector<Keyframe>& keys = frame.reframe.keyframes;
  Pieces out;
  std::vector<std::string>& extra_inputs = out.inputs;
  bool retimed = false;
  for (const clip_model::Segment& s : doc.segments)
    retimed = retimed || (of_recording(s) && (piece_speed(s) != 1 || transition_ms(s) > 0));
  out.rate = retimed ? frame_rate_of(env, recording) : std::string();
  const std::string& rate = out.rate;
  // Pieces framed on their own are framed one by one, and the clip's framing
  // then goes on each of the others at its place in the output.
  const FramingGeometry geometry{c.sw, c.sh, c.cw, c.ch, c.aw > 0 && c.ah > 0 ? c.aw / c.ah : static_cast<double>(c.cw) / c.ch,
                                 static_cast<double>(c.sw) / std::max(1u, c.sh)};
  const bool filled = frame.filler.given;
  bool framed_apart = false;
  for (const clip_model::Segment& s : doc.segments)
    framed_apart = framed_apart || (of_recording(s) && own_framing_graph(s.framing, geometry, filled, "", "", "").has_value());
  // A layout chosen for the whole clip that shows more than its window draws
  // the other pieces one by one too.
  const bool below_asked = filled && (framed_apart || frame.reframe.layout == "split_screen");
  const std::optional<VideoBelow> below = below_asked ? video_below(env, frame) : std::nullopt;
  const std::optional<ClipLayoutDrawing> clip_layout = clip_layout_drawing(frame.reframe, c.ch, below.has_value());
  out.one_by_one = framed_apart || clip_layout.has_value();
  const std::string punch_rate = out.one_by_one && rate.empty() ? frame_rate_of(env, recording) : rate;
  std::optional<std::size_t> below_input;  // opened when a piece first shows it
  std::uint64_t& total_ms = out.total_ms;
  std::size_t n = 0;
  for (const clip_model::Segment& s : doc.segments) {
    if (!of_recording(s)) continue;
    const std::uint64_t a = s.source.start.whole().value_or(0), b = s.source.end.whole().value_or(0);
    if (b <= a) continue;
    const double speed = piece_speed(s);
    const auto length = static_cast<std::uint64_t>(std::llround(static_cast<double>(b - a) / speed));
    std::string video = picture_chain(c, a, b, speed, length);
    // At one rate, cut to its length (the rate filter would run on to the recording's end).
    if (!rate.empty()) video += fmt::format(",fps={},trim=end={}", rate, seconds(length));
    if (auto look = grade_filter(s.colour); !look.empty()) video += "," + look;
    std::string sound = sound_chain(c, a, b);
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
        sound = detached_chain(own, input, length, doc.audio.speech_gain_db.value_or(0));
        out.spoken.push_back({total_ms - overlap, std::min(own.end_ms - own.start_ms, length), own.start_ms, 1, own.file});
      } else {
        own.kind = PieceSound::Kind::muted;  // nothing of it can be heard
      }
    }
    if (own.kind == PieceSound::Kind::muted) sound += ",volume=0";
    if (own.kind == PieceSound::Kind::linked) out.spoken.push_back({total_ms - overlap, length, a, speed});
    if (out.one_by_one) {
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
      if (auto own = own_framing_graph(s.framing, geometry, filled, "[" + tag + "]", "[" + tag + "o]", tag,
                                       below_piece)) {
        video = fmt::format("{}[{}];{};[{}o]settb=AVTB", video, tag, *own, tag);
      } else {
        const double from = static_cast<double>(total_ms - overlap) / 1000;
        std::string window = c.window_of(crop_position(keys, segments, c.span_start, "x", c.sw, c.ww, fmt::format("(t+{:.3f})", from)),
                                         crop_position(keys, segments, c.span_start, "y", c.sh, c.wh, fmt::format("(t+{:.3f})", from)));
        if (auto zoom = punch_zoom(keys, segments, c.span_start, fmt::format("(it+{:.3f})", from)))
          window += fmt::format(",zoompan=z='{}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s={}x{}:fps={}", *zoom, c.cw, c.ch,
                                punch_rate);
        if (clip_layout)
          video = fmt::format("{}[{}];{};[{}o]settb=AVTB", video, tag,
                              clip_layout_graph(*clip_layout, geometry, window, "[" + tag + "]", "[" + tag + "o]", tag, below_piece), tag);
        else
          video += "," + window + ",setsar=1,settb=AVTB";
      }
    }
    out.graph += fmt::format("{}[v{}];{}[a{}];", video, n, sound, n);
    out.drawn.push_back({length, overlap, xfade_name(s.transition)});
    total_ms = total_ms - overlap + length;
    ++n;
  }
  return out;
}

// The document with the kit's logo as one more overlay over the whole clip,
// drawn as the preview draws a corner picture; unchanged when the clip
// already carries that logo in a corner (the editor's kit step put it there).
ClipDocument watermarked(const ClipDocument& doc, const Watermark& mark, std::uint64_t total_ms) {
  for (const Overlay& o : doc.overlays)
    if (o.path == mark.path && o.placement == "corner") return doc;
  ClipDocument out = doc;
  out.add_overlay({{"kind", {{"kind", "image"}, {"path", mark.path}}},
                   {"range", {{"start", 0}, {"end", total_ms}}},
                   {"placement", {{"kind", "corner"}, {"corner", mark.corner}, {"scale", mark.scale}}},
                   {"opacity", mark.opacity}});
  return out;
}

std::expected<ClipGraph, std::string> clip_graph(const Environment& env, const ClipDocument& doc, const ClipSource& c, Pieces& pieces,
                                                 const DrawOptions& options) {
  const std::string& recording = c.recording;
  const std::vector<clip_model::Segment>& segments = doc.segments;
  const std::vector<Keyframe>& keys = doc.frame.reframe.keyframes;
  const std::uint32_t cw = c.cw, ch = c.ch;
  const fs::path script = options.script;
  const std::string& rate = pieces.rate;
  std::vector<std::string>& extra_inputs = pieces.inputs;
  const std::vector<Drawn>& drawn = pieces.drawn;
  std::uint64_t total_ms = pieces.total_ms;
  std::string graph = pieces.graph;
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
    for (const auto& piece : pieces.spoken) by_file[piece.file].push_back(piece);
    std::vector<Stretch> all;
    for (const auto& [file, parts] : by_file) {
      std::uint64_t from = UINT64_MAX, to = 0;
      for (const auto& piece : parts) {
        from = std::min(from, piece.source_start_ms);
        to = std::max(to, piece.source_start_ms + static_cast<std::uint64_t>(std::ceil(static_cast<double>(piece.length_ms) * piece.speed)));
      }
      auto heard = speaking_stretches(speech_levels(env.ffmpeg, file.empty() ? recording : file, from, to), from, parts);
      all.insert(all.end(), heard.begin(), heard.end());
    }
    return joined_stretches(std::move(all));
  };
  auto has_sound = [&](const std::string& file) {
    auto facts = inspect_media(env, file);
    return facts && facts->has_audio;
  };
  graph += sound_mix(doc, total_ms, extra_inputs, speaking, has_sound);
  if (pieces.one_by_one) {
    graph += "[cv]null";
  } else {
    graph += "[cv]" + c.window_of(crop_position(keys, segments, c.span_start, "x", c.sw, c.ww),
                                  crop_position(keys, segments, c.span_start, "y", c.sh, c.wh));
    // Punching in narrows the window about its middle; the picture keeps its size.
    if (auto zoom = punch_zoom(keys, segments, c.span_start))
      graph += fmt::format(",zoompan=z='{}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s={}x{}:fps={}", *zoom, cw, ch,
                           rate.empty() ? frame_rate_of(env, recording) : rate);
  }
  // A size asked for is drawn at: the framed picture scaled once, and what
  // lies over it laid out at that size.
  std::uint32_t fw = cw, fh = ch;
  if (options.short_side) std::tie(fw, fh) = short_side_size(cw, ch, c.aw, c.ah, *options.short_side);
  if (fw != cw || fh != ch) graph += fmt::format(",scale={}:{},setsar=1", fw, fh);
  graph += "[framed];";
  auto picture_size = [&](const std::string& file) -> std::optional<PictureSize> {
    auto facts = inspect_media(env, file);
    if (!facts || facts->width == 0 || facts->height == 0) return std::nullopt;
    const bool turned = std::abs(facts->rotation) % 180 == 90;
    return PictureSize{static_cast<double>(turned ? facts->height : facts->width),
                       static_cast<double>(turned ? facts->width : facts->height)};
  };
  // The overlays' inputs follow those already added, which start at 1.
  if (options.watermark) {
    graph += overlay_graph(watermarked(doc, *options.watermark, total_ms), fw, fh, "[framed]", "[laid]", extra_inputs, 1,
                           picture_size);
  } else {
    graph += overlay_graph(doc, fw, fh, "[framed]", "[laid]", extra_inputs, 1, picture_size);
  }
  graph += ";[laid]null";
  // The typefaces the page previews text in travel beside the executables.
  std::string fonts;
  if (auto dir = platform::executable_dir(); dir && std::filesystem::is_directory(*dir / "fonts"))
    fonts = ":fontsdir=" + filter_path((*dir / "fonts").string());
  if (auto text = text_lines_script(doc, fw, fh)) {
    fs::path lines = script;
    lines.replace_extension(".text.ass");
    if (auto written = util::write_atomically(lines, *text); !written)
      return std::unexpected(fmt::format("could not write {}: {}", lines.string(), written.error().message()));
    graph += ",ass=filename=" + filter_path(lines.string()) + fonts;
  }
  if (options.captions) {
    if (auto captions = ass_script(doc, fw, fh)) {
      if (auto written = util::write_atomically(script, *captions); !written)
        return std::unexpected(fmt::format("could not write {}: {}", script.string(), written.error().message()));
      graph += ",ass=filename=" + filter_path(script.string()) + fonts;
    }
  }
  // A stretch of the clip's own time.
  ClipGraph out;
  std::string audio_chain;
  if (options.range_start_ms || options.range_end_ms) {
    const std::uint64_t from = options.range_start_ms.value_or(0);
    const std::uint64_t to = std::min(options.range_end_ms.value_or(total_ms), total_ms);
    if (to <= from) return std::unexpected(std::string("the range asked for holds nothing of the clip"));
    graph += fmt::format(",trim=start={0}:end={1},setpts=PTS-STARTPTS", seconds(from), seconds(to));
    audio_chain = fmt::format(";[ca]atrim=start={0}:end={1},asetpts=PTS-STARTPTS[ra]", seconds(from), seconds(to));
    out.audio_out = "[ra]";
    total_ms = to - from;
  }
  if (options.height) graph += ",scale=-2:" + *options.height;
  graph += "[ov]" + audio_chain;
  // The words as a subtitle stream too, timed like the drawn stretch.
  if (options.subtitle_codec) {
    const std::uint64_t from = options.range_start_ms.value_or(0);
    const std::string text = subrip_of(doc, from, from + total_ms);
    if (!text.empty()) {
      out.subtitles = fs::path(script).replace_extension(".srt");
      if (auto written = util::write_atomically(*out.subtitles, text); !written)
        return std::unexpected(fmt::format("could not write {}: {}", out.subtitles->string(), written.error().message()));
    }
  }
  out.graph = std::move(graph);
  out.total_ms = total_ms;
  return out;
}

}  // namespace

std::expected<void, std::string> put_in_place(const fs::path& partial, const fs::path& target) {
  std::error_code ec;
  fs::rename(partial, target, ec);
  if (ec) {
    const std::string why = fmt::format("could not move {} into place: {}", target.string(), ec.message());
    fs::remove(partial, ec);
    return std::unexpected(why);
  }
  ec = util::sync_folder(target.parent_path());
  if (ec) return std::unexpected(fmt::format("could not move {} into place: {}", target.string(), ec.message()));
  return {};
}

namespace {

// Runs the one ffmpeg pass into a partial file of its own and moves it into place once whole.
std::expected<void, std::string> run_drawing(const Environment& env, const Log& log, const ClipSource& c,
                                             const std::vector<std::string>& extra_inputs, const ClipGraph& g,
                                             const DrawOptions& options, const std::string& token) {
  const fs::path& target = options.target;
  const fs::path partial = target.parent_path() / p::drawing_partial_name(target.filename().string(), token);
  std::error_code ec;
  const std::optional<fs::path>& subtitles = g.subtitles;
  std::vector<std::string> ffmpeg_args = {"-nostdin", "-v", "error", "-y", "-progress", "pipe:1", "-nostats"};
  if (options.threads)
    ffmpeg_args.insert(ffmpeg_args.end(), {"-filter_complex_threads", "1", "-threads", std::to_string(*options.threads)});
  if (c.seeks()) ffmpeg_args.insert(ffmpeg_args.end(), {"-ss", seconds(c.seek_start)});
  ffmpeg_args.insert(ffmpeg_args.end(), {"-to", seconds(c.seek_end), "-i", c.recording});
  ffmpeg_args.insert(ffmpeg_args.end(), extra_inputs.begin(), extra_inputs.end());
  const std::size_t subtitle_input = 1 + static_cast<std::size_t>(std::count(extra_inputs.begin(), extra_inputs.end(), "-i"));
  if (subtitles) ffmpeg_args.insert(ffmpeg_args.end(), {"-f", "srt", "-i", subtitles->string()});
  for (const auto& a : {std::string("-filter_complex"), g.graph, std::string("-map"), std::string("[ov]"),
                        std::string("-map"), g.audio_out})
    ffmpeg_args.push_back(a);
  if (subtitles)
    ffmpeg_args.insert(ffmpeg_args.end(), {"-map", fmt::format("{}:s", subtitle_input), "-c:s", *options.subtitle_codec,
                                           "-metadata:s:s:0", "title=Captions"});
  for (const auto& a : options.codec_arguments) ffmpeg_args.push_back(a);
  if (options.threads) ffmpeg_args.insert(ffmpeg_args.end(), {"-threads", std::to_string(*options.threads)});
  ffmpeg_args.push_back(partial.string());
  double said = -1;
  const double step = told_step(static_cast<double>(g.total_ms));
  auto encoded = run_ffmpeg(env, ffmpeg_args, g.total_ms, [&](double fraction) {
    if (fraction - said >= step || (fraction == 1.0 && said < 1.0)) {
      if (options.log_progress) say_progress(log, fraction);
      if (options.progress) options.progress(fraction);
      said = fraction;
    }
  }, options.stop);
  if (subtitles) fs::remove(*subtitles, ec);
  if (!encoded) {
    fs::remove(partial, ec);
    return encoded;
  }
  return put_in_place(partial, target);
}
}  // namespace

std::expected<void, std::string> take_still(const Environment& env, const fs::path& video, std::uint64_t at_ms,
                                            const fs::path& still) {
  std::error_code ec;
  fs::remove(still, ec);
  auto out = run_tool(env.ffmpeg, {"-nostdin", "-v", "error", "-y", "-ss", seconds(at_ms), "-i", video.string(),
                                   "-frames:v", "1", "-update", "1", still.string()});
  if (!out) return std::unexpected(out.error());
  // A time at or past the last frame writes nothing and still succeeds: the
  // last frame stands in for it.
  if (fs::file_size(still, ec) == 0 || ec) {
    out = run_tool(env.ffmpeg, {"-nostdin", "-v", "error", "-y", "-sseof", "-1", "-i", video.string(), "-update", "1",
                                still.string()});
    if (!out) return std::unexpected(out.error());
  }
  if (fs::file_size(still, ec) == 0 || ec)
    return std::unexpected(fmt::format("no picture could be taken from {} for its cover", video.string()));
  return {};
}

std::expected<void, std::string> draw_clip(const Environment& env, const Log& log, const fs::path& spec,
                                           const ClipDocument& doc, const DrawOptions& options) {
  auto source = clip_source(doc, spec);
  if (!source) return std::unexpected(source.error());
  std::uint32_t channels = 0;
  if (auto facts = inspect_media(env, source->recording)) {
    channels = facts->has_audio ? facts->audio_channels : 0;
    // The document measures the picture as shown; anamorphic frames are stored narrower or wider.
    if (!facts->square_pixels()) source->square = fmt::format(",scale={}:{},setsar=1", source->sw, source->sh);
    const std::uint64_t late = std::max(facts->picture_start_ms, facts->has_audio ? facts->sound_start_ms : 0);
    if (late > kLateStartMs && source->seek_start < late) {
      if (facts->picture_start_ms > kLateStartMs) source->picture_start = facts->picture_start_ms;
      if (facts->has_audio && facts->sound_start_ms > kLateStartMs) source->sound_start = facts->sound_start_ms;
      source->seek_start = 0;
    }
  }
  std::error_code ec;
  fs::create_directories(options.target.parent_path(), ec);
  // This drawing's scripts and partial file carry a name of their own.
  const std::string token = util::random_hex(p::kDrawingTokenBytes);
  DrawOptions own = options;
  // Surround sound is mixed down to stereo: the clip's sound bitrate is sized
  // for two channels, and phones and sites play two.
  if (channels > 2) own.codec_arguments.insert(own.codec_arguments.end(), {"-ac", "2"});
  own.script = options.script.parent_path() / fmt::format("{}.{}{}", options.script.stem().string(), token,
                                                          options.script.extension().string());
  Pieces pieces = cut_pieces(env, doc, *source);
  auto graph = clip_graph(env, doc, *source, pieces, own);
  std::expected<void, std::string> drawn;
  if (!graph)
    drawn = std::unexpected(graph.error());
  else if (const auto parts = plan_parts(env, *source, pieces, *graph, own); parts.size() > 1)
    drawn = run_parts(env, log, *source, *graph, own, token, parts);
  else if (drawn = run_drawing(env, log, *source, pieces.inputs, *graph, own, token); drawn && own.cover)
    drawn = take_still(env, own.target, own.cover_ms, *own.cover);
  fs::path text_lines = own.script;
  for (const auto& used : {own.script, text_lines.replace_extension(".text.ass"), fs::path(own.script).replace_extension(".srt")})
    fs::remove(used, ec);
  return drawn;
}

DrawingLock::DrawingLock(const fs::path& target) {
  const fs::path file = target.parent_path() / p::drawing_lock_name(target.filename().string());
  // A link standing in its place is not followed out of the folder.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

DrawingLock::~DrawingLock() {
  if (fd_ >= 0) ::close(fd_);
}

void take_place(ClipDocument& document, const Args& args, const fs::path& spec, bool recording) {
  if (auto work = args.value(p::kWorkDir); work && document.work_dir != *work) document.set_work_dir(*work);
  if (auto named = args.value(p::kRecording); recording && named && document.recording != *named)
    document.set_recording(*named);
  if (auto home = args.value(p::kDataFolder))
    document.change_files([&](std::string_view path) { return util::moved_text(path, fs::path(*home)); });
  const std::string drawn = engine::drawn_files(spec, false).target.string();
  if (document.output && *document.output != drawn) document.set_output(drawn);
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
    log.error(util::failure_sentence(util::FailureKind::damaged_document), {{"path", spec.string()}});
    return 1;
  }
  ClipDocument doc(std::move(*document));
  take_place(doc, args, spec, true);
  const engine::DrawnFiles files = engine::drawn_files(spec, preview);
  std::error_code ec;
  DrawOptions options;
  options.target = files.target;
  options.script = files.script;
  // A preview is drawn at half the clip's size (even sides).
  if (preview) options.height = "'trunc(ih/4)*2'";
  // One drawing of a file at a time: a second render of the clip waits for the first.
  fs::create_directories(options.target.parent_path(), ec);
  const DrawingLock lock(options.target);
  if (auto drawn = draw_clip(env, log, spec, doc, options); !drawn) {
    log_failure(log, env, drawn.error(), "drawing the clip");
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
