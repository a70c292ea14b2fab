// The caption script's text: what a render burns in and what a subtitle stream carries.
#include "drawing/caption_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <unicode/unistr.h>

#include "json/value.hpp"
#include "json/parse.hpp"
#include "util/atomic_file.hpp"

namespace {

using json::Value;

// Times are in milliseconds of the clip. With no "source" given, the timing edits used in these
// tests have no key to match, so the word plays at its own range.
Value word(std::string text, std::uint64_t start, std::uint64_t end) {
  return Value{{"text", std::move(text)}, {"range", Value{{"start", start}, {"end", end}}}};
}

Value hidden(Value w) {
  w["hidden"] = true;
  return w;
}

// Takes a list of phrases, each a plain list of words, and wraps each one as the track holds it.
// The list starts as an array, so an empty `phrases` still gives a list rather than null.
Value document_of(Value phrases, bool enabled = true) {
  Value phrase_list = Value::array();
  for (auto& words : phrases) phrase_list.push_back(Value{{"words", words}});
  return Value{{"captions", Value{{"enabled", enabled}, {"track", Value{{"phrases", phrase_list}}}}}};
}

// "Moved along", its first word's timing moved 300 ms earlier by hand.
Value retimed_document() {
  Value moved = word("Moved", 1000, 1500);
  // The source start differs from the range's start on purpose: an edit finds its word by this
  // key, not by the time in the clip.
  moved["source"] = Value{{"start", std::uint64_t{41000}}};
  Value doc = document_of(Value::array({Value::array({moved, word("along", 1500, 2000)})}));
  // Only the start moves: 1000 - 300 = 700, while the end stays at 1500.
  doc["captions"]["word_edits"] =
      Value::array({Value{{"source_start_ms", std::uint64_t{41000}}, {"start_shift_ms", -300}, {"end_shift_ms", 0}}});
  return doc;
}

TEST(SubRip, PhrasesAreNumberedInClipTimeInsideTheAskedStretch) {
  // The hidden word lies inside the second phrase, so that phrase must keep one entry from 2500 to
  // 3700 with the word left out of its text.
  const Value doc = document_of(Value::array({
      Value::array({word("Hello", 1000, 1400), word("there", 1400, 1900)}),
      Value::array({word("second", 2500, 3000), hidden(word("unsaid", 3000, 3200)), word("line", 3200, 3700)}),
      Value::array({word("late", 9000, 9500)}),
  }));
  // `fault` names the case in a failure's message. In the second case, 1000 to 1900 is cut to 1500
  // to 1900 and told from 1500, giving 0 to 400; "Hello" stays in the text though it ended at
  // 1400, as a cut phrase keeps its words.
  struct Case {
    const char* fault;
    std::uint64_t from, to;
    std::string srt;
  } cases[] = {
      {"the whole clip", 0, 10000,
       "1\n00:00:01,000 --> 00:00:01,900\nHello there\n\n"
       "2\n00:00:02,500 --> 00:00:03,700\nsecond line\n\n"
       "3\n00:00:09,000 --> 00:00:09,500\nlate\n\n"},
      {"a stretch starting inside a phrase shifts time to its start and cuts the phrase", 1500, 3000,
       "1\n00:00:00,000 --> 00:00:00,400\nHello there\n\n"
       "2\n00:00:01,000 --> 00:00:01,500\nsecond line\n\n"},
      {"a phrase outside the stretch leaves no gap in the numbering", 2000, 9600,
       "1\n00:00:00,500 --> 00:00:01,700\nsecond line\n\n"
       "2\n00:00:07,000 --> 00:00:07,500\nlate\n\n"},
      {"a stretch between phrases", 4000, 8000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tolvo::subrip_of(tolvo::ClipDocument(doc), c.from, c.to), c.srt) << c.fault;
}

// The start is the moved word's, 1000 - 300 = 700, and the end is that of "along", 2000, which no
// edit touches.
TEST(SubRip, ARetimedWordMovesItsLineAsItMovesTheBurntInCaption) {
  EXPECT_EQ(tolvo::subrip_of(tolvo::ClipDocument(retimed_document()), 0, 5000), "1\n00:00:00,700 --> 00:00:02,000\nMoved along\n\n");
}

TEST(SubRip, WordsWithNoTextOrNoLengthAreLeftOut) {
  // The empty word would start the first phrase at 0 if it counted; the entry must start at 500,
  // with "kept". The second phrase says nothing, so it gets neither an entry nor a number.
  const Value doc = document_of(Value::array({
      Value::array({word("", 0, 500), word("kept", 500, 900), word("instant", 900, 900)}),
      Value::array({word("", 2000, 2500)}),
  }));
  EXPECT_EQ(tolvo::subrip_of(tolvo::ClipDocument(doc), 0, 5000), "1\n00:00:00,500 --> 00:00:00,900\nkept\n\n");
  EXPECT_EQ(tolvo::subrip_of(tolvo::ClipDocument(), 0, 5000), "") << "a document without captions";
}

// Each case must give no script at all, not a script without events. The first has a phrase to
// show, so only the switch can hold it back; the last checks that a wrong type in the document
// reads as no phrases.
TEST(CaptionScript, NothingIsBurntInWithoutShownPhrases) {
  struct Case {
    const char* fault;
    Value document;
  } cases[] = {
      {"captions switched off", document_of(Value::array({Value::array({word("Hi", 0, 500)})}), false)},
      {"no phrases", document_of(Value::array())},
      {"no captions at all", Value::object()},
      {"phrases not a list", Value{{"captions", Value{{"enabled", true}, {"track", Value{{"phrases", "x"}}}}}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(tolvo::ass_script(tolvo::ClipDocument(c.document), 1080, 1920)) << c.fault;
}

// Picks out the events of layer 2, prefix included, in the script's order. A last line with no
// newline is taken to the script's end, and the next search, from npos, then ends the loop.
std::vector<std::string> dialogue_lines(const std::string& script) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while ((from = script.find("Dialogue: 2,", from)) != std::string::npos) {
    const auto end = script.find('\n', from);
    lines.push_back(script.substr(from, end - from));
    from = end;
  }
  return lines;
}

TEST(CaptionScript, TheScriptIsSizedForThePictureAndCarriesOnlyShownWords) {
  const Value doc = document_of(Value::array({
      Value::array({word("Hello", 1000, 1400), hidden(word("secret", 1400, 1600)), word("world", 1600, 2000)}),
  }));
  const auto script = tolvo::ass_script(tolvo::ClipDocument(doc), 1080, 1920);
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("PlayResX: 1080\nPlayResY: 1920\n"), std::string::npos);
  EXPECT_EQ(script->find("secret"), std::string::npos) << "a hidden word is burnt in";
  // A phrase may be written as several events, so its start is looked for in the first line and
  // its end in the last. ASS times count hundredths: 1000 ms is 0:00:01.00.
  const auto lines = dialogue_lines(*script);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("Dialogue: 2,0:00:01.00,")) << lines.front();
  EXPECT_TRUE(lines.back().find(",0:00:02.00,") != std::string::npos) << lines.back();
}

TEST(CaptionScript, AWordCannotCarryItsOwnOverrideTags) {
  // Braces open an ASS override block: a word spelled with them must not restyle or move the captions.
  auto script_of = [](const char* text) {
    return tolvo::ass_script(tolvo::ClipDocument(document_of(Value::array({Value::array({word(text, 0, 800)})}))), 720, 1280);
  };
  const auto plain = script_of("loud");
  const auto tagged = script_of("{\\pos(0,0)}loud");
  ASSERT_TRUE(plain && tagged);
  // The script opens override blocks of its own, so the count is held against the same word
  // without braces, not against zero.
  const auto blocks = [](const std::string& s) { return std::count(s.begin(), s.end(), '{'); };
  EXPECT_EQ(blocks(*tagged), blocks(*plain)) << *tagged;
  // The document sets no look, so the capitals come from the default one.
  EXPECT_NE(tagged->find("LOUD"), std::string::npos) << *tagged;
}

// The burnt-in script reads the same edit as the SubRip text does: 1000 - 300 = 700 ms, written
// 0:00:00.70.
TEST(CaptionScript, WordEditsMoveAWordsTimes) {
  const auto lines = dialogue_lines(*tolvo::ass_script(tolvo::ClipDocument(retimed_document()), 1080, 1920));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("Dialogue: 2,0:00:00.70,")) << lines.front();
}

TEST(CaptionScript, HighlightedWordsTakeTheirColourWhateverTheirCase) {
  Value doc = document_of(Value::array({Value::array({word("Plain", 0, 400), word("BIG", 400, 900)})}));
  // The mark is in small letters and the word in capitals; both are lower-cased before they are
  // compared. The colour's channels 12, AB and 34 must come out in reverse, as 34AB12.
  doc["captions"]["highlights"] = Value::array({Value{{"text", "big"}, {"color", "#12AB34"}}});
  const auto script = tolvo::ass_script(tolvo::ClipDocument(doc), 1080, 1920);
  ASSERT_TRUE(script);
  // ASS colours run blue, green, red.
  EXPECT_NE(script->find("&H34AB12&"), std::string::npos) << *script;
}

// Which phrase the burnt-in captions show at each moment of the shared timing cases (the editor's
// preview reads the same cases).
TEST(CaptionScript, APhraseIsOnScreenWhileItsWordsPlayAndAcrossABreathToTheNext) {
  // Without the variable, the path is relative, so the test must run from the folder that holds
  // testdata.
  const char* data = std::getenv("TOLVO_TEST_DATA");
  const auto text = util::read_file(std::filesystem::path(data ? data : "testdata") / "captions" / "on_screen.json");
  ASSERT_TRUE(text) << "testdata/captions/on_screen.json";
  const auto cases = json::parse(*text);
  ASSERT_TRUE(cases);
  Value phrases = Value::array(), edits = Value::array();
  std::vector<std::string> said;  // each phrase's shown words, upper-cased as the style shows them
  for (const Value& words : (*cases)["phrases"]) {
    Value phrase = Value::array();
    std::string shown_words;
    for (const Value& w : words) {
      Value item = word(w["text"].get<std::string>(), w["start"].get<std::uint64_t>(), w["end"].get<std::uint64_t>());
      // A hidden word still goes into the document, but not into the text expected on screen.
      if (w.contains("hidden")) item = hidden(item);
      else shown_words += (shown_words.empty() ? "" : " ") + w["text"].get<std::string>();
      if (w.contains("source")) {
        item["source"] = Value{{"start", w["source"]}};
        // `shift` holds two numbers, the start's move and the end's, for the word with this source
        // start.
        edits.push_back(Value{{"source_start_ms", w["source"]}, {"start_shift_ms", w["shift"][0]}, {"end_shift_ms", w["shift"][1]}});
      }
      phrase.push_back(item);
    }
    phrases.push_back(phrase);
    std::string upper;
    icu::UnicodeString::fromUTF8(shown_words).toUpper().toUTF8String(upper);
    // Added even when the phrase has no shown word, so that an index into `said` stays the
    // phrase's index in the cases.
    said.push_back(upper);
  }
  Value doc = document_of(phrases);
  doc["captions"]["word_edits"] = edits;
  // Set outright, so the comparison with `said` does not hang on the default look.
  doc["captions"]["look"] = Value{{"uppercase", true}};
  const auto script = tolvo::ass_script(tolvo::ClipDocument(doc), 1080, 1920);
  ASSERT_TRUE(script);
  // Each caption line's times (in ms) and its words, the style's tags taken out.
  struct Event {
    std::int64_t from, to;
    std::string words;
  };
  std::vector<Event> events;
  // Reads fixed columns, with one digit for the hour: "0:00:01.25" gives 1 * 1000 + 25 * 10 =
  // 1250.
  const auto ms = [](std::string_view t) {  // h:mm:ss.cc
    return ((std::stoll(std::string(t.substr(0, 1))) * 60 + std::stoll(std::string(t.substr(2, 2)))) * 60 +
            std::stoll(std::string(t.substr(5, 2)))) * 1000 + std::stoll(std::string(t.substr(8, 2))) * 10;
  };
  for (const std::string& line : dialogue_lines(*script)) {
    const std::string_view rest = std::string_view(line).substr(std::string_view("Dialogue: 2,").size());
    std::string words;
    bool tag = false;
    // The text follows the empty name, three zero margins and empty effect, a run of nine
    // characters. Braces in it can only be the script's own, as those in words are dropped, so
    // skipping what they enclose leaves the words.
    for (char c : rest.substr(rest.find(",,0,0,0,,") + 9)) {
      if (c == '{') tag = true;
      else if (c == '}') tag = false;
      else if (!tag) words += c;
    }
    // Each time is ten characters long with a comma between them, hence columns 0 and 11.
    events.push_back({ms(rest.substr(0, 10)), ms(rest.substr(11, 10)), words});
  }
  for (const Value& at : (*cases)["at"]) {
    const std::int64_t t = at["t"].get<std::int64_t>();
    // An event counts from its start up to but not at its end, so a phrase held until the next one
    // is gone at the moment that one starts. Events with the same words are counted once, since
    // one phrase may span several at a time.
    std::vector<std::string> on;
    for (const Event& e : events)
      if (e.from <= t && t < e.to && std::find(on.begin(), on.end(), e.words) == on.end()) on.push_back(e.words);
    std::vector<std::string> expected;
    // A null `shown` means a blank screen, so `expected` stays empty.
    if (!at["shown"].is_null()) expected.push_back(said[at["shown"].get<std::size_t>()]);
    EXPECT_EQ(on, expected) << "at " << t << " ms" << (at.contains("why") ? ": " + at["why"].get<std::string>() : "");
  }
}

}  // namespace
