// Clip titles: from the words the recogniser was sure of, none twice.
#include <gtest/gtest.h>

#include "clip.hpp"
#include "json/parse.hpp"
#include "moments.hpp"

namespace {

using tolvo::Word;

// Words one after another, 300 ms each, with the recogniser's confidence.
std::vector<Word> said(std::vector<std::pair<const char*, double>> heard, std::uint64_t from = 0) {
  std::vector<Word> out;
  for (const auto& [text, sure] : heard) {
    out.push_back({text, from, from + 280, sure});
    from += 300;
  }
  return out;
}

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
    const std::vector<tolvo::Span> whole = {{0, c.words.back().end_ms + 1}};
    EXPECT_EQ(tolvo::title_from_words(c.words, whole), c.title) << c.name;
    for (const auto& choice : tolvo::title_choices(c.words, whole))
      EXPECT_EQ(choice.find("Yugoslavia"), std::string::npos) << c.name << ": " << choice;
  }
}

// The recogniser's confidence is read back from a transcript; a transcript
// written before it was kept reads as sure throughout.
TEST(Titles, TranscriptsWithAndWithoutConfidence) {
  const auto words = tolvo::transcript_words(json::Value::parse(R"({"segments": [{"text": "plant tomatoes",
      "words": [{"text": "plant", "start": 0, "end": 300, "confidence": 0.25},
                {"text": "tomatoes", "start": 300, "end": 700}]}]})"));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_DOUBLE_EQ(words[0].confidence, 0.25);
  EXPECT_DOUBLE_EQ(words[1].confidence, 1.0);
}

}  // namespace
