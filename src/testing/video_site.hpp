#pragma once
// A small video site on 127.0.0.1 for tests that run the real downloader: a
// recording (test pattern and tone, a keyframe each second), the same split
// into DASH video and audio, a poster, and pages whose JSON-LD VideoObject
// ("A test clip") points at either.
#include <filesystem>
#include <memory>
#include <string>

#include "testing/fake_downloader.hpp"

namespace testing_support {

class VideoSite {
 public:
  // Makes the files in `folder` with ffmpeg; throws when it cannot.
  VideoSite(const std::filesystem::path& folder, int seconds);

  // The page whose video is the MP4 file.
  std::string page_url() const { return server_->url("/page.html"); }
  // The page whose video is the DASH manifest (separate video and audio).
  std::string dash_page_url() const { return server_->url("/dash.html"); }
  // The MP4 file itself.
  std::string direct_url() const { return server_->url("/clip.mp4"); }
  std::string url(const std::string& path) const { return server_->url(path); }

 private:
  std::unique_ptr<LocalServer> server_;
  int seconds_;
};

}  // namespace testing_support
