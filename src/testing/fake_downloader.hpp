#pragma once
// One stand-in for the link downloader, shared by every test: a python3
// script written where a test wants it. Each call appends a JSON line
// {"program", "version", "arguments"[, "cookies"]} to the file named by
// TOLVO_FAKE_DOWNLOADER_LOG. "--version" prints its version (fails when
// TOLVO_FAKE_VERSION_FAILS is "1"); "--update" fetches its next version from
// TOLVO_FAKE_DOWNLOADER_RELEASE (the release server below) and renames it over
// itself, as the real one does, or fails with exit code 100 like an offline
// one. A listing answers by the link:
//   "chapters"  one video whose chapters are listed out of order
//   "several"   a page of several videos ("entries")
//   "live"      a live stream (duration null)
//   "signin"    the site's demand for a signed-in visitor, on standard error
//   "stale"     "ERROR: [generic] Unsupported URL: ..." at version 1, a plain
//               listing from version 2 on
//   else        a plain 24-second video, or TOLVO_FAKE_LISTING when set
// A fetch prints progress lines and copies TOLVO_FAKE_VIDEO to
// "<folder>/source.mp4" with a poster beside it; "signin" links are refused;
// TOLVO_FAKE_FETCH "fail" fails and "nofile" ends well without a file. Given
// "--cookies FILE" it logs the file's text and mode and then rewrites the
// file, as the real downloader does.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "json/value.hpp"

namespace testing_support {

// The script's text at a version.
std::string fake_downloader_script(int version);

// Writes the script at `path` (folders made), executable.
void write_fake_downloader(const std::filesystem::path& path, int version = 1);

// The calls logged so far, oldest first.
std::vector<json::Value> downloader_calls(const std::filesystem::path& log);

// The stand-in release server on 127.0.0.1: "/yt-dlp" answers the script at
// the next version.
class ReleaseServer {
 public:
  explicit ReleaseServer(int next_version = 2);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  std::string url() const;
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

// A plain HTTP server on 127.0.0.1 for a test: the files of one folder, plus
// any routes a test adds before start().
class LocalServer {
 public:
  explicit LocalServer(const std::filesystem::path& folder);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& routes() { return server_; }
  void start();
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace testing_support
