// What is served is judged by what was opened, through the "asset" scheme's
// answers and the loopback listener alike: hard links to secrets, and folders
// swapped for links to the outside while requests go on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "asset/listener.hpp"
#include "asset/respond.hpp"
#include "asset/url.hpp"
#include "testing/temp_dir.hpp"

namespace asset {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text;
using namespace std::chrono_literals;

enum class Channel { Scheme, Listener };

std::string channel_name(Channel c) { return c == Channel::Scheme ? "scheme" : "listener"; }

struct Got {
  int status = 0;
  std::string body;
};

class OpenedFile : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  fs::path app = dir / "app";
  fs::path outside = dir / "outside";
  Scope scope;
  std::unique_ptr<MediaListener> listener;
  std::unique_ptr<httplib::Client> client;

  void SetUp() override {
    for (std::string_view secret : kSecrets) write_text(app / secret, "secret " + std::string(secret));
    write_text(app / "media" / "clip.mp4", "inside");
    write_text(outside / "clip.mp4", "outside");
    scope.allow_app_data(app);
    auto started = MediaListener::start(scope);
    ASSERT_TRUE(started) << started.error();
    listener = std::move(*started);
    client = std::make_unique<httplib::Client>("127.0.0.1", listener->port());
    client->set_keep_alive(true);
  }

  Got get(Channel channel, const fs::path& path) {
    if (channel == Channel::Scheme) {
      const Response r = respond(Request{"GET", url_under(kAssetBase, path), {}, {}}, scope);
      std::string body;
      if (const auto* slice = std::get_if<FileSlice>(&r.body)) {
        body.resize(slice->length);
        auto n = slice->read(0, body);
        body.resize(n ? *n : 0);
      }
      return {r.status, body};
    }
    auto res = client->Get(listener->file_url(path).substr(listener->origin().size()));
    if (!res) return {};
    return {res->status, res->body};
  }
};

TEST_F(OpenedFile, HardLinksToSecretsAreRefused) {
  // Links inside the application data folder and in a folder granted later.
  scope.allow_directory(dir / "shared");
  fs::create_directories(dir / "shared");
  // A secret written anew after the scope was set up is known by its new identity.
  fs::remove(app / "cookies.txt");
  write_text(app / "cookies.txt", "fresh cookies");
  std::vector<fs::path> links;
  int i = 0;
  for (std::string_view secret : kSecrets) {
    for (const fs::path& folder : {app / "media", dir / "shared"}) {
      links.push_back(folder / ("linked" + std::to_string(i++) + ".mp4"));
      fs::create_hard_link(app / secret, links.back());
    }
  }

  for (Channel channel : {Channel::Scheme, Channel::Listener}) {
    for (const auto& link : links) {
      const Got got = get(channel, link);
      EXPECT_EQ(got.status, 403) << channel_name(channel) << " " << link;
      EXPECT_EQ(got.body, "") << channel_name(channel) << " " << link;
    }
    EXPECT_EQ(get(channel, app / "media" / "clip.mp4").body, "inside") << channel_name(channel);
  }
}

TEST_F(OpenedFile, AFolderSwappedForALinkNeverServesTheOutside) {
  // "swap" and "flip" trade places over and over: one is a folder in the
  // scope, the other a link to a folder outside it holding a file of the
  // same name.
  fs::create_directories(app / "media" / "swap");
  write_text(app / "media" / "swap" / "clip.mp4", "inside");
  fs::create_directory_symlink(outside, app / "media" / "flip");
  const fs::path swap = app / "media" / "swap";
  const fs::path flip = app / "media" / "flip";
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) ASSERT_EQ(::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, flip.c_str(), RENAME_EXCHANGE), 0);
  });

  for (Channel channel : {Channel::Scheme, Channel::Listener}) {
    int served = 0, refused = 0, outside_served = 0;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      const Got got = get(channel, swap / "clip.mp4");
      if (got.body == "outside") ++outside_served;
      if (got.status == 200 && got.body == "inside") ++served;
      if (got.status == 403 || got.status == 404) ++refused;
    }
    EXPECT_EQ(outside_served, 0) << channel_name(channel) << ": " << served << " served, " << refused << " refused";
    // Both sides of the race were met.
    EXPECT_GT(served, 0) << channel_name(channel);
    EXPECT_GT(refused, 0) << channel_name(channel);
  }
  stop = true;
  swapper.join();
}

}  // namespace
}  // namespace asset
