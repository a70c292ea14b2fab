// The stand-in's render gives the sounds under the speech the levels the
// editor sets: a take's volume over time, and the music bed lowered under
// speech. Measured with ffmpeg on stretches of the rendered file.
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ffmpeg;
using testing_support::mean_volume;
using testing_support::render_document;

constexpr int kSeconds = 8;

// 8 s of picture with a 330 Hz voice: loud (about -21 dBFS) for the first 4 s,
// then 40 dB quieter, below the level that counts as speech.
fs::path recording(const fs::path& dir) {
  const fs::path out = dir / "talk.mp4";
  ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=gray:s=160x90:r=25:d={}", kSeconds), "-f", "lavfi", "-i",
          fmt::format("sine=f=330:d={}", kSeconds), "-filter_complex", "[1:a]volume='if(lt(t,4),1,0.01)':eval=frame[a]",
          "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
          out.string()});
  return out;
}

// A steady 1 kHz tone, the sound laid under the speech.
fs::path tone(const fs::path& dir) {
  const fs::path out = dir / "tone.wav";
  ffmpeg({"-f", "lavfi", "-i", fmt::format("sine=f=1000:d={}", kSeconds), out.string()});
  return out;
}

// The whole recording as one piece, its own sound turned 60 dB down so that
// what is measured is the sound under it.
Value document(const fs::path& rec, const fs::path& out, Value audio) {
  audio["speech_gain_db"] = -30;
  if (!audio.contains("mix")) audio["mix"] = Value::object();
  audio["mix"]["speech"]["gain_db"] = -30;
  const Value piece = {{"media", nullptr}, {"source", {{"start", 0}, {"end", kSeconds * 1000}}}};
  return {{"recording", rec.string()},
          {"output", out.string()},
          {"source", {{"span", {{"start", 0}, {"end", kSeconds * 1000}}}, {"width", 160}, {"height", 90},
                      {"edit", {{"segments", Value::array({piece})}}}}},
          {"frame", {{"width", 160}, {"height", 90}}},
          {"captions", {{"enabled", false}}},
          {"audio", audio}};
}

class EngineSound : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(EngineSound, ATakeFollowsItsVolumeOverTime) {
  const fs::path rec = recording(dir.path());
  const Value layer = {{"kind", "voiceover"},
                       {"path", tone(dir.path()).string()},
                       {"range", {{"start", 0}, {"end", kSeconds * 1000}}},
                       // The later of two points at one time wins.
                       {"envelope", Value::array({{{"at_ms", 2000}, {"gain_db", -40}},
                                                  {{"at_ms", 6000}, {"gain_db", 0}},
                                                  {{"at_ms", 2000}, {"gain_db", -20}}})}};
  struct Case {
    double from_ms, start, end, db;  // where the take starts in its file; a stretch of the clip and its level
  };
  const Case cases[] = {
      {0, 0.5, 1.5, -20},     // before the first point: its level
      {0, 3.8, 4.2, -10},     // half way between -20 and 0
      {0, 6.5, 7.5, 0},       // after the last point
      {2000, 0.8, 1.2, -15},  // 2 s into the file at 1 s of the clip
  };
  const Value flat_layer = [&] {
    Value l = layer;
    l.erase("envelope");
    return l;
  }();
  const fs::path flat = render_document(dir.path(), "flat", document(rec, dir / "flat.mp4", {{"layers", Value::array({flat_layer})}}));
  std::map<double, fs::path> shaped;
  for (const auto& c : cases) {
    if (!shaped.contains(c.from_ms)) {
      Value l = layer;
      l["from_ms"] = c.from_ms;
      const std::string name = fmt::format("shaped-{}", c.from_ms);
      shaped[c.from_ms] = render_document(dir.path(), name, document(rec, dir / (name + ".mp4"), {{"layers", Value::array({l})}}));
    }
    const double heard = mean_volume(shaped[c.from_ms], c.start, c.end) - mean_volume(flat, c.start, c.end);
    EXPECT_NEAR(heard, c.db, 1.5) << "from " << c.from_ms << " ms, " << c.start << "–" << c.end << " s";
  }
}

TEST_F(EngineSound, TheMusicDropsTwelveDecibelsUnderSpeech) {
  const fs::path rec = recording(dir.path());
  const fs::path music = tone(dir.path());
  struct Case {
    std::string name;
    Value music, mix;
    double drop;  // quieter while spoken than after, in dB
  };
  const Value bed = {{"path", music.string()}, {"gain_db", 0}};
  Value no_ducking = bed;
  no_ducking["ducking"] = {{"enabled", false}};
  const Case cases[] = {
      {"ducked", bed, Value::object(), 12},
      {"not-ducked", no_ducking, Value::object(), 0},
      // No speech is heard, so nothing is ducked under it.
      {"speech-muted", bed, {{"speech", {{"muted", true}}}}, 0},
  };
  for (const auto& c : cases) {
    const fs::path file = render_document(dir.path(), c.name, document(rec, dir / (c.name + ".mp4"), {{"music", c.music}, {"mix", c.mix}}));
    const double spoken = mean_volume(file, 1, 3.5), after = mean_volume(file, 4.5, 7);
    EXPECT_NEAR(after - spoken, c.drop, 1.0) << c.name;
    EXPECT_GT(after, -30) << c.name << ": the music is not heard";
  }
}

// One 4 s piece of the recording with the sound it plays.
Value with_piece(Value doc, std::uint64_t from_ms, const Value& audio) {
  Value piece = {{"media", nullptr}, {"source", {{"start", from_ms}, {"end", from_ms + 4000}}}, {"audio", audio}};
  doc["source"]["edit"]["segments"] = Value::array({piece});
  return doc;
}

TEST_F(EngineSound, APieceIsHeardAsItsSoundIsSetAndTheMusicDucksUnderWhatIsHeard) {
  const fs::path rec = recording(dir.path());
  const fs::path bed = tone(dir.path());
  // Another file that speaks for its first 4 s.
  const fs::path other = dir.path() / "other.wav";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=500:d=6", "-af", "volume='lt(t,4)':eval=frame", other.string()});
  const Value linked = {{"kind", "linked"}};
  auto detached = [&](const Value& media, std::uint64_t from_ms) {
    return Value{{"kind", "detached"}, {"media", media}, {"source", {{"start", from_ms}, {"end", from_ms + 4000}}}};
  };
  struct Case {
    std::string name;
    std::uint64_t piece_from_ms;  // 0: the loud half of the recording, 4000: the quiet half
    Value audio;
    bool heard;  // speech under the piece, so its own sound is heard and the music drops 12 dB
  };
  const Case cases[] = {
      {"linked-loud", 0, linked, true},
      {"muted", 0, {{"kind", "muted"}}, false},
      {"detached-from-the-loud-half", 4000, detached(nullptr, 0), true},
      {"detached-from-the-quiet-half", 0, detached(nullptr, 4000), false},
      {"detached-from-the-recording-by-name", 4000, detached(rec.string(), 0), true},
      {"detached-from-another-file", 4000, detached(other.string(), 0), true},
      {"detached-from-another-file-past-its-speech", 0, detached(other.string(), 4000), false},
  };
  // The piece's own sound at full level, no music.
  auto plain = [&](const Case& c) {
    Value doc = with_piece(document(rec, dir / (c.name + "-own.mp4"), Value::object()), c.piece_from_ms, c.audio);
    doc["audio"] = Value::object();
    return render_document(dir.path(), c.name + "-own", doc);
  };
  // The music at full level, the piece's own sound 60 dB down.
  const Value music = {{"path", bed.string()}, {"gain_db", 0}};
  Value not_ducked = music;
  not_ducked["ducking"] = {{"enabled", false}};
  const fs::path reference = render_document(dir.path(), "reference", with_piece(document(rec, dir / "reference.mp4", {{"music", not_ducked}}), 0, linked));
  const double full = mean_volume(reference, 0.5, 3.5);
  for (const auto& c : cases) {
    const double own = mean_volume(plain(c), 0.5, 3.5);
    if (c.heard)
      EXPECT_GT(own, -35) << c.name << ": its sound is not heard";
    else
      EXPECT_LT(own, -50) << c.name << ": a sound is heard where none should be";
    const fs::path mixed = render_document(dir.path(), c.name, with_piece(document(rec, dir / (c.name + ".mp4"), {{"music", music}}), c.piece_from_ms, c.audio));
    EXPECT_NEAR(full - mean_volume(mixed, 0.5, 3.5), c.heard ? 12 : 0, 1.0) << c.name;
  }
}

}  // namespace
