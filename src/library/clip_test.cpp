// Copying an edited clip document's framing and wording into the clip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "json/parse.hpp"
#include "library/clip.hpp"
#include "library/clip_document.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json::Value;
using library::ReadOnlyClipDocument;

// Value::parse throws on malformed text, so a mistyped literal fails the test instead of passing
// as an empty document.
ReadOnlyClipDocument document_of(const char* text) { return ReadOnlyClipDocument::read(Value::parse(text)); }

// Framing and wording start out filled, so a test can tell a copied value from a cleared one and
// from one left alone.
library::Clip base_clip() {
  library::Clip c;
  c.layout = "grid";
  // Key order matters here: the framing cases compare this value as compact text, and keys are
  // written in the order given.
  c.layout_fallback = Value{{"asked", "split_screen"}, {"reason", "x"}};
  c.title = "Old";
  c.description = "Old text";
  c.hashtags = {"old"};
  return c;
}

TEST(ClipTakeFraming, Cases) {
  struct Case {
    const char* doc;
    const char* layout;
    const char* fallback;  // compact JSON, or nullptr for absent
  };
  // The first three rows have no usable layout (a number, an absent one, a document that is no
  // object), so layout and fallback both stay. In the next two the layout is taken and the old
  // fallback goes, since a list does not count as a fallback. The last row copies both.
  const std::vector<Case> cases = {
      {R"({"frame":{"reframe":{"layout":5}}})", "grid", R"({"asked":"split_screen","reason":"x"})"},
      {R"({"frame":{}})", "grid", R"({"asked":"split_screen","reason":"x"})"},
      {R"([1])", "grid", R"({"asked":"split_screen","reason":"x"})"},
      {R"({"frame":{"reframe":{"layout":"active_speaker"}}})", "active_speaker", nullptr},
      {R"({"frame":{"reframe":{"layout":"active_speaker","fallback":[1]}}})", "active_speaker", nullptr},
      {R"({"frame":{"reframe":{"layout":"letterbox","fallback":{"asked":"grid","reason":"r"}}}})", "letterbox",
       R"({"asked":"grid","reason":"r"})"},
  };
  for (const auto& c : cases) {
    auto clip = base_clip();
    clip.take_framing(document_of(c.doc));
    EXPECT_EQ(clip.layout, c.layout) << c.doc;
    if (c.fallback) {
      ASSERT_TRUE(clip.layout_fallback) << c.doc;
      EXPECT_EQ(json::compact(*clip.layout_fallback), c.fallback) << c.doc;
    } else {
      EXPECT_FALSE(clip.layout_fallback) << c.doc;
    }
  }
}

TEST(ClipTakeWording, Cases) {
  // The 3 among the hashtags is not text and is dropped on reading, which is why a later check
  // expects just a and b.
  const ReadOnlyClipDocument doc = document_of(R"({"metadata":{"title":"New","description":"New text","hashtags":["a",3,"b"]}})");
  auto clip = base_clip();
  // The change tells which fields to copy and the document gives their values: a null title here
  // still brings in "New".
  clip.take_wording(Value::parse(R"({"title":null})"), doc);
  EXPECT_EQ(clip.title, "New");
  EXPECT_EQ(clip.description, "Old text");  // not named in the change
  EXPECT_EQ(clip.hashtags, std::vector<std::string>{"old"});

  clip = base_clip();
  clip.take_wording(Value::parse(R"({"title":"x","hashtags":[]})"), doc);
  EXPECT_EQ(clip.hashtags, (std::vector<std::string>{"a", "b"}));

  clip = base_clip();
  // The change names title and hashtags, but this document has no title and its hashtags are not a
  // list, so both end up empty.
  clip.take_wording(Value::parse(R"({"title":"x","hashtags":1})"), document_of(R"({"metadata":{"hashtags":"a"}})"));
  EXPECT_FALSE(clip.title);  // document without a title clears it
  EXPECT_TRUE(clip.hashtags.empty());

  clip = base_clip();
  // A change that names none of the wording fields leaves them alone, even though the document has
  // new values for them.
  clip.take_wording(Value::parse(R"({"layout":"x"})"), doc);
  EXPECT_EQ(clip.title, "Old");
  // An empty change and one that is no object return early. The clip is not rebuilt in between, so
  // the last check covers these calls together.
  clip.take_wording(Value::parse("{}"), doc);
  clip.take_wording(Value::parse("[1]"), doc);
  EXPECT_EQ(clip.title, "Old");
}

TEST(ClipTakeExcerpt, Cases) {
  struct Case {
    // Names the mistake the row would reveal, and is printed when the row fails.
    const char* fault;
    const char* document;
    const char* excerpt;
  };
  // In the second row "Um" runs from 900 to 900 and is skipped, and the empty word is skipped
  // although it lasts 100 ms, so no stray space follows "flowers".
  const Case cases[] = {
      {"a correction not shown", R"({"captions":{"track":{"phrases":[{"words":[{"text":"We","range":{"start":0,"end":300}},)"
                                 R"({"text":"planted","range":{"start":300,"end":700}}]}]}}})",
       "We planted"},
      {"a word cut out still shown",
       R"({"captions":{"track":{"phrases":[{"words":[{"text":"Um","range":{"start":900,"end":900}}]},)"
       R"({"words":[{"text":"flowers","range":{"start":900,"end":1400}},{"text":"","range":{"start":1400,"end":1500}}]}]}}})",
       "flowers"},
      {"a document without a track taken for no words", R"({"captions":{}})", "Old excerpt"},
      {"no phrases taken for the old words", R"({"captions":{"track":{"phrases":[]}}})", ""},
  };
  for (const auto& c : cases) {
    auto clip = base_clip();
    // Set beforehand so that the last two rows differ: without a track this text stays, while a
    // track with no phrases empties it.
    clip.excerpt = "Old excerpt";
    clip.take_excerpt(document_of(c.document));
    EXPECT_EQ(clip.excerpt, c.excerpt) << c.fault;
  }
}

// The clip document the engine's tests build (testdata/clip_document/every_field.spec.json): the
// clip takes from it what the engine wrote there.
TEST(ClipTakesTheSharedDocument, FramingWordingAndExcerptAreTheEnginesOwn) {
  // Without the variable the path is relative, so the test must then run from the directory that
  // holds testdata.
  const char* data = std::getenv("TOLVO_TEST_DATA");
  const auto text = testing_support::read_text(std::string(data ? data : "testdata") + "/clip_document/every_field.spec.json");
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed && parsed->is_object()) << "the shared clip document is missing or damaged";
  const ReadOnlyClipDocument document = ReadOnlyClipDocument::read(std::move(*parsed));
  auto clip = base_clip();
  clip.take_framing(document);
  // The 1s are never copied; take_wording looks at the keys of the change alone.
  clip.take_wording(Value{{"title", 1}, {"description", 1}, {"hashtags", 1}}, document);
  clip.take_excerpt(document);
  EXPECT_EQ(clip.layout, "active_speaker");
  EXPECT_FALSE(clip.layout_fallback);
  EXPECT_EQ(clip.title, "Why the river floods");
  EXPECT_EQ(clip.description, "A short answer.");
  EXPECT_EQ(clip.hashtags, std::vector<std::string>{"#rivers"});
  // The corrected word as corrected; a word cut out (no length in the clip) left out.
  EXPECT_EQ(clip.excerpt, "Why the River floods, every the snow melts fast upstream.");
}

}  // namespace
