// export: draws each clip document into the export folder with the asked
// container, codec, quality or bitrate, height, rate and stretch. Files are
// kept in the work folder's export cache by the document's render digest and
// the flags, so an export repeated unchanged copies them instead.
#include <algorithm>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "clip.hpp"
#include "settings/encoding.hpp"
#include "engine/protocol.hpp"
#include "job_model/models.hpp"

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
};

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
    a.insert(a.end(), {"-b:v", *bitrate + "k"});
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
  // Files drawn before exports carried their words, or sized "1080" by height, are not reused.
  shape.key = "short-side,subtitles;";
  for (auto flag : {p::kContainer, p::kVideoCodec, p::kVideoBitrate, p::kQuality, p::kHeight, p::kFrameRate,
                    p::kAudioBitrate, p::kRangeStartMs, p::kRangeEndMs, p::kCopyAudio, p::kNoCaptions, p::kNoWatermark})
    if (args.has(flag)) shape.key += fmt::format("{}={};", flag, args.value(flag).value_or(""));
  return shape;
}

// A copy of its own: changing an exported file leaves the cache alone.
std::error_code place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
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
    auto document = read_json(spec);
    if (!document || !document->is_object()) {
      log.error(fmt::format("the clip document {} could not be read", spec.string()));
      return 1;
    }
    const std::uint64_t rank = unsigned_at(*document, "rank", 0);
    const Value& drawn = json::member(*document, engine::kRenderDigest);
    const std::string digest = drawn.is_string() ? drawn.get<std::string>() : models::sha256_hex(json::compact(*document));
    const std::string name = models::sha256_hex(digest + "|" + shape->key).substr(0, 32);
    const fs::path cached = cache / (name + "." + std::string(shape->container->extension));
    // Named after the document ("clip-1-9x16"), so the shapes of one rank
    // never overwrite each other; a name met twice gets a number.
    const std::string stem = engine::clip_name_of(spec).value_or(fmt::format("clip-{}", rank));
    std::string unique = stem;
    for (int n = 2; !used.insert(unique).second; ++n) unique = fmt::format("{}-{}", stem, n);
    const fs::path target = fs::path(*into) / fmt::format("{}.{}", unique, shape->container->extension);
    const bool reuse = fs::is_regular_file(cached, ec);
    if (reuse) {
      log.info(p::kReusingExport, {{"rank", rank}});
    } else {
      log.info(p::kExporting, {{"rank", rank}});
      DrawOptions options;
      options.target = cached;
      options.script = cache / (name + ".ass");
      options.captions = !args.has(p::kNoCaptions);
      options.watermark = !args.has(p::kNoWatermark);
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
      if (auto drawn = draw_clip(env, log, spec, *document, options); !drawn) {
        log.error(drawn.error());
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
