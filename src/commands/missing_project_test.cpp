// Every command given the id of a project that has no record answers the one
// sentence for it, never the id or the library's own words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/error.hpp"
#include "testing/call_command.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json::Value;

// The calls carry well-formed arguments on purpose: one refused while its arguments are read would
// answer with a different sentence and never reach the project lookup under test.
TEST(MissingProject, EveryCommandOnAProjectThatIsGoneAnswersTheSameSentence) {
  testing_support::TempDir dir;
  testing_support::install_models(dir / "data");  // retry_project checks them first
  testing_support::AppHost host(dir / "data");
  // A random id under which nothing here saves a record.
  const std::string gone = util::Uuid::random_v4().to_string();
  const std::string file = (dir / "talk.mp4").string();
  const Value change = Value::parse(R"({"kind": "set_captions", "enabled": false})");
  // One entry for a command. A new command that takes a project id belongs in this list too, with
  // its other arguments filled in so that the missing project is the only thing wrong.
  struct Call {
    std::string name;
    Value args;
  } const calls[] = {
      {"get_project", {{"id", gone}}},
      {"retry_project", {{"id", gone}}},
      {"delete_project", {{"id", gone}}},
      {"set_clip_verdict", {{"id", gone}, {"rank", 1}, {"verdict", "approved"}}},
      {"save_recovery_copy", {{"id", gone}}},
      {"list_project_media", {{"id", gone}}},
      {"remove_project_media", {{"id", gone}, {"media", util::Uuid::random_v4().to_string()}}},
      {"clip_spec", {{"id", gone}, {"rank", 1}}},
      {"project_source", {{"id", gone}}},
      {"edit_clip", {{"id", gone}, {"rank", 1}, {"change", change}}},
      {"render_clip", {{"id", gone}, {"rank", 1}, {"preview", true}}},
      {"subjects_at", {{"id", gone}, {"sourceMs", 0}}},
      {"subject_track", {{"id", gone}, {"key", "face-1"}}},
      {"transcript_words", {{"id", gone}}},
      {"set_uploads_clips", {{"id", gone}, {"uploads", false}}},
      {"import_media_url", {{"id", gone}, {"url", "https://video.example/v"}}},
      {"remove_downloaded_source", {{"id", gone}}},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each command that answers
  // differently, by its name.
  for (const auto& call : calls) {
    auto answer = host.call(call.name, call.args);
    // A success is turned into text as well, so an unexpected answer shows up in the failure
    // message instead of being dereferenced as an error.
    EXPECT_EQ(answer ? "answered " + json::compact(*answer) : answer.error(), library::kNoSuchProject) << call.name;
  }
}

}  // namespace
