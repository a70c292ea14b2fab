// The engine on a recording of wide shots cut with turn-taking: a crowd
// sliding through more than half the frame beside one small person speaking,
// two people of different sizes taking turns, and a small person near an
// edge of a room in focus. The window holds the speaker at nearly every
// speaking moment, the small speakers of the wide shots too, takes up the new
// speaker within a second of their first word, and no clip opens on the crowd
// or the room while a person is on screen.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/clip_look.hpp"
#include "testing/temp_dir.hpp"

namespace wide_shots {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ClipSeen;
using testing_support::FaceLook;
using testing_support::People;

struct Sample {
  double source_ms;
  char speaker;  // 0 while nobody speaks
  bool wide;
  bool held;  // the speaker's face is in the window
};

TEST(WideShots, TheWindowHoldsSmallSpeakersAndTakesUpEachNewOneWithinASecond) {
  testing_support::TempDir dir;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> wide;
  const auto talk = testing_support::scenes::wide_shots_and_turns(dir.path(), &wide);
  const Value outcome = testing_support::run_pipeline(talk.video, dir / "work", {"--length", "full", "--no-transcription"});
  ASSERT_GE(outcome["clips"].size(), 1u) << outcome.dump();
  auto speaker_at = [&](double ms) -> char {
    for (const auto& t : talk.turns)
      if (ms >= static_cast<double>(t.start_ms) && ms < static_cast<double>(t.end_ms)) return t.who;
    return 0;
  };
  auto in_wide = [&](double ms) {
    return std::any_of(wide.begin(), wide.end(), [&](const auto& w) { return ms >= w.first && ms < w.second; });
  };
  FaceLook faces;
  const People people(faces);
  // Whom the recording shows, twice a second, to tell the clips' openings by.
  const auto source = testing_support::pictures_of(talk.video, 2, 1280, 720);

  std::vector<Sample> samples;  // four times a second, every clip's
  for (const auto& clip : outcome["clips"]) {
    // At its own size: the clips of a 720-line recording are small, and so are faces in wide shots.
    const ClipSeen seen = testing_support::seen_in(clip, 4, 1);
    ASSERT_FALSE(seen.pictures.empty()) << seen.spec;
    for (std::size_t i = 0; i < seen.pictures.size(); ++i) {
      if (!seen.source_ms[i]) continue;
      const double ms = *seen.source_ms[i];
      const char speaker = speaker_at(ms);
      const auto shown = people.in(seen.pictures[i], seen.width, seen.height);
      samples.push_back({ms, speaker, in_wide(ms), speaker && shown.contains(speaker)});
      // The opening picture shows a person wherever the recording shows one.
      const auto at = static_cast<std::size_t>(ms / 500);
      if (i == 0 && at < source.size() && !people.in(source[at], 1280, 720).empty()) {
        EXPECT_FALSE(shown.empty()) << seen.spec << " opens at " << ms << " ms on no face while one is on screen";
      }
    }
  }

  // Twice a second while someone speaks: the speaker's face in the window.
  std::size_t moments = 0, held = 0, wide_moments = 0, wide_held = 0;
  std::string missed;
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    const Sample& s = samples[i];
    if (!s.speaker) continue;
    ++moments, held += s.held;
    wide_moments += s.wide, wide_held += s.wide && s.held;
    if (!s.held) missed += fmt::format(" {:.1f}", s.source_ms / 1000);
  }
  std::cout << "the speaker's face in the window: " << held << " of " << moments << " speaking moments, " << wide_held
            << " of " << wide_moments << " in the wide shots\n";
  ASSERT_GT(wide_moments, 30u);
  EXPECT_GE(held * 100, moments * 90) << held << " of " << moments << "; missed at (s):" << missed;
  EXPECT_GE(wide_held * 100, wide_moments * 85) << wide_held << " of " << wide_moments;

  // At each turn from one person to the other, the new speaker is in the
  // window by a second after they start, and stays there.
  std::size_t turns = 0;
  for (std::size_t k = 1; k < talk.turns.size(); ++k) {
    const auto& turn = talk.turns[k];
    if (turn.who == talk.turns[k - 1].who) continue;
    ++turns;
    std::size_t after = 0, on = 0;
    for (const auto& s : samples)
      if (s.source_ms >= turn.start_ms + 1000.0 && s.source_ms < static_cast<double>(turn.end_ms)) ++after, on += s.held;
    ASSERT_GT(after, 4u) << "the turn at " << turn.start_ms << " ms is in no clip";
    EXPECT_GE(on * 10, after * 9) << "from a second after the turn at " << turn.start_ms << " ms, " << turn.who
                                 << " is in the window in " << on << " of " << after << " pictures";
    const auto first = std::find_if(samples.begin(), samples.end(),
                                    [&](const Sample& s) { return s.source_ms >= turn.start_ms + 1000.0; });
    ASSERT_NE(first, samples.end());
    EXPECT_TRUE(first->held) << "a second after the turn at " << turn.start_ms << " ms the window is not on " << turn.who;
  }
  EXPECT_GE(turns, 2u);
}

// The window's centre across (of the frame) at a time of the recording, from
// the clip's framing: its keyframes, in clip time, drawn straight between.
std::optional<double> window_centre(const Value& document, double source_ms) {
  std::optional<double> clip_ms;
  for (const auto& s : document["source"]["edit"]["segments"])
    if (source_ms >= s["source"]["start"].get<double>() && source_ms < s["source"]["end"].get<double>())
      clip_ms = s["output"]["start"].get<double>() + source_ms - s["source"]["start"].get<double>();
  const Value& keys = document["frame"]["reframe"]["keyframes"];
  if (!clip_ms || !keys.is_array() || keys.empty()) return std::nullopt;
  auto centre = [](const Value& k) { return k["crop"]["x"].get<double>() + k["crop"]["width"].get<double>() / 2; };
  if (*clip_ms <= keys.front()["time"].get<double>()) return centre(keys.front());
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const double t0 = keys[i - 1]["time"].get<double>(), t1 = keys[i]["time"].get<double>();
    if (*clip_ms <= t1) return centre(keys[i - 1]) + (centre(keys[i]) - centre(keys[i - 1])) * (t1 > t0 ? (*clip_ms - t0) / (t1 - t0) : 1);
  }
  return centre(keys.back());
}

// Two copies of one face side by side taking turns, only the speaker moving:
// their looks tell nothing, their mouths all. A second after each turn the
// window is on the new speaker and stays through their sentence.
TEST(TwoCopies, TheWindowTakesUpTheNewSpeakerWithinASecondAtEveryTurn) {
  testing_support::TempDir dir;
  std::pair<double, double> faces_x;
  const auto talk = testing_support::scenes::one_face_twice_taking_turns(dir.path(), &faces_x);
  const Value outcome = testing_support::run_pipeline(talk.video, dir / "work", {"--length", "full", "--no-transcription"});
  ASSERT_EQ(outcome["clips"].size(), 1u) << outcome.dump();
  const Value document = testing_support::read(outcome["clips"][0]["spec_path"].get<std::string>());
  const double width = document["frame"]["reframe"]["keyframes"][0]["crop"]["width"].get<double>();
  std::string late;
  std::size_t moments = 0, held = 0;
  for (std::size_t k = 0; k < talk.turns.size(); ++k) {
    const auto& turn = talk.turns[k];
    const double face = turn.who == 'l' ? faces_x.first : faces_x.second;
    // Four times a second from a second in (the first turn from its start) to its end.
    for (double t = turn.start_ms + (k == 0 ? 0.0 : 1000.0); t < static_cast<double>(turn.end_ms); t += 250) {
      const auto centre = window_centre(document, t);
      ASSERT_TRUE(centre) << "no window at " << t;
      const bool on = std::abs(*centre - face) <= width / 3;
      ++moments, held += on;
      if (!on) late += fmt::format(" {:.2f}", t / 1000);
    }
  }
  std::cout << "the speaker in the window: " << held << " of " << moments << " moments from a second after each turn\n";
  EXPECT_EQ(held, moments) << "the window is off the speaker at (s):" << late;
}

}  // namespace wide_shots
