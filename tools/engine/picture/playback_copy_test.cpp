// The playback copy's pieces with their pictures looked at beside them: each
// piece's pictures reach the looker while its decoding still runs, a piece
// that gives more than its room has the rest dropped without stalling it,
// and the copy is joined from the pieces once all are looked at.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "picture/playback_copy.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Stands in for ffmpeg: writes the file after "-f mp4"; a piece that also
// gives pictures writes their first half, waits until the mark of its piece
// is there (made by the looker once it has seen that half, or given up on
// after a minute, which it notes), then the second half.
constexpr const char* kStandIn = R"sh(#!/bin/bash
dir="$(dirname "$0")"
out=""; pictures=0; prev=""; from=""
for a in "$@"; do
  [ "$prev" = "mp4" ] && out="$a"
  [ "$prev" = "-ss" ] && from="$a"
  [ "$a" = "[pictures]" ] && pictures=1
  prev="$a"
done
[ -n "$out" ] && printf 'made' > "$out"
if [ "$pictures" = 1 ]; then
  printf 'AAAA'
  for i in $(seq 600); do [ -e "$dir/seen-$from" ] && break; sleep 0.1; done
  [ -e "$dir/seen-$from" ] || printf '%s\n' "$from" >> "$dir/gave-up"
  printf 'BBBB'
fi
exit 0
)sh";

TEST(PlaybackCopy, PicturesAreLookedAtWhileTheirPieceIsDecoded) {
  testing_support::TempDir dir;
  const fs::path tool = dir / "ffmpeg";
  testing_support::write_text(tool, kStandIn);
  fs::permissions(tool, fs::perms::owner_all);
  tolvo::Environment env;
  env.ffmpeg = tool;
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const tolvo::CopyRequest request{dir / "recording.mp4", work, false, false};
  const auto pieces = tolvo::copy_pieces(30000, 10000);
  ASSERT_EQ(pieces.size(), 3u);

  struct Case {
    std::size_t room;
    std::string looked_at;
  } cases[] = {{64, "AAAABBBB"}, {6, "AAAABB"}};
  for (const auto& c : cases) {
    fs::remove_all(work / "proxy.mp4");
    std::mutex lock;
    std::map<std::size_t, std::string> looked_at;
    tolvo::CopyPictures pictures{
        [](std::uint64_t) { return std::string("null"); },
        [&](std::size_t piece, const tolvo::PictureStream& stream, std::size_t) {
          // The first half, before the piece's decoding may go on.
          const auto first = stream.wait_for(4);
          if (first.size() >= 4) testing_support::write_text(dir / ("seen-" + std::to_string(pieces[piece].from_ms / 1000) + ".000"), "");
          const auto all = stream.wait_for(~std::size_t{0});
          std::lock_guard held(lock);
          looked_at[piece] = std::string(all);
        },
        [&](std::size_t) { return c.room; }};
    std::atomic<bool> stopping{false};
    auto made = tolvo::make_copy_in_pieces(env, request, pieces, pictures, 2, {}, stopping, {});
    ASSERT_TRUE(made) << made.error();
    EXPECT_FALSE(fs::exists(dir / "gave-up")) << "a piece's pictures were looked at only after its decoding ended: "
                                              << testing_support::read_text(dir / "gave-up");
    EXPECT_EQ(looked_at, (std::map<std::size_t, std::string>{{0, c.looked_at}, {1, c.looked_at}, {2, c.looked_at}}));
    EXPECT_TRUE(fs::exists(work / "proxy.mp4"));
    EXPECT_FALSE(fs::exists(work / "copy-pieces"));
    for (const auto& piece : pieces) fs::remove(dir / ("seen-" + std::to_string(piece.from_ms / 1000) + ".000"));
  }
}

}  // namespace
