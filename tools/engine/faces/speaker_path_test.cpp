// The speaker's path over a whole stretch: across cuts, from one face to the
// next, and where no face is.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "speaker_path.hpp"
#include "speaking.hpp"

namespace speaker_path_cases {

using tolvo::faces::Activity;
using tolvo::faces::Centre;
using tolvo::faces::FaceTrack;

constexpr double kNarrow = 0.3164;  // 9:16 out of 16:9

// A track seen every 250 ms over [from, to] at a centre given by `x(t)`, `size` wide.
FaceTrack track(std::uint64_t id, std::uint64_t from, std::uint64_t to, double (*x)(double), double size = 0.15) {
  FaceTrack out{id, {}};
  for (std::uint64_t t = from; t <= to; t += 250) {
    const double cx = x(static_cast<double>(t) / 1000);
    out.points.push_back({t, {cx - size / 2, 0.4 - size / 2, size, size, 0.8}, false});
  }
  return out;
}

// Where the face a case expects is at a time; none where it expects none.
using Expected = std::optional<double> (*)(std::uint64_t t);

struct Case {
  const char* name;
  std::vector<FaceTrack> tracks;
  std::vector<std::uint64_t> cuts;
  std::vector<Activity> activity;
  std::uint64_t to;
  Expected face;  // the face the window must keep within its middle third at each time (where given)
  std::optional<std::pair<std::uint64_t, double>> then_at;  // the window's centre near this, at this time
};

double left(double) { return 0.2; }
double right(double) { return 0.8; }
double sliding(double s) { return 0.1 + 0.05 * s; }

TEST(SpeakerPath, AFaceOnScreenAtEveryMoment) {
  const std::vector<Case> cases = {
      {"a cut from one person to another: the window jumps with the cut",
       {track(1, 0, 2750, left), track(2, 3000, 6000, right)},
       {3000},
       {},
       6000,
       [](std::uint64_t t) -> std::optional<double> { return t < 3000 ? 0.2 : 0.8; },
       std::nullopt},
      {"one track joined across a cut (the same place twice): still a jump, not a pan",
       {[] {
         FaceTrack t = track(1, 0, 2750, left);
         for (const auto& p : track(1, 3000, 6000, right).points) t.points.push_back(p);
         return t;
       }()},
       {3000},
       {},
       6000,
       [](std::uint64_t t) -> std::optional<double> { return t < 3000 ? 0.2 : 0.8; },
       std::nullopt},
      {"the followed face ends and another is on screen: the window goes to it at once",
       {track(1, 0, 3000, left), track(2, 0, 6000, right, 0.1)},
       {},
       {},
       6000,
       [](std::uint64_t t) -> std::optional<double> { return t < 3250 ? 0.2 : 0.8; },
       std::nullopt},
      {"two faces: the larger and more central one is followed while it lasts",
       {track(1, 0, 6000, right, 0.08), track(2, 0, 6000, sliding, 0.2)},
       {},
       {},
       6000,
       [](std::uint64_t t) -> std::optional<double> { return sliding(static_cast<double>(t) / 1000); },
       std::nullopt},
      {"the face leaves and nothing else is seen: held a second, then toward what moves",
       {track(1, 0, 3000, left)},
       {},
       [] {
         std::vector<Activity> out;
         for (std::uint64_t t = 3250; t <= 9000; t += 250) out.push_back({t, 0.8, 0.5});
         return out;
       }(),
       9000,
       [](std::uint64_t t) -> std::optional<double> {
         if (t <= 4000) return 0.2;
         return std::nullopt;
       },
       std::pair<std::uint64_t, double>{9000, 0.8}},
      {"no face at all: the middle", {}, {2000}, {}, 6000, [](std::uint64_t) -> std::optional<double> { return 0.5; },
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = tolvo::faces::speaker_path(c.tracks, c.cuts, c.activity, 0, c.to, kNarrow, 1.0);
    ASSERT_FALSE(path.empty()) << c.name;
    EXPECT_EQ(path.front().time_ms, 0u) << c.name;
    EXPECT_EQ(path.back().time_ms, c.to) << c.name;
    for (std::uint64_t t = 0; t <= c.to; t += 50) {
      const Centre at = tolvo::faces::centre_at(path, t);
      EXPECT_GE(at.x, kNarrow / 2 - 1e-9) << c.name;
      EXPECT_LE(at.x, 1 - kNarrow / 2 + 1e-9) << c.name;
      const auto face = c.face(t);
      if (!face) continue;
      // The face's centre within the window's middle third, or the window at the picture's edge.
      const double edge_held = std::clamp(*face, kNarrow / 2, 1 - kNarrow / 2);
      EXPECT_LE(std::abs(edge_held - at.x), kNarrow / 6 + 1e-6) << c.name << " at " << t;
    }
    if (c.then_at) {
      EXPECT_NEAR(tolvo::faces::centre_at(path, c.then_at->first).x, c.then_at->second, 0.05) << c.name;
    }
  }
}

// The speaking face is followed even when another is larger.
TEST(SpeakerPath, TheSpeakingFaceBeforeTheLargest) {
  const std::vector<FaceTrack> tracks = {track(1, 0, 6000, left, 0.2), track(2, 0, 6000, right, 0.1)};
  const auto speaking = [](const FaceTrack& t, std::uint64_t, const void*) { return t.id == 2 ? 5.0 : 0.0; };
  const auto quiet = tolvo::faces::speaker_path(tracks, {}, {}, 0, 6000, kNarrow, 1.0);
  const auto spoken = tolvo::faces::speaker_path(tracks, {}, {}, 0, 6000, kNarrow, 1.0, speaking);
  EXPECT_NEAR(tolvo::faces::centre_at(quiet, 3000).x, 0.2, kNarrow / 6);
  EXPECT_NEAR(tolvo::faces::centre_at(spoken, 3000).x, 0.8, kNarrow / 6);
}

// Two faces share a shot and take turns: the window goes to the one that
// starts speaking, with a jump, and not back while it speaks.
TEST(SpeakerPath, TurnsToTheFaceThatStartsSpeaking) {
  const std::vector<FaceTrack> tracks = {track(1, 0, 8000, left, 0.2), track(2, 0, 8000, right, 0.1)};
  // The larger face speaks for 3 s, then the smaller one.
  const auto speaking = [](const FaceTrack& t, std::uint64_t at, const void*) {
    return (t.id == 1) == (at < 3000) ? 1.5 : 0.1;
  };
  const auto path = tolvo::faces::speaker_path(tracks, {}, {}, 0, 8000, kNarrow, 1.0, speaking);
  for (std::uint64_t t = 0; t <= 8000; t += 250)
    EXPECT_NEAR(tolvo::faces::centre_at(path, t).x, t < 3000 ? 0.2 : 0.8, kNarrow / 6) << "at " << t;
  // A faint cue on the other face does not take the window.
  const auto faint = [](const FaceTrack& t, std::uint64_t at, const void*) {
    return (t.id == 1) == (at < 3000) ? 0.6 : 0.4;
  };
  const auto kept = tolvo::faces::speaker_path(tracks, {}, {}, 0, 8000, kNarrow, 1.0, faint);
  EXPECT_NEAR(tolvo::faces::centre_at(kept, 6000).x, 0.2, kNarrow / 6);
}

// Cues on the other face that last less than a second, or flicker from one
// face to the other, leave the window where it is.
TEST(SpeakerPath, ABriefOrFlickeringCueLeavesTheWindow) {
  const std::vector<FaceTrack> tracks = {track(1, 0, 8000, left, 0.2), track(2, 0, 8000, right, 0.1)};
  struct Row {
    const char* name;
    tolvo::faces::SpeakingCue speaking;
  };
  const std::vector<Row> rows = {
      {"a word of the other's, half a second",
       [](const FaceTrack& t, std::uint64_t at, const void*) {
         return (t.id == 2) == (at >= 3000 && at < 3500) ? 1.5 : 0.0;
       }},
      {"the two cues trading places every half second",
       [](const FaceTrack& t, std::uint64_t at, const void*) { return (t.id == 1) == (at / 500 % 2 == 0) ? 1.5 : 0.0; }},
  };
  for (const auto& r : rows) {
    const auto path = tolvo::faces::speaker_path(tracks, {}, {}, 0, 8000, kNarrow, 1.0, r.speaking);
    for (std::uint64_t t = 0; t <= 8000; t += 250)
      EXPECT_NEAR(tolvo::faces::centre_at(path, t).x, 0.2, kNarrow / 6) << r.name << " at " << t;
  }
}

// A still patch taken for a face gives the window up to a larger face as
// soon as one is there; a small face that shows life (its mouth moving) or
// speaks keeps it.
TEST(SpeakerPath, AStillPatchGivesWayToALargerFace) {
  const FaceTrack patch = track(1, 0, 6000, right, 0.08);
  FaceTrack lively = patch;
  for (auto& p : lively.points) p.box.mouth = 3.0;
  const FaceTrack person = track(2, 2000, 6000, sliding, 0.15);
  const auto still = tolvo::faces::speaker_path({patch, person}, {}, {}, 0, 6000, kNarrow, 1.0);
  const auto alive = tolvo::faces::speaker_path({lively, person}, {}, {}, 0, 6000, kNarrow, 1.0);
  const auto speaks = [](const FaceTrack& t, std::uint64_t, const void*) { return t.id == 1 ? 1.0 : 0.0; };
  const auto speaking = tolvo::faces::speaker_path({patch, person}, {}, {}, 0, 6000, kNarrow, 1.0, speaks);
  EXPECT_NEAR(tolvo::faces::centre_at(still, 1000).x, 0.8, kNarrow / 6) << "the only face on screen";
  for (std::uint64_t t = 2250; t <= 6000; t += 250) {
    EXPECT_NEAR(tolvo::faces::centre_at(still, t).x, sliding(static_cast<double>(t) / 1000), kNarrow / 6) << "at " << t;
    EXPECT_NEAR(tolvo::faces::centre_at(alive, t).x, 0.8, kNarrow / 6) << "at " << t;
    EXPECT_NEAR(tolvo::faces::centre_at(speaking, t).x, 0.8, kNarrow / 6) << "at " << t;
  }
}

// A still patch the finder boxes larger than the person beside it, there
// from the first moment, never holds the window while the person's face shows
// life in the stretch: the window opens on the person and stays.
TEST(SpeakerPath, ALargerStillPatchNeverOpensTheWindowBesideALiveFace) {
  FaceTrack patch = track(1, 0, 6000, right, 0.2);
  FaceTrack person = track(2, 0, 6000, left, 0.08);
  for (auto& p : person.points) p.box.mouth = p.time_ms >= 3000 && p.time_ms < 3500 ? 3.0 : 0.2;
  const auto speaks = [](const FaceTrack&, std::uint64_t, const void*) { return 0.0; };
  for (const auto& path : {tolvo::faces::speaker_path({patch, person}, {}, {}, 0, 6000, kNarrow, 1.0),
                           tolvo::faces::speaker_path({patch, person}, {}, {}, 0, 6000, kNarrow, 1.0, speaks)})
    for (std::uint64_t t = 0; t <= 6000; t += 250) EXPECT_NEAR(tolvo::faces::centre_at(path, t).x, 0.2, kNarrow / 6) << "at " << t;
  EXPECT_EQ(tolvo::faces::face_to_follow({patch, person}, 0, 0, 6000), 1u);
  // In a stretch where the person shows no life either, the larger is taken up.
  EXPECT_EQ(tolvo::faces::face_to_follow({patch, person}, 0, 0, 2000), 0u);
}

// Of two faces alike in size and place, the one whose eyes were seen is taken up.
TEST(SpeakerPath, TheFaceWithEyesSeenIsTakenUp) {
  double (*middle_left)(double) = [](double) { return 0.45; };
  double (*middle_right)(double) = [](double) { return 0.55; };
  FaceTrack first = track(1, 0, 2000, middle_left), second = track(2, 0, 2000, middle_right);
  EXPECT_EQ(tolvo::faces::face_to_follow({first, second}, 1000, 0, 2000), 0u);
  second.points[4].box.eyes = true;  // at 1000 ms
  EXPECT_EQ(tolvo::faces::face_to_follow({first, second}, 1000, 0, 2000), 1u);
  first.points[5].box.eyes = true;
  EXPECT_EQ(tolvo::faces::face_to_follow({first, second}, 1000, 0, 2000), 0u) << "both confirmed: as without";
}

// A face's mouth motion every 250 ms over [0, 8000] by `mouth(t)`.
FaceTrack talking(double (*mouth)(std::uint64_t)) {
  FaceTrack out = track(1, 0, 8000, left);
  for (auto& p : out.points) p.box.mouth = mouth(p.time_ms);
  return out;
}

// Loud in [2000, 5000) of 8 s, quiet elsewhere, in half seconds.
std::vector<double> loudness() {
  std::vector<double> out;
  for (std::uint64_t t = 0; t < 8000; t += 500) out.push_back(t >= 2000 && t < 5000 ? 2000 : 30);
  return out;
}

TEST(SpeakingMeasure, AMouthThatMovesWhileLoud) {
  const tolvo::faces::SpeakingMeasure measure(loudness(), 500);
  struct Row {
    const char* name;
    FaceTrack face;
    bool speaks;  // at 3500 ms
  };
  const std::vector<Row> rows = {
      {"moves while loud, still while quiet", talking([](std::uint64_t t) { return t >= 2000 && t < 5000 ? 8.0 : 0.5; }),
       true},
      {"moves all along (chewing, turning)", talking([](std::uint64_t) { return 8.0; }), false},
      {"moves a little while loud, still while quiet",
       talking([](std::uint64_t t) { return t >= 2000 && t < 5000 ? 2.5 : 0.3; }), true},
      {"still all along", talking([](std::uint64_t) { return 0.4; }), false},
      {"moves only while quiet", talking([](std::uint64_t t) { return t >= 2000 && t < 5000 ? 0.5 : 8.0; }), false},
      {"never measured", talking([](std::uint64_t) { return -1.0; }), false},
  };
  for (const auto& r : rows) {
    const double cue = measure(r.face, 3500);
    if (r.speaks)
      EXPECT_GE(cue, 1.0) << r.name;
    else
      EXPECT_LT(cue, 0.5) << r.name;
    // Around a quiet moment nobody speaks.
    EXPECT_LT(measure(r.face, 7000), 0.5) << r.name;
  }
  // No loudness known: nothing is measured.
  const auto silent = tolvo::faces::SpeakingMeasure::of(json::Value::object());
  EXPECT_EQ(silent(rows[0].face, 3500), 0.0);
}

}  // namespace speaker_path_cases
