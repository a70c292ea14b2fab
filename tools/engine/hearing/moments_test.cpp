// Clip titles: from the words the recogniser was sure of, none twice.
#include <gtest/gtest.h>

#include "clip/clip.hpp"
#include "json/parse.hpp"
#include "hearing/moments.hpp"
#include "util/text.hpp"

namespace {

using tolvo::Word;

// Words one after another, 300 ms each, with the recogniser's confidence.
std::vector<Word> said(std::vector<std::pair<const char*, double>> heard, std::uint64_t from = 0) {
  // Each word lasts 280 ms and the next starts 300 ms after it, so there is a 20 ms gap between
  // words: the second one after `from` = 0 runs from 300 to 580.
  std::vector<Word> out;
  for (const auto& [text, sure] : heard) {
    out.push_back({text, from, from + 280, sure});
    from += 300;
  }
  return out;
}

// In these cases words at 0.8 and above are kept and those at 0.05 and below end a run, unless no
// word was heard surely: three words all at 0.1 still make the title. Being heard surely is not
// enough by itself, as "we" at 0.9 is left out of "Plant tomatoes".
TEST(Titles, FromTheWordsTheRecogniserWasSureOf) {
  struct Case {
    const char* name;
    std::vector<Word> words;
    std::string title;
  } cases[] = {
      {"a misheard run is passed over for the words heard surely",
       said({{"hello", 0.02}, {"study", 0.05}, {"rather", 0.01}, {"cold", 0.04}, {"hearted", 0.03}, {"we", 0.9},
             {"plant", 0.8}, {"tomatoes", 0.9}}),
       "Plant tomatoes"},
      {"an unsure word in the middle ends a run",
       said({{"water", 0.9}, {"roots", 0.8}, {"yugoslavia", 0.01}, {"morning", 0.9}}),
       "Water roots"},
      {"no confidence given: every word counts",
       said({{"hello", 1}, {"study", 1}, {"rather", 1}, {"cold", 1}, {"hearted", 1}}), "Hello study rather cold hearted"},
      {"every word unsure: still a title, from them all",
       said({{"hello", 0.1}, {"study", 0.1}, {"rather", 0.1}}), "Hello study rather"},
  };
  for (const auto& c : cases) {
    // One span over all the words, ending 1 ms past the last: eight words end at 2380, so it runs
    // from 0 to 2381. back() needs every case to have at least one word.
    const std::vector<tolvo::Span> whole = {{0, c.words.back().end_ms + 1}};
    EXPECT_EQ(tolvo::title_from_words(c.words, whole), c.title) << c.name;
    // Runs for every case, though only the second one has the word, heard at 0.01. The other
    // choices are checked as well as the best, since distinct_title may fall back on them.
    for (const auto& choice : tolvo::title_choices(c.words, whole))
      EXPECT_EQ(choice.find("Yugoslavia"), std::string::npos) << c.name << ": " << choice;
  }
}

// A title whose words are mostly in a title already taken gives way to the
// clip's next choice; only when every choice does is a near repeat kept.
TEST(Titles, NearRepeatsGiveWayToTheNextChoice) {
  // The limit is two thirds of the shorter title's words: "Water the garden" shares two of three
  // with "Water the roots" and gives way, while "Water your tomatoes" shares one of three and
  // stays.
  struct Case {
    const char* name;
    std::vector<std::string> taken, choices;
    std::string title;
  } cases[] = {
      {"the shorter inside the longer", {"Rather cold hearted"}, {"Rather cold", "Plant tomatoes"}, "Plant tomatoes"},
      {"the longer holding the shorter", {"Rather cold"}, {"Rather cold hearted", "Plant tomatoes"}, "Plant tomatoes"},
      {"the same words in another order and case", {"Rather cold hearted"},
       {"Cold hearted and rather selfish", "Water the roots"}, "Water the roots"},
      {"two of three words shared", {"Water the roots"}, {"Water the garden", "Morning light"}, "Morning light"},
      {"punctuation is not a word of its own", {"Rather cold, hearted!"}, {"rather cold", "Morning light"}, "Morning light"},
      {"one of three words shared is no repeat", {"Water the roots"}, {"Water your tomatoes", "Morning light"},
       "Water your tomatoes"},
      {"against any title taken", {"Plant tomatoes", "Morning light"}, {"Light of morning", "Rather cold"}, "Rather cold"},
      {"every choice a near repeat: the first not taken", {"Rather cold hearted"}, {"Rather cold", "Cold hearted"},
       "Rather cold"},
      {"every choice taken: the first numbered", {"rather cold"}, {"Rather cold"}, "Rather cold (2)"},
      {"nothing taken yet", {}, {"Rather cold"}, "Rather cold"},
  };
  for (const auto& c : cases) {
    // A new set for each case, because distinct_title adds the title it picks and would carry it
    // into the next case.
    std::set<std::string, std::less<>> taken;
    // Titles go in as lower case because that is the form distinct_title compares against.
    for (const auto& t : c.taken) taken.insert(util::to_lower(t));
    EXPECT_EQ(tolvo::distinct_title(c.choices, taken), c.title) << c.name;
    // Checked after the call that fills the set. A numbered title must be stored with its number,
    // so "rather cold (2)" has to be there beside "rather cold".
    EXPECT_TRUE(taken.contains(util::to_lower(c.title))) << c.name;
  }
}

// The recogniser's confidence is read back from a transcript; a transcript
// written before it was kept reads as sure throughout.
TEST(Titles, TranscriptsWithAndWithoutConfidence) {
  const auto words = tolvo::transcript_words(json::Value::parse(R"({"segments": [{"text": "plant tomatoes",
      "words": [{"text": "plant", "start": 0, "end": 300, "confidence": 0.25},
                {"text": "tomatoes", "start": 300, "end": 700}]}]})"));
  // ASSERT rather than EXPECT, so that a wrong count stops the test before words[0] and words[1]
  // are read.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_DOUBLE_EQ(words[0].confidence, 0.25);
  EXPECT_DOUBLE_EQ(words[1].confidence, 1.0);
}

}  // namespace
