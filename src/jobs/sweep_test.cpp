// The start sweep reads job states from the row index and still finds every
// interrupted job when the index is stale or missing.
#include <gtest/gtest.h>

#include "jobs/queue.hpp"
#include "library/row_index.hpp"
#include "library/store.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using state::JobState;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

TEST(StartSweep, FindsInterruptedJobsWhateverTheIndexSays) {
  struct Case {
    const char* what;
    bool keep_index;  // false: the index file is removed before the start
  };
  for (Case c : {Case{"stale index", true}, Case{"missing index", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto root = dir / "library";
    std::vector<library::Project> made;
    {
      auto lib = *library::Library::open(root);
      for (int i = 0; i < 4; ++i) {
        auto p = library::Project::create("p" + std::to_string(i), "/v.mp4", library::JobOptions::defaults(),
                                          dir / "jobs");
        p.created_at_ms = 1000 + static_cast<std::uint64_t>(i);
        p.job.state = i == 0 ? JobState::completed : JobState::queued;
        ASSERT_TRUE(lib.save(p));
        made.push_back(p);
      }
      ASSERT_TRUE(jobs::sweep_interrupted(lib).size() == 3);
      lib.write_index();
    }
    // Behind the index's back: one job was running when the app went away,
    // one queued job finished; the run that made those changes was killed
    // before its index took them in, so its changes mark is still there.
    write_text(root / library::row_index::kChangesName, "");
    made[0].job.state = JobState::transcribing;
    write_text(root / made[0].id.to_string() / "project.json", *library::to_pretty(made[0]));
    made[2].job.state = JobState::completed;
    write_text(root / made[2].id.to_string() / "project.json", *library::to_pretty(made[2]));
    if (!c.keep_index) fs::remove(root / library::row_index::kFileName);

    auto lib = *library::Library::open(root);
    auto waiting = jobs::sweep_interrupted(lib);
    EXPECT_EQ(waiting, (std::vector<util::Uuid>{made[1].id, made[3].id}));  // oldest first
    auto settled = lib.load(made[0].id);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->job.state, JobState::cancelled);
    EXPECT_EQ(settled->job.failure_reason, std::string(jobs::kInterrupted));
    EXPECT_EQ(lib.load(made[2].id)->job.state, JobState::completed);  // nothing else saved
    EXPECT_FALSE(fs::exists(library::backup_path(lib.record_path(made[2].id))));
  }
}

}  // namespace
