// The shared readers, the colour rules and the asset URLs of the editor's
// view, as tables of input fragments and the exact compact text they give.
#include <gtest/gtest.h>

#include "editor/colour.hpp"
#include "editor/readers.hpp"
#include "testing/clip_document.hpp"

namespace {

using editor::Json;

// The colour of a document's only segment.
clip_model::Colour colour_of(const Json& segment) {
  // Wraps the segment in the smallest document that holds it, so the fragment goes through
  // `clip_document` and the colour is not a hand-made model value.
  return testing_support::clip_document(Json{{"source", {{"edit", {{"segments", Json::array({segment})}}}}}}).segments[0].colour;
}

// The marker keeps an absent text apart from an empty one, in the table and in a failure message.
std::string shown(const std::optional<std::string>& s) { return s ? *s : "<none>"; }

// Absent values and values of the wrong kind must both end in nothing or in the fallback.
TEST(EditorReaders, NumbersRangesAndZones) {
  const Json doc = Json::parse(R"({"cover":{"at_ms":1500,"as_text":"1500"},"list":[{"x":2}],"a/b":{"c":4},
                                   "safe_zones":{"top":0.1,"left":"0.2"}})");
  EXPECT_EQ(editor::number(doc, {"cover", "at_ms"}), 1500.0);
  EXPECT_EQ(editor::number(doc, {"cover", "as_text"}), std::nullopt) << "a number written as text is not a number";
  EXPECT_EQ(editor::number(doc, {"list", "0", "x"}), 2.0) << "array elements are reached by index";
  // A JSON pointer index may not have a leading zero.
  EXPECT_EQ(editor::number(doc, {"list", "00", "x"}), std::nullopt);
  EXPECT_EQ(editor::number(doc, {"list", "1", "x"}), std::nullopt) << "an index past the end leads nowhere";
  EXPECT_EQ(editor::number(doc, {"a/b", "c"}), std::nullopt) << "names are joined unchanged, not escaped";
  EXPECT_EQ(editor::number(doc, {"cover", "~2"}), std::nullopt) << "a malformed escape must not throw";

  struct Case {
    const char* fault;
    const char* input;  // empty: no value at all
    const char* expected;
  } cases[] = {
      {"a missing end not 0.0", R"({"start":5})", R"({"end":0.0,"start":5.0})"},
      {"a string read as a number", R"({"start":"5"})", R"({"end":0.0,"start":0.0})"},
      {"no value not both zero", "", R"({"end":0.0,"start":0.0})"},
      {"an integer not written as a float", R"({"start":1,"end":2})", R"({"end":2.0,"start":1.0})"},
  };
  for (const auto& c : cases) {
    // An empty input stands for a null pointer; the default Json is then only a placeholder and is
    // not passed on.
    const Json v = *c.input ? Json::parse(c.input) : Json();
    EXPECT_EQ(editor::compact(editor::range(*c.input ? &v : nullptr)), c.expected) << c.fault;
  }
  EXPECT_EQ(editor::zone(&doc, "top", 0.08), 0.1);
  // The document stores "0.2" as text here, so the fallback 0.05 wins.
  EXPECT_EQ(editor::zone(&doc, "left", 0.05), 0.05);
  EXPECT_EQ(editor::zone(nullptr, "right", 0.12), 0.12);

  EXPECT_EQ(editor::truncated(1999.9), 1999);
  EXPECT_EQ(editor::truncated(-3.5), -3);
  EXPECT_EQ(editor::truncated(1e300), INT64_MAX) << "a plain cast of a huge number is undefined";
  EXPECT_EQ(editor::truncated(-1e300), INT64_MIN);
  // The literal has no exact double and rounds up to 2^63, the first value that must saturate.
  EXPECT_EQ(editor::truncated(9223372036854775807.0), INT64_MAX) << "2^63 itself does not fit";
}

// The byte \xff is not valid UTF-8 and becomes U+FFFD, which is three bytes in a name and
// %EF%BF%BD in a URL. A path ending in ".." has no ordinary last name and comes back whole.
TEST(EditorReaders, NamesAndAssetUrls) {
  struct Name {
    const char* path;
    const char* expected;
  } names[] = {
      {"/", "/"}, {"a/b/", "b"}, {"a/b", "b"}, {"..", ".."}, {"a/..", "a/.."}, {"", ""}, {"clip.mp4", "clip.mp4"},
      {"/x/\xff.mp4", "\xEF\xBF\xBD.mp4"},
  };
  for (const auto& n : names) EXPECT_EQ(editor::name_of(n.path), n.expected) << "path " << n.path;

  struct Url {
    const char* path;
    const char* expected;
  } urls[] = {
      {"/Volumes/Media/My clip.mp4", "asset://localhost//Volumes/Media/My%20clip.mp4"},
      {"/m/caf\xC3\xA9~_-./100%+x.mp4", "asset://localhost//m/caf%C3%A9~_-./100%25%2Bx.mp4"},
      {"", "asset://localhost/"},
      {"/m/\xff", "asset://localhost//m/%EF%BF%BD"},
  };
  // The base ends in a slash and an absolute path starts with one, hence the double slash in the
  // expected URLs.
  for (const auto& u : urls) EXPECT_EQ(editor::convert_file_src(u.path, editor::kAssetBase), u.expected) << u.path;
  EXPECT_EQ(editor::convert_file_src("/a b", "http://127.0.0.1:9/s/"), "http://127.0.0.1:9/s//a%20b")
      << "the base is the caller's";
}

// Looks are compared as compact text so that a stored 1 must come out as 1.0; the hexadecimal
// colours go through `shown` so that a refused value differs from an empty text.
TEST(EditorColour, LooksAndColourTexts) {
  struct Look {
    const char* fault;
    const char* segment;
    const char* expected;
  } looks[] = {
      {"a segment without a grade not neutral", R"({})",
       R"({"contrast":1.0,"exposure":0.0,"look":null,"saturation":1.0,"warmth":0.0})"},
      {"missing members not filled", R"({"colour":{"warmth":0.25}})",
       R"({"contrast":1.0,"exposure":0.0,"look":null,"saturation":1.0,"warmth":0.25})"},
      {"a number written as text read", R"({"colour":{"contrast":"1.2","look":"film"}})",
       R"({"contrast":1.0,"exposure":0.0,"look":"film","saturation":1.0,"warmth":0.0})"},
      {"a look that is not a string kept", R"({"colour":{"look":3,"exposure":1}})",
       R"({"contrast":1.0,"exposure":1.0,"look":null,"saturation":1.0,"warmth":0.0})"},
  };
  for (const auto& l : looks) EXPECT_EQ(editor::compact(editor::clip_colour(colour_of(Json::parse(l.segment)))), l.expected) << l.fault;
  // The library compares numbers by value, so 1 and 1.0 are equal here; the table above is what
  // pins the written form.
  EXPECT_EQ(editor::clip_colour(colour_of(Json::parse(R"({"colour":{"contrast":1,"saturation":1}})"))), editor::neutral_colour())
      << "stored neutral values compare equal to the neutral look";

  // Components take at least two digits and are not clamped: 300 is 12c in hexadecimal, so
  // [300,0,0] gives seven digits. Alpha is left out, since the overlay background adds it itself.
  struct Hex {
    const char* fault;
    const char* value;
    const char* expected;
  } hexes[] = {
      {"components not in hexadecimal", "[255,128,0]", "#ff8000"},
      {"a missing component not 0", R"({"r":1,"g":2})", "#010200"},
      {"an empty array refused", "[]", "#000000"},
      {"an empty object refused", "{}", "#000000"},
      {"fractions, negatives or texts taken", R"({"r":12.5,"g":-3,"b":"7"})", "#000000"},
      {"a component above 255 clamped or cut", "[300,0,0]", "#12c0000"},
      {"a stored text changed", R"("#ABCDEF")", "#ABCDEF"},
      {"a name refused", R"("red")", "red"},
      {"alpha read here", R"({"r":255,"g":255,"b":255,"a":128})", "#ffffff"},
      {"true taken for a colour", "true", "<none>"},
      {"a number taken for a colour", "42", "<none>"},
      {"null taken for a colour", "null", "<none>"},
  };
  for (const auto& h : hexes) EXPECT_EQ(shown(editor::hex(Json::parse(h.value))), h.expected) << h.fault;
}

}  // namespace
