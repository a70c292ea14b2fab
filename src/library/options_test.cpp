// Processing options: both readers, defaults, the transcription rule.
#include <gtest/gtest.h>

#include "library/options.hpp"

namespace {

using json::Value;
using library::JobOptions;

// The five keys the reader insists on: they are neither optional nor given a default. `preview` is
// among them although its member has an initializer, because the field table lists it without a
// default.
const Value kRequired = Value::parse(R"({"preset":"gaming","caption_style":"bold_social","pace":"fast","clip_count":3,"preview":true})");

TEST(JobOptionsJson, RequiredKeysOnlyTakeReaderDefaults) {
  auto o = json::from_value<JobOptions>(kRequired);
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->model, "large-v3");
  EXPECT_EQ(o->aspect_ratios, std::vector<std::string>{"9:16"});
  EXPECT_EQ(o->clip_length, "auto");
  EXPECT_TRUE(o->translate.empty());
  EXPECT_TRUE(o->clip_ranges.empty());
  EXPECT_TRUE(o->subject_tracking && o->captions && o->transcribe && o->describe_clips);
  EXPECT_FALSE(o->combine_clip_ranges || o->pin_first_speaker);
  EXPECT_FALSE(o->layout || o->brand_kit_id || o->allowed_layouts || o->prompt || o->language);
  // Capitals left out stay unset, so the caption style keeps its own case.
  EXPECT_FALSE(o->brand_uppercase.has_value());
  // Unset optionals are written as null instead of being left out, so all 35 fields appear even
  // though only five were given.
  auto written = *json::to_value(*o);
  EXPECT_EQ(written.size(), 35u);
  EXPECT_TRUE(written["layout"].is_null());
  EXPECT_TRUE(written["brand_uppercase"].is_null());
  EXPECT_TRUE(written["allowed_layouts"].is_null());
}

// Each row starts from the accepted record, takes out a key or merges a patch, and so tests one
// departure at a time.
TEST(JobOptionsJson, ReaderCases) {
  struct Case {
    const char* name;
    const char* patch;    // merged over the required keys
    const char* removed;  // key taken out first, or nullptr
    const char* error;    // nullptr: accepted
  };
  // `error` is a fragment to look for in the message. Where it is just a key, the row asks only
  // that the message names that key, as with "clip_count" for 5.0, 5e0, -1 and "5".
  const std::vector<Case> cases = {
      {"empty object names preset", "{}", "*", "missing field `preset`"},
      {"without preview", "{}", "preview", "missing field `preview`"},
      {"without clip_count", "{}", "clip_count", "missing field `clip_count`"},
      {"model null", R"({"model":null})", nullptr, "model"},
      {"layout null is absent", R"({"layout":null})", nullptr, nullptr},
      {"clip_count 5.0", R"({"clip_count":5.0})", nullptr, "clip_count"},
      {"clip_count 5e0", R"({"clip_count":5e0})", nullptr, "clip_count"},
      {"clip_count -1", R"({"clip_count":-1})", nullptr, "clip_count"},
      {"clip_count text", R"({"clip_count":"5"})", nullptr, "clip_count"},
      {"clip_count 0", R"({"clip_count":0})", nullptr, nullptr},
      {"clip_count max", R"({"clip_count":18446744073709551615})", nullptr, nullptr},
      {"range as pair", R"({"clip_ranges":[[1000,5000]]})", nullptr, nullptr},
      {"range of one", R"({"clip_ranges":[[1000]]})", nullptr, "clip_ranges"},
      {"range of three", R"({"clip_ranges":[[1,2,3]]})", nullptr, "clip_ranges"},
      {"range without end", R"({"clip_ranges":[{"start_ms":1000}]})", nullptr, "missing field `end_ms`"},
      {"null inside a text list", R"({"aspect_ratios":["9:16",null]})", nullptr, "aspect_ratios"},
      {"translate null", R"({"translate":null})", nullptr, "translate"},
      {"unknown key skipped", R"({"notes":[1,2]})", nullptr, nullptr},
      {"key with other case is unknown", R"({"Preset":"x"})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Value v = kRequired;
    // "*" empties the whole record, so the reader reports `preset`, the first required field in
    // the table.
    if (c.removed && std::string(c.removed) == "*")
      v = Value::object();
    else if (c.removed)
      v.erase(c.removed);
    // Sets the patch's top-level keys and keeps a null as a value, so {"model":null} tests a null
    // model and not a missing one.
    v.update(Value::parse(c.patch));
    auto o = json::from_value<JobOptions>(v);
    if (c.error) {
      // Has to be an ASSERT: the next line calls error(), which is undefined on a result that
      // holds a value.
      ASSERT_FALSE(o) << c.name;
      EXPECT_NE(o.error().find(c.error), std::string::npos) << c.name << ": " << o.error();
    } else {
      EXPECT_TRUE(o) << c.name << ": " << o.error();
    }
  }
  // The message for a missing key is exactly the reader's sentence.
  EXPECT_EQ(json::from_value<JobOptions>(Value::object()).error(), "missing field `preset`");
}

TEST(JobOptionsJson, ValuesKeptAsGiven) {
  Value v = kRequired;
  // Covers values that could be altered on the way in: a whole number for a double, an empty list
  // where the default is {"9:16"}, a range given as a pair, and an unknown key. On the way out the
  // range becomes an object, 2 becomes 2.0 and the unknown key is gone.
  v.update(Value::parse(R"({"brand_scale":2,"aspect_ratios":[],"clip_ranges":[[1000,5000]],"notes":1})"));
  auto o = *json::from_value<JobOptions>(v);
  EXPECT_EQ(o.brand_scale, 2.0);
  EXPECT_TRUE(o.aspect_ratios.empty());
  ASSERT_EQ(o.clip_ranges.size(), 1u);
  EXPECT_EQ(o.clip_ranges[0], (library::ClipRange{1000, 5000}));
  auto w = *json::to_value(o);
  EXPECT_EQ(json::compact(w["clip_ranges"]), R"([{"start_ms":1000,"end_ms":5000}])");
  EXPECT_FALSE(w.contains("notes"));
  EXPECT_EQ(json::compact(w["brand_scale"]), "2.0");
}

// Reads the options from a bare array, where an element's place decides its field. Reordering the
// field table would therefore change what such an array means.
TEST(JobOptionsJson, ArrayFormOfExactly35) {
  Value obj = *json::to_value(JobOptions::defaults());
  Value arr = Value::array();
  // Depends on items() giving the keys in field table order; in another order the values would
  // land in the wrong fields.
  for (auto& [k, x] : obj.items()) arr.push_back(x);
  auto o = json::from_value<JobOptions>(arr);
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(*o, JobOptions::defaults());
  Value shorter = arr;
  // Index 34 is the last of the 35 elements, `preview`. Dropping it makes the array too short, and
  // the 36 elements below are too many.
  shorter.erase(34);
  EXPECT_FALSE(json::from_value<JobOptions>(shorter));
  Value longer = arr;
  longer.push_back(false);
  EXPECT_FALSE(json::from_value<JobOptions>(longer));
}

// Tells three outcomes apart: an error, success without options, and success with options.
TEST(JobOptionsArgument, CommandReader) {
  struct Case {
    const char* args;
    bool ok;
    bool present;
  };
  // Arguments that are themselves an array count as having no options. "podcast" and 5 fail the
  // shape check, while {} passes it and then fails in the reader for want of `preset`.
  const std::vector<Case> cases = {
      {"{}", true, false},
      {R"({"options":null})", true, false},
      {"[1,2]", true, false},
      {R"({"options":"podcast"})", false, false},
      {R"({"options":5})", false, false},
      {R"({"options":{}})", false, false},
      {R"({"options":{"preset":"p","caption_style":"c","pace":"n","clip_count":1,"preview":false}})", true, true},
  };
  for (const auto& c : cases) {
    auto r = library::options_argument(Value::parse(c.args));
    EXPECT_EQ(r.has_value(), c.ok) << c.args;
    // The inner optional is looked at only on success, since r-> is undefined on an error.
    if (r) {
      EXPECT_EQ(r->has_value(), c.present) << c.args;
    }
  }
}

// The values set here differ from the defaults, so a field wrongly reset to its default would show
// up.
TEST(JobOptions, ConsistentWithTranscription) {
  JobOptions o = JobOptions::defaults();
  o.language = "en";
  o.translate = {"es", "fr"};
  o.prompt = "funny bits";
  o.brand_kit_id = 3;
  o.brand_highlight = "#FF0000";
  o.clip_count = 9;
  o.subject_tracking = false;
  EXPECT_EQ(JobOptions::consistent_with_transcription(o), o);  // transcription on: unchanged
  o.transcribe = false;
  auto c = JobOptions::consistent_with_transcription(o);
  EXPECT_FALSE(c.language);
  EXPECT_TRUE(c.translate.empty());
  EXPECT_FALSE(c.prompt);
  EXPECT_FALSE(c.captions);
  EXPECT_FALSE(c.describe_clips);
  // Puts the five cleared fields back and compares whole records, so a change to any other field,
  // even one added later, fails the test. `transcribe` is false on both sides.
  JobOptions rest = c;
  rest.language = o.language;
  rest.translate = o.translate;
  rest.prompt = o.prompt;
  rest.captions = o.captions;
  rest.describe_clips = o.describe_clips;
  EXPECT_EQ(rest, o);  // nothing else changed
}

TEST(JobOptions, ClipRangesValue) {
  EXPECT_EQ(json::compact(library::clip_ranges_value({{0, 1000}, {5000, 9000}})),
            R"([{"start_ms":0,"end_ms":1000},{"start_ms":5000,"end_ms":9000}])");
  EXPECT_EQ(json::compact(library::clip_ranges_value({})), "[]");
}

}  // namespace
