// The clips the stand-in engine makes from a recording with speech: each
// starts and ends in a pause between spoken lines, is named from what is said
// in it, says what its score was made of, and carries burnt-in captions only
// when they are asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "json/parse.hpp"
#include "testing/headless.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ffmpeg;
using testing_support::read_text;

// at_ms is the silence put before the speech, so lines must stand further apart than they take to
// say, or they overlap in the mix.
struct Line {
  std::uint64_t at_ms;
  const char* text;
};

// Spoken lines with pauses between them, about 42 s in all.
const std::vector<Line> kLines = {
    {500, "Welcome back to the garden show."},
    {4000, "Today we are planting tomatoes in raised beds."},
    {8500, "Tomatoes love warm soil and plenty of sunshine."},
    {13000, "Water the tomatoes deeply every morning."},
    {17500, "Why do the leaves turn yellow?"},
    {21000, "Usually the soil is too wet."},
    {25000, "Now let us talk about the compost heap."},
    {29500, "A good compost heap needs air and moisture."},
    {34000, "Turn the compost every week with a garden fork."},
    {38500, "Thank you for watching and happy gardening."},
};
// Length of the picture and of the silent sound under the speech. The last line starts at 38.5 s,
// which leaves it 3.5 s; anything later is cut off by "-t".
constexpr int kSeconds = 42;

// The recording and both pipeline runs are made once for the whole suite. The tests only read
// these shared results, so they may run in any order.
class PipelineClips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    const fs::path base = dir_->path();
    std::vector<std::string> args = {"-f", "lavfi", "-i", fmt::format("testsrc2=size=640x360:rate=25:duration={}", kSeconds)};
    std::string graph;
    for (std::size_t i = 0; i < kLines.size(); ++i) {
      const fs::path wav = base / fmt::format("line{}.wav", i);
      testing_support::run_tool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", wav.string(), kLines[i].text});
      args.insert(args.end(), {"-i", wav.string()});
      // Input 0 is the test picture, so line i is input i + 1: the third line gives
      // "[3]adelay=8500[a2];". One delay is enough because it applies to the first channel and the
      // spoken files are mono.
      graph += fmt::format("[{}]adelay={}[a{}];", i + 1, kLines[i].at_ms, i);
    }
    // Silence of the full length, added after the ten lines as input 11. With duration=longest it
    // keeps the mix going through the pause after the last line.
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", kSeconds)});
    for (std::size_t i = 0; i < kLines.size(); ++i) graph += fmt::format("[a{}]", i);
    // normalize=0 stops amix from scaling its inputs down by their number, which with eleven of
    // them would leave the speech very faint.
    graph += fmt::format("[{0}]amix=inputs={1}:duration=longest:normalize=0[a]", kLines.size() + 1, kLines.size() + 1);
    const fs::path talk = base / "talk.mp4";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset",
                             "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", std::to_string(kSeconds), talk.string()});
    ffmpeg(args);

    // Made once with captions, then again in the same work folder without:
    // the analysis is reused and only the clips are drawn again.
    captioned_ = new Value(run(talk, {}));
    // Copied aside before the second run, which uses the same work folder and could write over
    // them. The copies keep the order of the clips, and the caption test pairs them by that index.
    for (const auto& clip : (*captioned_)["clips"]) {
      const fs::path kept = base / ("captioned-" + fs::path(clip["path"].get<std::string>()).filename().string());
      fs::copy_file(clip["path"].get<std::string>(), kept, fs::copy_options::overwrite_existing);
      captioned_files_.push_back(kept);
    }
    plain_ = new Value(run(talk, {"--no-captions"}));
  }
  static void TearDownTestSuite() {
    delete captioned_;
    delete plain_;
    delete dir_;
  }

  // Runs the pipeline command and parses the JSON it prints. Both runs must name the same "work"
  // folder for the analysis to be reused. Output that does not parse records a failure and gives
  // an empty Value, so the setup never dereferences a failed parse.
  static Value run(const fs::path& talk, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"pipeline", talk.string(), "--output", (dir_->path() / "work").string(),
                                     "--count", "2", "--length", "short", "--aspect", "9:16", "--threads", "2",
                                     "--no-subject-tracking", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto out = testing_support::run_tool((testing_support::bin_dir() / "tolvo").string(), args);
    auto answer = json::parse(out.stdout_bytes);
    EXPECT_TRUE(answer) << out.stdout_bytes;
    return answer ? *answer : Value();
  }

  // Start and end in milliseconds of each word in the transcript the runs left in the work folder.
  // Edges are judged against these and not against kLines, which knows only when a line starts.
  static std::vector<std::pair<std::uint64_t, std::uint64_t>> heard() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const Value transcript = *json::parse(read_text(dir_->path() / "work" / "transcript.json"));
    for (const auto& segment : transcript["segments"])
      for (const auto& w : segment["words"]) out.emplace_back(w["start"].get<std::uint64_t>(), w["end"].get<std::uint64_t>());
    return out;
  }

  // Static because the suite's setup runs without a fixture object. Plain pointers let the
  // teardown delete them, and the folder with them, before the program exits.
  static inline testing_support::TempDir* dir_ = nullptr;
  static inline Value* captioned_ = nullptr;
  static inline Value* plain_ = nullptr;
  static inline std::vector<fs::path> captioned_files_;
};

TEST_F(PipelineClips, EveryClipStartsAndEndsInAPauseBetweenSpokenLines) {
  const auto words = heard();
  // kLines holds 72 words, so this leaves room for missed ones. The check matters: with no words
  // at all every edge would count as an outer one and pass.
  ASSERT_GT(words.size(), 30u) << "the recogniser heard too little of the speech to judge the edges";
  ASSERT_EQ((*captioned_)["clips"].size(), 2u);
  for (const auto& clip : (*captioned_)["clips"]) {
    const std::uint64_t start = clip["start_ms"].get<std::uint64_t>(), end = clip["end_ms"].get<std::uint64_t>();
    // The numbers are unsigned: an end before the start would wrap to a huge length, pass here and
    // fail the next check.
    EXPECT_GE(end - start, 12000u);
    EXPECT_LT(end - start, 30000u) << "a short clip is under 30 s";
    for (std::uint64_t edge : {start, end}) {
      // No word is cut in two, and the nearest words either side are a pause apart.
      std::uint64_t before = 0, after = kSeconds * 1000;
      // Finds the last word end at or before the edge and the first word start at or after it.
      // With words at 3000..3400 and 4100..4500, an edge at 3700 gives 3400 and 4100, a pause of
      // 700 ms, which is enough.
      for (auto [a, b] : words) {
        // Strict on both sides, so an edge exactly on a word's start or end does not count as a
        // cut.
        EXPECT_FALSE(a < edge && edge < b) << "the edge at " << edge << " ms cuts the word at " << a << ".." << b;
        if (b <= edge) before = std::max(before, b);
        if (a >= edge) after = std::min(after, a);
      }
      // Before the first word or after the last, the recording's own edge is the pause.
      const bool outer = before == 0 || after == kSeconds * 1000;
      EXPECT_TRUE(outer || after - before >= 500u) << "the edge at " << edge << " ms is not in a pause (" << before << ".." << after << ")";
    }
  }
}

TEST_F(PipelineClips, TitlesAndExplanationsComeFromWhatIsSaid) {
  // regex_match needs the whole title to fit: "Moment 3" is refused, a longer title that merely
  // contains it is not.
  const std::regex numbered("Moment \\d+");
  for (const auto& clip : (*captioned_)["clips"]) {
    const std::string title = clip["title"].get<std::string>();
    EXPECT_FALSE(title.empty());
    EXPECT_FALSE(std::regex_match(title, numbered)) << title;
    // Every word of the title is said in the clip.
    const std::string excerpt = " " + util::to_lower(clip["excerpt"].get<std::string>()) + " ";
    // The spaces around the excerpt and the word make this a whole-word search, even at either
    // end: "soil" is not found in "soils". Only white space splits the title, so punctuation stays
    // part of a word.
    std::istringstream title_words(util::to_lower(title));
    for (std::string word; title_words >> word;)
      EXPECT_NE(excerpt.find(" " + word + " "), std::string::npos) << "'" << word << "' of '" << title << "' in" << excerpt;
    // The contributions add up to the score.
    const Value& parts = clip["explanation"]["contributions"];
    ASSERT_TRUE(parts.is_array() && !parts.empty()) << clip["explanation"].dump();
    double sum = 0;
    for (const auto& p : parts) {
      EXPECT_TRUE(p["signal"].is_string());
      sum += p["score"].get<double>();
    }
    // The parts are floating-point numbers, so their sum need not equal the score exactly.
    EXPECT_NEAR(sum, clip["score"].get<double>(), 0.01);
  }
  EXPECT_NE((*captioned_)["clips"][0]["title"], (*captioned_)["clips"][1]["title"]);
}

TEST_F(PipelineClips, CaptionsAreBurntInOnlyWhenAsked) {
  // Clips are paired by position below, so a differing count must stop the test before the
  // indexing.
  ASSERT_EQ((*plain_)["clips"].size(), captioned_files_.size());
  for (std::size_t i = 0; i < captioned_files_.size(); ++i) {
    const fs::path plain = (*plain_)["clips"][i]["path"].get<std::string>();
    const Value spec = *json::parse(read_text((*plain_)["clips"][i]["spec_path"].get<std::string>()));
    EXPECT_EQ(spec["captions"]["enabled"], false);
    // A moment while the first caption shows, in clip time.
    const Value& phrase = spec["captions"]["track"]["phrases"][0];
    // Phrase times are in milliseconds. Half the sum is the middle, and a further 1000 makes
    // seconds, hence 2000: 400 and 1600 give 1.0 s.
    const double at = (phrase["range"]["start"].get<double>() + phrase["range"]["end"].get<double>()) / 2000;
    // Integer division brings an odd side down to the even number below, 607 to 606. The same w
    // and h shape the grabbed frames and index them below, one byte a pixel, so they must agree.
    const int w = spec["frame"]["width"].get<int>() / 2 * 2, h = spec["frame"]["height"].get<int>() / 2 * 2;
    const testing_support::FrameShape shape{w, h, "gray", false};
    const std::string with = testing_support::grab_frame(captioned_files_[i], at, shape);
    const std::string without = testing_support::grab_frame(plain, at, shape);
    // Mean difference per pixel over rows [from, to) of the picture.
    auto difference = [&](double from, double to) {
      double sum = 0;
      std::size_t n = 0;
      for (int y = static_cast<int>(from * h); y < static_cast<int>(to * h); ++y)
        for (int x = 0; x < w; ++x, ++n)
          sum += std::abs(int(static_cast<unsigned char>(with[y * w + x])) - int(static_cast<unsigned char>(without[y * w + x])));
      return sum / static_cast<double>(std::max<std::size_t>(n, 1));
    };
    // The two bounds work together: the caption's band must differ clearly, while the upper part
    // must nearly match, which shows that both frames are of the same moment. In a picture 1280
    // high the caption's band runs from row 819 up to 1024.
    EXPECT_GT(difference(0.64, 0.80), 6) << "no caption where it stands, clip " << i + 1;
    EXPECT_LT(difference(0.05, 0.45), 3) << "the pictures differ away from the caption, clip " << i + 1;
  }
}

}  // namespace
