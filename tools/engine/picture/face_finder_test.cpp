// The picture analysis on a person who comes into a shot where the finder
// already follows a still face (a small portrait on the wall): the person is
// found within about a second, not at the next routine search of the whole
// picture.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "picture/face_finder.hpp"
#include "testing/portrait_scene.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 6;
constexpr std::uint64_t kEntersMs = 1000;

// A room with a small portrait hanging still at its top right, and from
// kEntersMs on a person, much larger, walking slowly in from the left.
fs::path make_entrance(const fs::path& dir) {
  testing_support::PortraitScene scene;
  scene.blurred = false;
  const std::string walking = fmt::format("if(lt(t,{0}),-2000,-40+40*(t-{0}))", kEntersMs / 1000.0);
  scene.shots = {{kSeconds, "building.jpg", {{'b', "220", "1060", "50"}, {'a', "520", walking, "160"}}}};
  return testing_support::make_portrait_scene(dir, scene, "entrance.mp4").video;
}

TEST(PictureAnalysis, APersonComingInBesideAStillFaceIsFoundWithinASecond) {
  testing_support::TempDir dir;
  const fs::path video = make_entrance(dir.path());
  tolvo::Environment env;
  auto seen = tolvo::analyse_picture(env, video, kSeconds * 1000, 1);
  ASSERT_TRUE(seen) << seen.error();
  const auto tracks = tolvo::faces::tracks_of(seen->faces);
  // The person's face: large, on the left half.
  std::optional<std::uint64_t> first_seen;
  for (const auto& t : tracks)
    for (const auto& p : t.points)
      if (!p.filled && p.box.centre_x() < 0.5 && p.box.height > 0.2 && (!first_seen || p.time_ms < *first_seen))
        first_seen = p.time_ms;
  ASSERT_TRUE(first_seen) << seen->faces.dump();
  EXPECT_LE(*first_seen, kEntersMs + 1250) << "the person came in at " << kEntersMs << " ms";
}

}  // namespace
