/*
 * Checks that state names and numbers map both ways, that the state groups end where they should,
 * and that digests and file checks accept and refuse the right input.
 */
#include "job_model/models.hpp"
#include "job_model/state.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace {

TEST(JobState, NamesRoundTripAndGroups) {
  for (std::size_t i = 0; i < state::kNames.size(); ++i) {
    auto parsed = state::parse(state::kNames[i]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(state::ordinal(*parsed), i);
    EXPECT_EQ(state::name(*parsed), state::kNames[i]);
  }
  // The loop compares the name table with itself, so this ties one name to a fixed number.
  EXPECT_EQ(state::ordinal(*state::parse("selecting_clips")), 7);
  for (auto bad : {"Selecting_clips", "selecting-clips", "", "done"}) EXPECT_FALSE(state::parse(bad)) << bad;
  EXPECT_TRUE(state::in_progress(state::JobState::validating));
  EXPECT_TRUE(state::in_progress(state::JobState::rendering));
  EXPECT_FALSE(state::in_progress(state::JobState::queued));
  EXPECT_TRUE(state::not_finished(state::JobState::queued));
  // completed is 9, the first number past rendering's 8.
  EXPECT_FALSE(state::not_finished(state::JobState::completed));
  EXPECT_TRUE(state::failed_group(state::JobState::cancelled));
}

TEST(ModelDigests, Sha256Hex) {
  EXPECT_EQ(models::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // "abc": its digest has bytes below 16, written with a leading zero.
  EXPECT_EQ(models::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ModelDigests, IsPublished) {
  testing_support::TempDir dir;
  testing_support::write_text(dir / "m.bin", "abc");
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(models::is_published(dir / "m.bin", digest));
  EXPECT_TRUE(models::is_published(dir / "m.bin", upper));
  std::string changed = digest;
  // Position 10 holds '0' and becomes '1'; the choice makes sure the character really changes.
  changed[10] = changed[10] == '0' ? '1' : '0';
  EXPECT_FALSE(models::is_published(dir / "m.bin", changed));
  EXPECT_FALSE(models::is_published(dir / "missing.bin", digest));
  // All 63 characters match the digest's start, so only the length check can refuse this.
  EXPECT_FALSE(models::is_published(dir / "m.bin", digest.substr(0, 63)));
}

}  // namespace
