// Faces joined into tracks, and the path of a window following one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "tracks.hpp"
#include "window_path.hpp"

namespace {

using tolvo::faces::FaceBox;
using tolvo::faces::FaceTrack;
using tolvo::faces::Sighting;
using tolvo::faces::Timed;

// Milliseconds between pictures, passed to join_faces as well, so the point counts expected below
// are counts of these steps.
constexpr std::uint64_t kStep = 250;

FaceBox face_at(double cx, double cy, double size = 0.1, double confidence = 0.8) {
  return {cx - size / 2, cy - size / 2, size, size, confidence};
}

// Sightings every step over [from, to) of faces placed by `faces_at_time`.
std::vector<Sighting> sightings(std::uint64_t from, std::uint64_t to,
                                const std::function<std::vector<FaceBox>(std::uint64_t)>& faces) {
  std::vector<Sighting> out;
  // The end is left out: 0 to 2000 gives 8 pictures, the last at 1750 ms. A picture without faces
  // still gets its sighting, with an empty list.
  for (std::uint64_t t = from; t < to; t += kStep) out.push_back({t, faces(t)});
  return out;
}

// Equal ids collapse here, so a set as large as the list of tracks also shows that no two tracks
// share an id.
std::set<std::uint64_t> ids_of(const std::vector<FaceTrack>& tracks) {
  std::set<std::uint64_t> out;
  for (const auto& t : tracks) out.insert(t.id);
  return out;
}

struct JoinCase {
  const char* name;
  std::vector<Sighting> seen;
  std::size_t people;               // tracks kept
  // Needs at least as many entries as there are people, since the checking loop indexes it by
  // track.
  std::vector<std::size_t> points;  // points of each track, in order
};

TEST(JoinFaces, OneTrackPerPerson) {
  // An eighth of a face width a step: 0.0125 of the picture against a face of 0.1.
  const auto walking = [](std::uint64_t t) { return std::vector{face_at(0.2 + 0.00005 * t, 0.4)}; };
  auto missed = sightings(0, 5000, walking);
  // The sightings stay and lose just their faces, so the track still has to come out with 20
  // points, one for each step from 0 to 4750 ms.
  missed[7].faces.clear();  // a miss of one picture is filled in
  missed[12].faces.clear();
  missed[13].faces.clear();
  auto with_false_find = sightings(0, 3000, walking);
  with_false_find[5].faces.push_back(face_at(0.8, 0.7, 0.05));  // one picture only
  with_false_find[6].faces.push_back(face_at(0.3, 0.8, 0.04));
  // Pictures 2 to 6, one short of the six a track needs to be kept. The walker's own track must
  // keep its 12 points with these finds beside it.
  for (std::size_t i = 2; i < 7; ++i) with_false_find[i].faces.push_back(face_at(0.6, 0.2, 0.06));  // five pictures
  // Last seen at 1750 ms and back at 4000 ms, about one face width further on. The 16 points
  // expected are 8 and 8: a gap this long is bridged but gets no filled points.
  auto away_and_back = sightings(0, 2000, walking);
  for (auto& s : sightings(4000, 6000, walking)) away_and_back.push_back(s);  // 2 s gone, still walking
  // Half a face width a step. The face leaves at 0.45 and returns at 0.8, too far for its last
  // place alone to explain, but right where its speed would have taken it.
  const auto running = [](std::uint64_t t) { return std::vector{face_at(0.1 + 0.0002 * t, 0.4)}; };
  auto run_past = sightings(0, 2000, running);
  for (auto& s : sightings(3500, 5000, running)) run_past.push_back(s);  // 1.5 s gone, 3 face widths on
  // This gap is shorter than the one the walker came back from, so it is the place that must split
  // the tracks, not the time.
  auto someone_else = sightings(0, 2000, walking);
  for (auto& s : sightings(3000, 5000, [](std::uint64_t) { return std::vector{face_at(0.8, 0.5)}; }))
    someone_else.push_back(s);
  const auto still = [](std::uint64_t) { return std::vector{face_at(0.3, 0.4)}; };
  // The face returns to exactly the same place, so the 5250 ms between the two sightings are all
  // that can part the tracks.
  auto gone_too_long = sightings(0, 2000, still);
  for (auto& s : sightings(7000, 9000, still)) gone_too_long.push_back(s);
  // From 1000 ms on the newcomer is larger and listed first, yet it must come second: tracks go by
  // when they appear, not by their order within a picture.
  const auto two = sightings(0, 3000, [](std::uint64_t t) {
    return t < 1000 ? std::vector{face_at(0.3, 0.4)} : std::vector{face_at(0.7, 0.4, 0.12), face_at(0.3, 0.4)};
  });
  // Same centre and no missed picture, so size alone parts the tracks at 2000 ms.
  const auto grows_at_once =
      sightings(0, 4000, [](std::uint64_t t) { return std::vector{face_at(0.5, 0.5, t < 2000 ? 0.05 : 0.15)}; });

  const std::vector<JoinCase> cases = {
      {"misses of a picture or two are filled in", missed, 1, {20}},
      {"finds seen in fewer than six pictures are dropped", with_false_find, 1, {12}},
      {"the same face back where it left continues its track", away_and_back, 1, {16}},
      {"the same face back where it was going continues its track", run_past, 1, {14}},
      {"a face elsewhere after one left is someone else", someone_else, 2, {8, 8}},
      {"a face gone too long starts anew", gone_too_long, 2, {8, 8}},
      {"two people side by side, numbered as they appear", two, 2, {12, 8}},
      {"a face three times as large is not the same", grows_at_once, 2, {8, 8}},
      {"nothing seen", sightings(0, 2000, [](std::uint64_t) { return std::vector<FaceBox>{}; }), 0, {}},
  };
  for (const auto& c : cases) {
    const auto tracks = tolvo::faces::join_faces(c.seen, kStep);
    // Stops the whole test on a mismatch, because the loop below indexes the tracks up to this
    // count.
    ASSERT_EQ(tracks.size(), c.people) << c.name;
    std::set<std::uint64_t> want;
    for (std::size_t i = 0; i < c.people; ++i) {
      // Ids count from 1 while the list counts from 0.
      want.insert(i + 1);
      EXPECT_EQ(tracks[i].points.size(), c.points[i]) << c.name << ", track " << i + 1;
      for (std::size_t k = 1; k < tracks[i].points.size(); ++k)
        EXPECT_LT(tracks[i].points[k - 1].time_ms, tracks[i].points[k].time_ms) << c.name;
    }
    EXPECT_EQ(ids_of(tracks), want) << c.name;
  }
}

TEST(JoinFaces, FilledPointsLieBetweenTheSightings) {
  // The neighbours of the emptied picture lie at 0.35 and 0.45, so the point between them is due
  // at 0.4. Copying either neighbour would miss by 0.05, five times the tolerance.
  auto seen = sightings(0, 2000, [](std::uint64_t t) { return std::vector{face_at(0.2 + 0.0002 * t, 0.5)}; });
  seen[4].faces.clear();  // at 1000 ms
  const auto tracks = tolvo::faces::join_faces(seen, kStep);
  ASSERT_EQ(tracks.size(), 1u);
  const auto filled =
      std::find_if(tracks[0].points.begin(), tracks[0].points.end(), [](const auto& p) { return p.time_ms == 1000; });
  ASSERT_NE(filled, tracks[0].points.end());
  EXPECT_NEAR(filled->box.centre_x(), 0.4, 0.01);
  EXPECT_TRUE(filled->filled);
  EXPECT_EQ(std::count_if(tracks[0].points.begin(), tracks[0].points.end(), [](const auto& p) { return p.filled; }), 1);
}

TEST(JoinFaces, ReadBackAsWritten) {
  const auto tracks =
      tolvo::faces::join_faces(sightings(0, 2000,
                                         [](std::uint64_t t) {
                                           return std::vector{face_at(0.25, 0.5), face_at(0.75, 0.5 + 0.00001 * t)};
                                         }),
                               kStep);
  // A copy, so that the joined tracks stay as the reference for everything but eyes and mouth.
  auto with_eyes = tracks;
  with_eyes[0].points[0].box.eyes = true;
  // Expected back as 7.3: the mouth is written to one decimal, and the half goes up.
  with_eyes[0].points[1].box.mouth = 7.25;
  // Cuts given out of order and twice must come back sorted and single, even those later than the
  // last point at 1750 ms.
  const auto document = tolvo::faces::faces_document(with_eyes, kStep, {3000, 1000, 3000});
  EXPECT_EQ(tolvo::faces::cuts_of(document), (std::vector<std::uint64_t>{1000, 3000}));
  const auto back = tolvo::faces::tracks_of(document);
  ASSERT_EQ(back.size(), tracks.size());
  EXPECT_TRUE(back[0].points[0].box.eyes);
  EXPECT_FALSE(back[0].points[1].box.eyes);
  EXPECT_NEAR(back[0].points[1].box.mouth, 7.3, 1e-9);
  EXPECT_LT(back[0].points[0].box.mouth, 0) << "a mouth not measured reads back as such";
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].id, tracks[i].id);
    ASSERT_EQ(back[i].points.size(), tracks[i].points.size());
    for (std::size_t k = 0; k < back[i].points.size(); ++k) {
      EXPECT_EQ(back[i].points[k].time_ms, tracks[i].points[k].time_ms);
      EXPECT_NEAR(back[i].points[k].box.centre_x(), tracks[i].points[k].box.centre_x(), 1e-4);
      EXPECT_EQ(back[i].points[k].filled, tracks[i].points[k].filled);
    }
  }
  // The one seen most in a stretch: only the second is seen after 2 s.
  auto later = tracks;
  // Leaves the points at 0 and 250 ms, so this track has none in the stretch asked about. The
  // answer is an index into the list, not an id.
  later[0].points.resize(2);
  EXPECT_EQ(tolvo::faces::most_present(later, 500, 2000), std::optional<std::size_t>(1));
  EXPECT_EQ(tolvo::faces::most_present(later, 5000, 6000), std::nullopt);
}

// What a window path must keep to: its ends, inside the picture, no faster
// than its limit; and, where the case says so, the face in its middle third
// or the window holding still.
struct PathCase {
  const char* name;
  std::vector<Timed> face;
  // Width of the window as a share of the picture's width; speeds and distances below are measured
  // against it.
  double size;
  std::optional<std::uint64_t> in_middle_third_from;  // the face in the window's middle third from then on
  std::size_t distinct_places;                        // 0: not checked
  std::optional<double> ends_at;
};

// Unlike sightings, this includes the end, and it hands the time to the function in seconds.
std::vector<Timed> moving(std::uint64_t from, std::uint64_t to, const std::function<double(double)>& at) {
  std::vector<Timed> out;
  for (std::uint64_t t = from; t <= to; t += kStep) out.push_back({t, at(static_cast<double>(t) / 1000)});
  return out;
}

TEST(WindowPath, FollowsTheFaceSmoothly) {
  const double narrow = 0.3164;  // 9:16 out of 16:9
  // For the narrow window the middle third reaches 0.0527 either side of its centre, so a sway of
  // 0.02 fits without moving. The jump from 0.3 to 0.7 needs about 1.5 s at the top speed of
  // 0.2373 a second before the face is back in that third, hence the check from 7000 ms.
  const std::vector<PathCase> cases = {
      {"a face that keeps still but for a small sway: the window holds",
       moving(0, 20000, [](double s) { return 0.62 + 0.02 * std::sin(s * 3); }), narrow, 0, 1, std::nullopt},
      {"a face walking across: kept in the middle third", moving(0, 20000, [](double s) { return 0.2 + 0.03 * s; }),
       narrow, 0, 0, std::nullopt},
      {"a face swaying far: kept in the middle third",
       moving(0, 20000, [](double s) { return 0.5 + 0.28 * std::sin(s * 0.314); }), narrow, 0, 0, std::nullopt},
      {"a face at the picture's edge: the window stops at the edge", moving(0, 10000, [](double) { return 0.03; }),
       narrow, std::nullopt, 1, narrow / 2},
      {"a face that jumps at a cut: the window glides over to it",
       moving(0, 10000, [](double s) { return s < 5 ? 0.3 : 0.7; }), narrow, 7000, 0, std::nullopt},
      {"seen only in the middle of the stretch: held before and after", moving(4000, 6000, [](double) { return 0.3; }),
       narrow, 0, 1, 0.3},
      {"no face: the middle", {}, narrow, std::nullopt, 1, 0.5},
      {"a window as wide as the picture stays put", moving(0, 10000, [](double s) { return 0.1 + 0.05 * s; }), 1,
       std::nullopt, 1, 0.5},
  };
  for (const auto& c : cases) {
    // At least 10 s, so a face seen from 4 to 6 s leaves time before and after it to be held
    // through. The empty case is split off because back() needs an element.
    const std::uint64_t from = 0, to = c.face.empty() ? 10000 : std::max<std::uint64_t>(10000, c.face.back().time_ms);
    const auto path = tolvo::faces::window_path(c.face, from, to, c.size);
    ASSERT_GE(path.size(), 2u) << c.name;
    EXPECT_EQ(path.front().time_ms, from) << c.name;
    EXPECT_EQ(path.back().time_ms, to) << c.name;
    // Compared exactly, so a window that holds must repeat the very same value, not one a rounding
    // error away.
    std::set<double> places;
    for (std::size_t i = 0; i < path.size(); ++i) {
      places.insert(path[i].at);
      // The centre stays half a window from either edge: 0.1582 to 0.8418 for the narrow one. At
      // full width both limits meet at 0.5.
      EXPECT_GE(path[i].at, std::min(0.5, c.size / 2) - 1e-9) << c.name;
      EXPECT_LE(path[i].at, std::max(0.5, 1 - c.size / 2) + 1e-9) << c.name;
      if (i == 0) continue;
      // Also keeps the division below from a zero or wrapped time difference.
      ASSERT_GT(path[i].time_ms, path[i - 1].time_ms) << c.name;
      const double speed =
          std::abs(path[i].at - path[i - 1].at) / static_cast<double>(path[i].time_ms - path[i - 1].time_ms) * 1000;
      // Three quarters of a window a second, with a little slack for rounding.
      EXPECT_LE(speed, c.size * 0.75 + 1e-3)
          << c.name << " between " << path[i - 1].time_ms << " and " << path[i].time_ms;
    }
    if (c.distinct_places) {
      EXPECT_EQ(places.size(), c.distinct_places) << c.name;
    }
    if (c.ends_at) {
      EXPECT_NEAR(path.back().at, *c.ends_at, 0.002) << c.name;
    }
    if (c.in_middle_third_from)
      for (std::uint64_t t = *c.in_middle_third_from; t <= to; t += 50) {
        const double face = tolvo::faces::path_at(c.face, static_cast<double>(t));
        // A sixth of the window either side of its centre makes up the middle third.
        EXPECT_LE(std::abs(face - tolvo::faces::path_at(path, static_cast<double>(t))), c.size / 6)
            << c.name << " at " << t;
      }
  }
}

// The path has few points: straight stretches are drawn between its ends alone.
TEST(WindowPath, StraightStretchesHaveNoInnerPoints) {
  const auto walking = moving(0, 30000, [](double s) { return 0.2 + 0.02 * s; });
  const auto path = tolvo::faces::window_path(walking, 0, 30000, 0.3164);
  // 121 face points go in; both ends and at most two points between them may come out.
  EXPECT_LE(path.size(), 4u);
}

}  // namespace
