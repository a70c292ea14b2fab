// The captions of the editor's view as tables: a clip document fragment and
// the exact compact text expected at a place in what the builder gives.
#include <gtest/gtest.h>

#include "editor/captions.hpp"
#include "testing/clip_document.hpp"

namespace {

using editor::Json;

// `fault` usually names the mistake a failing row points to, so it reads as something that must
// not happen. An empty `pointer` takes the whole answer.
struct Case {
  const char* fault;
  std::string spec;
  std::string pointer;
  std::string expected;
};

// Text is compared, not values, so 1 and 1.0 differ and a row also pins whether a number is
// written whole or as a float. The rows use EXPECT, so a failing one does not stop those after it.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Json spec = Json::parse(c.spec);
    // captions() takes the span start as an argument, so it is read here from the same spec; a row
    // without one maps its times from 0.
    const Json got = Json::parse(editor::captions(testing_support::clip_document(spec), editor::number(spec, {"source", "span", "start"}).value_or(0)));
    const Json* part = editor::at(got, c.pointer);
    EXPECT_EQ(part ? editor::compact(*part) : "<nothing>", c.expected) << c.fault << "\n  input: " << c.spec;
  }
}

// One phrase of the given words, inside a document with the given members.
std::string with_words(const std::string& words, const std::string& more = "", const std::string& in_captions = "") {
  // `more` and `in_captions` are pasted in front of another member, so each must be empty or end
  // with a comma. `words` is the raw inside of an array and may hold several elements.
  return R"({)" + more + R"("captions":{)" + in_captions + R"("track":{"phrases":[{"range":{"start":0,"end":1},"words":[)" + words +
         "]}]}}}";
}

// The segments touch at 100 on the clip's timeline but lie apart in the recording, so a time
// mapped through the wrong one is off by 300. The closing comma lets the text stand before another
// member.
constexpr const char* kBorders =
    R"("source":{"span":{"start":500},"edit":{"segments":[{"output":{"start":0,"end":100},"source":{"start":500}},)"
    R"({"output":{"start":100,"end":300},"source":{"start":900}}]}},)";

// A time maps to its segment's source start plus its distance from the output start. With
// kBorders, 90 gives 500 + 90 = 590 and 110 gives 900 + 10 = 910, so one word may cross a cut. The
// shared border 100 goes to the first segment and gives 600, while 100.5 is past it and gives
// 900.5. Outside both segments the span start is added: 400 gives 900.
TEST(EditorCaptions, WordsAndTheirSourceTimes) {
  // A source range stored on the word is used as it stands: with only a start of 700, the end
  // reads 0.0 and is not mapped. A skipped element still uses up its index, so the object after
  // the 7 is word 1.
  check({
      {"the defaults of a clip without captions", "{}", "",
       R"({"boundaries":[],"enabled":false,"highlights":[],"look":{"animation":null,"backgroundColor":null,"fontWeight":null,)"
       R"("highlightBox":null,"highlightColor":null,"highlightScale":null,"outlineColor":null,"outlineWidth":null,"scale":null,)"
       R"("shadowColor":null,"shadowOffset":null,"textColor":null,"tracking":null,"typeface":null,"upcomingColor":null,)"
       R"("uppercase":null,"wordsPerCaption":null},"phrases":[],"placement":null,"style":null})"},
      {"no segments not mapped from the span start", with_words(R"({"text":"a","range":{"start":120,"end":150}})", R"("source":{"span":{"start":500}},)"),
       "/phrases/0/words/0",
       R"({"color":null,"hidden":false,"index":0,"phrase":0,"range":{"end":150.0,"start":120.0},"shift":null,)"
       R"("sourceRange":{"end":650.0,"start":620.0},"text":"a"})"},
      {"a border time not taken by the first segment", with_words(R"({"range":{"start":100,"end":100.5}})", kBorders),
       "/phrases/0/words/0/sourceRange", R"({"end":900.5,"start":600.0})"},
      {"each end not mapped on its own", with_words(R"({"range":{"start":90,"end":110}})", kBorders), "/phrases/0/words/0/sourceRange",
       R"({"end":910.0,"start":590.0})"},
      {"a time outside every segment not taken from the span", with_words(R"({"range":{"start":400,"end":450}})", kBorders),
       "/phrases/0/words/0/sourceRange", R"({"end":950.0,"start":900.0})"},
      {"a segment without a source start used",
       with_words(R"({"range":{"start":10,"end":20}})", R"("source":{"span":{"start":5},"edit":{"segments":[{"output":{"start":0,"end":100}}]}},)"),
       "/phrases/0/words/0/sourceRange", R"({"end":25.0,"start":15.0})"},
      {"a word's own source mapped or filled", with_words(R"({"range":{"start":10,"end":20},"source":{"start":700}})", kBorders),
       "/phrases/0/words/0/sourceRange", R"({"end":0.0,"start":700.0})"},
      {"a word that is not an object skipped", with_words(R"(7,{"text":5,"hidden":"yes","color":[1,2,3]})"), "/phrases/0/words/1",
       R"({"color":"#010203","hidden":false,"index":1,"phrase":0,"range":{"end":0.0,"start":0.0},"shift":null,)"
       R"("sourceRange":{"end":0.0,"start":0.0},"text":""})"},
  });
}

// The first edit that matches a word decides, even when both its shifts are zero and the answer is
// null. A shift too large for a signed 64-bit integer counts as 0 without spoiling the other:
// 9223372036854775808 is one past the largest, so startMs is 0 and endMs stays 3.
TEST(EditorCaptions, EditsBoundariesHighlightsAndLook) {
  // The word starts at 0 on the clip's timeline and at 1000 in the recording, so an edit keyed by
  // the wrong clock cannot match by chance.
  const std::string word = R"({"range":{"start":0,"end":10},"source":{"start":1000,"end":1200}})";
  auto edits = [&](const std::string& list) { return with_words(word, "", R"("word_edits":)" + list + ","); };
  auto look = [](const std::string& l) { return R"({"captions":{"look":)" + l + "}}"; };
  // In the look, a value of the wrong kind reads as null: a font weight of 700, 3.0 words per
  // caption, a highlight box of 5. A whole number is accepted where a float is wanted, so scale 1
  // comes out as 1.0. A boundary at -5 is brought up to 0; a missing kind becomes "split", but an
  // empty one is kept.
  check({
      {"a later edit of the same word used",
       edits(R"([{"source_start_ms":1000,"start_shift_ms":-40,"end_shift_ms":25},{"source_start_ms":1000,"start_shift_ms":9}])"),
       "/phrases/0/words/0/shift", R"({"endMs":25,"startMs":-40})"},
      {"a fractional shift taken", edits(R"([{"source_start_ms":1000.0,"start_shift_ms":2.5,"end_shift_ms":0}])"),
       "/phrases/0/words/0/shift", "null"},
      {"a shift past signed 64 bits taken", edits(R"([{"source_start_ms":1000,"start_shift_ms":9223372036854775808,"end_shift_ms":3}])"),
       "/phrases/0/words/0/shift", R"({"endMs":3,"startMs":0})"},
      {"a first edit of zero passed over for a later one",
       edits(R"([{"source_start_ms":1000,"start_shift_ms":0,"end_shift_ms":0},{"source_start_ms":1000,"start_shift_ms":5}])"),
       "/phrases/0/words/0/shift", "null"},
      {"an edit keyed by output time", edits(R"([{"source_start_ms":0,"start_shift_ms":5}])"), "/phrases/0/words/0/shift", "null"},
      {"the switch, style and placement",
       R"({"captions":{"enabled":true,"track":{"style":{"name":{"custom":1},"placement":{"anywhere":{"fraction":1}}}}}})", "",
       R"({"boundaries":[],"enabled":true,"highlights":[],"look":{"animation":null,"backgroundColor":null,"fontWeight":null,)"
       R"("highlightBox":null,"highlightColor":null,"highlightScale":null,"outlineColor":null,"outlineWidth":null,"scale":null,)"
       R"("shadowColor":null,"shadowOffset":null,"textColor":null,"tracking":null,"typeface":null,"upcomingColor":null,)"
       R"("uppercase":null,"wordsPerCaption":null},"phrases":[],"placement":1.0,"style":{"custom":1}})"},
      {"a phrase's own placement shown before its range",
       R"({"captions":{"track":{"phrases":[{"range":{"start":0,"end":1},"placement":0.35,"words":[]}]}}})", "/phrases/0",
       R"({"placement":0.35,"range":{"end":1.0,"start":0.0},"words":[]})"},
      {"a phrase without a placement of its own, or with one that is no number, shows none",
       R"({"captions":{"track":{"phrases":[{"range":{"start":0,"end":1},"words":[]},{"placement":"low","words":[]}]}}})", "/phrases",
       R"([{"range":{"end":1.0,"start":0.0},"words":[]},{"range":{"end":0.0,"start":0.0},"words":[]}])"},
      {"boundary defaults", R"({"captions":{"boundaries":[{"source_start_ms":-5},{"source_start_ms":40,"kind":""},3]}})", "/boundaries",
       R"([{"kind":"split","sourceStartMs":0},{"kind":"","sourceStartMs":40},{"kind":"split","sourceStartMs":0}])"},
      {"highlight defaults", R"({"captions":{"highlights":[{"text":"go"},{"text":"x","color":{"r":255}}]}})", "/highlights",
       R"([{"color":"#ffffff","text":"go"},{"color":"#ff0000","text":"x"}])"},
      {"an integer alpha 0 not none", look(R"({"outline_color":{"r":0,"g":0,"b":0,"a":0}})"), "/look/outlineColor", R"("none")"},
      {"a fractional alpha 0.0 taken for none", look(R"({"outline_color":{"r":0,"g":0,"b":0,"a":0.0}})"), "/look/outlineColor", R"("#000000")"},
      {"the text colour given the transparent rule", look(R"({"text_color":{"r":0,"g":0,"b":0,"a":0}})"), "/look/textColor", R"("#000000")"},
      {"a numeric font weight or a fractional count taken", look(R"({"font_weight":700,"words_per_caption":3.0})"), "/look",
       R"({"animation":null,"backgroundColor":null,"fontWeight":null,"highlightBox":null,"highlightColor":null,"highlightScale":null,)"
       R"("outlineColor":null,"outlineWidth":null,"scale":null,"shadowColor":null,"shadowOffset":null,"textColor":null,"tracking":null,)"
       R"("typeface":null,"upcomingColor":null,"uppercase":null,"wordsPerCaption":null})"},
      {"the look's members not read by their kinds",
       look(R"({"text_color":"#FFD60A","highlight_color":[0,255,0],"uppercase":true,"scale":1,"animation":"pop","words_per_caption":3,)"
            R"("typeface":"inter","tracking":0.1,"outline_width":3,"font_weight":"bold","highlight_box":5,"upcoming_color":"#888888",)"
            R"("shadow_color":{"r":0,"g":0,"b":0,"a":128},"shadow_offset":2.5,"background_color":null,"highlight_scale":1.2})"),
       "/look",
       R"({"animation":"pop","backgroundColor":null,"fontWeight":"bold","highlightBox":null,"highlightColor":"#00ff00","highlightScale":1.2,)"
       R"("outlineColor":null,"outlineWidth":3.0,"scale":1.0,"shadowColor":"#000000","shadowOffset":2.5,"textColor":"#FFD60A",)"
       R"("tracking":0.1,"typeface":"inter","upcomingColor":"#888888","uppercase":true,"wordsPerCaption":3})"},
  });
}

}  // namespace
