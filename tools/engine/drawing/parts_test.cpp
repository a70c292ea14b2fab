// A long plain clip drawn as stretches side by side and joined is the clip
// one pass draws: every picture once, at the times one pass gives it, the
// same sound, and a cover that is the picture the clip shows at its moment.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "clip/clip.hpp"
#include "platform/process.hpp"
#include "testing/temp_dir.hpp"
#include "common/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string run(const std::string& program, const std::vector<std::string>& args) {
  auto out = platform::run_to_end({program, args, {}, {}, false});
  EXPECT_TRUE(out && out->status.success()) << program << ": " << (out ? out->stderr_bytes : out.error());
  return out ? out->stdout_bytes : std::string();
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  for (const auto line : util::lines(text))
    if (!util::trim(line).empty()) out.push_back(std::strtod(std::string(util::trim(line)).c_str(), nullptr));
  return out;
}

// The pictures' times and the sound's length of a drawn file.
struct Drawn {
  std::vector<double> pictures;
  double sound_s = 0;
};

Drawn read_drawn(const fs::path& file) {
  Drawn d;
  d.pictures = numbers(run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                                       "csv=p=0", file.string()}));
  auto sound = numbers(run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
                                       "csv=p=0", file.string()}));
  d.sound_s = sound.empty() ? 0 : sound.front();
  return d;
}

TEST(ClipInParts, JoinedStretchesAreTheClipOnePassDraws) {
  TempDir dir;
  struct Case {
    const char* rate;
    std::uint64_t from_ms, to_ms;
    std::uint64_t cover_ms;  // clip time
    const char* first_time = "0";  // where the recording's own timestamps begin, in seconds
    const char* stored = "320x180:sar=1";  // its stored pixels; shown 320x180 whatever they are
  } cases[] = {
      {"15000/1001", 2300, 20700, 9000},  // pictures at no whole millisecond; the cover in the second stretch
      {"25", 1010, 19990, 18500},         // the cover in the last
      {"25", 1010, 19990, 18980},         // at the clip's very end, past its last picture: that picture
      {"25", 1010, 19990, 9000, "5"},     // as a broadcast or a cut file numbers them: from 5 s on
      {"25", 1010, 19990, 9000, "0", "240x180:sar=4/3"},  // anamorphic: pixels a third wider than high
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} from {}, stored {}", c.rate, c.first_time, c.stored));
    const fs::path source = dir / "talk.mp4";
    run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", fmt::format("testsrc2=size={}:rate={}", c.stored, c.rate),
                   "-f", "lavfi", "-i", "sine=frequency=440", "-t", "24", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", "-c:a", "aac", "-output_ts_offset", c.first_time, source.string()});
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const tolvo::ClipDocument document = tolvo::new_document(
        {1, {{c.from_ms, c.to_ms}}, "9:16", "active_speaker", "", "A clip", 320, 180, source, work, dir / "clip.mp4", {}});
    tolvo::Environment env;
    const tolvo::Log log(false);
    std::vector<Drawn> drawn;
    for (unsigned parts : {1u, 3u}) {
      tolvo::DrawOptions options;
      options.target = dir / fmt::format("clip-{}.mp4", parts);
      options.script = dir / fmt::format("clip-{}.ass", parts);
      options.threads = 2;
      options.parts = parts;
      options.cover = dir / fmt::format("clip-{}.jpg", parts);
      options.cover_ms = c.cover_ms;
      auto done = tolvo::draw_clip(env, log, dir / "clip.spec.json", document, options);
      ASSERT_TRUE(done) << done.error();
      drawn.push_back(read_drawn(options.target));
    }
    // Nothing of the stretches is left beside the clip.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 6u) << "the recording, the work folder, two clips and their covers";

    // Square pixels at the size shown, in one pass and joined alike.
    for (const char* clip : {"clip-1.mp4", "clip-3.mp4"})
      EXPECT_EQ(util::trim(run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=height,sample_aspect_ratio",
                                           "-of", "csv=p=0", (dir / clip).string()})),
                "180,1:1")
          << clip;
    const Drawn &whole = drawn[0], &joined = drawn[1];
    ASSERT_EQ(joined.pictures.size(), whole.pictures.size());
    for (std::size_t i = 0; i < whole.pictures.size(); ++i)
      ASSERT_NEAR(joined.pictures[i], whole.pictures[i], 0.001) << "picture " << i;
    EXPECT_NEAR(joined.sound_s, whole.sound_s, 0.001);
    // The sound is what one pass encodes, sample for sample.
    auto samples = [&](const fs::path& file) {
      return run("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"});
    };
    EXPECT_EQ(samples(dir / "clip-3.mp4"), samples(dir / "clip-1.mp4"));
    // The cover taken from its stretch is the joined clip's picture at its moment.
    const fs::path shown = dir / "shown.jpg";
    ASSERT_TRUE(tolvo::take_still(env, dir / "clip-3.mp4", c.cover_ms, shown));
    const auto cover = util::read_file(dir / "clip-3.jpg"), expected = util::read_file(shown);
    ASSERT_TRUE(cover && expected);
    EXPECT_TRUE(*cover == *expected) << "the cover is another picture than the clip shows at " << c.cover_ms << " ms";
    fs::remove(shown);
    // The same pictures: the moving test picture would differ by far at a picture too early or late.
    const std::string psnr = run("ffmpeg", {"-nostdin", "-v", "error", "-i", (dir / "clip-1.mp4").string(), "-i",
                                            (dir / "clip-3.mp4").string(), "-lavfi", "[0:v][1:v]psnr=stats_file=-", "-f", "null", "-"});
    std::size_t frames = 0;
    for (const auto line : util::lines(psnr)) {
      const auto at = line.find("psnr_avg:");
      if (at == std::string::npos) continue;
      ++frames;
      const std::string value(line.substr(at + 9, line.find(' ', at) - at - 9));
      if (value != "inf") {
        EXPECT_GT(std::strtod(value.c_str(), nullptr), 30.0) << line;
      }
    }
    EXPECT_EQ(frames, whole.pictures.size());
    fs::remove_all(work);
    fs::remove(source);
    fs::remove(dir / "clip-1.mp4");
    fs::remove(dir / "clip-3.mp4");
    fs::remove(dir / "clip-1.jpg");
    fs::remove(dir / "clip-3.jpg");
  }
}

}  // namespace
