/*
 * Checks the fixed capability answer, the default options and the validation rules. The rules are
 * tested by a table in which each row changes one valid set of options and names the refusal it
 * expects, and each row also goes through processing_options.
 */
#include "capabilities/capabilities.hpp"

#include <gtest/gtest.h>

namespace {

using library::JobOptions;

TEST(Capabilities, OfflineEditionAnswer) {
  // Compared as text, so the order of the members and the null for an unset limit are part of the
  // check.
  EXPECT_EQ(*json::to_compact(capabilities::desktop_capabilities()),
            R"({"edition":"offline","local_processing":false,"max_clips_per_project":null,"cloud_ai":false,)"
            R"("account_sync":false,"media_uploads":false,"credits":false,"browse_projects":true})");
}

TEST(Capabilities, ProcessingOptionsWithoutOptions) {
  auto o = capabilities::processing_options(std::nullopt);
  ASSERT_TRUE(o) << o.error();
  auto expected = JobOptions::defaults();
  expected.describe_clips = false;
  EXPECT_EQ(*o, expected);
}

TEST(Capabilities, ValidateTable) {
  const std::string cloud(capabilities::kCloudRefusal), none(capabilities::kNoClipRefusal);
  // A function, so that each row changes a fresh set and no change carries over to the next.
  auto base = [] {
    auto o = JobOptions::defaults();
    o.describe_clips = false;
    return o;
  };
  struct Case {
    const char* name;
    std::function<void(JobOptions&)> change;
    std::string error;  // empty: accepted
  };
  // The pairs of rows show the edges: an empty prompt is still a prompt, the cloud refusal wins
  // over the missing clips, and "full" is matched with its case, so "Full" with no clips is
  // refused.
  const std::vector<Case> cases = {
      {"defaults", [](JobOptions&) {}, ""},
      {"describe clips", [](JobOptions& o) { o.describe_clips = true; }, cloud},
      {"empty prompt", [](JobOptions& o) { o.prompt = ""; }, cloud},
      {"translation", [](JobOptions& o) { o.translate = {"es"}; }, cloud},
      {"cloud before count", [](JobOptions& o) { o.prompt = "x"; o.clip_count = 0; }, cloud},
      {"no clips", [](JobOptions& o) { o.clip_count = 0; }, none},
      {"no clips, full length", [](JobOptions& o) { o.clip_count = 0; o.clip_length = "full"; }, ""},
      {"no clips, Full length", [](JobOptions& o) { o.clip_count = 0; o.clip_length = "Full"; }, none},
      {"no clips, one range", [](JobOptions& o) { o.clip_count = 0; o.clip_ranges = {{0, 1000}}; }, ""},
      {"fifty clips", [](JobOptions& o) { o.clip_count = 50; }, ""},
      {"thirty ranges", [](JobOptions& o) { o.clip_ranges.assign(30, {0, 1}); }, ""},
  };
  for (const auto& c : cases) {
    auto o = base();
    c.change(o);
    auto r = capabilities::validate_processing_options(o);
    if (c.error.empty())
      EXPECT_TRUE(r) << c.name;
    else
      EXPECT_EQ(r ? "" : r.error(), c.error) << c.name;
    // Both entry points must agree on the same options: a value exactly when the row expects no
    // error.
    auto made = capabilities::processing_options(o);
    EXPECT_EQ(made.has_value(), c.error.empty()) << c.name;
  }
}

}  // namespace
