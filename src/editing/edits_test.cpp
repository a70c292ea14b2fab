// Clip edits and renders against the stand-in engine: what an edit sends and
// how their answers are read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editing/edits.hpp"
#include "editing/render.hpp"

namespace {

using json::Value;

struct EditScenario {
  // The last argument, 1, lets a later scenario replace the value of one still alive, as `odd`
  // does with `s` below.
  explicit EditScenario(const std::string& value) { ::setenv("TOLVO_ENGINE_SCENARIO", value.c_str(), 1); }
  ~EditScenario() { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }
};

const engine::EnginePaths kEditPaths{"ffmpeg", "ffprobe", "/nonexistent/models", "/nonexistent/jobs", {}, {}, {}, {}, {}};
const std::string kEditedAnswer =
    R"({"spec_path":"/x/clip-1-9x16.spec.json","duration_ms":9000,"removed_ms":1000,"caption_phrases":4,"needs_render":true})";

TEST(ClipEdits, ClearingAndAnswersOfTheEditAndRender) {
  EXPECT_EQ(editing::clearing_as_empty(Value{{"title", nullptr}, {"description", nullptr}, {"hashtags", nullptr}}),
            (Value{{"title", ""}, {"description", ""}, {"hashtags", nullptr}}));
  EXPECT_EQ(editing::clearing_as_empty(Value{{"title", "Kept"}}), (Value{{"title", "Kept"}}));
  // A value that is not an object comes back as it was, nulls included.
  EXPECT_EQ(editing::clearing_as_empty(Value::array({nullptr})), Value::array({nullptr}));

  EditScenario s("answer:" + kEditedAnswer);
  auto edited = editing::apply_change(kEditPaths, "/x/clip-1-9x16.spec.json", Value{{"title", nullptr}});
  ASSERT_TRUE(edited) << edited.error().display();
  EXPECT_EQ(edited->path, std::nullopt);
  EXPECT_EQ((*json::to_value(*edited))["cover_path"], nullptr);

  // The answer carries `file` but no `path`, so reading it must fail and name the missing field.
  EditScenario odd(R"(answer:{"file":"/x/a.mp4"})");
  auto rendered = editing::render_one(kEditPaths, "/x/a.spec.json", false, [](double) {});
  ASSERT_FALSE(rendered);
  EXPECT_TRUE(rendered.error().display().starts_with("the engine answered oddly: missing field `path`"))
      << rendered.error().display();
}

}  // namespace
