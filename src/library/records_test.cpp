// Project records: JSON writing, strict reading, constructors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "library/project.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json::Value;
using library::Project;

// The result is dereferenced unchecked, so the text must be a well-formed UUID literal.
util::Uuid uuid(const char* text) { return *util::Uuid::parse(text); }

// Every kind of field filled, so the golden file shows every form.
Project full_project() {
  // The golden file mirrors these values, so a change here needs the file written anew. Other
  // tests also search the JSON for some of them, such as the name "Weekly show" and the layout
  // "split_screen".
  Project p;
  p.id = uuid("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8");
  p.name = "Weekly show";
  p.source_path = "/home/ana/Videos/show.mp4";
  p.source_filename = "show.mp4";
  p.source_url = "https://video.example/watch?v=1";
  p.source_site = "Example";
  p.source_chapters = {{"Intro", 0, 60000}, {"Talk", 60000, 1800000}};
  p.source_size_approx = 123456789;
  // Left absent on purpose, as nothing_found is below, so the null form appears beside the filled
  // ones.
  p.source_removed_at_ms = std::nullopt;
  p.poster_path = "/home/ana/.local/share/tolvo/sources/poster.jpg";
  p.options = library::JobOptions::defaults();
  p.options.layout = "action_crop";
  p.options.brand_highlight = "#FFD400";
  p.options.brand_uppercase = true;
  p.options.brand_scale = 1.05;
  p.options.brand_kit_id = 7;
  p.options.brand_logo_opacity = 0.8;
  p.options.brand_ducking = false;
  p.options.language = "en";
  p.options.aspect_ratios = {"9:16", "1:1"};
  p.options.clip_ranges = {{1000, 5000}, {9000, 12000}};
  p.options.allowed_layouts = std::vector<std::string>{"active_speaker", "grid"};
  p.options.describe_clips = false;
  p.created_at_ms = 1765000000000;
  p.job.engine_job_id = uuid("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
  p.job.state = state::JobState::completed;
  p.job.working_directory = "/home/ana/.local/share/tolvo/jobs/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
  p.job.nothing_found = std::nullopt;
  p.job.started_at_ms = 1765000001000;
  p.job.finished_at_ms = 1765000100000;
  p.job.processing_ms = 98000;
  p.job.source_duration_ms = 1800000;
  p.job.source_frame_rate = 29.97;
  p.job.credit_hold = library::CreditHold{12, 1765000000500};
  p.job.progress = 1.0;
  p.job.fetch_started_at_ms = 1765000000600;
  p.job.fetch_ms = 400;
  p.job.expected_run_ms = 90000;
  library::Clip c;
  c.rank = 1;
  c.start_ms = 61000;
  c.end_ms = 92000;
  c.removed_ms = 1500;
  c.score = 0.875;
  c.excerpt = "So the \"trick\" is — patience.";
  c.layout = "active_speaker";
  c.layout_fallback = Value{{"asked", "split_screen"}, {"reason", "one face"}};
  c.aspect_ratio = "9:16";
  c.path = "/jobs/x/clips/clip-1-9x16.mp4";
  c.subtitle_path = "/jobs/x/clips/clip-1.srt";
  c.cover_path = "/jobs/x/clips/clip-1.jpg";
  c.explanation = Value{{"contributions", Value::array({Value{{"signal", "loudness"}, {"score", 0.5}}})},
                        {"warnings", Value::array()}};
  c.spec_path = "/jobs/x/clips/clip-1.json";
  c.title = "Patience";
  c.hashtags = {"podcast", "tips"};
  c.edited_at_ms = 1765000200000;
  c.rendered_at_ms = 1765000100000;
  c.verdict = library::Verdict::approved;
  c.verdict_at_ms = 1765000300000;
  p.clips.push_back(c);
  // The second clip starts as a copy of the first. It then loses its optional values and hashtags
  // and gets the other verdict, so one record shows both the filled and the empty form of these
  // fields.
  c.aspect_ratio = "1:1";
  c.verdict = library::Verdict::rejected;
  c.layout_fallback.reset();
  c.explanation.reset();
  c.hashtags.clear();
  p.clips.push_back(c);
  library::ProjectMedia m;
  m.id = uuid("11111111-2222-4333-8444-555555555555");
  m.kind = "audio";
  m.name = "theme.mp3";
  m.path = "/media/theme.mp3";
  m.duration_ms = 30000;
  m.audio_codec = "mp3";
  m.audio_channels = 2;
  m.audio_sample_rate = 44100;
  m.peaks = {0.0, 0.25, 1.0};
  m.beats_ms = {500, 1000};
  p.media.push_back(m);
  p.uploads_clips = false;
  p.sync = {library::SyncState::pending, 1765000400000, std::string("timeout")};
  return p;
}

std::string golden_path() {
  // Without the variable the path is relative, so the test has to run from the folder that holds
  // testdata.
  const char* dir = std::getenv("TOLVO_TEST_DATA");
  return std::string(dir ? dir : "testdata") + "/project_full.json";
}

// Goes round in both directions: record to text, text to record, and the record read back to text
// again. The last step would catch a value that compares equal but is written differently.
TEST(ProjectJson, PrettyMatchesGoldenAndRoundTrips) {
  auto text = library::to_pretty(full_project());
  ASSERT_TRUE(text) << text.error();
  // With the variable set, the file is replaced before it is read, so the comparison below cannot
  // fail on its content. The new file has to be looked over by eye.
  if (std::getenv("TOLVO_UPDATE_GOLDEN")) testing_support::write_text(golden_path(), *text);
  const std::string golden = testing_support::read_text(golden_path());
  ASSERT_FALSE(golden.empty()) << "missing " << golden_path();
  EXPECT_EQ(*text, golden);

  auto back = library::read_project(golden);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full_project());
  EXPECT_EQ(*library::to_pretty(*back), golden);
}

// The text written straight from the record is the value tree's, byte for byte.
TEST(ProjectJson, PrettyTextIsTheValueTreesText) {
  auto golden = library::read_project(testing_support::read_text(golden_path()));
  ASSERT_TRUE(golden) << golden.error();
  auto odd = full_project();
  // A tab, quotes and a lone lead byte, which is not valid UTF-8. Unlike a path, a name with
  // broken bytes must still be written.
  odd.name = "Tab\there \"quoted\" \xc3";
  odd.clips[0].explanation = Value::parse(R"({"why":[1,2.5,{"deep":[[],{}]}],"e":{}})");
  // Not a number has no JSON form, so both writers must fall back to the same text for it.
  odd.job.progress = std::nan("");
  odd.media.clear();
  // A clip with nothing set brings in the default of each field, next to the two filled ones.
  odd.clips.push_back(library::Clip{});
  for (const auto& p : {full_project(), *golden, odd,
                        Project::create("talk", "/videos/talk.mp4", library::JobOptions::defaults(), "/jobs")}) {
    auto direct = library::write_pretty(p);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->text, json::pretty(*json::to_value(p))) << p.name;
    // Expected even for the odd record, whose broken name and NaN cannot come back as they were:
    // the text must be readable, not equal to the source.
    EXPECT_TRUE(direct->reads_back) << p.name;
  }
  // Strings are scanned a word at a time: each kind of byte at every place
  // of a word and of the tail after it.
  for (const std::string special : {"\t", "\x01", "\x1f", " ", "\"", "\\", "\x7f", "\xc3\xa9", "\xc3", "\xff"}) {
    // The plain letters always number 12, so only the position of the special text moves. At 3 the
    // name is "aaa", the special text, then nine times "b"; at 0 it leads and at 12 it ends the
    // name.
    for (std::size_t at = 0; at < 13; ++at) {
      auto p = full_project();
      p.name = std::string(at, 'a') + special + std::string(12 - at, 'b');
      EXPECT_EQ(library::write_pretty(p)->text, json::pretty(*json::to_value(p))) << p.name;
    }
  }
}

// White space outside string literals.
bool has_structural_white_space(const std::string& text) {
  // A small scanner, not a parser: it tracks only whether it is inside a string. For {"a b":1} it
  // answers false, for {"a": 1} true, because of the blank after the colon.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      return true;
    }
  }
  return false;
}

// The pretty text of the same record serves as a counter-check: it shows that the helper does find
// white space when there is some. Blanks inside names and excerpts must survive, which the final
// reading confirms.
TEST(ProjectJson, CompactHasNoWhiteSpace) {
  auto p = full_project();
  auto text = library::to_compact(p);
  ASSERT_TRUE(text);
  EXPECT_FALSE(has_structural_white_space(*text)) << *text;
  EXPECT_TRUE(has_structural_white_space(*library::to_pretty(p)));
  EXPECT_EQ(*library::read_project(*text), p);
}

// Pins the outer form of the pretty text: two blanks of indent, id as the first key, absent values
// written as null instead of left out, and no line break at the end.
TEST(ProjectJson, NewProjectPrettyStartAndNulls) {
  auto p = Project::create("talk", "/videos/talk.mp4", library::JobOptions::defaults(), "/jobs");
  auto text = *library::to_pretty(p);
  EXPECT_TRUE(text.starts_with("{\n  \"id\": ")) << text.substr(0, 20);
  EXPECT_NE(text.find("\"source_url\": null"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

// The loss is one-way and intended: NaN and infinity become null, and null reads as an absent
// value. Such a record therefore does not compare equal after a round trip.
TEST(ProjectJson, NonFiniteFloatsWriteNullAndReadAbsent) {
  auto p = full_project();
  p.job.progress = std::nan("");
  p.job.source_frame_rate = INFINITY;
  auto text = *library::to_compact(p);
  EXPECT_NE(text.find("\"progress\":null"), std::string::npos);
  auto back = *library::read_project(text);
  EXPECT_FALSE(back.job.progress);
  EXPECT_FALSE(back.job.source_frame_rate);
}

// Replacing the broken bytes would make the record point at another file, so writing fails as a
// whole and gives no text.
TEST(ProjectJson, PathThatIsNotUtf8CannotBeWritten) {
  auto p = full_project();
  p.clips[0].path = std::string("/clips/\xff\xfe.mp4");
  auto text = library::to_pretty(p);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

// Edits the compact JSON of the full project, then reads it back.
struct Mutation {
  const char* name;
  std::function<void(Value&)> change;
  const char* expect_in_error;  // nullptr: must read
};

// Builds a new tree on each call, so a case can change its copy without touching the next one.
Value full_value() { return *json::to_value(full_project()); }

void erase_key(Value& obj, const std::string& key) { obj.erase(key); }

// Each case makes one change to a valid record, so a refusal can only come from that change. The
// expected text is a part of the message, mostly the field's name or the exact complaint.
TEST(ProjectJson, ReaderTable) {
  // Several cases sit right at a limit. 4294967296 is 2 to the power of 32, one more than a u32
  // can hold. 5.0 and 1e0 are doubles in C++, so they reach the text as floats and are refused for
  // whole-number fields although their values are whole.
  const std::vector<Mutation> cases = {
      // Project
      {"missing id", [](Value& v) { erase_key(v, "id"); }, "missing field `id`"},
      {"missing options", [](Value& v) { erase_key(v, "options"); }, "missing field `options`"},
      {"missing sync", [](Value& v) { erase_key(v, "sync"); }, "missing field `sync`"},
      {"missing clips", [](Value& v) { erase_key(v, "clips"); }, "missing field `clips`"},
      {"defaults for chapters, media, uploads",
       [](Value& v) {
         // These three may be missing and then take their defaults. Missing is not the same as
         // null: the next case sets media to null and is refused.
         erase_key(v, "source_chapters");
         erase_key(v, "media");
         erase_key(v, "uploads_clips");
       },
       nullptr},
      {"null list refused", [](Value& v) { v["media"] = nullptr; }, "media"},
      {"unknown key skipped", [](Value& v) { v["notes"] = Value{{"a", 1}}; }, nullptr},
      {"id in upper case", [](Value& v) { v["id"] = "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"; }, nullptr},
      {"id not a uuid", [](Value& v) { v["id"] = "project-1"; }, "id"},
      {"name a number", [](Value& v) { v["name"] = 5; }, "name"},
      {"created fractional", [](Value& v) { v["created_at_ms"] = 5.0; }, "created_at_ms"},
      {"created negative", [](Value& v) { v["created_at_ms"] = -1; }, "created_at_ms"},
      // Job summary
      {"processing_ms missing", [](Value& v) { erase_key(v["job"], "processing_ms"); }, "missing field `processing_ms`"},
      {"processing_ms null", [](Value& v) { v["job"]["processing_ms"] = nullptr; }, "processing_ms"},
      {"progress missing reads absent", [](Value& v) { erase_key(v["job"], "progress"); }, nullptr},
      {"unknown job state", [](Value& v) { v["job"]["state"] = "Completed"; }, "unknown variant `Completed`"},
      {"state as object form", [](Value& v) { v["job"]["state"] = Value{{"failed", nullptr}}; }, nullptr},
      {"unknown nothing_found", [](Value& v) { v["job"]["nothing_found"] = "silence"; }, "nothing_found"},
      {"credits beyond u32", [](Value& v) { v["job"]["credit_hold"]["credits"] = 4294967296ULL; }, "credits"},
      {"credit hold missing time", [](Value& v) { erase_key(v["job"]["credit_hold"], "taken_at_ms"); }, "taken_at_ms"},
      // Sync
      {"unknown sync state", [](Value& v) { v["sync"]["state"] = "uploading"; }, "uploading"},
      {"sync with state only", [](Value& v) { v["sync"] = Value{{"state", "pending"}}; }, nullptr},
      // Chapter
      {"chapter without end", [](Value& v) { erase_key(v["source_chapters"][0], "end_ms"); }, "missing field `end_ms`"},
      // Clip
      {"clip without removed_ms", [](Value& v) { erase_key(v["clips"][0], "removed_ms"); }, "missing field `removed_ms`"},
      {"clip aspect null", [](Value& v) { v["clips"][0]["aspect_ratio"] = nullptr; }, "aspect_ratio"},
      {"clip hashtags null", [](Value& v) { v["clips"][0]["hashtags"] = nullptr; }, "hashtags"},
      {"clip verdict capitalised", [](Value& v) { v["clips"][0]["verdict"] = "Approved"; }, "Approved"},
      {"clip score a string", [](Value& v) { v["clips"][0]["score"] = "0.5"; }, "score"},
      {"clip rank 1e0", [](Value& v) { v["clips"][0]["rank"] = 1e0; }, "rank"},
      // Media
      {"media without path", [](Value& v) { erase_key(v["media"][0], "path"); }, "missing field `path`"},
      {"media peaks null", [](Value& v) { v["media"][0]["peaks"] = nullptr; }, "peaks"},
      {"media width negative", [](Value& v) { v["media"][0]["width"] = -5; }, "width"},
      {"media width beyond u32", [](Value& v) { v["media"][0]["width"] = 4294967296ULL; }, "width"},
      // Options
      {"options model null", [](Value& v) { v["options"]["model"] = nullptr; }, "model"},
      {"options without preview", [](Value& v) { erase_key(v["options"], "preview"); }, "missing field `preview`"},
      {"options clip_count string", [](Value& v) { v["options"]["clip_count"] = "5"; }, "clip_count"},
      {"options range of one", [](Value& v) { v["options"]["clip_ranges"] = Value::parse("[[1000]]"); }, "clip_ranges"},
      {"options range object lacking end",
       [](Value& v) { v["options"]["clip_ranges"] = Value::parse(R"([{"start_ms":1000}])"); }, "missing field `end_ms`"},
      {"options 34 values",
       [](Value& v) {
         // Options may also come as a plain list of values in field order. Dropping the last of
         // the 35 leaves 34, and the reader must name that length in its error.
         Value arr = Value::array();
         for (auto& [k, x] : v["options"].items()) arr.push_back(x);
         arr.erase(arr.size() - 1);
         v["options"] = arr;
       },
       "invalid length 34"},
  };
  for (const auto& c : cases) {
    Value v = full_value();
    c.change(v);
    auto read = library::read_project(json::compact(v));
    if (c.expect_in_error) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_NE(read.error().find(c.expect_in_error), std::string::npos) << c.name << ": " << read.error();
      // Errors found while building the record must carry a position too, not just those of the
      // JSON syntax.
      EXPECT_NE(read.error().find("line 1 column"), std::string::npos) << c.name << ": " << read.error();
    } else {
      EXPECT_TRUE(read) << c.name << ": " << read.error();
    }
  }
}

// Works on text, because a value tree cannot hold the same key twice. The first two cases put an
// extra key before the real one, the third adds it after, so neither the first nor the last may
// silently win.
TEST(ProjectJson, DuplicateKeysRefusedAtAnyRecordLevel) {
  const std::string text = *library::to_pretty(full_project());
  struct Case {
    const char* name;
    std::string needle, replacement;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"project name", "\"name\": \"Weekly show\",", "\"name\": \"A\", \"name\": \"Weekly show\",", "name"},
      {"options preset", "\"preset\": \"podcast\",", "\"preset\": \"x\", \"preset\": \"podcast\",", "preset"},
      {"clip rank", "\"rank\": 1,", "\"rank\": 1, \"rank\": 2,", "rank"},
  };
  for (const auto& c : cases) {
    std::string t = text;
    auto at = t.find(c.needle);
    // The needles depend on the exact spacing of the pretty text. Without this check a changed
    // layout would leave the text unaltered and the failure would mislead.
    ASSERT_NE(at, std::string::npos) << c.name;
    t.replace(at, c.needle.size(), c.replacement);
    auto read = library::read_project(t);
    ASSERT_FALSE(read) << c.name;
    EXPECT_NE(read.error().find(std::string("duplicate field `") + c.key + "`"), std::string::npos) << read.error();
  }
  // A key repeated inside a verbatim value is not a record field.
  std::string t = text;
  auto at = t.find("\"asked\": \"split_screen\",");
  // Replacing zero characters inserts, so layout_fallback now holds "asked" twice. That object is
  // kept as a free JSON value, not read into named fields, and must be accepted.
  t.replace(at, 0, "\"asked\": \"grid\", ");
  EXPECT_TRUE(library::read_project(t));
}

// Records may be given as lists of values instead of objects. The first half checks that both
// forms give the same record, the second which lengths are accepted.
TEST(ProjectJson, ArrayForms) {
  Value v = full_value();
  // Drops the keys and keeps the order in which the object lists them. The reader assigns by
  // position, so this holds only while the writer emits fields in the reader's order.
  auto to_array = [](const Value& obj) {
    Value arr = Value::array();
    for (auto& [k, x] : obj.items()) arr.push_back(x);
    return arr;
  };
  Value as_arrays = v;
  as_arrays["options"] = to_array(v["options"]);
  // Only the first clip is turned into a list. The second stays an object, which shows that both
  // forms may stand side by side in one array.
  as_arrays["clips"][0] = to_array(v["clips"][0]);
  as_arrays["sync"] = to_array(v["sync"]);
  as_arrays["job"]["credit_hold"] = to_array(v["job"]["credit_hold"]);
  // The outermost record is converted last, after its parts were replaced by key; as a list it
  // could no longer be addressed that way.
  auto read = library::read_project(json::compact(to_array(as_arrays)));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, full_project());

  struct Case {
    const char* name;
    std::function<void(Value&)> change;
    bool ok;
  };
  // A clip has 22 fields, so erasing index 21 leaves one too few and a push makes one too many.
  // Media may stop after four values, the rest taking defaults, but not after three. The UUIDs
  // here have no hyphens, which the reader accepts too.
  const std::vector<Case> cases = {
      {"clip of 21 values", [&](Value& x) { x["clips"][0] = to_array(v["clips"][0]); x["clips"][0].erase(21); }, false},
      {"clip of 23 values", [&](Value& x) { x["clips"][0] = to_array(v["clips"][0]); x["clips"][0].push_back(1); }, false},
      {"options of 36 values", [&](Value& x) { x["options"] = to_array(v["options"]); x["options"].push_back(1); }, false},
      {"media of four values",
       [&](Value& x) { x["media"][0] = Value::array({"11111111222243338444555555555555", "video", "a", "/a"}); }, true},
      {"media of three values", [&](Value& x) { x["media"][0] = Value::array({"11111111222243338444555555555555", "video", "a"}); }, false},
      {"job of nine values",
       [&](Value& x) {
         // Cuts from the end until nine values are left. Nine are enough and eight, in the next
         // case, are not, which marks the shortest list a job can have.
         Value arr = to_array(v["job"]);
         while (arr.size() > 9) arr.erase(arr.size() - 1);
         x["job"] = arr;
       },
       true},
      {"job of eight values",
       [&](Value& x) {
         Value arr = to_array(v["job"]);
         while (arr.size() > 8) arr.erase(arr.size() - 1);
         x["job"] = arr;
       },
       false},
      {"sync of two values", [&](Value& x) { x["sync"] = Value::array({"local", nullptr}); }, false},
  };
  for (const auto& c : cases) {
    // The changes read from v and write to x, so v must stay whole for the cases that follow.
    Value x = v;
    c.change(x);
    auto r = library::read_project(json::compact(x));
    // The list form of sync is stricter than the object form: two values are refused here, while
    // an object with only its state reads in the table above.
    EXPECT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? "" : r.error());
  }
}

TEST(ProjectJson, SubRecordDefaultsOnMinimalObjects) {
  Value v = full_value();
  // The kind is not checked against a list: "PICTURE" must come back unchanged, capitals included.
  v["media"][0] = Value{{"id", "11111111222243338444555555555555"}, {"kind", "PICTURE"}, {"name", "a"}, {"path", "/a"}};
  // Three forms are tried at once: a whole number for the score, null for the fallback and an
  // object with one null member for the verdict.
  v["clips"][0] = Value{{"rank", 1}, {"start_ms", 0}, {"end_ms", 10}, {"removed_ms", 0}, {"score", 1},
                        {"excerpt", ""}, {"layout", "grid"}, {"path", ""}, {"layout_fallback", nullptr},
                        {"verdict", Value{{"rejected", nullptr}}}};
  auto p = library::read_project(json::compact(v));
  ASSERT_TRUE(p) << p.error();
  const auto& m = p->media[0];
  EXPECT_EQ(m.id.to_string(), "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(m.kind, "PICTURE");
  EXPECT_FALSE(m.duration_ms);
  EXPECT_TRUE(m.peaks.empty());
  const auto& c = p->clips[0];
  EXPECT_EQ(c.aspect_ratio, "9:16");
  EXPECT_TRUE(c.hashtags.empty());
  EXPECT_FALSE(c.layout_fallback);
  EXPECT_EQ(c.verdict, library::Verdict::rejected);
  EXPECT_EQ(c.score, 1.0);

  // Fields that were missing on reading are all written out: 20 keys for media and 22 for a clip,
  // with null, an empty list or the default in place of what was not given.
  auto again = *json::to_value(*p);
  EXPECT_EQ(again["media"][0].size(), 20u);
  EXPECT_TRUE(again["media"][0]["size_bytes"].is_null());
  EXPECT_EQ(again["media"][0]["peaks"], Value::array());
  EXPECT_EQ(again["clips"][0].size(), 22u);
  EXPECT_EQ(again["clips"][0]["aspect_ratio"], "9:16");
  EXPECT_TRUE(again["clips"][0]["verdict_at_ms"].is_null());
}

// False, 0 and empty containers must not be mistaken for an absent explanation. The last case puts
// "z" before "a" to show that keys are not sorted.
TEST(ProjectJson, ExplanationKeptVerbatim) {
  for (const char* raw : {"false", "0", "\"text\"", "[]", "{}", R"({"z":1,"a":[true,null]})"}) {
    Value v = full_value();
    v["clips"][0]["explanation"] = Value::parse(raw);
    auto p = library::read_project(json::compact(v));
    ASSERT_TRUE(p) << raw;
    EXPECT_EQ(json::compact((*json::to_value(*p))["clips"][0]["explanation"]), raw);
  }
}

TEST(ProjectRecord, Constructors) {
  // A clock set by hand makes created_at_ms predictable; 42 comes back below.
  util::ManualClock clock(42);
  auto opts = library::JobOptions::defaults();
  // Transcription is off while a language is set, a contradiction that create has to resolve by
  // clearing the language.
  opts.transcribe = false;
  opts.language = "en";
  auto p = Project::create("Talk", "/videos/talk.mov", opts, "/data/jobs", clock);
  EXPECT_EQ(p.source_filename, "talk.mov");
  EXPECT_EQ(p.created_at_ms, 42u);
  EXPECT_EQ(p.job.state, state::JobState::queued);
  EXPECT_EQ(p.job.working_directory, std::filesystem::path("/data/jobs") / p.job.engine_job_id.to_string());
  EXPECT_NE(p.id, p.job.engine_job_id);
  EXPECT_FALSE(p.options.language);  // made consistent with transcription
  EXPECT_EQ(p.sync.state, library::SyncState::local);

  // Same arguments and same clock, yet both ids and working folders must differ, so neither may be
  // derived from the input or the time.
  auto q = Project::create("Talk", "/videos/talk.mov", opts, "/data/jobs", clock);
  EXPECT_NE(p.id, q.id);
  EXPECT_NE(p.job.working_directory, q.job.working_directory);

  struct NameCase {
    const char* path;
    const char* name;
  };
  // A trailing slash is ignored, and a path ending in ".." or the root yields no name. The
  // literals are split after \xff since a following b would be taken as another hex digit. The
  // invalid byte becomes EF BF BD, the UTF-8 form of the replacement character.
  for (auto c : std::vector<NameCase>{{"/", ""}, {"", ""}, {"/videos/talk.mp4/", "talk.mp4"}, {"/a/..", ""},
                                      {"/a/\xff" "b.mp4", "\xEF\xBF\xBD" "b.mp4"}})
    EXPECT_EQ(Project::create("x", c.path, opts, "/j").source_filename, c.name) << c.path;

  // A project made from a link has no file until fetched is called, so both path and file name
  // start empty.
  auto link = Project::from_link("Clip", "https://v.example/1", std::nullopt, opts, "/j");
  EXPECT_TRUE(link.source_path.empty());
  EXPECT_EQ(link.source_filename, "");
  EXPECT_EQ(link.source_url, "https://v.example/1");
  // Values left from an earlier source. Fetching a new one must clear the removal time and the old
  // poster, or they would describe a file that is gone.
  link.source_removed_at_ms = 5;
  link.poster_path = "/old.jpg";
  link.fetched("/sources/x/video.mp4", std::nullopt);
  EXPECT_EQ(link.source_filename, "video.mp4");
  EXPECT_FALSE(link.source_removed_at_ms);
  EXPECT_FALSE(link.poster_path);
}

}  // namespace
