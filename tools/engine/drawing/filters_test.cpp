// The filter graph's pieces as text: the grade, the speed, transitions and
// where the clip's window is cut.
#include <gtest/gtest.h>

#include "clip/clip.hpp"
#include "drawing/framing.hpp"
#include "drawing/looks.hpp"

namespace {

using json::Value;

// The stages multiply back to the speed: 3.0 is 2.0 x 1.5, and 0.2 is 0.5 x 0.5 x 0.8. A speed of
// exactly 2.0 or 0.5 stays a single stage, and normal speed gives an empty chain.
TEST(Looks, SpeedBecomesTempoStagesEachWithinWhatAtempoTakes) {
  struct Case {
    double speed;
    std::string chain;
  } cases[] = {
      {1.0, ""},
      {1.5, "atempo=1.500000"},
      {2.0, "atempo=2.000000"},
      {3.0, "atempo=2.0,atempo=1.500000"},
      {0.5, "atempo=0.500000"},
      {0.25, "atempo=0.5,atempo=0.500000"},
      {0.2, "atempo=0.5,atempo=0.5,atempo=0.800000"},
  };
  for (const auto& c : cases) EXPECT_EQ(tolvo::tempo_filter(c.speed), c.chain) << c.speed;
}

// Framing divides by this speed to place keyframes on the output, so a missing or non-numeric one
// has to read as 1.
TEST(Looks, APiecesSpeedFallsBackToOneWhenUnusable) {
  struct Case {
    Value piece;
    double speed;
  } cases[] = {
      {Value::object(), 1.0},
      {Value{{"speed", 2}}, 2.0},
      {Value{{"speed", "fast"}}, 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tolvo::piece_speed(clip_model::segment_of(c.piece)), c.speed) << c.piece.dump();
}

// A kind that isn't text, or a transition that is null, gets the same dissolve as an unknown name.
TEST(Looks, TransitionsNameTheirXfadeAndAnUnknownOneDissolves) {
  struct Case {
    Value transition;
    std::string name;
  } cases[] = {
      {Value{{"kind", "dip_to_black"}}, "fadeblack"}, {Value{{"kind", "wipe_left"}}, "wipeleft"},
      {Value{{"kind", "zoom_in"}}, "zoomin"},         {Value{{"kind", "sparkles"}}, "fade"},
      {Value{{"kind", 3}}, "fade"},                   {Value(), "fade"},
  };
  for (const auto& c : cases) EXPECT_EQ(tolvo::xfade_name(clip_model::segment_of(Value{{"transition", c.transition}}).transition), c.name) << c.transition.dump();
}

TEST(Looks, ANeutralGradeAddsNoFilterAndAnyOtherAddsAColourMixer) {
  const auto grade = [](Value colour) { return clip_model::segment_of(Value{{"colour", std::move(colour)}}).colour; };
  EXPECT_EQ(tolvo::grade_filter(clip_model::Colour()), "");
  // Neutral values spelled out must give the same empty filter as a grade left unset.
  EXPECT_EQ(tolvo::grade_filter(grade(Value{{"exposure", 0}, {"contrast", 1}, {"saturation", 1}, {"warmth", 0}})), "");
  // Each setting leaves neutral alone, so one that was ignored would show up under its own key.
  for (const auto& [key, value] : {std::pair{"exposure", 0.4}, {"contrast", 1.4}, {"saturation", 0.4}, {"warmth", 0.4}}) {
    const std::string f = tolvo::grade_filter(grade(Value{{key, value}}));
    EXPECT_TRUE(f.starts_with("format=gbrp,colorchannelmixer=rr=")) << key << ": " << f;
    EXPECT_TRUE(f.ends_with(",format=yuv420p")) << key << ": " << f;
  }
}

clip_model::Stored stored(std::uint64_t ms) { return clip_model::Stored(Value(ms)); }

// The time counts from the span's start, not the recording's. The vertical crop and the punch stay
// unset.
clip_model::Keyframe key(std::uint64_t time, double x) {
  clip_model::Keyframe k;
  k.time = stored(time), k.crop.x = x;
  return k;
}

// Source times are milliseconds of the recording, while `output` is where the piece begins in the
// finished clip.
clip_model::Segment piece(std::uint64_t from, std::uint64_t to, std::uint64_t output, double speed = 1) {
  clip_model::Segment p;
  p.source = {stored(from), stored(to)}, p.output.start = stored(output), p.speed = speed;
  return p;
}

using Keys = std::vector<clip_model::Keyframe>;
using Pieces = std::vector<clip_model::Segment>;

TEST(Framing, TheWindowsPlaceIsAPixelWhenStillAndAnExpressionOfOutputTimeWhenItMoves) {
  // A window 608 wide in a recording 1920 wide, the span starting 10 s in.
  const Pieces one_piece = {piece(10000, 20000, 0)};
  // The middle is (1920 - 608) / 2 = 656, and 0.2 x 1920 is 384. A fraction of 1.0 would start at
  // 1920, so it is held at 1920 - 608 = 1312, the last place where the window still fits.
  struct Case {
    const char* fault;
    Keys keys;
    Pieces segments;
    std::string position;
  } cases[] = {
      {"no keyframe: the middle, on an even pixel", {}, one_piece, "656"},
      {"keyframes that agree", {key(0, 0.2), key(4000, 0.2)}, one_piece, "384"},
      {"left edge to right edge over five seconds, held outside them",
       {key(0, 0.0), key(5000, 1.0)}, one_piece,
       "if(lt(t,0.000),0,if(gte(t,5.000),1312,(0+(1312)*(t-0.000)/5.000)))"},
      {"a piece played twice as fast reaches the keyframe in half the time",
       {key(0, 0.0), key(4000, 1.0)}, {piece(10000, 20000, 0, 2)},
       "if(lt(t,0.000),0,if(gte(t,2.000),1312,(0+(1312)*(t-0.000)/2.000)))"},
      {"a keyframe in a stretch the edit cut out is left out",
       {key(0, 0.0), key(6000, 1.0)}, {piece(10000, 15000, 0)}, "0"},
      {"keyframes given out of order are read in time order",
       {key(5000, 1.0), key(0, 0.0)}, one_piece,
       "if(lt(t,0.000),0,if(gte(t,5.000),1312,(0+(1312)*(t-0.000)/5.000)))"},
  };
  // The 10000 is added to each keyframe's time before a piece is looked up: a key at 4000 is 14000
  // in the recording, 4 s into the piece, or 2 s of output at double speed.
  for (const auto& c : cases)
    EXPECT_EQ(tolvo::crop_position(c.keys, c.segments, 10000, "x", 1920, 608), c.position) << c.fault;
}

TEST(Framing, OnlyAKeyframeThatPunchesInZooms) {
  const Pieces segments = {piece(10000, 20000, 0)};
  // With no keyframes there are no points to draw through, so none must come back before an
  // expression is built.
  EXPECT_FALSE(tolvo::punch_zoom({}, segments, 10000));
  const auto punch = [](std::uint64_t time, double punch) {
    clip_model::Keyframe k;
    k.time = stored(time), k.punch = punch;
    return k;
  };
  EXPECT_FALSE(tolvo::punch_zoom({punch(0, 1)}, segments, 10000));
  // The rise is 4 - 1 = 3 over two seconds, written in `it` where the crop's expression uses `t`.
  EXPECT_EQ(tolvo::punch_zoom({punch(0, 1), punch(2000, 9)}, segments, 10000),
            "if(lt(it,0.000),1.0000,if(gte(it,2.000),4.0000,(1.0000+(3.0000)*(it-0.000)/2.000)))")
      << "a punch past four times is held at four";
}

}  // namespace
