// A plain clip drawn in parts at once.
// One ffmpeg keeps under two cores busy whatever its thread count, so a
// long clip with cores to spare is drawn as stretches of its timeline side
// by side, each from its own seek, and joined: the pictures as encoded, the
// sound (carried as samples) encoded once over the whole, so no seam is
// heard. Only a clip of one piece of the recording at its own speed, with
// nothing read beside it, is drawn so; every other drawing is one pass.
#include "drawing/render_stretches.hpp"
#include "common/time_text.hpp"

#include <algorithm>
#include <cmath>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "engine/protocol.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

// No stretch is shorter: each costs a seek and an encoder's start.
constexpr double kShortestPartS = 5.0;

// The codec arguments as pictures, sound and container arguments; none when
// they are not flag and value pairs.
struct SplitCodecs {
  std::vector<std::string> video, sound, container;
};
std::optional<SplitCodecs> split_codecs(const std::vector<std::string>& arguments) {
  if (arguments.size() % 2 != 0) return std::nullopt;
  SplitCodecs out;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& key = arguments[i];
    if (!key.starts_with("-")) return std::nullopt;
    auto& to = key.ends_with(":a") || key == "-ar" || key == "-ac" ? out.sound
               : key == "-f" || key == "-movflags"                 ? out.container
                                                                   : out.video;
    to.insert(to.end(), {key, arguments[i + 1]});
  }
  return out;
}

// The times of the recording's pictures in [from - 2 s, to], in order, on
// the timeline -ss and -to read: from the recording's start time, which need
// not be 0 (a broadcast's or a cut file's timestamps go on from elsewhere).
std::vector<double> picture_times(const Environment& env, const std::string& recording, double from, double to) {
  auto number = [](std::string_view text) -> std::optional<double> {
    const std::string line(util::trim(text));
    char* stop = nullptr;
    const double t = std::strtod(line.c_str(), &stop);
    if (line.empty() || !stop || *stop != '\0' || !std::isfinite(t)) return std::nullopt;
    return t;
  };
  std::vector<double> times;
  auto start = run_tool(env.ffprobe, {"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", tool_input(recording)});
  if (!start) return times;
  const double origin = number(*start).value_or(0);
  auto out = run_tool(env.ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                                    "csv=p=0", "-read_intervals",
                                    fmt::format("{:.3f}%{:.3f}", std::max(0.0, origin + from - 2), origin + to + 1),
                                    tool_input(recording)});
  if (!out) return times;
  for (std::string_view rest = *out; !rest.empty();) {
    const auto end = rest.find('\n');
    if (auto t = number(rest.substr(0, end))) times.push_back(*t - origin);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

}  // namespace

std::vector<Part> plan_parts(const Environment& env, const ClipSource& c, const Pieces& pieces, const ClipGraph& g,
                             const DrawOptions& options) {
  if (options.parts < 2 || options.stop || options.subtitle_codec || options.range_start_ms || options.range_end_ms ||
      options.height || g.subtitles || pieces.drawn.size() != 1 || !pieces.rate.empty() || pieces.one_by_one ||
      !pieces.inputs.empty() || g.graph.find("zoompan") != std::string::npos || !g.graph.ends_with("[ov]") ||
      !split_codecs(options.codec_arguments))
    return {};
  // Drawn from the single piece's own cut of the picture and the sound.
  const std::string length = seconds(c.seek_end - c.seek_start);
  if (g.graph.find(fmt::format("[0:v]trim=start={}:end={},setpts=(PTS-STARTPTS)/{:.6f}{}[v0]", seconds(0), length, 1.0, c.square)) ==
          std::string::npos ||
      g.graph.find(fmt::format("[0:a]atrim=start={}:end={},asetpts=PTS-STARTPTS[a0]", seconds(0), length)) == std::string::npos)
    return {};
  const double from = static_cast<double>(c.seek_start) / 1000, to = static_cast<double>(c.seek_end) / 1000;
  const auto count = static_cast<std::size_t>(std::min<double>(options.parts, std::floor((to - from) / kShortestPartS)));
  if (count < 2) return {};
  const std::vector<double> times = picture_times(env, c.recording, from, to);
  // The first picture drawn: the first at or after the seek (none lies on it).
  auto first = std::lower_bound(times.begin(), times.end(), from);
  if (first == times.end() || (first != times.begin() && from - *std::prev(first) < 1e-4) || *first - from < 1e-4 ||
      times.back() < to)
    return {};
  const auto begin = static_cast<std::size_t>(first - times.begin());
  // One steady rate, so the joined pictures keep the times one pass gives them.
  for (std::size_t i = begin + 1; i < times.size() && times[i - 1] < to; ++i)
    if (std::abs((times[i] - times[i - 1]) - (times[begin + 1] - times[begin])) > 1e-3) return {};
  std::vector<Part> parts{{from, to, 0, 0}};
  for (std::size_t k = 1; k < count; ++k) {
    const double aim = from + (to - from) * static_cast<double>(k) / static_cast<double>(count);
    const auto at = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), aim) - times.begin());
    if (at <= begin + 1 || at >= times.size() || times[at] >= to) return {};
    const double cut = (times[at - 1] + times[at]) / 2;
    if (cut <= parts.back().from + kShortestPartS / 2) return {};
    parts.back().to = cut;
    parts.push_back({cut, to, times[at] - *first, 0});
  }
  // Its pictures' count times their steady length: the joined pictures follow on without a gap.
  const double step = times[begin + 1] - times[begin];
  for (auto& part : parts) {
    const auto a = std::lower_bound(times.begin(), times.end(), part.from);
    const auto b = std::lower_bound(times.begin(), times.end(), part.to);
    part.length = static_cast<double>(b - a) * step;
  }
  return parts;
}

namespace {

// The chains of a filter graph that `out` is made from, in their order;
// none when the graph cannot be read so or they read an input stream
// starting with `apart` ("[0:v" for the pictures).
std::optional<std::string> chains_making(const std::string& graph, const std::string& out, std::string_view apart) {
  std::vector<std::string> chains(1);
  char quote = 0;
  for (std::size_t i = 0; i < graph.size(); ++i) {
    const char ch = graph[i];
    if (ch == '\\' && i + 1 < graph.size()) {
      chains.back() += graph.substr(i++, 2);
      continue;
    }
    if (ch == '\'') quote = quote ? 0 : ch;
    if (ch == ';' && !quote) {
      chains.emplace_back();
      continue;
    }
    chains.back() += ch;
  }
  if (quote) return std::nullopt;
  struct Chain {
    std::vector<std::string> in, out;
  };
  std::vector<Chain> labelled;
  for (const auto& chain : chains) {
    Chain c;
    std::size_t from = 0, to = chain.size();
    while (from < to && chain[from] == '[') {
      const auto end = chain.find(']', from);
      if (end == std::string::npos) return std::nullopt;
      c.in.push_back(chain.substr(from, end + 1 - from));
      from = end + 1;
    }
    while (to > from && chain[to - 1] == ']') {
      const auto start = chain.rfind('[', to - 1);
      if (start == std::string::npos || start < from) return std::nullopt;
      c.out.push_back(chain.substr(start, to - start));
      to = start;
    }
    labelled.push_back(std::move(c));
  }
  std::set<std::string> needed{out};
  std::vector<bool> kept(chains.size(), false);
  for (std::size_t i = chains.size(); i-- > 0;) {
    if (std::none_of(labelled[i].out.begin(), labelled[i].out.end(), [&](const auto& l) { return needed.contains(l); }))
      continue;
    kept[i] = true;
    for (const auto& l : labelled[i].in) {
      if (l.starts_with(apart)) return std::nullopt;
      needed.insert(l);
    }
  }
  std::string made;
  for (std::size_t i = 0; i < chains.size(); ++i)
    if (kept[i]) made += (made.empty() ? "" : ";") + chains[i];
  if (made.empty()) return std::nullopt;
  return made;
}

// Writes the list the concat demuxer joins `files` by, each with its length
// in seconds when `lengths` names one.
std::expected<fs::path, std::string> write_concat_list(const fs::path& file, const std::vector<fs::path>& files,
                                                       const std::vector<double>& lengths) {
  std::string list = "ffconcat version 1.0\n";
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::string quoted;
    for (char ch : files[k].string()) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    list += "file '" + quoted + "'\n";
    if (k < lengths.size()) list += fmt::format("duration {:.6f}\n", lengths[k]);
  }
  if (auto written = util::write_atomically(file, list); !written)
    return std::unexpected(fmt::format("could not write {}: {}", file.string(), written.error().message()));
  return file;
}

}  // namespace

std::expected<void, std::string> run_parts(const Environment& env, const Log& log, const ClipSource& c, const ClipGraph& g,
                                           const DrawOptions& options, const std::string& token,
                                           const std::vector<Part>& parts) {
  const fs::path& target = options.target;
  const fs::path folder = target.parent_path() / p::drawing_parts_name(target.filename().string(), token);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("could not make {}: {}", folder.string(), ec.message()));
  const SplitCodecs codecs = *split_codecs(options.codec_arguments);
  const double whole = parts.back().to - parts.front().from;
  const std::string length = seconds(c.seek_end - c.seek_start);
  const std::string video_head = fmt::format("[0:v]trim=start={}:end={},setpts=(PTS-STARTPTS)/{:.6f}", seconds(0), length, 1.0);
  const std::string sound_head = fmt::format("[0:a]atrim=start={}:end={},asetpts=PTS-STARTPTS", seconds(0), length);
  std::mutex lock;
  std::vector<double> shares(parts.size(), 0);
  double said = -1;
  auto tell = [&](std::size_t k, double share) {
    std::lock_guard guard(lock);
    shares[k] = share;
    double fraction = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) fraction += shares[i] * (parts[i].to - parts[i].from) / whole;
    // The join is left for the last share.
    fraction = std::min(0.99, fraction);
    if (fraction - said < told_step(whole * 1000)) return;
    said = fraction;
    if (options.log_progress) say_progress(log, fraction);
    if (options.progress) options.progress(fraction);
  };
  // The sound is drawn once over the whole clip beside the stretches, as one
  // pass draws it, when its chains can be told from the pictures'; else each
  // stretch carries its sound as samples, encoded once in the join.
  std::optional<std::string> sound_graph = chains_making(g.graph, g.audio_out, "[0:v");
  const std::optional<std::string> picture_graph = chains_making(g.graph, "[ov]", "[0:a");
  if (!picture_graph) sound_graph.reset();
  const std::size_t jobs = parts.size() + (sound_graph ? 1 : 0);
  std::vector<ToolStop> stops(jobs);
  std::vector<std::string> failures(jobs);
  std::vector<fs::path> pictures, sounds;
  std::vector<std::thread> running;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    pictures.push_back(folder / fmt::format("part-{}.mov", k));
    if (!sound_graph) sounds.push_back(folder / fmt::format("part-{}.wav", k));
  }
  const fs::path sound = folder / "sound.m4a";
  if (sound_graph) sounds.push_back(sound);
  // The stretch holding the cover's picture, and that picture's time in it.
  std::size_t cover_part = parts.size();
  double cover_at = 0;
  if (options.cover) {
    const double at = static_cast<double>(options.cover_ms) / 1000;
    for (std::size_t k = 0; k < parts.size(); ++k)
      if (at >= parts[k].offset) cover_part = k;
    if (cover_part < parts.size()) cover_at = std::max(0.0, at - parts[cover_part].offset);
  }
  // Counts the drawings still running; a cover may be taken after.
  std::latch drawn(static_cast<std::ptrdiff_t>(jobs));
  std::string cover_failure;
  auto fail = [&](std::size_t k, std::string why) {
    std::lock_guard guard(lock);
    failures[k] = std::move(why);
    // One part failed: the others are of no use.
    for (std::size_t i = 0; i < stops.size(); ++i)
      if (i != k) stops[i].stop();
  };
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const Part& part = parts[k];
    const double span = part.to - part.from;
    std::string graph = sound_graph ? *picture_graph : g.graph;
    // Each stretch's pictures keep the times one pass gives them; it is cut at its own length.
    graph.replace(graph.find(video_head), video_head.size(), fmt::format("[0:v]trim=end={:.6f},setpts=PTS-STARTPTS+{:.6f}/TB", span, part.offset));
    if (!sound_graph)
      graph.replace(graph.find(sound_head), sound_head.size(), fmt::format("[0:a]atrim=end={:.6f},asetpts=PTS-STARTPTS", span));
    graph.resize(graph.size() - 4);
    graph += ",setpts=PTS-STARTPTS[ov]";
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-progress", "pipe:1", "-nostats",
                                     "-filter_complex_threads", "1", "-threads", "2", "-ss", fmt::format("{:.6f}", part.from),
                                     "-to", fmt::format("{:.6f}", part.to), "-i", c.recording, "-filter_complex", graph,
                                     "-map", "[ov]"};
    args.insert(args.end(), codecs.video.begin(), codecs.video.end());
    args.insert(args.end(), {"-threads", "2", "-an", "-f", "mov", pictures[k].string()});
    if (!sound_graph)
      args.insert(args.end(), {"-map", g.audio_out, "-vn", "-c:a", "pcm_s16le", "-f", "wav", sounds[k].string()});
    running.emplace_back([&, k, args = std::move(args), total = static_cast<std::uint64_t>(std::llround(span * 1000))] {
      auto done = run_ffmpeg(env, args, total, [&](double share) { tell(k, share); }, &stops[k]);
      if (!done) fail(k, done.error());
      drawn.count_down();
      // The cover is taken from its stretch while the others are drawn and joined.
      if (!done || k != cover_part) return;
      auto taken = take_still(env, pictures[k], static_cast<std::uint64_t>(std::llround(cover_at * 1000)), *options.cover);
      std::lock_guard guard(lock);
      if (!taken) cover_failure = taken.error();
    });
  }
  if (sound_graph) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-filter_complex_threads", "1", "-ss",
                                     seconds(c.seek_start), "-to", seconds(c.seek_end), "-i", c.recording,
                                     "-filter_complex", *sound_graph, "-map", g.audio_out, "-vn"};
    args.insert(args.end(), codecs.sound.begin(), codecs.sound.end());
    args.insert(args.end(), {"-f", "mp4", sound.string()});
    running.emplace_back([&, args = std::move(args)] {
      if (auto done = run_ffmpeg(env, args, 0, {}, &stops[parts.size()]); !done) fail(parts.size(), done.error());
      drawn.count_down();
    });
  }
  drawn.wait();
  auto give_up = [&](std::string why) -> std::expected<void, std::string> {
    for (auto& t : running) t.join();
    fs::remove_all(folder, ec);
    return std::unexpected(std::move(why));
  };
  for (std::size_t k = 0; k < jobs; ++k)
    if (!failures[k].empty() && !stops[k].stopped()) return give_up(failures[k]);
  // The pictures' list names each stretch's exact length: a file's own is rounded to milliseconds.
  std::vector<double> lengths;
  for (const Part& part : parts) lengths.push_back(part.length);
  auto picture_list = write_concat_list(folder / "pictures.ffconcat", pictures, lengths);
  auto sound_list = picture_list && !sound_graph ? write_concat_list(folder / "sounds.ffconcat", sounds, {}) : picture_list;
  if (!sound_list) return give_up(sound_list.error());
  const fs::path partial = target.parent_path() / p::drawing_partial_name(target.filename().string(), token);
  std::vector<std::string> join = {"-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                                   picture_list->string()};
  if (sound_graph) {
    join.insert(join.end(), {"-i", sound.string(), "-map", "0:v", "-map", "1:a", "-c", "copy"});
  } else {
    join.insert(join.end(), {"-f", "concat", "-safe", "0", "-i", sound_list->string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy"});
    join.insert(join.end(), codecs.sound.begin(), codecs.sound.end());
  }
  join.insert(join.end(), codecs.container.begin(), codecs.container.end());
  join.push_back(partial.string());
  auto joined = run_ffmpeg(env, join, 0, {});
  for (auto& t : running) t.join();
  fs::remove_all(folder, ec);
  if (joined && !cover_failure.empty()) joined = std::unexpected(cover_failure);
  if (!joined) {
    fs::remove(partial, ec);
    return joined;
  }
  if (options.log_progress) say_progress(log, 1.0);
  if (options.progress) options.progress(1.0);
  return put_in_place(partial, target);
}

}  // namespace tolvo
