// The stand-in engine on talks between two real people: shots cut between
// them, each sliding or zooming across a busy room, once both in one shot,
// and spoken lines some of which come again; and the two side by side taking
// turns. Every clip it makes keeps a person's face on screen wherever the
// recording shows one, near the middle, the speaker's while one speaks, and
// no two clips share a title; each cover shows a face, the speaker's. Faces
// are looked for with the engine's cascade and told apart by their likeness
// to the portraits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <set>

#include "json/parse.hpp"
#include "platform/process.hpp"
#include "speaker_path.hpp"
#include "speaking.hpp"
#include "testing/clip_look.hpp"
#include "testing/face_look.hpp"
#include "testing/headless.hpp"
#include "testing/portrait_scene.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace speaker_talk {

namespace fs = std::filesystem;
using json::Value;

namespace scenes = testing_support::scenes;

using testing_support::FaceLook;
using testing_support::People;
using testing_support::ClipSeen;
using testing_support::pictures_of;
using testing_support::read;
using testing_support::run_pipeline;
using testing_support::seen_in;
using testing_support::source_time;
using testing_support::cover_of;

// Cut between two people sliding over a busy room: wherever the recording
// shows a person, every clip shows one (not a patch of the room), near its
// middle, and never loses them for over a second.
TEST(SpeakerTalk, EveryClipKeepsAFaceInTheMiddleAndNoTwoShareATitle) {
  testing_support::TempDir dir;
  const auto talk = scenes::talk_with_cuts(dir.path());
  const Value outcome = run_pipeline(talk.video, dir / "work", {"--length", "short"});
  ASSERT_GE(outcome["clips"].size(), 2u) << outcome.dump();

  // Who the recording shows, four times a second.
  FaceLook faces;
  const People people(faces);
  std::vector<bool> source_face;
  for (const auto& picture : pictures_of(talk.video, 4, 640, 360)) source_face.push_back(!people.in(picture, 640, 360).empty());
  ASSERT_GE(source_face.size(), static_cast<std::size_t>(talk.duration_ms / 250 - 1));
  std::size_t shown = 0;
  for (bool f : source_face) shown += f;
  ASSERT_GE(shown, source_face.size() * 9 / 10) << "the recording shows a person nearly all along";

  std::set<std::string> titles;
  for (const auto& clip : outcome["clips"]) {
    const std::string title = clip["title"].get<std::string>();
    EXPECT_TRUE(titles.insert(title).second) << "two clips are called \"" << title << "\"";
    // A picture of the clip four times a second.
    const ClipSeen seen = seen_in(clip, 4);
    ASSERT_FALSE(seen.pictures.empty()) << seen.spec;
    std::size_t expected = 0, found = 0, middle = 0, missed_on_end = 0, longest_missed = 0;
    for (std::size_t i = 0; i < seen.pictures.size(); ++i) {
      const auto nearest = seen.source_ms[i] ? static_cast<std::size_t>(*seen.source_ms[i] / 250) : source_face.size();
      if (nearest >= source_face.size() || !source_face[nearest]) continue;
      ++expected;
      bool person = false, centred = false;
      for (const auto& f : faces.in(seen.pictures[i], seen.width, seen.height)) {
        if (!people.who(seen.pictures[i], seen.width, seen.height, f)) continue;
        person = true;
        const double centre = f.x + f.width / 2.0;
        centred = centred || (centre >= seen.width / 3.0 && centre <= seen.width * 2 / 3.0);
      }
      found += person, middle += centred;
      missed_on_end = person ? 0 : missed_on_end + 1;
      longest_missed = std::max(longest_missed, missed_on_end);
    }
    // The cover shows a person, near its middle.
    const std::string cover = cover_of(clip, seen);
    const auto on_cover = faces.in(cover, seen.width, seen.height);
    EXPECT_TRUE(std::any_of(on_cover.begin(), on_cover.end(), [&](const cv::Rect& f) {
      return people.who(cover, seen.width, seen.height, f) && std::abs(f.x + f.width / 2.0 - seen.width / 2.0) <= seen.width / 6.0;
    })) << clip["cover_path"];
    ASSERT_GT(expected, 20u) << seen.spec;
    EXPECT_GE(found * 100, expected * 95) << seen.spec << ": a person in " << found << " of " << expected;
    EXPECT_GE(middle * 100, expected * 85) << seen.spec << ": a person in the middle third in " << middle << " of " << expected;
    // Five pictures a quarter second apart span a second.
    EXPECT_LE(longest_missed, 5u) << seen.spec << ": no person for " << longest_missed << " pictures on end";
  }
}

// Two people side by side taking turns with recorded sentences, only the one
// speaking moving: at every moment of every clip someone speaks, the clip
// shows the speaker's face; every cover shows the speaker of its moment.
TEST(SpeakerTalk, ClipsShowWhoeverOfTwoSpeaksAndCoversShowTheSpeaker) {
  testing_support::TempDir dir;
  const auto talk = scenes::two_people_taking_turns(dir.path());
  // One clip of it all: every turn is seen.
  const Value outcome = run_pipeline(talk.video, dir / "work", {"--length", "full", "--no-transcription"});
  ASSERT_GE(outcome["clips"].size(), 1u) << outcome.dump();
  auto speaker_at = [&](double source_ms) -> char {
    for (const auto& t : talk.turns)
      if (source_ms >= static_cast<double>(t.start_ms) && source_ms < static_cast<double>(t.end_ms)) return t.who;
    return 0;
  };
  FaceLook faces;
  const People people(faces);
  std::size_t moments = 0, held = 0;
  std::string missed;
  for (const auto& clip : outcome["clips"]) {
    // Twice a second.
    const ClipSeen seen = seen_in(clip, 2);
    for (std::size_t i = 0; i < seen.pictures.size(); ++i) {
      const char speaker = seen.source_ms[i] ? speaker_at(*seen.source_ms[i]) : 0;
      if (!speaker) continue;
      ++moments;
      if (people.in(seen.pictures[i], seen.width, seen.height).contains(speaker))
        ++held;
      else
        missed += fmt::format(" {:.1f}", *seen.source_ms[i] / 1000);
    }
    const auto cover_ms = source_time(seen.document, seen.document["cover"]["at_ms"].get<double>());
    ASSERT_TRUE(cover_ms) << seen.spec;
    const char speaker = speaker_at(*cover_ms);
    EXPECT_NE(speaker, 0) << seen.spec << ": the cover at " << *cover_ms << " ms is taken while nobody speaks";
    EXPECT_TRUE(people.in(cover_of(clip, seen), seen.width, seen.height).contains(speaker))
        << seen.spec << ": the cover at " << *cover_ms << " ms does not show " << speaker;
  }
  std::cout << "the speaker's face in the clips: " << held << " of " << moments << " speaking moments\n";
  // What the speaking cue says of the two faces while one speaks (a on the left).
  const Value seen = read(dir / "work" / "faces.json");
  const auto tracks = tolvo::faces::tracks_of(seen);
  const auto measure = tolvo::faces::SpeakingMeasure::of(read(dir / "work" / "loudness.json"));
  std::vector<double> speakers, listeners;
  for (const auto& turn : talk.turns)
    for (std::uint64_t t = turn.start_ms; t < turn.end_ms; t += 500)
      for (const auto& track : tracks)
        if (const auto* p = tolvo::faces::point_near(track, t, 0, talk.duration_ms))
          ((p->box.centre_x() < 0.5) == (turn.who == 'a') ? speakers : listeners).push_back(measure(track, t));
  auto median = [](std::vector<double> v) { return v.empty() ? 0.0 : (std::sort(v.begin(), v.end()), v[v.size() / 2]); };
  std::cout << "the speaking cue while one speaks: the speaker's median " << median(speakers) << ", the listener's "
            << median(listeners) << "\n";
  ASSERT_GT(moments, 20u);
  EXPECT_GE(held * 100, moments * 85) << held << " of " << moments << "; missed at (s):" << missed;
}

// Two people in one shot taking turns, a line each every four seconds, `a`
// on the left first: the one saying a line moves their jaw while they speak,
// the other keeps still.
constexpr int kTwoShotSeconds = 24;

testing_support::Scene make_two_shot(const fs::path& dir) {
  testing_support::PortraitScene scene;
  scene.speakers_move = true;
  scene.jaw_drop = 14;
  scene.speakers_sway = false;
  scene.shots = {{kTwoShotSeconds, "building.jpg", {{'a', "440", "40+8*t", "220"}, {'b', "380", "800-8*t", "300"}}}};
  const char* turns[] = {
      "Welcome to the morning garden show.",   "Today we plant tomatoes in the sun.",
      "Water the roots early in the morning.", "Pull the weeds before they grow tall.",
      "Pick the beans when they are green.",   "Thanks for watching the garden show.",
  };
  for (std::uint64_t i = 0; i < std::size(turns); ++i) scene.lines.push_back({500 + 4000 * i, turns[i], {}, i % 2 ? 'b' : 'a'});
  return testing_support::make_portrait_scene(dir, scene, "two-shot.mp4");
}

// While one of two people in a shot says a line, the window (9:16 out of
// 16:9) holds the one speaking, told by their jaw's motion against the
// sound; followed by size and place alone, it holds one of them throughout.
TEST(SpeakerTalk, TheWindowHoldsWhoeverOfTwoSpeaks) {
  testing_support::TempDir dir;
  const auto two_shot = make_two_shot(dir.path());
  const fs::path& video = two_shot.video;
  const fs::path work = dir / "work";
  auto run = platform::run_to_end({testing_support::bin_dir() / "tolvo",
                                   {"pipeline", video.string(), "--output", work.string(), "--aspect", "9:16",
                                    "--no-transcription", "--threads", "2"},
                                   {},
                                   {},
                                   false});
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  const Value seen = read(work / "faces.json");
  const auto tracks = tolvo::faces::tracks_of(seen);
  const auto measure = tolvo::faces::SpeakingMeasure::of(read(work / "loudness.json"));
  constexpr double kWidth = (9.0 / 16) / (16.0 / 9);
  const std::uint64_t last = kTwoShotSeconds * 1000 - 1;
  const auto plain = tolvo::faces::speaker_path(tracks, tolvo::faces::cuts_of(seen), {}, 0, last, kWidth, 1.0);
  const auto cued = tolvo::faces::speaker_path(tracks, tolvo::faces::cuts_of(seen), {}, 0, last, kWidth, 1.0,
                                               &tolvo::faces::SpeakingMeasure::cue, &measure);
  // Four times a second while a line is said: is the speaker's whole face in the window?
  std::size_t moments = 0, held_plain = 0, held_cued = 0;
  for (const auto& turn : two_shot.turns) {
    const bool left_speaks = turn.who == 'a';
    for (std::uint64_t t = turn.start_ms; t < turn.end_ms; t += 250) {
      // The two faces on screen now: the speaker is the left or the right one.
      std::optional<tolvo::faces::FaceBox> speaker;
      for (const auto& track : tracks)
        for (const auto& p : track.points)
          if (p.time_ms + 125 > t && p.time_ms <= t + 125 &&
              (!speaker || (left_speaks ? p.box.centre_x() < speaker->centre_x() : p.box.centre_x() > speaker->centre_x())))
            speaker = p.box;
      ASSERT_TRUE(speaker) << "no face found at " << t;
      ++moments;
      auto holds = [&](const std::vector<tolvo::faces::Centre>& path) {
        return std::abs(tolvo::faces::centre_at(path, t).x - speaker->centre_x()) <= (kWidth - speaker->width) / 2;
      };
      held_plain += holds(plain);
      held_cued += holds(cued);
    }
  }
  std::cout << "the speaker's face in the window: " << held_cued << " of " << moments << " with the speaking cue, "
            << held_plain << " without\n";
  ASSERT_GT(moments, 40u);
  EXPECT_GE(held_cued * 100, moments * 80) << held_cued << " of " << moments;
  EXPECT_GT(held_cued, held_plain);
}

}  // namespace speaker_talk
