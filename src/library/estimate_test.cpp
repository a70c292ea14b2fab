/*
 * Checks the pace calculation on bare numbers, then the estimate a library derives from its saved
 * runs. The fixture opens a fresh library in a temporary folder for each test; `add` saves
 * finished runs into it, while `make` builds an unsaved project to ask about. Durations and
 * processing times are picked so that each expected figure follows by hand from a simple pace.
 */
#include "library/estimate.hpp"

#include <gtest/gtest.h>

#include "library/store.hpp"
#include "testing/temp_dir.hpp"

namespace {

using state::JobState;

TEST(PaceOf, Midhinge) {
  struct Case {
    std::vector<double> paces;
    std::optional<double> pace;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{0.7}, 0.7},
      {{5, 1, 4, 2, 3}, 3.0},   // quartiles 2 and 4
      {{4, 3, 2, 1}, 2.5},      // quartiles 1.75 and 3.25
      {{1e308, 1.7e308}, (1e308 * 0.75 + 1.7e308 * 0.25) * 0.5 + (1e308 * 0.25 + 1.7e308 * 0.75) * 0.5},
  };
  for (const auto& c : cases) {
    auto got = library::pace_of(c.paces);
    ASSERT_EQ(got.has_value(), c.pace.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.pace);
    }
  }
  // The two quartiles add up to 3.4e308, past the largest double, so each must be halved before
  // they are summed.
  EXPECT_TRUE(std::isfinite(*library::pace_of({1.7e308, 1.7e308})));
}

struct Estimate : ::testing::Test {
  testing_support::TempDir dir;
  // Members initialize in declaration order, so `dir` has to stay above this.
  library::Library lib = *library::Library::open(dir / "library");
  std::uint64_t next_finish = 1'000;

  library::Project make(std::uint64_t duration, bool transcribe = true) {
    auto options = library::JobOptions::defaults();
    options.transcribe = transcribe;
    auto p = library::Project::create("p", "/v.mp4", options, dir / "jobs");
    p.job.source_duration_ms = duration;
    return p;
  }
  // A finished run; later calls finish later.
  library::Project add(std::uint64_t processing, std::uint64_t duration, bool transcribe = true,
                       JobState s = JobState::completed) {
    auto p = make(duration, transcribe);
    p.job.state = s;
    p.job.processing_ms = processing;
    p.job.finished_at_ms = next_finish++;
    // ASSERT_TRUE would not compile here, as its bare return needs a void function.
    EXPECT_TRUE(lib.save(p));
    return p;
  }
};

TEST_F(Estimate, NothingToGoOn) {
  add(1000, 1000);
  EXPECT_EQ(lib.expected_run_ms(make(0)), std::nullopt);  // no duration
  testing_support::TempDir other;
  auto alone = *library::Library::open(other / "library");
  auto self = make(1000);
  self.job.state = JobState::completed;
  self.job.processing_ms = 500;
  ASSERT_TRUE(alone.save(self));
  EXPECT_EQ(alone.expected_run_ms(self), std::nullopt);  // only itself
  // Counted, the zero processing time would be a pace of 0 and pull the estimate below 10.
  for (auto [processing, duration, s] : {std::tuple{0u, 10u, JobState::completed}, {10u, 0u, JobState::completed},
                                         {10u, 10u, JobState::failed}, {10u, 10u, JobState::cancelled}})
    add(processing, duration, true, s);
  ASSERT_TRUE(alone.remove(self.id));
  EXPECT_EQ(alone.expected_run_ms(make(10)), std::nullopt);  // empty library
  EXPECT_EQ(lib.expected_run_ms(make(10)), 10u);             // only the first run counts
}

TEST_F(Estimate, PrefersTheSameTranscriptionSettingWhenThereAreEnough) {
  for (int i = 0; i < 10; ++i) add(3000, 1000, false);
  add(1000, 1000, true);
  add(1000, 1000, true);
  // Sorted paces are 1, 1, then ten 3s; both quartiles fall on 3, giving 3000.
  EXPECT_EQ(lib.expected_run_ms(make(1000, true)), 3000u);  // two of its kind: all twelve count
  add(1000, 1000, true);
  EXPECT_EQ(lib.expected_run_ms(make(1000, true)), 1000u);  // three of its kind
  EXPECT_EQ(lib.expected_run_ms(make(1000, false)), 3000u);
}

TEST_F(Estimate, OnlyTheThirtyMostRecentlyFinishedCount) {
  for (int i = 0; i < 10; ++i) add(100'000, 1000);
  for (int i = 0; i < 30; ++i) add(2000, 1000);
  // With all forty counted, the third quartile would be 26.5 and the estimate 14250.
  EXPECT_EQ(lib.expected_run_ms(make(1000)), 2000u);
}

TEST_F(Estimate, RoundsHalvesUp) {
  add(1, 4);  // pace 0.25
  // 1002 * 0.25 is 250.5; rounding halves to even would give 250.
  EXPECT_EQ(lib.expected_run_ms(make(1002)), 251u);
  testing_support::TempDir other;
  auto half = *library::Library::open(other / "library");
  auto p = make(2);
  p.job.state = JobState::completed;
  p.job.processing_ms = 1;
  ASSERT_TRUE(half.save(p));
  EXPECT_EQ(half.expected_run_ms(make(3)), 2u);
  // Half of 2^64 - 1 is 2^63 - 0.5, which rounds up to 2^63.
  EXPECT_EQ(half.expected_run_ms(make(UINT64_MAX)), UINT64_MAX / 2 + 1);
}

}  // namespace
