#include "common/media_probe.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/local_media.hpp"
#include "engine/rejections.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "util/failure.hpp"

namespace tolvo {

namespace {

std::optional<std::pair<std::uint32_t, std::uint32_t>> rate(const json::Value& stream, const char* key) {
  const json::Value& v = json::member(stream, key);
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  char* end = nullptr;
  unsigned long num = std::strtoul(text.c_str(), &end, 10);
  unsigned long den = std::strtoul(text.c_str() + slash + 1, &end, 10);
  if (num == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
}

}  // namespace

namespace {

std::uint32_t count_of(const json::Value& stream, const char* key) {
  const json::Value& v = json::member(stream, key);
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xffffffffu) return v.get<std::uint32_t>();
  if (v.is_string()) return static_cast<std::uint32_t>(std::strtoul(v.get_ref<const std::string&>().c_str(), nullptr, 10));
  return 0;
}

std::string text_of(const json::Value& stream, const char* key) {
  const json::Value& v = json::member(stream, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

namespace {

// The longest one look at a file may take. A file that takes longer to read
// than this (a huge file of nothing, a picture with no end) is not read.
constexpr std::chrono::seconds kLookLimit{8};

// Runs a tool on the file within kLookLimit; none when it could not be run
// or was given up on.
std::optional<platform::Output> look(const std::filesystem::path& program, std::vector<std::string> arguments) {
  platform::Command command{program, engine::local_inputs(program, std::move(arguments)), {}, {}, false, false};
  command.time_limit = kLookLimit;
  auto out = platform::run_to_end(command);
  if (!out || out->timed_out) return std::nullopt;
  end_if_stopped(program, out->status);
  return std::move(*out);
}

// Whether ffmpeg draws the first picture of `file` without an error.
bool picture_decodes(const Environment& env, const std::filesystem::path& file) {
  auto out = look(env.ffmpeg, {"-nostdin", "-v", "error", "-xerror", "-i", tool_input(file), "-frames:v", "1", "-f",
                               "null", "-"});
  return out && out->status.success();
}

// Containers whose stated length comes from an index or header written with
// the file, so a file cut off still states its whole length.
bool states_its_length(std::string_view format) {
  for (std::string_view family : {"mov,", "matroska", "avi", "flv", "asf"})
    if (format.starts_with(family)) return true;
  return false;
}

// One stream a run reads: where its stated time starts and how long it says it runs.
struct StreamSpan {
  long index = -1;
  bool sound = false;
  double start_s = 0;
  std::uint64_t stated_ms = 0;
  bool own = false;           // the stream states its length, not only the file
  std::uint64_t ends_ms = 0;  // where its packets end, as read
};

// Reads the packets of `file` from `from_s` (the file's own timestamps) to
// its end, or of stream `only` alone when it is given, and sets how far each
// span's packets reach. False when the file could not be read in time.
bool read_ends(const Environment& env, const std::filesystem::path& file, double from_s, std::optional<long> only,
               std::vector<StreamSpan*> spans) {
  std::vector<std::string> arguments = {"-v", "error"};
  if (only) arguments.insert(arguments.end(), {"-select_streams", std::to_string(*only)});
  if (from_s > 0) arguments.insert(arguments.end(), {"-read_intervals", fmt::format("{:.3f}%", from_s)});
  arguments.insert(arguments.end(), {"-show_entries", "packet=stream_index,pts_time,dts_time,duration_time", "-of",
                                     "csv=p=0:nk=1", tool_input(file)});
  auto out = look(env.ffprobe, std::move(arguments));
  if (!out) return false;
  std::size_t at = 0;
  const std::string& text = out->stdout_bytes;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // stream_index,pts_time,dts_time,duration_time; a time ffprobe lacks is "N/A".
    long index = -1;
    char pts[32] = {}, dts[32] = {}, length[32] = {};
    if (std::sscanf(line.c_str(), "%ld,%31[^,],%31[^,],%31s", &index, pts, dts, length) < 3) continue;
    char* stop = nullptr;
    double when = std::strtod(pts, &stop);
    if (stop == pts) when = std::strtod(dts, &stop);
    if (stop == pts || !std::isfinite(when)) continue;
    const double lasts = std::strtod(length, nullptr);
    if (std::isfinite(lasts) && lasts > 0) when += lasts;
    for (StreamSpan* span : spans) {
      if (span->index != index) continue;
      const double ms = (when - span->start_s) * 1000.0;
      if (ms > 0) span->ends_ms = std::max(span->ends_ms, static_cast<std::uint64_t>(ms + 0.5));
    }
  }
  return true;
}

// Where a file's streams stop when one of them stops well before the length
// it states (engine::cut_short): the first such span, or none. Only the file's
// last stretch is read for a whole file; a stream not met there is read from
// the start to find where it stops.
std::optional<StreamSpan> stopped_short(const Environment& env, const std::filesystem::path& file, double file_start_s,
                                        std::vector<StreamSpan> spans) {
  std::uint64_t from_ms = UINT64_MAX;
  std::vector<StreamSpan*> read;
  for (auto& span : spans) {
    if (span.index < 0 || span.stated_ms == 0) continue;
    read.push_back(&span);
    const std::uint64_t start_ms = static_cast<std::uint64_t>(std::max(0.0, span.start_s - file_start_s) * 1000.0);
    // A second before the earliest a whole stream could stop.
    const std::uint64_t before_end = std::min(span.stated_ms, engine::cut_short_margin(span.stated_ms) + 1000);
    from_ms = std::min(from_ms, start_ms + span.stated_ms - before_end);
  }
  if (read.empty()) return std::nullopt;
  if (!read_ends(env, file, file_start_s + static_cast<double>(from_ms) / 1000.0, std::nullopt, read)) return std::nullopt;
  // A stream that states its own length is held to it. Those that state
  // none are held to the file's together: one of them may end before the
  // others do (a picture shorter than its sound), not all of them.
  StreamSpan* shortest = nullptr;
  bool unstated_whole = false;
  for (StreamSpan* span : read) {
    const bool cut = engine::cut_short(span->ends_ms, span->stated_ms);
    if (!span->own) unstated_whole = unstated_whole || !cut;
    if (cut && (!shortest || (span->own && !shortest->own))) shortest = span;
  }
  if (!shortest || (!shortest->own && unstated_whole)) return std::nullopt;
  // Not met in the last stretch: where it stops is read from its start.
  if (shortest->ends_ms == 0) read_ends(env, file, 0, shortest->index, {shortest});
  return *shortest;
}

}  // namespace

std::expected<MediaFacts, std::string> inspect_media(const Environment& env, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return std::unexpected(util::failure_sentence(util::FailureKind::source_moved, file.filename().string()));
  MediaFacts facts;
  facts.size_bytes = std::filesystem::file_size(file, ec);
  if (ec) facts.size_bytes = 0;
  platform::Command command{env.ffprobe,
                            engine::local_inputs(env.ffprobe, {"-v", "error", "-print_format", "json", "-show_format",
                                                               "-show_streams", tool_input(file)}),
                            {},
                            {},
                            false,
                            false};
  command.time_limit = kLookLimit;
  auto out = platform::run_to_end(command);
  if (!out) return std::unexpected(fmt::format("ffprobe could not be run: {}", out.error()));
  if (out->timed_out) return facts;  // not readable in time: no streams
  end_if_stopped(env.ffprobe, out->status);
  if (!out->status.success()) return facts;  // not media: no streams
  auto v = json::parse(out->stdout_bytes);
  if (!v) return facts;
  const std::string format = text_of(json::member(*v, "format"), "format_name");
  if (!engine::media_container(format)) return facts;  // not media: no streams
  const json::Value& streams = json::member(*v, "streams");
  // A stream's or the whole file's stated "duration"; 0 when it states none.
  auto length_ms = [](const json::Value& s) -> std::uint64_t {
    const json::Value& length = json::member(s, "duration");
    if (!length.is_string()) return 0;
    const double seconds = std::strtod(length.get_ref<const std::string&>().c_str(), nullptr);
    return std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(seconds * 1000.0 + 0.5) : 0;
  };
  // A stated "start_time" in seconds.
  auto start_of = [](const json::Value& s) -> std::optional<double> {
    const json::Value& start = json::member(s, "start_time");
    if (!start.is_string()) return std::nullopt;
    const double seconds = std::strtod(start.get_ref<const std::string&>().c_str(), nullptr);
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
  };
  std::optional<double> picture_start, sound_start;
  std::vector<StreamSpan> spans;
  auto span_of = [&](const json::Value& stream, bool sound) {
    StreamSpan span;
    const json::Value& index = json::member(stream, "index");
    span.index = index.is_number_integer() ? index.get<long>() : -1;
    span.sound = sound;
    span.start_s = start_of(stream).value_or(std::nan(""));
    span.stated_ms = length_ms(stream);
    span.own = span.stated_ms > 0;
    return span;
  };
  if (streams.is_array()) {
    for (const auto& s : streams) {
      facts.has_streams = true;
      const json::Value& type = json::member(s, "codec_type");
      const bool cover = count_of(json::member(s, "disposition"), "attached_pic") != 0;
      if (type == "video" && !cover && !facts.has_video) {
        facts.has_video = true;
        facts.width = count_of(s, "width");
        facts.height = count_of(s, "height");
        facts.coded_width = count_of(s, "coded_width");
        facts.coded_height = count_of(s, "coded_height");
        // Anamorphic pictures store wider or narrower pixels than they show.
        unsigned shape_w = 0, shape_h = 0;
        if (std::sscanf(text_of(s, "sample_aspect_ratio").c_str(), "%u:%u", &shape_w, &shape_h) == 2 && shape_w > 0 &&
            shape_h > 0 && shape_w != shape_h && facts.width > 0) {
          const double shown = static_cast<double>(facts.width) * shape_w / shape_h;
          facts.width = static_cast<std::uint32_t>(std::max(2.0, std::round(shown / 2) * 2));
          facts.pixel_width = shape_w;
          facts.pixel_height = shape_h;
        }
        if (const json::Value& side = json::member(s, "side_data_list"); side.is_array())
          for (const auto& d : side)
            if (json::member(d, "rotation").is_number()) facts.rotation = json::member(d, "rotation").get<int>();
        facts.nominal_rate = rate(s, "r_frame_rate");
        facts.average_rate = rate(s, "avg_frame_rate");
        facts.video_codec = text_of(s, "codec_name");
        facts.video_duration_ms = length_ms(s);
        picture_start = start_of(s);
        spans.push_back(span_of(s, false));
      } else if (type == "audio" && !facts.has_audio) {
        facts.has_audio = true;
        facts.audio_codec = text_of(s, "codec_name");
        facts.audio_channels = count_of(s, "channels");
        facts.audio_sample_rate = count_of(s, "sample_rate");
        facts.audio_duration_ms = length_ms(s);
        sound_start = start_of(s);
        spans.insert(spans.begin(), span_of(s, true));
      }
    }
  }
  // Image files come through the picture demuxers ("image2", "png_pipe", ...):
  // whatever length they are given, they do not run.
  facts.still = facts.has_video && !facts.has_audio && (format == "image2" || format.ends_with("_pipe"));
  // ffprobe gives a picture the demuxer's default rate (25/1); it has no frames to pace.
  if (facts.still) facts.nominal_rate = facts.average_rate = std::nullopt;
  // A picture's header before bytes that are no picture states a picture
  // that never draws: a picture counts only when it decodes.
  if (facts.still && !picture_decodes(env, file)) {
    MediaFacts unread;
    unread.size_bytes = facts.size_bytes;
    return unread;
  }
  const auto file_start = start_of(json::member(*v, "format"));
  auto after_start = [&](std::optional<double> stream_start) -> std::uint64_t {
    if (!stream_start || !file_start || *stream_start <= *file_start) return 0;
    return static_cast<std::uint64_t>(std::llround((*stream_start - *file_start) * 1000.0));
  };
  facts.picture_start_ms = after_start(picture_start);
  facts.sound_start_ms = after_start(sound_start);
  if (const std::uint64_t whole = facts.still ? 0 : length_ms(json::member(*v, "format")); whole > 0) {
    facts.has_duration = true;
    facts.duration_ms = whole;
  }
  if (facts.has_duration && states_its_length(format)) {
    const double file_start_s = file_start.value_or(0);
    for (auto& span : spans) {
      if (!span.own) span.stated_ms = facts.duration_ms;
      if (std::isnan(span.start_s)) span.start_s = file_start_s;
    }
    if (auto cut = stopped_short(env, file, file_start_s, std::move(spans)))
      facts.cut_short = CutShort{cut->sound, cut->ends_ms, cut->stated_ms};
  }
  return facts;
}

json::Value rejections(const MediaFacts& facts) {
  json::Value list = json::Value::array();
  auto reason = [&](std::string_view r) {
    json::Value o = json::Value::object();
    o["reason"] = std::string(r);
    return o;
  };
  if (!facts.has_streams) {
    list.push_back(reason("no_streams"));
    return list;
  }
  if (const auto& cut = facts.cut_short) {
    auto r = reason("cut_short");
    r["stream"] = cut->sound ? "sound" : "picture";
    r["stops_at_ms"] = cut->stops_at_ms;
    r["states_ms"] = cut->states_ms;
    list.push_back(r);
  }
  if (!facts.has_video) list.push_back(reason("no_video_stream"));
  if (!facts.has_audio) list.push_back(reason("no_audio_stream"));
  if (!facts.has_duration) {
    list.push_back(reason("unknown_duration"));
  } else if (facts.duration_ms < kMinimumMs) {
    auto r = reason("too_short");
    r["minimum_ms"] = kMinimumMs;
    list.push_back(r);
  }
  if (facts.has_video && (facts.width < kMinimumWidth || facts.height < kMinimumHeight)) {
    auto r = reason("resolution_too_low");
    r["minimum_width"] = kMinimumWidth;
    r["minimum_height"] = kMinimumHeight;
    list.push_back(r);
  }
  return list;
}

}  // namespace tolvo
