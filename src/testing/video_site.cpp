/*
 * Generates a clip with ffmpeg, repackages it as DASH, takes a poster frame from it, and serves
 * them all with two HTML pages from one local server. The clip has to be made first, since the
 * other files are derived from it, and the page routes are added before the server starts.
 */
#include "testing/video_site.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/process.hpp"

namespace testing_support {
namespace {

void ffmpeg(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  auto out = platform::run_to_end(platform::Command{"ffmpeg", std::move(arguments)});
  if (!out || !out->status.success())
    throw std::runtime_error("ffmpeg could not make the video site: " + (out ? out->stderr_bytes : out.error()));
}

// Doubled braces are literal ones to fmt; the three single pairs take the seconds, video and
// poster in that order. Ten seconds gives "PT10S".
std::string page(const std::string& video, const std::string& poster, int seconds) {
  return fmt::format(
      R"(<!DOCTYPE html><html><head><title>Video page</title>
<script type="application/ld+json">{{"@context": "https://schema.org", "@type": "VideoObject", "name": "A test clip", "duration": "PT{}S", "contentUrl": "{}", "thumbnailUrl": "{}", "uploadDate": "2024-01-01"}}</script>
</head><body><p>A test clip</p></body></html>
)",
      seconds, video, poster);
}

}  // namespace

VideoSite::VideoSite(const std::filesystem::path& folder, int seconds) : seconds_(seconds) {
  std::filesystem::create_directories(folder / "dash");
  const auto clip = (folder / "clip.mp4").string();
  const auto length = std::to_string(seconds);
  // A keyframe every 25 frames at 25 a second, with scene-cut keyframes off, allows the DASH step
  // to cut one-second segments without encoding again. The tone is at full volume for the first 4
  // s of every 10 and at a tenth for the rest: t=13 gives mod 3 and volume 1, t=15 gives mod 5 and
  // 0.1.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=" + length, "-f", "lavfi", "-i",
          "sine=frequency=440:duration=" + length, "-af", "volume='if(lt(mod(t,10),4),1,0.1)':eval=frame", "-c:v",
          "libx264", "-preset", "ultrafast", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-c:a", "aac",
          "-shortest", "-movflags", "+faststart", clip});
  ffmpeg({"-i", clip, "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "dash", "-seg_duration", "1", "-use_template",
          "1", "-use_timeline", "0", (folder / "dash" / "manifest.mpd").string()});
  ffmpeg({"-i", clip, "-frames:v", "1", (folder / "poster.jpg").string()});

  server_ = std::make_unique<LocalServer>(folder);
  // The page routes hold a pointer to this object, so it has to stay where it was built while the
  // server runs.
  server_->routes().Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page(server_->url("/clip.mp4"), server_->url("/poster.jpg"), seconds_), "text/html");
  });
  server_->routes().Get("/dash.html", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page(server_->url("/dash/manifest.mpd"), server_->url("/poster.jpg"), seconds_), "text/html");
  });
  server_->start();
}

}  // namespace testing_support
