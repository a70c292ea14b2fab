// A moment's edges placed by the sound: in the pause before its speech and
// after it, clear of the sound by at least 100 ms, however late the
// recogniser heard the first words or early it lost the last. The sound is a
// person's recorded sentences (pocketsphinx-testdata) over a faint hiss.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hearing/moments.hpp"
#include "hearing/sound.hpp"
#include "testing/stand_in.hpp"

namespace {

using tolvo::Moment;
using tolvo::SoundLevels;

constexpr std::uint64_t kStepMs = 10;
const char* const kSentences = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";

// Two recorded sentences, the first from 1.4 s, the second 1.5 s after it
// ends, over a hiss at -60 dBFS: the sound's levels every 10 ms.
SoundLevels two_sentences() {
  const auto pcm = testing_support::run_tool(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", fmt::format("{}0880.wav", kSentences), "-i", fmt::format("{}0930.wav", kSentences),
                 "-f", "lavfi", "-i", "anoisesrc=r=16000:a=0.001:d=14", "-filter_complex",
                 "[0]aresample=16000,adelay=1400[a];[1]aresample=16000,adelay=5900[b];[a][b][2]amix=inputs=3:duration=longest:normalize=0",
                 "-ac", "1", "-ar", "16000", "-f", "s16le", "-"});
  return {kStepMs, tolvo::window_levels_db(pcm.stdout_bytes, 16000 * kStepMs / 1000)};
}

// Where the sound is, by the test's own reckoning: the windows above -45 dBFS.
struct Sound {
  std::uint64_t from, to;
};
std::vector<Sound> sounds_in(const SoundLevels& levels) {
  std::vector<Sound> out;
  for (std::size_t i = 0; i < levels.db.size(); ++i) {
    if (levels.db[i] < -45) continue;
    const std::uint64_t at = i * kStepMs;
    if (out.empty() || at > out.back().to + 300) out.push_back({at, at + kStepMs});
    out.back().to = at + kStepMs;
  }
  return out;
}

TEST(MomentEdges, EdgesGoToThePausesAroundTheSoundEvenWhereTheWordsMissedSome) {
  const SoundLevels levels = two_sentences();
  const auto sounds = sounds_in(levels);
  ASSERT_EQ(sounds.size(), 2u) << "two sentences apart";
  const Sound first = sounds[0], second = sounds[1];
  ASSERT_NEAR(static_cast<double>(first.from), 1400, 150);
  struct Case {
    const char* name;
    std::uint64_t start, end;  // as the words placed them
  } cases[] = {
      {"the first words missed: the start 600 ms into the speech", first.from + 350, first.to + 250},
      {"the words on time: their own lead", first.from - 250, first.to + 300},
      {"the last words missed: the end 700 ms before the sound stops", first.from - 200, first.to - 700},
      {"both sentences, the second's last words missed", first.from - 250, second.to - 500},
  };
  for (const auto& c : cases) {
    std::vector<Moment> moments{{1, {{c.start, c.end}}, 1, {{"speech density", 0.3, {}}}, ""}};
    tolvo::place_at_pauses(moments, levels, 14000);
    const auto [start, end] = moments[0].segments.front();
    EXPECT_LE(start + 100, first.from) << c.name << ": starts " << start << ", the sound from " << first.from;
    EXPECT_GE(start + 260, first.from) << c.name << ": starts " << start << ", far before the sound from " << first.from;
    const Sound& last = c.end > second.from ? second : first;
    EXPECT_GE(end, last.to + 100) << c.name << ": ends " << end << ", the sound until " << last.to;
    EXPECT_LE(end, last.to + 500) << c.name << ": ends " << end << ", far after the sound until " << last.to;
  }
}

// A sound with no pause near the edge (a hum all along) leaves the edges
// where the words put them; no edge moves into a neighbour; a moment chosen
// on its loudness alone keeps its own.
TEST(MomentEdges, NoPauseNearOrANeighbourKeepsAnEdge) {
  SoundLevels hum{kStepMs, std::vector<double>(1400, -20.0)};
  for (std::size_t i = 0; i < 100; ++i) hum.db[i] = -80;  // quiet only for the first second
  std::vector<Moment> moments{{1, {{5000, 9000}}, 1, {{"speech density", 0.3, {}}}, ""}};
  tolvo::place_at_pauses(moments, hum, 14000);
  EXPECT_EQ(moments[0].segments.front().start_ms, 5000u);
  EXPECT_EQ(moments[0].segments.front().end_ms, 9000u);

  const SoundLevels levels = two_sentences();
  const auto sounds = sounds_in(levels);
  ASSERT_EQ(sounds.size(), 2u);
  // The moment before ends inside the pause the second would start in.
  const std::vector<tolvo::Signal> said{{"speech density", 0.3, {}}};
  std::vector<Moment> two{{1, {{0, sounds[1].from - 120}}, 1, said, ""}, {2, {{sounds[1].from + 300, 14000}}, 1, said, ""}};
  tolvo::place_at_pauses(two, levels, 14000);
  EXPECT_GE(two[1].segments.front().start_ms, two[0].segments.front().end_ms);

  // A moment chosen on its loudness keeps its window, however it falls on the sound.
  std::vector<Moment> loud{{1, {{sounds[0].from + 350, sounds[0].to - 700}}, 1, {{"loudness", 0.6, {}}}, ""}};
  tolvo::place_at_pauses(loud, levels, 14000);
  EXPECT_EQ(loud[0].segments.front().start_ms, sounds[0].from + 350);
  EXPECT_EQ(loud[0].segments.front().end_ms, sounds[0].to - 700);
}

}  // namespace
