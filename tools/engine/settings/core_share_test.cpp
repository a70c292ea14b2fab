// How a run's thread count is shared between recognition and the picture
// work, for the thread counts the processing profiles give on machines of
// 2 to 16 cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "offline_settings/settings.hpp"
#include "settings/core_share.hpp"

namespace {

using tolvo::CoreShare;
using tolvo::RunWork;
using tolvo::share_cores;

const RunWork kTalk1080{true, 1920, 1080, 30};

// Each profile's thread count on each machine, and how a 1080p talk shares it.
TEST(CoreShare, EachProfilesThreadsSplitForA1080pTalk) {
  struct Case {
    unsigned cores;
    const char* profile;
    unsigned threads, recognisers, picture;
  };
  const Case cases[] = {
      {2, "eco", 1, 1, 1},          {2, "balanced", 1, 1, 1},     {2, "performance", 2, 1, 1},
      {4, "eco", 1, 1, 1},          {4, "balanced", 2, 1, 1},     {4, "performance", 4, 2, 2},
      {6, "eco", 1, 1, 1},          {6, "balanced", 3, 1, 2},     {6, "performance", 6, 2, 4},
      {8, "eco", 2, 1, 1},          {8, "balanced", 4, 2, 2},     {8, "performance", 8, 3, 5},
      {16, "eco", 4, 2, 2},         {16, "balanced", 8, 3, 5},    {16, "performance", 16, 6, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " on " + std::to_string(c.cores) + " cores");
    const auto threads = static_cast<unsigned>(offline_settings::threads_for(c.profile, 1, c.cores));
    ASSERT_EQ(threads, c.threads);
    const CoreShare share = share_cores(threads, c.cores, kTalk1080);
    EXPECT_EQ(share.budget, threads);
    EXPECT_EQ(share.recognisers, c.recognisers);
    EXPECT_EQ(share.picture, c.picture);
  }
}

// Whatever the machine and the source, the run stays inside its budget and
// inside the cores it is offered, and each kind of work has a core.
TEST(CoreShare, TheBudgetIsKeptAndEachSideHasACore) {
  const RunWork works[] = {kTalk1080, {true, 640, 360, 25}, {true, 3840, 2160, 60}, {true, 0, 0, 0}, {false, 1920, 1080, 30}};
  for (unsigned cores : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 64u})
    for (unsigned threads : {0u, 1u, 2u, 3u, 4u, 6u, 8u, 16u, 100u})
      for (const auto& work : works) {
        SCOPED_TRACE(std::to_string(threads) + " threads on " + std::to_string(cores) + " cores, " +
                     std::to_string(work.width) + "x" + std::to_string(work.height));
        const CoreShare share = share_cores(threads, cores, work);
        EXPECT_EQ(share.budget, std::clamp(threads, 1u, cores));
        EXPECT_GE(share.picture, 1u);
        if (!work.recognition) {
          EXPECT_EQ(share.recognisers, 0u);
          EXPECT_EQ(share.picture, share.budget);
        } else if (share.budget == 1) {
          EXPECT_EQ(share.recognisers, 1u);
        } else {
          EXPECT_GE(share.recognisers, 1u);
          EXPECT_EQ(share.recognisers + share.picture, share.budget);
        }
      }
}

// A recording too short for more pieces has no more recognisers: the cores
// they would leave idle go to the picture.
TEST(CoreShare, NoMoreRecognisersThanPieces) {
  struct Case {
    unsigned threads, pieces, recognisers, picture;
  };
  const Case cases[] = {{8, 1, 1, 7}, {8, 2, 2, 6}, {8, 3, 3, 5}, {8, 6, 3, 5}, {16, 4, 4, 12}, {2, 1, 1, 1}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.pieces) + " pieces");
    RunWork work = kTalk1080;
    work.most_recognisers = c.pieces;
    const CoreShare share = share_cores(c.threads, c.threads, work);
    EXPECT_EQ(share.recognisers, c.recognisers);
    EXPECT_EQ(share.picture, c.picture);
  }
}

// The side with more to do gets more cores, and the two ends lie closer than
// with one core moved either way.
TEST(CoreShare, TheSideWithMoreWorkGetsMoreCores) {
  for (unsigned budget : {4u, 6u, 8u, 16u}) {
    SCOPED_TRACE(std::to_string(budget) + " threads");
    const CoreShare small = share_cores(budget, budget, {true, 640, 360, 30});
    const CoreShare large = share_cores(budget, budget, kTalk1080);
    const CoreShare huge = share_cores(budget, budget, {true, 3840, 2160, 60});
    const CoreShare sound = share_cores(budget, budget, {true, 0, 0, 0});
    EXPECT_GE(small.recognisers, large.recognisers);
    EXPECT_GE(large.recognisers, huge.recognisers);
    EXPECT_GE(sound.recognisers, small.recognisers);
    EXPECT_GT(small.recognisers, huge.recognisers);
    for (const RunWork& work : {RunWork{true, 640, 360, 30}, kTalk1080, RunWork{true, 3840, 2160, 60}}) {
      const CoreShare share = share_cores(budget, budget, work);
      auto apart = [&](unsigned r) {
        const double heard = 1.0 / r, seen = tolvo::picture_weight(work) / (budget - r);
        return std::max(heard, seen) / std::min(heard, seen);
      };
      if (share.recognisers > 1) {
        EXPECT_LE(apart(share.recognisers), apart(share.recognisers - 1));
      }
      if (share.picture > 1) {
        EXPECT_LE(apart(share.recognisers), apart(share.recognisers + 1));
      }
    }
  }
}

// How many cores' worth stood idle between two readings of /proc/stat: each
// core's idle share of its ticks (waiting for the disk counts as idle),
// summed and rounded, over only the cores asked about; a core gone offline
// (missing from a reading) counts nothing.
TEST(CoreShare, IdleCoresAreTheIdleSharesOfTheCoresAskedAboutSummed) {
  const std::string before =
      "cpu  900 0 300 4000 0 0 0 0 0 0\n"
      "cpu0 100 0 50 1000 0 0 0 0 0 0\n"
      "cpu1 100 0 50 1000 0 0 0 0 0 0\n"
      "cpu2 100 0 50 1000 0 0 0 0 0 0\n"
      "cpu3 100 0 50 1000 10 0 0 0 0 0\n"
      "cpu12 100 0 50 1000 0 0 0 0 0 0\n"
      "intr 12345 0 0\n";
  const std::string after =
      "cpu  1900 0 600 5000 0 0 0 0 0 0\n"
      "cpu0 180 0 60 1010 0 0 0 0 0 0\n"   // 90 busy, 10 idle
      "cpu1 110 0 50 1090 0 0 0 0 0 0\n"   // 10 busy, 90 idle
      "cpu2 140 0 60 1050 0 0 0 0 0 0\n"   // 50 busy, 50 idle
      "cpu3 130 0 50 1000 80 0 0 0 0 0\n"  // 30 busy, 70 waiting for the disk
      "cpu12 100 0 50 1020 0 0 80 0 0 0\n";  // 80 in soft interrupts, 20 idle
  const auto a = tolvo::read_core_times(before), b = tolvo::read_core_times(after);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a.at(3).idle, 1010u);
  EXPECT_EQ(a.at(3).busy, 150u);
  EXPECT_EQ(a.at(12).busy, 150u);
  struct Case {
    std::vector<int> cores;
    unsigned idle;
  };
  const Case cases[] = {
      // 0.1 + 0.9 + 0.5 + 0.7 + 0.2 = 2.4
      {{0, 1, 2, 3, 12}, 2}, {{0}, 0}, {{1}, 1}, {{2}, 1}, {{3}, 1}, {{12}, 0}, {{0, 12}, 0}, {{0, 2, 12}, 1},
      {{1, 3}, 2}, {{1, 2, 3}, 2}, {{4, 5, 1}, 1}, {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cores));
    EXPECT_EQ(tolvo::idle_cores(a, b, c.cores), c.idle);
  }
  // No time between the readings, or a reading taken before the other: nothing is idle.
  EXPECT_EQ(tolvo::idle_cores(a, a, {0, 1, 2, 3}), 0u);
  EXPECT_EQ(tolvo::idle_cores(b, a, {0, 1, 2, 3}), 0u);
  EXPECT_TRUE(tolvo::read_core_times("").empty());
  EXPECT_TRUE(tolvo::read_core_times("cpu0\ncpux 1 2 3 4\ncpu1 1 2\n").empty());
}

}  // namespace
