/*
 * Runs ffprobe on one local file, boils its JSON down to a MediaFacts, and turns such facts into a
 * list of reasons to refuse the file. An error comes back only when there is no regular file or
 * ffprobe cannot be run; a file that is not media still yields facts, holding its size alone, and
 * it is the list of reasons that refuses it. The first usable picture stream and the first sound
 * stream fill the facts; what depends on both, or on the whole file, is worked out after the loop
 * over the streams.
 */
#include "media_probe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/local_media.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"

namespace tolvo {

namespace {

// Reads a fraction such as "30000/1001" as {30000, 1001}. A numerator of 0, as in the "0/0"
// ffprobe writes for an unknown rate, gives none. The second number is passed on as read, so a
// caller tests it before dividing, as face_picture_rate does.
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

// ffprobe writes some counts as JSON numbers (width) and others as strings (sample_rate), so both
// forms are taken. Anything else, or a number beyond 32 bits, reads as 0, which callers cannot
// tell from a stated 0.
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

// Whether ffmpeg draws the first picture of `file` without an error.
bool picture_decodes(const Environment& env, const std::filesystem::path& file) {
  // The null muxer throws the picture away: only the exit status matters, and -xerror makes a
  // decoding error end the run with a failure.
  platform::Command command{env.ffmpeg,
                            engine::local_inputs(env.ffmpeg, {"-nostdin", "-v", "error", "-xerror", "-i", tool_input(file),
                                                              "-frames:v", "1", "-f", "null", "-"}),
                            {},
                            {},
                            false,
                            false};
  auto out = platform::run_to_end(command);
  if (!out) return false;
  end_if_stopped(env.ffmpeg, out->status);
  return out->status.success();
}

}  // namespace

std::expected<MediaFacts, std::string> inspect_media(const Environment& env, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::unexpected(fmt::format("no such file: {}", file.string()));
  MediaFacts facts;
  facts.size_bytes = std::filesystem::file_size(file, ec);
  // On an error file_size returns the largest value its type holds, which must not pass for a
  // size.
  if (ec) facts.size_bytes = 0;
  platform::Command command{env.ffprobe,
                            engine::local_inputs(env.ffprobe, {"-v", "error", "-print_format", "json", "-show_format",
                                                               "-show_streams", tool_input(file)}),
                            {},
                            {},
                            false,
                            false};
  auto out = platform::run_to_end(command);
  if (!out) return std::unexpected(fmt::format("ffprobe could not be run: {}", out.error()));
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
    // Rounded to the nearest millisecond: "12.3456" gives 12345.6 + 0.5, cut to 12346. Text that
    // is no number, such as "N/A", parses as 0 and so counts as unstated.
    return std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(seconds * 1000.0 + 0.5) : 0;
  };
  // A stated "start_time" in seconds.
  auto start_of = [](const json::Value& s) -> std::optional<double> {
    const json::Value& start = json::member(s, "start_time");
    if (!start.is_string()) return std::nullopt;
    const double seconds = std::strtod(start.get_ref<const std::string&>().c_str(), nullptr);
    // Optional rather than 0 for unstated, since 0 and negative starts are real ones.
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
  };
  std::optional<double> picture_start, sound_start;
  if (streams.is_array()) {
    for (const auto& s : streams) {
      facts.has_streams = true;
      const json::Value& type = json::member(s, "codec_type");
      // Cover art in a sound file is listed as a video stream; taking it would make a song look
      // like a video.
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
          // Only the width is stretched; the height stays as stored. 720 wide with pixels of 32:27
          // shows as 853.33, and rounding its half, 426.67, to 427 gives the even width 854. The
          // coded sizes keep what the stream states.
          const double shown = static_cast<double>(facts.width) * shape_w / shape_h;
          facts.width = static_cast<std::uint32_t>(std::max(2.0, std::round(shown / 2) * 2));
          facts.pixel_width = shape_w;
          facts.pixel_height = shape_h;
        }
        // Several entries may be listed; the last one with a numeric rotation wins.
        if (const json::Value& side = json::member(s, "side_data_list"); side.is_array())
          for (const auto& d : side)
            if (json::member(d, "rotation").is_number()) facts.rotation = json::member(d, "rotation").get<int>();
        facts.nominal_rate = rate(s, "r_frame_rate");
        facts.average_rate = rate(s, "avg_frame_rate");
        facts.video_codec = text_of(s, "codec_name");
        facts.video_duration_ms = length_ms(s);
        picture_start = start_of(s);
      } else if (type == "audio" && !facts.has_audio) {
        facts.has_audio = true;
        facts.audio_codec = text_of(s, "codec_name");
        facts.audio_channels = count_of(s, "channels");
        facts.audio_sample_rate = count_of(s, "sample_rate");
        facts.audio_duration_ms = length_ms(s);
        sound_start = start_of(s);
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
    // Starting from fresh facts drops everything the header claimed, so the file is treated like
    // one that is not media.
    MediaFacts unread;
    unread.size_bytes = facts.size_bytes;
    return unread;
  }
  const auto file_start = start_of(json::member(*v, "format"));
  // How long after the file's own start a stream begins: a file starting at 1.400 with sound at
  // 1.480 gives 80 ms. An unstated start on either side, or a stream that starts no later than the
  // file, gives 0.
  auto after_start = [&](std::optional<double> stream_start) -> std::uint64_t {
    if (!stream_start || !file_start || *stream_start <= *file_start) return 0;
    return static_cast<std::uint64_t>(std::llround((*stream_start - *file_start) * 1000.0));
  };
  facts.picture_start_ms = after_start(picture_start);
  facts.sound_start_ms = after_start(sound_start);
  // A still never gets a duration, even if the container states one, so rejections lists
  // unknown_duration for it.
  if (const std::uint64_t whole = facts.still ? 0 : length_ms(json::member(*v, "format")); whole > 0) {
    facts.has_duration = true;
    facts.duration_ms = whole;
  }
  return facts;
}

// Gathers every reason that applies, not just the first; an empty list means nothing here speaks
// against the file. A still picture of sufficient size gets both no_audio_stream and
// unknown_duration.
json::Value rejections(const MediaFacts& facts) {
  json::Value list = json::Value::array();
  auto reason = [&](std::string_view r) {
    json::Value o = json::Value::object();
    o["reason"] = std::string(r);
    return o;
  };
  // Stands alone: without streams the checks below would only repeat the same lack in other words.
  if (!facts.has_streams) {
    list.push_back(reason("no_streams"));
    return list;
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
  // The width compared is the shown one, after pixel shape, and rotation is not applied. Without
  // the has_video test, a sound file's unset size would be reported too.
  if (facts.has_video && (facts.width < kMinimumWidth || facts.height < kMinimumHeight)) {
    auto r = reason("resolution_too_low");
    r["minimum_width"] = kMinimumWidth;
    r["minimum_height"] = kMinimumHeight;
    list.push_back(r);
  }
  return list;
}

}  // namespace tolvo
