// transcript_words: the spoken lines of a project's transcript.json, read
// afresh on every call, and the sentences for a transcript that is gone or
// damaged.
#include <gtest/gtest.h>

#include "editing/transcript.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

// Saves one project in a temporary library, then compares the answers of transcript_words as its
// transcript.json changes from case to case. The cases share that project and file, so the missing
// one has to come first, before any text is written. After the loop, a random id that was never
// saved checks the refusal for an unknown project.
TEST(TranscriptWords, SpokenLinesOrTheSentenceForWhatIsWrong) {
  testing_support::TempDir dir;
  auto library = library::Library::open(dir.path() / "library");
  ASSERT_TRUE(library);
  auto project = library::Project::create("Talk", dir.path() / "talk.mp4", library::JobOptions::defaults(),
                                          dir.path() / "jobs");
  ASSERT_TRUE(library->save(project));
  const fs::path transcript = project.job.working_directory / "transcript.json";

  struct Case {
    // Names the mistake the case would reveal, and is printed when it fails.
    const char* fault;
    std::optional<std::string> text;  // none: no work folder at all
    std::string answer;               // the lines, or the start of the refusal
  } cases[] = {
      {"a missing folder read as no lines", std::nullopt,
       "This project's transcript is no longer on disk. Run it again."},
      {"a cut-off transcript read as no lines", R"({"segments": [{"text": "hi")", "the transcript is damaged: "},
      {"lines that carry no speech kept, or text not trimmed",
       R"({"segments": [{"text": "[Music]", "range": {"start": 0, "end": 900}},
                        {"text": "  hello there  ", "range": {"start": 1000, "end": 2500}},
                        {"text": "♪♪", "range": {"start": 3000, "end": 4000}},
                        {"text": "half", "range": {"start": 1.5, "end": 4000}},
                        {"text": "open", "range": {"start": 5000}}]})",
       R"([{"start_ms":1000,"end_ms":2500,"text":"hello there"}])"},
      {"an empty object refused", "{}", "[]"},
  };
  // Of the five segments in the long case only 1000 to 2500 is kept: two hold no speech, one
  // starts at 1.5, which is not a whole number, and one has no end.
  for (const auto& c : cases) {
    if (c.text) testing_support::write_text(transcript, *c.text);
    auto answer = editing::transcript_words(*library, project.id);
    const std::string got = answer ? json::compact(*answer) : answer.error();
    // Only the start is compared, because the parser's own message follows the sentence for a
    // damaged transcript.
    EXPECT_TRUE(got.starts_with(c.answer)) << c.fault << "\n  got: " << got;
  }
  auto unknown = editing::transcript_words(*library, util::Uuid::random_v4());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "That project is no longer in your library.");
}

}  // namespace
