/*
 * Checks how the downloader's JSON text becomes a Listing or a refusal, without starting any
 * program. Most tests build a JSON value, dump it to text and send it through parse_listing, while
 * the helpers for chapters, string lists, lengths and links are also called directly. Where a
 * length is missing, a fake measuring callback takes the place of ffprobe and records which
 * address it was asked about. The last test goes the other way and fixes the exact JSON that
 * listing_answer writes.
 */
#include "download/listing.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/parse.hpp"

namespace download {
namespace {

using json::Value;
// Also the expected fallback: parse_listing uses it as the page address when the listing has no
// acceptable one, and measures it when the listing names no media address.
constexpr std::string_view kLink = "https://video.example/watch?v=1";
// Lengths too large for the millisecond field stop at this value instead of wrapping round.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A listing of `extra` over a plain 60-second video.
std::expected<Listing, DownloadError> listed(const Value& extra, const Measure& measure = {}) {
  // Keys in extra replace these two, so a case names only what it is about. With the duration of
  // 60 left in place, no measuring is needed.
  Value listing{{"title", "Talk"}, {"duration", 60}};
  for (const auto& [key, value] : extra.items()) listing[key] = value;
  return parse_listing(listing.dump(), kLink, measure);
}

TEST(ParseListing, RefusesWhatIsNotOneVideoOfFixedLength) {
  struct Case {
    const char* text;
    DownloadError::Kind kind;
  };
  // The order of the checks shows here. Text that is not a JSON object with something in it is
  // Unreadable, then the mere presence of "entries" means Playlist, even when it is null or a
  // duration stands beside it. Only then is the length looked at, and a zero, negative, null,
  // textual or absent one gives Live. So {} is Unreadable, but {"title": "x"} gets as far as the
  // length.
  const Case cases[] = {
      {"", DownloadError::Kind::Unreadable},
      {"{\"title\": ", DownloadError::Kind::Unreadable},
      {"Some warning\n{\"duration\": 5}", DownloadError::Kind::Unreadable},
      {R"({"entries": [], "duration": 60})", DownloadError::Kind::Playlist},  // the playlist test comes first
      {R"({"entries": null})", DownloadError::Kind::Playlist},
      {"[1, 2]", DownloadError::Kind::Unreadable},
      {"null", DownloadError::Kind::Unreadable},  // what the downloader prints for a page it could not fetch
      {"{}", DownloadError::Kind::Unreadable},
      {R"({"duration": 0})", DownloadError::Kind::Live},
      {R"({"duration": -5})", DownloadError::Kind::Live},
      {R"({"duration": null})", DownloadError::Kind::Live},
      {R"({"duration": "60"})", DownloadError::Kind::Live},
      {R"({"title": "x"})", DownloadError::Kind::Live},
  };
  for (const auto& c : cases) {
    // No measure is passed, so a missing length cannot be looked up and is refused at once.
    auto listing = parse_listing(c.text, kLink);
    ASSERT_FALSE(listing) << c.text;
    EXPECT_EQ(listing.error().kind(), c.kind) << c.text;
  }
}

TEST(ParseListing, FieldsAndTheirDefaults) {
  // 12.3456 seconds are 12345.6 ms, cut to 12345 and not rounded up to 12346.
  auto plain = parse_listing(R"({"duration": 12.3456})", kLink);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (Listing{"Untitled", 12345, std::nullopt, "link", std::string(kLink), {}, {}, std::nullopt, {}}));

  struct Case {
    const char* label;
    Value extra;
    // Each case looks at one field only, so a new field with a default does not disturb the
    // others.
    std::function<void(const Listing&)> check;
  };
  const Case cases[] = {
      {"empty title stays empty", {{"title", ""}}, [](const Listing& l) { EXPECT_EQ(l.title, ""); }},
      {"null title", {{"title", nullptr}}, [](const Listing& l) { EXPECT_EQ(l.title, "Untitled"); }},
      {"duration 1e300 saturates", {{"duration", 1e300}}, [](const Listing& l) { EXPECT_EQ(l.duration_ms, kMax); }},
      {"size written whole", {{"filesize_approx", 12345}},
       [](const Listing& l) { EXPECT_EQ(l.filesize_approx, 12345u); }},
      {"size written 12345.0", {{"filesize_approx", 12345.0}},
       [](const Listing& l) { EXPECT_EQ(l.filesize_approx, std::nullopt); }},
      {"negative size", {{"filesize_approx", -1}}, [](const Listing& l) { EXPECT_EQ(l.filesize_approx, std::nullopt); }},
      {"null approximate size hides the exact one", {{"filesize_approx", nullptr}, {"filesize", 500}},
       [](const Listing& l) { EXPECT_EQ(l.filesize_approx, std::nullopt); }},
      {"exact size without the key", {{"filesize", 500}}, [](const Listing& l) { EXPECT_EQ(l.filesize_approx, 500u); }},
      {"extractor key", {{"extractor_key", "Youtube"}, {"extractor", "youtube"}},
       [](const Listing& l) { EXPECT_EQ(l.source, "Youtube"); }},
      {"null extractor key", {{"extractor_key", nullptr}, {"extractor", "youtube"}},
       [](const Listing& l) { EXPECT_EQ(l.source, "link"); }},
      {"extractor alone", {{"extractor", "generic"}}, [](const Listing& l) { EXPECT_EQ(l.source, "generic"); }},
      {"page address", {{"webpage_url", "https://video.example/v/1"}},
       [](const Listing& l) { EXPECT_EQ(l.page_url, "https://video.example/v/1"); }},
      // The page address is kept, fetched and shown: only a link counts.
      {"page address that is no link", {{"webpage_url", "file:///etc/passwd"}},
       [](const Listing& l) { EXPECT_EQ(l.page_url, kLink); }},
      {"page address too short", {{"webpage_url", "http://a"}}, [](const Listing& l) { EXPECT_EQ(l.page_url, kLink); }},
      {"categories", {{"categories", {"  Education ", "", 5, "Talks"}}},
       [](const Listing& l) { EXPECT_EQ(l.categories, (std::vector<std::string>{"Education", "Talks"})); }},
      {"tags not a list", {{"tags", "one"}}, [](const Listing& l) { EXPECT_TRUE(l.tags.empty()); }},
      {"whole fps", {{"fps", 25}}, [](const Listing& l) { EXPECT_EQ(l.frame_rate, 25.0); }},
      {"fractional fps", {{"fps", 29.97}}, [](const Listing& l) { EXPECT_EQ(l.frame_rate, 29.97); }},
      {"fps as text", {{"fps", "25"}}, [](const Listing& l) { EXPECT_EQ(l.frame_rate, std::nullopt); }},
  };
  for (const auto& c : cases) {
    auto listing = listed(c.extra);
    ASSERT_TRUE(listing) << c.label;
    c.check(*listing);
  }
}

TEST(ParseListing, ChaptersKeptWithinTheVideoAndSortedStably) {
  // Elements that are not objects, and the one whose start is text, are skipped without losing the
  // rest. Two chapters start at 10 seconds; they must keep their input order, "Second" before
  // "Second too", which an unstable sort would not promise. A missing title becomes empty, and "
  // Third " is trimmed.
  const Value out_of_order = {
      {{"start_time", 30}, {"end_time", 45}, {"title", " Third "}},
      {{"start_time", 10}, {"end_time", 20}, {"title", "Second"}},
      "not an object",
      5,
      nullptr,
      {{"start_time", 10}, {"end_time", 30}, {"title", "Second too"}},
      {{"start_time", 0}, {"end_time", 10}},
      {{"start_time", "0"}, {"end_time", 10}, {"title", "text start"}},
  };
  auto listing = listed({{"chapters", out_of_order}});
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->chapters, (std::vector<Chapter>{{"", 0, 10000},
                                                     {"Second", 10000, 20000},
                                                     {"Second too", 10000, 30000},
                                                     {"Third", 30000, 45000}}));

  // Chapters that are not a list give none, and the listing is still accepted.
  EXPECT_TRUE(listed({{"chapters", "none"}})->chapters.empty());
}

TEST(ChaptersFrom, WholeSecondsWithinTheDuration) {
  struct Case {
    Value element;
    // In seconds, as the downloader gives it, while the expected chapter is in milliseconds.
    double duration;
    std::optional<Chapter> expected;
  };
  // Both ends are rounded to whole seconds and then held between 0 and the video's length in whole
  // seconds; a chapter with nothing left between them is dropped. With a length of 125.4 the limit
  // is 125, so 0 to 200 becomes 0 to 125000 ms, and 125 to 200 becomes empty and goes. For 1e300
  // the end is the largest whole second that fits in 64 bits of milliseconds, hence kMax / 1000 *
  // 1000.
  const Case cases[] = {
      {{{"start_time", 10.5}, {"end_time", 11.4}}, 60, std::nullopt},  // 11000 to 11000
      {{{"start_time", 10}, {"end_time", 11}, {"title", 7}}, 60, Chapter{"", 10000, 11000}},
      {{{"start_time", 9.5}, {"end_time", 12.5}}, 60, Chapter{"", 10000, 13000}},  // halves away from zero
      {{{"start_time", -4}, {"end_time", 2}}, 60, Chapter{"", 0, 2000}},
      {{{"start_time", 100}, {"end_time", 400}}, 300.2, Chapter{"", 100000, 300000}},
      {{{"start_time", 0}, {"end_time", 200}}, 125.4, Chapter{"", 0, 125000}},
      {{{"start_time", 125}, {"end_time", 200}}, 125.4, std::nullopt},  // starts at the limit
      {{{"start_time", 0}, {"end_time", 1e300}}, 1e300, Chapter{"", 0, kMax / 1000 * 1000}},
      {{{"start_time", 1e300}, {"end_time", 1e300}}, 1e300, std::nullopt},
      {{{"start_time", 0}}, 60, std::nullopt},
      {Value::array({0, 10}), 60, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(chapters_from(c.element, c.duration), c.expected) << c.element.dump();
}

TEST(Strings, TrimmedNonBlankStringsInOrder) {
  // Repeats are kept, and the number and the null are skipped without ending the list. Anything
  // but an array, even a single string, gives an empty result.
  EXPECT_EQ(strings(Value::parse(R"([" a ", "", "  ", 5, null, "b", "a"])")), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(strings(Value::parse(R"({"a": "b"})")).empty());
  EXPECT_TRUE(strings(Value("a")).empty());
  EXPECT_TRUE(strings(Value()).empty());
}

// A listing without a length is a live stream only when it says so, or when
// the file behind a direct link is a moving picture without a fixed length;
// a file without a moving picture is not a video, whatever its length.
TEST(ParseListing, LengthOfAnUnmarkedListingIsMeasured) {
  std::vector<std::string> asked;
  using Measuring = std::expected<Measured, std::string>;
  // Makes a callback that gives the same answer each time. It holds asked by reference, so the
  // vector has to outlive it, and its own copy of the answer.
  auto measure = [&](Measuring found) {
    return [&asked, found](std::string_view address) {
      asked.emplace_back(address);
      return found;
    };
  };
  // Also given to the listings marked live: the measurement would have accepted them, so their
  // refusal can only come from the mark.
  const Measuring video_of_60{Measured{true, 60.0}};
  constexpr std::string_view kLive = "That link has no fixed length. A live stream cannot be clipped until it ends.";
  const std::string k404 = "This page can't be found (404). Check the link and try again.";
  struct Case {
    const char* label;
    Value listing;
    Measuring measured;
    std::optional<std::uint64_t> duration_ms;  // nullopt: refused
    std::vector<std::string> asked;
    // Cases that leave this out expect the live stream sentence.
    std::string_view refusal = kLive;
  };
  // The listing's own url is measured if it has one, otherwise the link. The marks is_live,
  // is_upcoming and post_live refuse without measuring, while was_live is a finished recording and
  // is measured like an unmarked listing. A usable duration in the listing wins over everything:
  // with 30 seconds given, neither is_live nor the measurement is consulted. A failed measurement
  // is worded for the reader, as with the 404, and is not reported as a live stream.
  const Case cases[] = {
      {"the file answers 404: not live", {{"url", "https://cdn.example/v.mp4"}},
       std::unexpected(std::string("https://cdn.example/v.mp4: Server returned 404 Not Found")), std::nullopt,
       {"https://cdn.example/v.mp4"}, k404},
      {"direct link, measured", {{"duration", nullptr}}, video_of_60, 60000, {std::string(kLink)}},
      {"the listed media address is measured", {{"url", "https://cdn.example/v.mp4"}}, Measured{true, 12.5}, 12500,
       {"https://cdn.example/v.mp4"}},
      {"zero duration, measured", {{"duration", 0}}, Measured{true, 3.0}, 3000, {std::string(kLink)}},
      {"a picture without a length: live", {{"duration", nullptr}}, Measured{true, std::nullopt}, std::nullopt,
       {std::string(kLink)}},
      {"a picture measured zero: live", {{"duration", nullptr}}, Measured{true, 0.0}, std::nullopt, {std::string(kLink)}},
      {"nothing measured: not a video", {{"duration", nullptr}}, Measured{false, std::nullopt}, std::nullopt,
       {std::string(kLink)}, kNotAVideo},
      {"a sound with a length: not a video", {{"url", "https://cdn.example/a.mp3"}}, Measured{false, 300.0}, std::nullopt,
       {"https://cdn.example/a.mp3"}, kNotAVideo},
      {"the file is not a video: not live", {{"url", "https://cdn.example/a.png"}}, std::unexpected(std::string(kNotAVideo)),
       std::nullopt, {"https://cdn.example/a.png"}, kNotAVideo},
      {"marked live", {{"is_live", true}}, video_of_60, std::nullopt, {}},
      {"live status", {{"live_status", "is_live"}}, video_of_60, std::nullopt, {}},
      {"upcoming", {{"live_status", "is_upcoming"}}, video_of_60, std::nullopt, {}},
      {"just ended", {{"live_status", "post_live"}}, video_of_60, std::nullopt, {}},
      {"was live, now a recording", {{"live_status", "was_live"}}, video_of_60, 60000, {std::string(kLink)}},
      {"marked live with a duration", {{"duration", 30}, {"is_live", true}}, Measured{false, std::nullopt}, 30000, {}},
  };
  for (const auto& c : cases) {
    // The list is shared by all the callbacks, so it must be empty before each case.
    asked.clear();
    auto listing = parse_listing(c.listing.dump(), kLink, measure(c.measured));
    // Checked before the split between refused and accepted, so an empty expected list proves for
    // either kind that nothing was measured.
    EXPECT_EQ(asked, c.asked) << c.label;
    if (!c.duration_ms) {
      ASSERT_FALSE(listing) << c.label;
      EXPECT_EQ(listing.error().message(), c.refusal) << c.label;
      continue;
    }
    ASSERT_TRUE(listing) << c.label;
    EXPECT_EQ(listing->duration_ms, *c.duration_ms) << c.label;
  }
}

// Covers the values that a plain cast could not take: converting NaN, or a double outside the
// range, to an integer is undefined in C++. 0.0019 seconds are 1.9 ms and are cut to 1.
TEST(SecondsToMs, TruncatesAndSaturates) {
  EXPECT_EQ(seconds_to_ms(60), 60000u);
  EXPECT_EQ(seconds_to_ms(0.0019), 1u);
  EXPECT_EQ(seconds_to_ms(-1), 0u);
  EXPECT_EQ(seconds_to_ms(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(seconds_to_ms(std::numeric_limits<double>::infinity()), kMax);
  EXPECT_EQ(seconds_to_ms(1e300), kMax);
}

TEST(IsLink, SchemeAsWrittenAndTwelveBytes) {
  struct Case {
    std::string text;
    bool link;
  };
  // The case with the zero byte gives its length of 25, because a string built from the bare
  // literal would end at that byte and leave a valid link of 23 bytes.
  const Case cases[] = {
      {"http://a.com", true},     {"http://a.co", false},          {"https://a.co", true},
      {"  https://a.co  ", true}, {"HTTPS://video.example", false}, {"ftp://video.example", false},
      {"", false},                {"https://", false},              {"video.example/watch", false},
      // A control byte inside is refused, not dropped; blanks around it are trimmed.
      {std::string("https://video.example/a\0b", 25), false},
      {"https://video.example/a\nb", false},
      {"https://video.example/a\rb", false},
      {"https://video.example/a\tb", false},
      {"https://video.example/a\x7f", false},
      {" https://video.example/a\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_link(c.text), c.link) << '"' << c.text << '"';
}

TEST(ListingAnswer, KeysInThePagesOrder) {
  Listing listing{"A test clip", 60000, std::nullopt, "Generic", "http://127.0.0.1:1/page.html", {}, {}, 25.0,
                  {{"Intro", 0, 5000}}};
  // Compared as text, since comparing parsed values could hide a change in key order. A missing
  // size is written as null and not left out, empty lists stay as [], and the frame rate keeps its
  // decimal as 25.0.
  EXPECT_EQ(listing_answer(listing).dump(),
            R"({"title":"A test clip","duration_ms":60000,"source":"Generic","url":"http://127.0.0.1:1/page.html",)"
            R"("categories":[],"tags":[],"filesize_approx":null,"frame_rate":25.0,)"
            R"("chapters":[{"title":"Intro","start_ms":0,"end_ms":5000}]})");
}

}  // namespace
}  // namespace download
