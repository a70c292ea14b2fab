#pragma once
// What a link lists: the downloader's single JSON document about one video,
// read into a Listing or refused with a DownloadError; and the listing runs
// themselves, with one update of the working copy and one retry when the
// downloader looks outdated.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/downloader.hpp"
#include "download/error.hpp"
#include "download/settings.hpp"
#include "json/value.hpp"
#include "library/chapter.hpp"

namespace download {

// A link whose file, not marked live, tells no length: not a video.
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

// The length in seconds of the media at an http(s) address (ffprobe in the
// application): a length, nothing when the media has no fixed length, or the
// measuring tool's refusal when it could not be read at all.
using Measure = std::function<std::expected<std::optional<double>, std::string>(std::string_view address)>;

// Reads the downloader's listing of `link`. A listing without a positive
// duration is a live stream when it says so; otherwise `measure` (when given)
// is asked for the length of the listed media address ("url", else the link),
// and media it could not read at all is refused as the tool said, not as live.
std::expected<Listing, DownloadError> parse_listing(std::string_view text, std::string_view link,
                                                    const Measure& measure = {});

// The chapters of one "chapters" element: nothing unless it is an object with
// numeric start and end times that span at least a second within the video.
std::optional<Chapter> chapters_from(const json::Value& element, double duration_seconds);

// The non-blank strings of an array, trimmed, in order; nothing for any other value.
std::vector<std::string> strings(const json::Value& value);

// The answer of `inspect_link`: the listing's fields, in the page's order.
json::Value listing_answer(const Listing& listing);

// What a listing run needs of the application.
struct ListingRun {
  const DownloadStore& store;
  std::filesystem::path deno;
  Downloader downloader;
  std::filesystem::path ffprobe;
};

// Measures an http(s) address with ffprobe (15 s at most): nothing for any
// other address or when no finite positive length comes back; ffprobe's
// error line when it could not open the media.
std::expected<std::optional<double>, std::string> measure_with_ffprobe(const std::filesystem::path& ffprobe, std::string_view address);

// One downloader run in listing mode.
std::expected<Listing, DownloadError> listing_once(const ListingRun& run, std::string_view link);

// listing_once, and when that fails like an outdated downloader: the update
// run of the working copy, then listing_once again, whatever it gives.
std::expected<Listing, DownloadError> read_listing(const ListingRun& run, std::string_view link);

}  // namespace download
