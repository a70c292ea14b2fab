// export: draws each clip document into the export folder with the asked
// container, codec, quality or bitrate, height, rate and stretch. Files are
// kept in the work folder's export cache by the document's render digest and
// the flags, so an export repeated unchanged copies them instead.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "common/json_files.hpp"
#include "common/media_probe.hpp"
#include "settings/encoding.hpp"
#include "engine/protocol.hpp"
#include "job_model/models.hpp"
#include "util/random.hpp"
#include "util/failure.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using json::Value;

struct Container {
  std::string_view name, extension, muxer, video, audio, subtitles;
};

// Each container's own kind of subtitle stream carries the clip's words.
constexpr Container kContainers[] = {
    {"mp4", "mp4", "mp4", "libx264", "aac", "mov_text"},
    {"mov", "mov", "mov", "libx264", "aac", "mov_text"},
    {"mkv", "mkv", "matroska", "libx264", "aac", "srt"},
    {"webm", "webm", "webm", "libvpx-vp9", "libopus", "webvtt"},
};

std::optional<std::string_view> video_encoder(std::string_view codec) {
  if (codec == "h264" || codec == "avc" || codec == "libx264") return "libx264";
  if (codec == "hevc" || codec == "h265" || codec == "libx265") return "libx265";
  if (codec == "vp9" || codec == "libvpx-vp9") return "libvpx-vp9";
  return std::nullopt;
}

std::vector<std::string> split_specs(const std::string& list) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto comma = list.find(',', from);
    out.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// The flags that shape the file, for the cache key and the encoder.
struct Shape {
  const Container* container = &kContainers[0];
  std::string encoder;
  std::vector<std::string> codec_arguments;
  std::string key;  // what else the file depends on
  std::optional<Watermark> watermark;
};

// The kit's logo, when one is given and a watermark is asked for.
std::optional<Watermark> watermark_of(const Args& args) {
  auto logo = args.value(p::kLogo);
  std::error_code ec;
  if (args.has(p::kNoWatermark) || !logo || logo->empty() || !fs::is_regular_file(*logo, ec)) return std::nullopt;
  Watermark mark;
  mark.path = *logo;
  if (auto corner = args.value(p::kLogoCorner);
      corner && (*corner == "top_left" || *corner == "top_right" || *corner == "bottom_left" || *corner == "bottom_right"))
    mark.corner = *corner;
  auto share = [&](std::string_view flag, double fallback, double low) {
    auto text = args.value(flag);
    if (!text) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    return end != text->c_str() && *end == '\0' && std::isfinite(v) ? std::clamp(v, low, 1.0) : fallback;
  };
  mark.scale = share(p::kLogoScale, mark.scale, 0.01);
  mark.opacity = share(p::kLogoOpacity, mark.opacity, 0.0);
  return mark;
}

std::expected<Shape, std::string> shape_of(const Args& args) {
  Shape shape;
  if (auto name = args.value(p::kContainer); name && !name->empty()) {
    shape.container = nullptr;
    for (const auto& c : kContainers)
      if (c.name == *name) shape.container = &c;
    if (!shape.container) return std::unexpected(fmt::format("the container {} is not one this engine writes", *name));
  }
  shape.encoder = std::string(shape.container->video);
  if (auto codec = args.value(p::kVideoCodec); codec && !codec->empty()) {
    auto encoder = video_encoder(*codec);
    if (!encoder) return std::unexpected(fmt::format("the video codec {} is not one this engine writes", *codec));
    shape.encoder = std::string(*encoder);
  }
  auto& a = shape.codec_arguments;
  // The encoder's settings are the clips' own.
  a = video_encoder_arguments(shape.encoder);
  if (auto bitrate = args.value(p::kVideoBitrate)) {
    // kb/s, held to by a ceiling and a buffer of two seconds' worth, so the file keeps to its rate.
    auto rate = video_rate_arguments(*bitrate);
    if (!rate) return std::unexpected(rate.error());
    a.insert(a.end(), rate->begin(), rate->end());
  } else {
    // Quality 0..100 (more is better) as a constant rate factor 51..0; unasked, the clips' own.
    const auto quality = args.value(p::kQuality);
    const long crf = quality ? 51 - std::clamp(std::strtol(quality->c_str(), nullptr, 10), 0l, 100l) * 51 / 100 : kClipCrf;
    a.insert(a.end(), {"-crf", std::to_string(crf)});
    if (shape.encoder == "libvpx-vp9") a.insert(a.end(), {"-b:v", "0"});
  }
  // VP9 at the speed setting meant for files made while somebody waits:
  // about 60% of the default's time here, for 3% more bytes.
  if (shape.encoder == "libvpx-vp9") {
    a.insert(a.end(), {"-deadline", "good", "-cpu-used", "4", "-row-mt", "1"});
  }
  a.insert(a.end(), {"-pix_fmt", "yuv420p"});
  if (auto rate = args.value(p::kFrameRate)) a.insert(a.end(), {"-r", *rate});
  // Cut segments are joined again, so the sound is always encoded; copying
  // asks for the source's own quality.
  a.insert(a.end(), {"-c:a", std::string(shape.container->audio), "-b:a",
                     args.value(p::kAudioBitrate).value_or(args.has(p::kCopyAudio) ? "320k" : "128k")});
  if (shape.container->name == "mp4" || shape.container->name == "mov") a.insert(a.end(), {"-movflags", "+faststart"});
  a.insert(a.end(), {"-f", std::string(shape.container->muxer)});
  // Files drawn before exports carried their words, sized "1080" by height, held their bitrate to a
  // ceiling or drew the kit's logo in the watermark's place are not reused.
  shape.key = "short-side,subtitles,kbps,logo;";
  for (auto flag : {p::kContainer, p::kVideoCodec, p::kVideoBitrate, p::kQuality, p::kHeight, p::kFrameRate,
                    p::kAudioBitrate, p::kRangeStartMs, p::kRangeEndMs, p::kCopyAudio, p::kNoCaptions, p::kNoWatermark})
    if (args.has(flag)) shape.key += fmt::format("{}={};", flag, args.value(flag).value_or(""));
  if (auto mark = watermark_of(args)) {
    // A logo changed in place draws a new file.
    std::error_code ec;
    const auto size = fs::file_size(mark->path, ec);
    const auto when = fs::last_write_time(mark->path, ec).time_since_epoch().count();
    shape.key += fmt::format("logo={}|{}|{}|{}|{}|{};", mark->path, mark->corner, mark->scale, mark->opacity, size, when);
    shape.watermark = std::move(mark);
  }
  return shape;
}

// A cached file is reused only when whole: a picture, a sound and a length.
bool whole_file(const Environment& env, const fs::path& file) {
  auto facts = inspect_media(env, file);
  return facts && facts->has_video && facts->has_audio && facts->has_duration && facts->duration_ms > 0;
}

// A copy of its own (changing an exported file leaves the cache alone),
// written beside the target and renamed into place once whole.
std::error_code place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path partial = to.parent_path() / p::drawing_partial_name(to.filename().string(), util::random_hex(6));
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
  }
  return ec;
}

std::optional<std::uint64_t> whole(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::strtoull(text->c_str(), nullptr, 10);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> export_codec_arguments(const Args& args) {
  auto shape = shape_of(args);
  if (!shape) return std::unexpected(shape.error());
  return shape->codec_arguments;
}

std::expected<std::vector<std::string>, std::string> video_rate_arguments(std::string_view kbps) {
  unsigned long rate = 0;
  const bool digits = !kbps.empty() && kbps.size() <= 9 && kbps.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits) rate = std::strtoul(std::string(kbps).c_str(), nullptr, 10);
  if (!digits || rate < p::kLeastVideoKbps || rate > p::kMostVideoKbps)
    return std::unexpected(fmt::format("the video bitrate {} kb/s is not one this engine writes ({} to {})", kbps,
                                       p::kLeastVideoKbps, p::kMostVideoKbps));
  return std::vector<std::string>{"-b:v", fmt::format("{}k", rate), "-maxrate", fmt::format("{}k", rate), "-bufsize",
                                  fmt::format("{}k", 2 * rate)};
}

int export_clips(const Args& args, const Environment& env, const Log& log) {
  const auto work = args.value(p::kWorkDir);
  const auto into = args.value(p::kInto);
  const auto specs = args.value(p::kSpecs);
  if (!work || !into || !specs || specs->empty()) {
    log.error("export takes --work-dir, --into and --specs");
    return 2;
  }
  auto shape = shape_of(args);
  if (!shape) {
    log.error(shape.error());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(*into, ec);
  if (ec) {
    log.error(fmt::format("could not make the export folder {}: {}", *into, ec.message()));
    return 1;
  }
  const fs::path cache = fs::path(*work) / p::kExportsDir;
  fs::create_directories(cache, ec);

  Value clips = Value::array();
  std::uint64_t total = 0;
  std::set<std::string> used;
  for (const auto& spec_text : split_specs(*specs)) {
    const fs::path spec = fs::absolute(spec_text);
    auto stored = read_json(spec);
    if (!stored || !stored->is_object()) {
      log.error(util::failure_sentence(util::FailureKind::damaged_document), {{"path", spec.string()}});
      return 1;
    }
    ClipDocument document(std::move(*stored));
    take_place(document, args, spec, true);
    const std::uint64_t rank = document.rank.value_or(0);
    // A document never derived is known by its whole text.
    const std::string digest = document.render_digest.value_or(models::sha256_hex(json::compact(document.json())));
    const std::string name = models::sha256_hex(digest + "|" + shape->key).substr(0, 32);
    const fs::path cached = cache / (name + "." + std::string(shape->container->extension));
    // Named after the document ("clip-1-9x16"), so the shapes of one rank
    // never overwrite each other; a name met twice gets a number.
    const std::string stem = engine::clip_name_of(spec).value_or(fmt::format("clip-{}", rank));
    std::string unique = stem;
    for (int n = 2; !used.insert(unique).second; ++n) unique = fmt::format("{}-{}", stem, n);
    const fs::path target = fs::path(*into) / fmt::format("{}.{}", unique, shape->container->extension);
    // One drawing of a cached file at a time: a second export with the same
    // settings waits, then takes the file the first drew.
    const DrawingLock lock(cached);
    const bool reuse = fs::is_regular_file(cached, ec) && whole_file(env, cached);
    if (!reuse) fs::remove(cached, ec);
    if (reuse) {
      log.info(p::kReusingExport, {{"rank", rank}});
    } else {
      log.info(p::kExporting, {{"rank", rank}});
      DrawOptions options;
      options.target = cached;
      options.script = cache / (name + ".ass");
      options.captions = !args.has(p::kNoCaptions);
      options.watermark = shape->watermark;
      // The size asked for ("1080p") names the shorter side of the clip's own shape.
      if (auto height = args.value(p::kHeight)) {
        const unsigned long side = std::strtoul(height->c_str(), nullptr, 10);
        if (side < 2 || side > 8192) {
          log.error(fmt::format("the height {} is not one this engine writes", *height));
          return 1;
        }
        options.short_side = static_cast<std::uint32_t>(side);
      }
      options.subtitle_codec = std::string(shape->container->subtitles);
      options.range_start_ms = whole(args.value(p::kRangeStartMs));
      options.range_end_ms = whole(args.value(p::kRangeEndMs));
      options.codec_arguments = shape->codec_arguments;
      if (auto drawn = draw_clip(env, log, spec, document, options); !drawn) {
        log_failure(log, env, drawn.error(), "exporting the clips");
        return 1;
      }
    }
    if (auto placed = place(cached, target)) {
      log.error(fmt::format("could not write {}: {}", target.string(), placed.message()));
      return 1;
    }
    const std::uint64_t bytes = fs::file_size(target, ec);
    total += bytes;
    clips.push_back({{"rank", rank}, {"path", target.string()}, {"bytes", bytes}, {"encoded", !reuse}});
  }
  const std::string text =
      json::compact(Value{{"directory", *into}, {"clips", std::move(clips)}, {"bytes", total}}) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tolvo
