#include "download/listing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "json/parse.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace download {
namespace {

constexpr std::string_view kTarget = "tolvo::download::listing";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr double kTwoTo64 = 18446744073709551616.0;

// A non-negative whole number as unsigned, saturating; NaN and negatives give 0.
std::uint64_t saturated(double whole) {
  if (!(whole > 0)) return 0;
  if (whole >= kTwoTo64) return kMax;
  return static_cast<std::uint64_t>(whole);
}

std::uint64_t times_1000(std::uint64_t value) { return value > kMax / 1000 ? kMax : value * 1000; }

// Whole seconds of a chapter time: halves away from zero, negatives to 0.
std::uint64_t whole_seconds(double seconds) { return saturated(std::round(seconds)); }

std::string text_or(const json::Value& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// The listing says it is live, or will be, or was a moment ago.
bool marked_live(const json::Value& listing) {
  if (json::member(listing, "is_live") == true) return true;
  const auto& status = json::member(listing, "live_status");
  return status == "is_live" || status == "is_upcoming" || status == "post_live";
}

std::optional<double> positive_seconds(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  double seconds = value.get<double>();
  if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::optional<std::uint64_t> whole_size(const json::Value& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

// A still picture (an image demuxer's), text drawn as a picture (the
// terminal-art demuxers'), or a sound file's cover is no moving picture.
bool moving_picture(const json::Value& stream) {
  static constexpr std::string_view kDrawnText[] = {"ansi", "bintext", "xbin", "idf"};
  if (json::member(stream, "codec_type") != "video") return false;
  if (json::member(json::member(stream, "disposition"), "attached_pic") == 1) return false;
  const auto& codec = json::member(stream, "codec_name");
  return !(codec.is_string() && std::ranges::find(kDrawnText, codec.get<std::string>()) != std::end(kDrawnText));
}

// ffprobe's JSON answer of streams and format as a measurement.
Measured measured_of(const json::Value& answer) {
  Measured out;
  const auto& format = json::member(answer, "format");
  const auto& name = json::member(format, "format_name");
  const bool still = name.is_string() && (name == "image2" || name.get<std::string>().ends_with("_pipe"));
  if (const auto& streams = json::member(answer, "streams"); streams.is_array() && !still)
    out.picture = std::any_of(streams.begin(), streams.end(), moving_picture);
  // ffprobe writes the length as text, "N/A" when it has none.
  const auto& duration = json::member(format, "duration");
  if (duration.is_string()) {
    const std::string text = duration.get<std::string>();
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(seconds) && seconds > 0) out.seconds = seconds;
  }
  return out;
}

}  // namespace

bool is_link(std::string_view text) {
  auto trimmed = util::trim(text);
  // A control byte inside (a NUL, a line break) would be dropped or cut the
  // link short on its way to the downloader.
  if (std::any_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
    return false;
  return trimmed.size() >= 12 && (trimmed.starts_with("https://") || trimmed.starts_with("http://"));
}

std::uint64_t seconds_to_ms(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  return saturated(std::trunc(seconds * 1000.0));
}

std::vector<std::string> strings(const json::Value& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value) {
    if (!item.is_string()) continue;
    auto trimmed = util::trim(item.get_ref<const std::string&>());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::optional<Chapter> chapters_from(const json::Value& element, double duration_seconds) {
  if (!element.is_object()) return std::nullopt;
  const auto& start = json::member(element, "start_time");
  const auto& end = json::member(element, "end_time");
  if (!start.is_number() || !end.is_number()) return std::nullopt;

  Chapter chapter;
  chapter.start_ms = times_1000(whole_seconds(start.get<double>()));
  // The video's length to the nearest millisecond, cut down to a whole second.
  const std::uint64_t limit_ms = times_1000(saturated(std::round(duration_seconds * 1000.0)) / 1000);
  chapter.end_ms = std::min(times_1000(whole_seconds(end.get<double>())), limit_ms);
  if (chapter.start_ms > kMax - 1000 || chapter.end_ms < chapter.start_ms + 1000) return std::nullopt;
  chapter.title = std::string(util::trim(text_or(json::member(element, "title"), "")));
  return chapter;
}

std::expected<Listing, DownloadError> parse_listing(std::string_view text, std::string_view link,
                                                    const Measure& measure) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(DownloadError::unreadable());
  const json::Value& value = *parsed;
  if (value.is_object() && value.contains("entries")) return std::unexpected(DownloadError::playlist());
  if (!value.is_object() || value.empty()) return std::unexpected(DownloadError::unreadable());

  auto seconds = positive_seconds(json::member(value, "duration"));
  if (!seconds) {
    // No length given: a live stream when the listing says so; else a plain
    // file behind a direct link, whose length the file itself tells.
    if (marked_live(value) || !measure) return std::unexpected(DownloadError::live());
    const auto& media = json::member(value, "url");
    auto measured = measure(media.is_string() ? std::string_view(media.get_ref<const std::string&>()) : link);
    if (!measured) return std::unexpected(DownloadError::failed(measured.error()));
    if (!measured->picture) return std::unexpected(DownloadError::failed(std::string(kNotAVideo)));
    seconds = measured->seconds;
    if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds)) return std::unexpected(DownloadError::live());
  }

  Listing listing;
  listing.title = text_or(json::member(value, "title"), "Untitled");
  listing.duration_ms = seconds_to_ms(*seconds);
  listing.filesize_approx =
      whole_size(value.contains("filesize_approx") ? value["filesize_approx"] : json::member(value, "filesize"));
  const auto& site = value.contains("extractor_key") ? value["extractor_key"] : json::member(value, "extractor");
  listing.source = text_or(site, "link");
  // The page address is the downloader's word; it is kept, fetched and shown
  // as a link only when it is one.
  const auto& page = json::member(value, "webpage_url");
  listing.page_url = page.is_string() && is_link(page.get_ref<const std::string&>()) ? page.get<std::string>()
                                                                                      : std::string(link);
  listing.categories = strings(json::member(value, "categories"));
  listing.tags = strings(json::member(value, "tags"));
  if (const auto& fps = json::member(value, "fps"); fps.is_number()) listing.frame_rate = fps.get<double>();
  if (const auto& chapters = json::member(value, "chapters"); chapters.is_array()) {
    for (const auto& element : chapters)
      if (auto chapter = chapters_from(element, *seconds)) listing.chapters.push_back(std::move(*chapter));
    std::stable_sort(listing.chapters.begin(), listing.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.start_ms < b.start_ms; });
  }
  return listing;
}

json::Value listing_answer(const Listing& listing) {
  json::Value chapters = json::Value::array();
  for (const auto& chapter : listing.chapters)
    chapters.push_back(json::Value{{"title", chapter.title}, {"start_ms", chapter.start_ms}, {"end_ms", chapter.end_ms}});
  json::Value answer = json::Value::object();
  answer["title"] = listing.title;
  answer["duration_ms"] = listing.duration_ms;
  answer["source"] = listing.source;
  answer["url"] = listing.page_url;
  answer["categories"] = listing.categories;
  answer["tags"] = listing.tags;
  answer["filesize_approx"] = listing.filesize_approx ? json::Value(*listing.filesize_approx) : json::Value(nullptr);
  answer["frame_rate"] = listing.frame_rate ? json::Value(*listing.frame_rate) : json::Value(nullptr);
  answer["chapters"] = std::move(chapters);
  return answer;
}

std::expected<Measured, std::string> measured_answer(const std::expected<platform::Output, std::string>& out) {
  if (!out) {
    logging::warn(kTarget, "ffprobe could not be started", {{"error", out.error()}});
    return std::unexpected(DownloadError::unreadable().message());
  }
  if (out->timed_out) return std::unexpected(std::string("The site took too long to answer. Try again later."));
  const auto said = util::to_valid_utf8(out->stderr_bytes);
  if (!out->status.success()) {
    logging::info(kTarget, "ffprobe could not read the linked media", {{"output", util::trim(said)}});
    // An HTTP status is said in the application's words; anything else ffprobe
    // could not open is no video it can read.
    if (said.find("Server returned") != std::string::npos) return std::unexpected(std::string(util::trim(said)));
    return std::unexpected(std::string(kNotAVideo));
  }
  auto answer = json::parse(util::to_valid_utf8(out->stdout_bytes));
  if (!answer) {
    logging::warn(kTarget, "ffprobe's answer could not be read", {{"error", answer.error()}});
    return std::unexpected(std::string(kNotAVideo));
  }
  return measured_of(*answer);
}

}  // namespace download
