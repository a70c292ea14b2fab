// The engine's argument lists as text: its own command line, an export's
// encoder arguments and the inputs a render opens.
#include <gtest/gtest.h>

#include "common/arguments.hpp"
#include "clip/clip.hpp"
#include "engine/protocol.hpp"
#include "drawing/framing.hpp"

namespace {

namespace p = engine::protocol;
using Words = std::vector<std::string>;

// The table checks which word lists are accepted and the exact text of each refusal; the lines
// after it check what an accepted list turns into.
TEST(CommandLine, FlagsAreReadByTheirKindAndAnythingElseIsRefused) {
  const std::vector<std::string_view> valued = {"--into", "--format"}, switches = {"--preview"};
  struct Case {
    const char* fault;
    Words words;
    std::string refusal;  // empty when the words are read
  } cases[] = {
      {"words and flags in any order", {"a.json", "--into", "/out", "--preview", "b.json"}, ""},
      {"a flag's value that looks like a flag is still its value", {"--into", "--preview"}, ""},
      {"an unknown flag", {"--bogus"}, "unexpected argument '--bogus' found"},
      {"a valued flag at the end", {"a.json", "--format"}, "a value is required for '--format'"},
  };
  for (const auto& c : cases) {
    auto args = tolvo::parse_args(c.words, valued, switches);
    if (c.refusal.empty()) {
      EXPECT_TRUE(args) << c.fault;
    } else {
      // This has to end the test on failure, because reading error() from a result that holds a
      // value is undefined.
      ASSERT_FALSE(args) << c.fault;
      EXPECT_EQ(args.error(), c.refusal) << c.fault;
    }
  }
  auto args = tolvo::parse_args({"a.json", "--into", "/out", "--preview", "b.json"}, valued, switches);
  ASSERT_TRUE(args);
  // "/out" must be missing from the positional words, which shows that the flag consumed it.
  EXPECT_EQ(args->words, (Words{"a.json", "b.json"}));
  EXPECT_EQ(args->value("--into"), "/out");
  EXPECT_TRUE(args->has("--preview"));
  // A given switch has the value "", while the flag that was not given, on the next line, has no
  // value at all.
  EXPECT_EQ(args->value("--preview"), "");
  EXPECT_FALSE(args->value("--format"));
  EXPECT_EQ(tolvo::parse_args({"--into", "--preview"}, valued, switches)->value("--into"), "--preview");
}

using Flags = std::vector<std::string_view>;

// Runs the flags through the real parser, so the export tests start from the same Args a command
// line would give. A flag added to a case must also be listed here, or parsing refuses it.
tolvo::Args export_args(const Flags& flags) {
  const Words words(flags.begin(), flags.end());
  const std::vector<std::string_view> valued = {p::kContainer, p::kVideoCodec, p::kVideoBitrate, p::kQuality,
                                                p::kFrameRate, p::kAudioBitrate};
  const std::vector<std::string_view> switches = {p::kCopyAudio};
  auto args = tolvo::parse_args(words, valued, switches);
  // ASSERT_TRUE cannot stand here, since it returns without a value and this function returns one.
  EXPECT_TRUE(args) << args.error();
  return *args;
}

// The expected H.264 and HEVC numbers fit a straight scale from quality 0 at crf 51 to quality 100
// at crf 0: for 63, 51 * 37 / 100 is 18.87, written as 19. Quality 250 is held to 100 and so gives
// 0. A bitrate of 2500 is also the peak rate, with a buffer of twice that, 5000k.
TEST(ExportArguments, EachContainerAndCodecGetsItsEncoderSettings) {
  struct Case {
    const char* fault;
    Flags flags;
    Words arguments;
  } cases[] = {
      {"unasked: H.264 in MP4 at quality 63, as clips are drawn",
       {},
       {"-c:v", "libx264", "-preset", "faster", "-x264-params", "subme=2:ref=1:me=dia:trellis=0",
        "-crf", "19", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
        "-movflags", "+faststart", "-f", "mp4"}},
      {"a bitrate replaces the quality",
       {p::kVideoBitrate, "2500"},
       {"-c:v", "libx264", "-preset", "faster", "-x264-params", "subme=2:ref=1:me=dia:trellis=0",
        "-b:v", "2500k", "-maxrate", "2500k", "-bufsize", "5000k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
        "-movflags", "+faststart", "-f", "mp4"}},
      {"WebM: VP9 at constant quality and Opus, no fast start",
       {p::kContainer, "webm", p::kQuality, "100"},
       {"-c:v", "libvpx-vp9", "-crf", "0", "-b:v", "0", "-deadline", "good", "-cpu-used", "4", "-row-mt", "1",
        "-pix_fmt", "yuv420p", "-c:a", "libopus", "-b:a", "128k", "-f", "webm"}},
      {"Matroska with HEVC, a rate and the sound copied at its best",
       {p::kContainer, "mkv", p::kVideoCodec, "hevc", p::kQuality, "0", p::kFrameRate, "30", p::kCopyAudio},
       {"-c:v", "libx265", "-preset", "faster", "-crf", "51", "-pix_fmt", "yuv420p", "-r", "30", "-c:a", "aac", "-b:a",
        "320k", "-f", "matroska"}},
      {"a quality out of range is held to its ends",
       {p::kContainer, "mov", p::kQuality, "250", p::kAudioBitrate, "96k"},
       {"-c:v", "libx264", "-preset", "faster", "-x264-params", "subme=2:ref=1:me=dia:trellis=0",
        "-crf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
        "-movflags", "+faststart", "-f", "mov"}},
  };
  for (const auto& c : cases) {
    auto arguments = tolvo::export_codec_arguments(export_args(c.flags));
    ASSERT_TRUE(arguments) << c.fault << ": " << arguments.error();
    // The whole list is compared, so an added, missing or reordered argument fails the case.
    EXPECT_EQ(*arguments, c.arguments) << c.fault;
  }
}

// The parser accepts any text as a flag's value, so these refusals come from
// export_codec_arguments, and their wording is compared exactly.
TEST(ExportArguments, AContainerOrCodecTheEngineCannotWriteIsRefused) {
  struct Case {
    Flags flags;
    std::string refusal;
  } cases[] = {
      {{p::kContainer, "avi"}, "the container avi is not one this engine writes"},
      {{p::kVideoCodec, "prores"}, "the video codec prores is not one this engine writes"},
  };
  for (const auto& c : cases) {
    auto arguments = tolvo::export_codec_arguments(export_args(c.flags));
    ASSERT_FALSE(arguments) << c.refusal;
    EXPECT_EQ(arguments.error(), c.refusal);
  }
}

TEST(RenderInputs, TheVideoBelowIsOpenedAsAFileAndLoopedUnlessStill) {
  // "file:" keeps a name such as "concat:x" or "-y.mp4" from being read as a protocol or an option.
  EXPECT_EQ(tolvo::video_below_input({"/m/under.mp4", 1500, false}),
            (Words{"-stream_loop", "-1", "-i", "file:/m/under.mp4"}));
  // A still is opened without the loop, and the colon within its name must come through unchanged.
  EXPECT_EQ(tolvo::video_below_input({"/m/concat:still.png", 0, true}), (Words{"-ss", "0", "-i", "file:/m/concat:still.png"}));
  // The first number picks the input, giving "[2:v]". The trim starts at 1500 + 4000 = 5500 ms and
  // runs for 2500 ms, so it ends at 8000 ms; setpts then makes the cut piece begin at zero.
  EXPECT_EQ(tolvo::video_below_chain(2, {"/m/under.mp4", 1500, false}, 4000, 2500),
            "[2:v]trim=start=5.500:end=8.000,setpts=PTS-STARTPTS");
  // A still has no passage to cut, so its 1500 and the two times leave no trace in the chain.
  EXPECT_EQ(tolvo::video_below_chain(3, {"/m/still.png", 1500, true}, 4000, 2500), "[3:v]setpts=PTS-STARTPTS");
}

// The side given becomes the width of an upright picture and the height of a wide one. At 9:16 a
// side of 1080 gives a height of 1080 * 16 / 9 = 1920; at 16:9 a side of 720 gives a width of 720
// * 16 / 9 = 1280. A square takes it for both.
TEST(RenderInputs, TheShortSideSetsTheSizeAndTheLongerSideFollowsTheShape) {
  struct Case {
    const char* fault;
    std::uint32_t w, h;
    double aw, ah;
    std::uint32_t side;
    std::pair<std::uint32_t, std::uint32_t> size;
  } cases[] = {
      {"upright 9:16 at 1080", 720, 1280, 9, 16, 1080, {1080, 1920}},
      {"wide 16:9 at 720", 1920, 1080, 16, 9, 720, {1280, 720}},
      {"square", 500, 500, 1, 1, 640, {640, 640}},
  };
  for (const auto& c : cases) EXPECT_EQ(tolvo::short_side_size(c.w, c.h, c.aw, c.ah, c.side), c.size) << c.fault;
}

}  // namespace
