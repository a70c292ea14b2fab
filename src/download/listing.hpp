#pragma once
// What a link lists: the downloader's single JSON document about one video,
// read into a Listing or refused with a DownloadError. The runs themselves
// are the Runner's (runner.hpp).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/error.hpp"
#include "json/value.hpp"
#include "library/chapter.hpp"
#include "platform/process.hpp"

namespace download {

// A link whose file has no moving picture, whatever its length.
inline constexpr std::string_view kNotAVideo = "This file can't be read as a video. It may be damaged, or not a video at all.";

// A chapter of the source, as the project record keeps it.
using library::Chapter;

struct Listing {
  std::string title;
  std::uint64_t duration_ms = 0;
  std::optional<std::uint64_t> filesize_approx;
  std::string source;    // the site, as the downloader names its extractor
  std::string page_url;  // where the video is, always a link that passes is_link
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::optional<double> frame_rate;
  std::vector<Chapter> chapters;  // sorted by start

  friend bool operator==(const Listing&, const Listing&) = default;
};

// The link check of the link commands: trimmed, it begins with "https://" or
// "http://" as written and is at least 12 bytes long.
bool is_link(std::string_view text);
inline constexpr std::string_view kNotALink = "That is not a link. Paste the address of a video.";

// Seconds as whole milliseconds, truncated; negative and not-a-number give 0,
// anything beyond the range the largest value.
std::uint64_t seconds_to_ms(double seconds);

// What the measuring tool (ffprobe in the application) found in the media
// at an http(s) address: whether it holds a moving picture (not a still, not
// text drawn as one, not a sound file's cover) and its length, none when the
// media has no fixed length.
struct Measured {
  bool picture = false;
  std::optional<double> seconds;
};

// A measurement, or the sentence (or the tool's line) refusing the media.
using Measure = std::function<std::expected<Measured, std::string>(std::string_view address)>;

// Reads the downloader's listing of `link`. A listing without a positive
// duration is a live stream when it says so; otherwise `measure` (when given)
// is asked about the listed media address ("url", else the link): media
// without a moving picture is not a video, whatever its length; media with one
// but no fixed length is a live stream; media it could not read is refused as
// the tool said.
std::expected<Listing, DownloadError> parse_listing(std::string_view text, std::string_view link,
                                                    const Measure& measure = {});

// The chapters of one "chapters" element: nothing unless it is an object with
// numeric start and end times that span at least a second within the video.
std::optional<Chapter> chapters_from(const json::Value& element, double duration_seconds);

// The non-blank strings of an array, trimmed, in order; nothing for any other value.
std::vector<std::string> strings(const json::Value& value);

// The answer of `inspect_link`: the listing's fields, in the page's order.
json::Value listing_answer(const Listing& listing);

// ffprobe's run on a linked address as a measurement (Runner::measure): a
// run that could not start, timed out, failed or answered no JSON is refused
// with a sentence, or with ffprobe's line naming an HTTP status.
std::expected<Measured, std::string> measured_answer(const std::expected<platform::Output, std::string>& out);

}  // namespace download
