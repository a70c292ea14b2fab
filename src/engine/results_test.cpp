/*
 * Checks how a work folder's outcome and transcript are read and what is derived from them. The
 * file-based tests write pipeline.json or transcript.json into a temporary folder and call the
 * reader on it, while the others pass their values straight in. Tables of cases pin the refusals,
 * the speech test and the reasons for an empty result, and each failure message names its case.
 */
#include "engine/results.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace {

using engine::NothingFound;
using testing_support::TempDir;
using testing_support::write_text;

TEST(ReadOutcome, ReadsTheOutcomeWithItsDefaults) {
  TempDir work;
  // The state is the one key an outcome must have. The defaults below matter to callers: a missing
  // "transcribed" counts as true, so such an outcome is explained from its transcript and not as
  // untranscribed.
  write_text(work / "pipeline.json", R"({"state":"completed"})");
  auto minimal = engine::read_outcome(work.path());
  ASSERT_TRUE(minimal) << minimal.error().display();
  EXPECT_EQ(minimal->state, state::JobState::completed);
  EXPECT_EQ(minimal->source_duration_ms, 0u);
  EXPECT_TRUE(minimal->stage_ms.empty());
  EXPECT_TRUE(minimal->clips.empty());
  EXPECT_TRUE(minimal->transcribed);
  EXPECT_FALSE(minimal->scored_the_picture);

  // Mixes both forms a clip may take. The first is an object with an unknown key and a null title;
  // the second is a list read by position, in the order of the codec's fields. It stops after its
  // eleventh value, subtitle_path, so cover_path and what follows take their defaults.
  write_text(work / "pipeline.json", R"({"unknown":1,"state":"completed","source_duration_ms":60000,
    "stage_ms":[["validating",10],["rendering",990]],"transcribed":false,"scored_the_picture":true,
    "clips":[{"rank":1,"start_ms":0,"end_ms":5000,"score":0.5,"path":"/w/c1.mp4","title":null,"extra":true},
             [2,5000,9000,100,0.25,"words","split_screen",{"why":"x"},"1:1","/w/c2.mp4","/w/c2.srt"]]})");
  auto full = engine::read_outcome(work.path());
  ASSERT_TRUE(full) << full.error().display();
  // The two stage times added up: 10 + 990.
  EXPECT_EQ(full->processing_ms(), 1000u);
  EXPECT_FALSE(full->transcribed);
  ASSERT_EQ(full->clips.size(), 2u);
  const auto& first = full->clips[0];
  // The first clip names no aspect ratio, so this value comes from the field's default, while the
  // second clip's "1:1" is its own.
  EXPECT_EQ(first.aspect_ratio, "9:16");
  EXPECT_EQ(first.removed_ms, 0u);
  EXPECT_FALSE(first.title);
  EXPECT_TRUE(first.hashtags.empty());
  const auto& second = full->clips[1];
  EXPECT_EQ(second.removed_ms, 100u);
  EXPECT_EQ(second.aspect_ratio, "1:1");
  EXPECT_EQ(second.layout_fallback, json::Value::parse(R"({"why":"x"})"));
  EXPECT_EQ(second.subtitle_path, std::filesystem::path("/w/c2.srt"));
  EXPECT_FALSE(second.cover_path);
}

TEST(ReadOutcome, RefusesWhatCannotBeAFinishedOutcome) {
  using K = engine::EngineError::Kind;
  // The fragment is looked for in the displayed error, so a case can't pass by being refused for
  // another reason. In the list form a clip's path is the tenth value: nine values give "invalid
  // length 9". An empty list lacks even the state and gives "invalid length 0".
  struct Case {
    const char* text;  // nullptr: no file
    K kind;
    const char* fragment;
  } cases[] = {
      {nullptr, K::NoOutcome, "the engine finished but wrote nothing to "},
      {"not json", K::BadOutcome, "could not be read: "},
      {R"({"state":"completed"} {})", K::BadOutcome, "could not be read: "},
      {R"({"source_duration_ms":1})", K::BadOutcome, "missing field `state`"},
      {R"({"state":"completed","state":"completed"})", K::BadOutcome, "duplicate field `state`"},
      {R"({"state":"done"})", K::BadOutcome, "unknown variant `done`"},
      {R"({"state":"completed","stage_ms":[["validating",1,2]]})", K::BadOutcome, "stage_ms"},
      {R"({"state":"completed","stage_ms":[["resting",1]]})", K::BadOutcome, "unknown variant `resting`"},
      {R"({"state":"completed","stage_ms":[["validating"]]})", K::BadOutcome, "stage_ms"},
      {R"({"state":"completed","stage_ms":[{"stage":"validating","ms":1}]})", K::BadOutcome, "stage_ms"},
      {R"({"state":"completed","stage_ms":[["validating",-1]]})", K::BadOutcome, "stage_ms"},
      {R"({"state":"completed","clips":[{"rank":-1,"start_ms":0,"end_ms":1,"score":1,"path":"p"}]})", K::BadOutcome, "rank"},
      {R"({"state":"completed","clips":[{"rank":1,"start_ms":0.5,"end_ms":1,"score":1,"path":"p"}]})", K::BadOutcome, "start_ms"},
      {R"({"state":"completed","clips":[{"rank":1,"start_ms":0,"end_ms":1,"score":1}]})", K::BadOutcome, "missing field `path`"},
      {R"({"state":"completed","clips":[[1,0,1,0,1,"","",null,"9:16"]]})", K::BadOutcome, "invalid length 9"},
      {R"([])", K::BadOutcome, "invalid length 0"},
      // a run cannot end half way: the job is failed with a reason, not left running
      {R"({"state":"rendering"})", K::Unfinished, "the engine ended without finishing the job: the outcome at "},
      {R"({"state":"queued"})", K::Unfinished, "says `queued`"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the case without a file can't find one written by the case
    // before it.
    TempDir work;
    if (c.text) write_text(work / "pipeline.json", c.text);
    auto outcome = engine::read_outcome(work.path());
    ASSERT_FALSE(outcome) << (c.text ? c.text : "no file");
    EXPECT_EQ(outcome.error().kind, c.kind) << (c.text ? c.text : "no file");
    EXPECT_EQ(outcome.error().path, work / "pipeline.json");
    EXPECT_NE(outcome.error().display().find(c.fragment), std::string::npos) << outcome.error().display();
  }
  for (const char* finished : {"failed", "cancelled", "completed"}) {
    TempDir work;
    // Writes the outcome itself in its list form, such as ["failed"]: the state is the first field
    // and the rest may be left off. Failed and cancelled runs are finished too, so their outcomes
    // must be readable.
    write_text(work / "pipeline.json", fmt::format(R"(["{}"])", finished));
    EXPECT_TRUE(engine::read_outcome(work.path())) << finished;
  }
}

TEST(PipelineOutcome, NewClipsKeepTheVerdictsOfTheirRank) {
  engine::PipelineOutcome outcome;
  outcome.state = state::JobState::completed;
  // Two clips share rank 2, as when one moment is rendered in two aspect ratios. Both must receive
  // the same verdict and keep their own path and ratio.
  outcome.clips = {{{.rank = 2, .start_ms = 1, .end_ms = 2, .score = 0.9, .aspect_ratio = "9:16", .path = "a"}},
                   {{.rank = 2, .start_ms = 1, .end_ms = 2, .score = 0.9, .aspect_ratio = "1:1", .path = "b"}},
                   {{.rank = 3, .start_ms = 3, .end_ms = 4, .score = 0.1, .aspect_ratio = "9:16", .path = "c"}}};
  // Rank 1 matches no new clip, so its rejection must vanish. Rank 2 appears twice, and its first
  // entry, the approved one, must win over the rejected one after it.
  std::vector<library::Clip> earlier(3);
  earlier[0].rank = 1;
  earlier[0].verdict = library::Verdict::rejected;
  earlier[1].rank = 2;
  earlier[1].verdict = library::Verdict::approved;
  earlier[1].verdict_at_ms = 10;
  earlier[1].edited_at_ms = 11;
  earlier[2].rank = 2;
  earlier[2].verdict = library::Verdict::rejected;

  auto clips = outcome.clips_for(earlier, 1234);
  ASSERT_EQ(clips.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(clips[i].verdict, library::Verdict::approved);
    EXPECT_EQ(clips[i].verdict_at_ms, 10u);
    EXPECT_EQ(clips[i].edited_at_ms, 11u);
  }
  EXPECT_EQ(clips[1].path, "b");
  EXPECT_EQ(clips[1].aspect_ratio, "1:1");
  // No earlier clip has rank 3, so neither a verdict nor an edit time may appear on this clip.
  EXPECT_FALSE(clips[2].verdict);
  EXPECT_FALSE(clips[2].edited_at_ms);
  for (const auto& c : clips) EXPECT_EQ(c.rendered_at_ms, 1234u);
}

TEST(IsSpoken, FindsWordsOutsideBracketsAndNotes) {
  // An opener that is never closed hides everything after it, so "[unclosed words" has no speech,
  // while a stray closer hides nothing. Digits count like letters, and punctuation alone does not.
  struct Case {
    const char* text;
    bool spoken;
  } cases[] = {
      {"", false},           {"[music]", false},       {"(applause) \u266A\u266A", false}, {"***", false},
      {"[laughs] yes", true}, {"42", true},            {"(nested [deep) words]", false},   {") closing first", true},
      {"caf\u00e9", true},   {"\u4f60\u597d", true},   {"[unclosed words", false},        {" - ... !", false},
      // numbers beyond decimal digits: a fraction, a superscript, a Roman numeral
      {"\u00bd", true},       {"\u00b2", true},         {"[\u2162] \u266a", false},        {"\u2162", true},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::is_spoken(c.text), c.spoken) << c.text;
}

TEST(NothingFound, ExplainsAnEmptyOutcome) {
  // The flags and the transcript are varied together to pin their order. A text that is the number
  // 7 is passed over, leaving only noises. The transcript with a broken byte is refused as text
  // before any parsing, which gives nothing_scored.
  struct Case {
    const char* what;
    bool transcribed, scored;
    const char* transcript;  // nullptr: no file
    std::optional<NothingFound> expected;
  } cases[] = {
      {"untranscribed wins over speech", false, false, R"({"segments":[{"text":"hello"}]})", NothingFound::untranscribed},
      {"no transcript", true, false, nullptr, NothingFound::nothing_scored},
      {"not JSON", true, false, "nope", NothingFound::nothing_scored},
      {"segments not a list", true, true, R"({"segments":{}})", NothingFound::nothing_scored},
      {"speech present", true, true, R"({"segments":[{"text":"[music]"},{"text":"we talk"}]})", NothingFound::nothing_scored},
      {"only noises, picture scored", true, true, R"({"segments":[{"text":"[music] \u266a"},{"text":7}]})",
       NothingFound::nothing_on_screen},
      {"only noises", true, false, R"x({"segments":[{"text":"(applause)"}]})x", NothingFound::no_speech},
      {"invalid UTF-8 transcript", true, false, "{\"segments\":[{\"text\":\"\xFF\"}]}", NothingFound::nothing_scored},
  };
  for (const auto& c : cases) {
    TempDir work;
    if (c.transcript) write_text(work / "transcript.json", c.transcript);
    engine::PipelineOutcome outcome;
    outcome.state = state::JobState::completed;
    outcome.transcribed = c.transcribed;
    outcome.scored_the_picture = c.scored;
    EXPECT_EQ(engine::nothing_found_for(outcome, work.path()), c.expected) << c.what;
  }
  engine::PipelineOutcome with_clips;
  with_clips.clips.resize(1);
  with_clips.transcribed = false;
  // Clips settle the answer before the flag or the folder is looked at, so neither transcribed
  // being false nor a path that doesn't exist matters.
  EXPECT_EQ(engine::nothing_found_for(with_clips, "/nonexistent"), std::nullopt);
}

TEST(SpokenLines, KeepsWellFormedSpokenSegments) {
  // Two of the seven segments survive. The others fall out for holding only a bracketed note, a
  // fractional start, a negative start, no range, or not being an object; none of them stops the
  // reading of the next.
  auto transcript = json::Value::parse(R"({"segments":[
    {"text":"  hello there ","range":{"start":0,"end":900}},
    {"text":"[music]","range":{"start":900,"end":1000}},
    {"text":"fraction","range":{"start":1.5,"end":2000}},
    {"text":"negative","range":{"start":-3,"end":2000}},
    {"text":"no range"},
    "not an object",
    {"text":"last","range":{"start":3000,"end":4000,"extra":1}}]})");
  // The text is stored trimmed, and an extra key in the range does no harm.
  EXPECT_EQ(engine::spoken_lines(transcript),
            (std::vector<engine::SpokenLine>{{"hello there", 0, 900}, {"last", 3000, 4000}}));
  EXPECT_TRUE(engine::spoken_lines(json::Value::parse("[1]")).empty());
  EXPECT_TRUE(engine::spoken_lines(json::Value::parse(R"({"segments":"x"})")).empty());
}

}  // namespace
