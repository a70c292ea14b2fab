// The link commands through tolvoclip-headless with Debian's downloader and a
// video site on 127.0.0.1: a page described, a project made from it and
// processed, a direct link measured, a live stream and files without a picture
// refused, and a linked video imported into a project's media.
#include <gtest/gtest.h>

#include "library/options.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "testing/video_site.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::error_of;
using testing_support::Headless;
using testing_support::TempDir;
using testing_support::value_of;

constexpr auto kListing = std::chrono::seconds(120);
constexpr std::string_view kNotALink = "That is not a link. Paste the address of a video.";

// One site, one data folder and one running host for the whole file.
class HeadlessLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    site = new testing_support::VideoSite(dir->path() / "site", 60);
    // A live stream: a playlist that has not ended.
    auto hls = dir->path() / "site" / "hls";
    fs::create_directories(hls);
    auto out = platform::run_to_end(platform::Command{
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", (dir->path() / "site" / "clip.mp4").string(), "-c",
                   "copy", "-t", "8", "-f", "hls", "-hls_time", "2", "-hls_list_size", "3", "-hls_flags",
                   "omit_endlist", (hls / "live.m3u8").string()}});
    ASSERT_TRUE(out && out->status.success());
    // Files without a moving picture: text (which ffprobe reads as terminal
    // art without a length), and a sound with a length.
    std::string text;
    for (int line = 0; line < 2000; ++line) text += fmt::format("line {} of the notes, words and more words\n", line);
    testing_support::write_text(dir->path() / "site" / "notes.txt", text);
    out = platform::run_to_end(platform::Command{
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
                   (dir->path() / "site" / "tone.mp3").string()}});
    ASSERT_TRUE(out && out->status.success());
    testing_support::install_models(data());
    host = new Headless(data(), {{"TOLVO_LOG", "info"}});
  }
  static void TearDownTestSuite() {
    delete host;
    delete site;
    delete dir;
  }
  static fs::path data() { return dir->path() / "data"; }

  static Value options(std::uint64_t clips) {
    auto o = library::JobOptions::defaults();
    o.describe_clips = false;
    o.clip_count = clips;
    o.clip_length = "short";
    return *json::to_value(o);
  }

  static TempDir* dir;
  static testing_support::VideoSite* site;
  static Headless* host;
};

TempDir* HeadlessLinks::dir = nullptr;
testing_support::VideoSite* HeadlessLinks::site = nullptr;
Headless* HeadlessLinks::host = nullptr;

TEST_F(HeadlessLinks, InspectsAPageADirectLinkAndALiveStream) {
  auto page = value_of(host->call("inspect_link", Value{{"url", site->page_url()}}, kListing));
  EXPECT_EQ(page.dump(), Value({{"title", "A test clip"},
                                {"duration_ms", 60000},
                                {"source", "Generic"},
                                {"url", site->page_url()},
                                {"categories", Value::array()},
                                {"tags", Value::array()},
                                {"filesize_approx", nullptr},
                                {"frame_rate", nullptr},
                                {"chapters", Value::array()}})
                             .dump());

  // The downloader gives no length for a plain file; the file itself does.
  auto direct = value_of(host->call("inspect_link", Value{{"url", site->direct_url()}}, kListing));
  EXPECT_EQ(direct["duration_ms"], 60000);
  EXPECT_EQ(direct["url"], site->direct_url());

  EXPECT_EQ(error_of(host->call("inspect_link", Value{{"url", site->url("/hls/live.m3u8")}}, kListing)),
            "That link has no fixed length. A live stream cannot be clipped until it ends.");
  // A file without a moving picture is no video, whatever its length; never live.
  for (std::string path : {"/notes.txt", "/tone.mp3"})
    EXPECT_EQ(error_of(host->call("inspect_link", Value{{"url", site->url(path)}}, kListing)),
              "This file can't be read as a video. It may be damaged, or not a video at all.")
        << path;
  // A missing page or file is said to be missing, in the application's words.
  for (std::string path : {"/missing.mp4", "/missing-page"})
    EXPECT_EQ(error_of(host->call("inspect_link", Value{{"url", site->url(path)}}, kListing)),
              "This page can't be found (404). Check the link and try again.")
        << path;

  for (std::string link : {"http://a.co", "HTTPS://video.example/v", "ftp://video.example/v"})
    EXPECT_EQ(error_of(host->call("inspect_link", Value{{"url", link}})), kNotALink) << link;
}

// Beside its sentence a failed listing says its kind, which the page sorts by.
TEST_F(HeadlessLinks, ListingFailuresCarryTheirKind) {
  struct Case {
    std::string link;
    std::string sentence;
    std::string kind;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/nobody-listens", "The site could not be reached just now. Try again later.", "unreachable"},
      {site->url("/missing-page"), "This page can't be found (404). Check the link and try again.", "unusable"},
      {"ftp://video.example/v", std::string(kNotALink), "unusable"},
  };
  for (const auto& c : cases) {
    auto answer = host->call("inspect_link", Value{{"url", c.link}}, kListing);
    EXPECT_EQ(error_of(answer), c.sentence) << c.link;
    EXPECT_EQ(json::member(answer, "kind"), c.kind) << c.link;
  }
  // Other commands' failures carry none.
  EXPECT_FALSE(host->call("get_project", Value{{"id", "0b9e4c1e-3f5a-4c7e-9d2b-6a1f0e8c7d35"}}).contains("kind"));
}

TEST_F(HeadlessLinks, ProjectFromALinkIsFetchedAndProcessed) {
  EXPECT_EQ(error_of(host->call("create_project_from_url",
                                Value{{"url", "not a link"}, {"name", ""}, {"options", options(0)}})),
            "Choose at least one clip.");

  auto record = value_of(host->call("create_project_from_url",
                                    Value{{"url", site->page_url()}, {"name", "   "}, {"options", options(2)}},
                                    kListing));
  EXPECT_EQ(record["name"], "A test clip");
  EXPECT_EQ(record["source_url"], site->page_url());
  EXPECT_EQ(record["source_site"], "Generic");
  EXPECT_EQ(record["job"]["state"], "queued");
  EXPECT_EQ(record["job"]["source_duration_ms"], 60000);
  const auto id = record["id"].get<std::string>();

  auto fetching = host->event("job:download", [&](const Value& p) { return p["project_id"] == id; },
                              std::chrono::seconds(180));
  EXPECT_TRUE(fetching) << host->log();
  auto finished = host->event("job:finished", [&](const Value& p) { return p["id"] == id; },
                              std::chrono::seconds(480));
  ASSERT_TRUE(finished) << host->log();
  ASSERT_EQ((*finished)["job"]["state"], "completed") << finished->dump();
  ASSERT_FALSE((*finished)["clips"].empty());
  for (const auto& clip : (*finished)["clips"]) {
    auto probe = platform::run_to_end(platform::Command{
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", clip["path"].get<std::string>()}});
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->status.success()) << clip["path"];
  }
}

TEST_F(HeadlessLinks, LinkedVideoBecomesProjectMedia) {
  // Careful mode: the project only holds the media and is never run.
  value_of(host->call("set_safe_mode", Value{{"on", true}}));
  auto record = value_of(host->call("create_project_from_url",
                                    Value{{"url", site->direct_url()}, {"name", "Holder"}, {"options", options(1)}},
                                    kListing));
  const auto id = record["id"].get<std::string>();

  auto item = value_of(host->call("import_media_url", Value{{"id", id}, {"url", site->page_url()}},
                                  std::chrono::seconds(300)));
  const fs::path path = item["path"].get<std::string>();
  EXPECT_EQ(path.filename(), "A test clip.mp4");
  EXPECT_EQ(path.parent_path().parent_path(), data() / "media" / id);
  EXPECT_TRUE(fs::exists(path.parent_path() / "poster.jpg"));
  EXPECT_EQ(item["source_url"], site->page_url());
  EXPECT_EQ(item["duration_ms"], 60000);
  auto media = value_of(host->call("list_project_media", Value{{"id", id}}));
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0]["id"], item["id"]);

  const std::string unknown = "0b9e4c1e-3f5a-4c7e-9d2b-6a1f0e8c7d35";
  EXPECT_EQ(error_of(host->call("import_media_url", Value{{"id", unknown}, {"url", site->page_url()}})),
            "That project is no longer in your library.");
  EXPECT_FALSE(fs::exists(data() / "media" / unknown));
}

}  // namespace
