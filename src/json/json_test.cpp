// The strict reader underneath every record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "json/record.hpp"
#include "json/value.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace {

// The smallest record with one required and one optional field. Leaving out b is accepted, but a
// value of the wrong type for it is still an error.
struct Pair {
  std::uint64_t a = 0;
  std::optional<double> b;
};

}  // namespace

template <>
struct json::Fields<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto list = std::tuple{json::field("a", &Pair::a), json::field("b", &Pair::b)};
};

namespace {

// Argument errors name the argument and show at most the start of a long value.
TEST(JsonArguments, LongValuesAreCutInErrors) {
  // One hundred characters of two bytes make 200 bytes, so an error quoting the value uncut would
  // by itself reach the limit checked below.
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // the cut must not split a character
  struct Case {
    std::string name;
    json::Value value;
  };
  const Case cases[] = {
      {"a megabyte", json::Value(std::string(1 << 20, 'x'))},
      {"two-byte characters", json::Value(accented)},
  };
  for (const auto& c : cases) {
    auto number = json::from_value<std::uint64_t>(c.value);
    ASSERT_FALSE(number) << c.name;
    EXPECT_LT(number.error().size(), 200u) << c.name;
    auto id = json::from_value<util::Uuid>(c.value);
    ASSERT_FALSE(id) << c.name;
    EXPECT_LT(id.error().size(), 200u) << c.name;
    // A cut at an odd place inside the accented text would leave half a character, which this
    // check catches; the size check alone would not.
    EXPECT_TRUE(util::is_valid_utf8(number.error())) << c.name;
  }
}

// Each text breaks a different rule: no value, an unclosed object, a trailing comma, a missing
// comma, a misspelt literal, an unknown escape and text after the value. The error has to say
// where the fault is without showing the JSON library's own exception prefix.
TEST(JsonParse, MalformedTextIsRefusedWithPosition) {
  for (const char* text : {"", "{", "{\"a\":1,}", "[1 2]", "{\"a\":tru}", "\"\\x\"", "{} extra"}) {
    auto r = json::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find("line"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
  }
}

// The limit is inclusive: kMaxDepth arrays inside one another still parse, and one more is refused
// with an error, not by running out of stack.
TEST(JsonParse, NestingDepthIsCapped) {
  std::string deep(json::kMaxDepth + 1, '[');
  deep += std::string(json::kMaxDepth + 1, ']');
  auto r = json::parse(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("recursion limit"), std::string::npos);
  std::string ok(json::kMaxDepth, '[');
  ok += std::string(json::kMaxDepth, ']');
  EXPECT_TRUE(json::parse(ok));
}

TEST(JsonParse, NumbersOutOfRange) {
  // A float beyond double range is refused by the parser, not turned into inf.
  EXPECT_FALSE(json::parse("1e999"));
  // An integer beyond u64 is a float, which an unsigned field refuses.
  auto r = json::from_text<Pair>(R"({"a":18446744073709551616})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("`a`"), std::string::npos) << r.error();
  // This is the largest u64, one less than the number refused above. A reader going through double
  // would round it up to 18446744073709551616, so the exact comparison below shows that the
  // integer is kept as one.
  auto big = json::from_text<Pair>(R"({"a":18446744073709551615,"b":-1e308})");
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->a, 18446744073709551615ULL);
}

// The second field has the wrong type and sits on the third line of the text, so the error must
// give the place of the value and not the start of the record. Syntactically the text is fine; the
// fault is found only when the fields are read, which is why positions must outlive the parse.
TEST(JsonRecord, PositionsPointAtTheFault) {
  auto r = json::from_text<Pair>("{\n  \"a\": 1,\n  \"b\": \"x\"\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("line 3"), std::string::npos) << r.error();
  auto dup = json::from_text<Pair>("{\"a\": 1,\n\"a\": 2}");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().starts_with("duplicate field `a`")) << dup.error();
  // An unknown key given twice is skipped like any unknown key.
  EXPECT_TRUE(json::from_text<Pair>(R"({"a":1,"z":1,"z":2})"));
}

TEST(JsonParse, RepeatedKeysInSmallAndLargeObjects) {
  // The later value wins and takes the last place; every repeat is noted, and
  // each member's end offset stays its own.
  for (int size : {3, 15, 16, 17, 400}) {
    // For size 3 the text gives k0, k1, k2 and then k0, k1, k0 again. Three members remain, in the
    // order k2, k1, k0, because each repeat moves its key to the end, and the repeats are noted in
    // the order they were met.
    std::string text = "{";
    for (int i = 0; i < size; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k0\":\"again\",\"k1\":[1],\"k0\":\"last\"}";
    auto doc = json::parse_document(text);
    ASSERT_TRUE(doc) << doc.error();
    const json::Value& v = doc->root;
    ASSERT_EQ(v.size(), static_cast<std::size_t>(size)) << size;
    EXPECT_EQ(v["k0"], "last");
    EXPECT_EQ(v["k1"], json::Value::array({1}));
    EXPECT_EQ(std::prev(v.end()).key(), "k0") << size;
    EXPECT_EQ(std::prev(v.end(), 2).key(), "k1") << size;
    // Positions are looked up by the parsed value itself, and the entry for an object holds one
    // end offset per remaining member, in the members' final order. An offset left behind when a
    // repeated key moves would therefore describe the wrong member.
    const auto* info = doc->positions.find(v);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->duplicate_keys, (std::vector<std::string>{"k0", "k1", "k0"})) << size;
    ASSERT_EQ(info->items.size(), v.size());
    // Each end lies past the last place its key is given and before the next member's.
    std::size_t index = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++index) {
      // The quotes and the colon belong to the token so that the search for k1 does not stop at
      // k10. Searching backwards from the member's end must reach the same place as searching
      // backwards from the end of the text, which fails if the offset still belongs to an earlier
      // giving of the key.
      const std::string token = "\"" + it.key() + "\":";
      EXPECT_EQ(text.rfind(token, info->items[index]), text.rfind(token)) << size << " " << it.key();
      if (index > 0) EXPECT_LE(info->items[index - 1], text.rfind(token)) << size << " " << it.key();
    }
  }
  // A record refuses a repeated field also past the first few members.
  std::string many = R"({"a":1)";
  // Forty unknown keys stand between the two a fields, so the repeat is found only if the check
  // covers the whole object. The first expectation shows that the unknown keys alone are no error.
  for (int i = 0; i < 40; ++i) many += ",\"x" + std::to_string(i) + "\":0";
  EXPECT_TRUE(json::from_text<Pair>(many + "}"));
  auto dup = json::from_text<Pair>(many + R"(,"a":2})");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().starts_with("duplicate field `a`")) << dup.error();
}

// An array is read as the fields in their listed order, so it is not a wrong type in itself;
// scalars and null are.
TEST(JsonRecord, WrongTopLevelType) {
  for (const char* text : {"5", "\"a\"", "null", "true"}) EXPECT_FALSE(json::from_text<Pair>(text)) << text;
  // Array form: the optional second value may not be left out.
  EXPECT_FALSE(json::from_text<Pair>("[1]"));
  EXPECT_TRUE(json::from_text<Pair>("[1,null]"));
}

TEST(JsonValue, WritersNeverThrowOnBadText) {
  json::Value v = std::string("a\xff");
  // The byte 0xFF cannot occur in UTF-8 and is written as the three bytes of the replacement
  // character U+FFFD.
  EXPECT_EQ(json::compact(v), "\"a\xEF\xBF\xBD\"");
}

}  // namespace

TEST(JsonValue, TextWrittenBeforehandIsCarriedUnchanged) {
  using json::Value;
  // The text mixes an escaped é with a literal ü and emoji, and writes 1.0 with its decimal.
  // Parsing and writing it again would be likely to change one of these, so equal bytes show that
  // it was copied.
  const std::string view = R"({"text":"caf\u00e9 ü 😀","n":1.0})";
  Value wire = Value::object();
  wire["ok"] = true;
  wire["value"] = json::raw(view);
  EXPECT_EQ(json::compact(wire), R"({"ok":true,"value":)" + view + "}");
  // Inside arrays and beside ordinary members, at any depth.
  Value nested = {{"a", Value::array({1, json::raw("[2]"), "é"})}};
  EXPECT_EQ(json::compact(nested), R"({"a":[1,[2],"é"]})");
  // For a script literal every character past ASCII is escaped, the raw text's too.
  EXPECT_EQ(json::compact_ascii(wire),
            R"({"ok":true,"value":{"text":"caf\u00e9 \u00fc \ud83d\ude00","n":1.0}})");
  // The two writings differ in bytes but must mean the same value once read.
  EXPECT_EQ(Value::parse(json::compact_ascii(wire)), Value::parse(json::compact(wire)));
  // Ordinary binary values are not text.
  EXPECT_FALSE(json::raw_text(Value::binary({1, 2, 3})).has_value());
  // Raw text must stay distinct from a binary value that carries a subtype of its own, as well as
  // from one without.
  EXPECT_FALSE(json::raw_text(Value::binary({1, 2}, 7)).has_value());
  EXPECT_EQ(json::raw_text(json::raw("null")), "null");
}

namespace {

// The same value with the same number types all the way down.
bool same_value(const json::Value& a, const json::Value& b) {
  // The type is compared first because the library's equality treats 1 and 1.0 as equal, and a
  // reader that changed the kind of a number would go unnoticed. Objects are walked in step, so a
  // different member order counts as a difference too.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same_value(i.value(), j.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  // Comparing bits tells -0.0 from 0.0, which == does not.
  if (a.is_number_float()) return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
  return a == b;
}

TEST(JsonParse, TheQuickReaderBuildsWhatTheFullReaderBuildsOrGivesUp) {
  struct Case {
    std::string text;
    bool quick;  // whether the quick reader takes it
  };
  // A false row is not always malformed JSON. Integers such as 18446744073709551615, the surrogate
  // pair and the repeated key are left to the full reader, while rows such as a leading zero, a
  // trailing comma or broken UTF-8 are errors for it to report. Giving up is thus no verdict on
  // the text.
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})", true},
      {" \t\r\n[ ]\n", true},
      {"{}", true},
      {R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20ac\u0000"])", true},
      {"[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac\"]", true},
      {"[0, -7, 123456789012345678, 1.5, -0.25, 1e3, 2E-2, 0.1, 1.7976931348623157e308]", true},
      {"[-0, 1234567890123456789, 18446744073709551615, 18446744073709551616, -9223372036854775809]", false},
      {"[1e400, -1e400]", false},
      {R"(["\ud83c\udfac"])", false},
      {R"(["\udfac"])", false},
      {"{\"a\": 1, \"a\": 2}", false},
      {"\xef\xbb\xbf{}", false},
      {"[\"\xc0\xaf\"]", false},
      {"[\"\xed\xa0\x80\"]", false},
      {"[\"\xf4\x90\x80\x80\"]", false},
      {"[\"\xe2\x82\"]", false},
      {"[\"tab\there\"]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[+1]", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"[tru]", false},
      {"[nulls]", false},
      {"{} {}", false},
      {"", false},
      {"\"unterminated", false},
  };
  for (const auto& c : cases) {
    auto quick = json::parse_plain(c.text);
    EXPECT_EQ(quick.has_value(), c.quick) << c.text;
    // Only a value the quick reader did build is compared; building a wrong one would be worse
    // than giving up.
    if (!quick) continue;
    auto full = json::parse(c.text);
    ASSERT_TRUE(full) << c.text;
    EXPECT_TRUE(same_value(*quick, *full)) << c.text << "\n" << quick->dump() << "\n" << full->dump();
  }
}

TEST(JsonParse, TheQuickReaderLeavesLargeObjectsWithARepeatedKeyToTheFullReader) {
  // Forty keys, k0 to k39, are followed by either a new key or a second k7. The two texts differ
  // only in that last key, so the refusal can come only from the repeat.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  EXPECT_TRUE(json::parse_plain(text + "\"last\": 0}"));
  EXPECT_FALSE(json::parse_plain(text + "\"k7\": 0}"));
  // The record reader still names the repeated field, with its position.
  auto r = json::from_text<Pair>(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("duplicate field `a`"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
}

}  // namespace

namespace {

using json::Value;

enum class Shade : std::uint8_t { light, dark };

struct Inner {
  std::string label;
  std::optional<double> weight;
};

// Gathers the kinds of field a record can hold: plain and optional scalars, integers of several
// widths, a path, an id, an enum, JSON kept as given, lists and nested records. A new kind of
// field needs a member here and an entry in the list below to be covered by the writer tests.
struct Every {
  std::string text;
  bool flag = false;
  double ratio = 0;
  std::optional<double> maybe;
  std::uint64_t big = 0;
  std::uint32_t mid = 0;
  std::uint8_t small = 0;
  // The key in the text is "signed", which as a C++ keyword cannot name the member.
  std::int64_t signed_number = 0;
  std::filesystem::path file;
  util::Uuid id;
  Shade shade = Shade::light;
  std::optional<Shade> other_shade;
  Value verbatim;
  std::optional<Value> maybe_verbatim;
  std::vector<std::string> words;
  std::vector<double> levels;
  std::vector<Inner> inners;
  std::optional<Inner> maybe_inner;
  std::vector<std::vector<std::uint64_t>> grid;
};

}  // namespace

template <>
struct json::EnumNames<Shade> {
  // The names stand in the order of the enumerators, light being 0 and dark 1, so a new shade must
  // be added at the same place in both.
  static constexpr std::array<std::string_view, 2> names = {"light", "dark"};
};

template <>
struct json::Fields<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto list = std::tuple{json::field("label", &Inner::label), json::field("weight", &Inner::weight)};
};

template <>
struct json::Fields<Every> {
  static constexpr std::string_view name = "Every";
  static constexpr auto list = std::tuple{
      json::field("text", &Every::text),           json::field("flag", &Every::flag),
      json::field("ratio", &Every::ratio),         json::field("maybe", &Every::maybe),
      json::field("big", &Every::big),             json::field("mid", &Every::mid),
      json::field("small", &Every::small),         json::field("signed", &Every::signed_number),
      json::field("file", &Every::file),           json::field("id", &Every::id),
      json::field("shade", &Every::shade),         json::field("other_shade", &Every::other_shade),
      json::field("verbatim", &Every::verbatim),   json::field("maybe_verbatim", &Every::maybe_verbatim),
      json::defaulted("words", &Every::words),     json::defaulted("levels", &Every::levels),
      json::defaulted("inners", &Every::inners),   json::field("maybe_inner", &Every::maybe_inner),
      json::defaulted("grid", &Every::grid),
  };
};

namespace {

// Counts the outermost array as a level: 1 gives [] and 3 gives [[[]]].
Value nested(std::size_t levels) {
  Value v = Value::array();
  for (std::size_t i = 1; i < levels; ++i) v = Value::array({v});
  return v;
}

// Each case alters a default record; reads_back is what the writer must say about its own text,
// not whether writing succeeds, which it does in every case here.
struct WriterCase {
  const char* name;
  std::function<void(Every&)> change;
  bool reads_back;
};

// The direct writer gives the bytes the value tree gives, and vouches for
// its text only when the text reads back.
TEST(JsonRecord, DirectPrettyTextEqualsTheValueTreesAndKnowsWhenItReadsBack) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no NaN or infinity, so an optional number can come back as absent but a required one
  // or a list element cannot come back at all. The record's own object adds a level around the
  // verbatim value, which is why a value of kMaxDepth levels is already too deep. The length 19 in
  // the escapes case keeps the text after its NUL byte.
  const std::vector<WriterCase> cases = {
      {"defaults", [](Every&) {}, true},
      {"filled",
       [](Every& e) {
         e.text = "plain";
         e.flag = true;
         e.ratio = 29.97;
         e.maybe = -0.0;
         e.big = std::numeric_limits<std::uint64_t>::max();
         e.mid = 4'000'000'000u;
         e.small = 255;
         e.signed_number = std::numeric_limits<std::int64_t>::min();
         e.file = "/home/ana/Vidéos/talk.mp4";
         e.id = *util::Uuid::parse("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8");
         e.shade = Shade::dark;
         e.other_shade = Shade::light;
         e.verbatim = Value::parse(R"({"z":1,"a":[true,null,{}],"e":[],"n":{"k":"v"}})");
         e.maybe_verbatim = Value::parse(R"([1.5,"x",[[]]])");
         e.words = {"", "a b", "é"};
         e.levels = {0.0, 1.0, 0.1, 1e300, 1e-7, 5e-324, 123456789012345678.0, 1e16, 1e15, -2.5};
         e.inners = {{"one", 0.25}, {"two", std::nullopt}};
         e.maybe_inner = Inner{"three", 3.0};
         e.grid = {{}, {1, 2}, {}};
       },
       true},
      {"escapes", [](Every& e) { e.text = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0 end", 19); }, true},
      {"non-ASCII", [](Every& e) { e.text = "ünï €  \xF0\x9F\x8E\xAC"; }, true},
      {"invalid UTF-8",
       [](Every& e) {
         e.text = "a\xff" "b\xc3" "c\xe2\x82" "d\xed\xa0\x80" "e\xc0\xaf" "f\xf4\x90\x80\x80" "g\x80\x80";
         e.words = {"\xc3", "ok\xe2\x82", "\xf0\x9f\x8e"};
         e.verbatim = Value{{"k", "v\xfe"}};
       },
       true},
      {"not finite where optional", [nan, inf](Every& e) { e.maybe = nan; e.inners = {{"x", inf}}; }, true},
      {"not finite where required", [nan](Every& e) { e.ratio = nan; }, false},
      {"not finite in a list", [inf](Every& e) { e.levels = {1.0, -inf}; }, false},
      {"verbatim at the depth limit", [](Every& e) { e.verbatim = nested(json::kMaxDepth); }, false},
      {"verbatim just inside the limit", [](Every& e) { e.verbatim = nested(json::kMaxDepth - 3); }, true},
      {"verbatim key not UTF-8", [](Every& e) { e.verbatim = Value{{"a\xff", 1}, {"a\xfe", 2}}; }, false},
      {"verbatim binary", [](Every& e) { e.maybe_verbatim = json::raw("[1]"); }, false},
  };
  for (const auto& c : cases) {
    Every e;
    c.change(e);
    auto direct = json::write_pretty(e);
    ASSERT_TRUE(direct) << c.name << ": " << direct.error();
    EXPECT_EQ(direct->text, json::pretty(*json::to_value(e))) << c.name;
    EXPECT_EQ(direct->reads_back, c.reads_back) << c.name;
    auto back = json::from_text<Every>(direct->text);
    // A false flag promises nothing, so the result of reading is checked only when it is true.
    if (direct->reads_back) {
      ASSERT_TRUE(back) << c.name << ": " << back.error();
      // The texts are compared, not the records, since a NaN written from an optional field or a
      // replaced byte does not return as it was. Writing what was read must give the same bytes
      // again.
      EXPECT_EQ(json::to_pretty(*back), direct->text) << c.name;
    }
  }
}

TEST(JsonRecord, DirectWriterRefusesWhatTheTreeWriterRefuses) {
  Every e;
  e.file = std::string("/videos/\xff.mp4");
  // The two writers must agree on the message too, so that a caller sees the same error whichever
  // one it uses.
  EXPECT_EQ(json::to_pretty(e).error(), json::to_value(e).error());
  EXPECT_EQ(json::to_pretty(e).error(), "path contains invalid UTF-8 characters");
  Every unnamed;
  // The enum's fixed underlying type makes 7 a legal value, but only 0 and 1 have names, so there
  // is no text to write for it.
  unnamed.shade = static_cast<Shade>(7);
  EXPECT_FALSE(json::to_pretty(unnamed));
}

}  // namespace
