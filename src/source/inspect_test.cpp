#include "source/inspect.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>

#include "testing/temp_dir.hpp"
#include "testing/watched_process.hpp"
#include "util/uuid.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Inspect, AProbeThatHangsIsStoppedAtItsTimeLimit) {
  testing_support::TempDir dir;
  testing_support::write_text(dir / "talk.mp4", "not really a video");
  const std::string mark = util::Uuid::random_v4().to_string();
  ::setenv("TOLVO_ENGINE_SCENARIO", "hang", 1);
  ::setenv("TOLVO_TEST_MARK", mark.c_str(), 1);
  const auto asked = std::chrono::steady_clock::now();
  auto reading = source::inspect(engine::EnginePaths{}, dir / "talk.mp4", 1s);
  const auto waited = std::chrono::steady_clock::now() - asked;
  ::unsetenv("TOLVO_ENGINE_SCENARIO");
  ::unsetenv("TOLVO_TEST_MARK");
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), "The engine did not finish reading this file within 1 second and was stopped.");
  EXPECT_LT(waited, 10s);
  EXPECT_TRUE(testing_support::no_marked_process_within(mark, 5s));
  EXPECT_EQ(source::kProbeTimeLimit, 60s);
}

}  // namespace
