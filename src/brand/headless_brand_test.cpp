// The brand commands through tolvoclip-headless: the table's rows and
// argument readers, and the peak memory of a host that prepares a 40 MiB
// music file, each in a process of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "brand/kits.hpp"
#include "json/parse.hpp"
#include "library/options.hpp"
#include "testing/brand_files.hpp"
#include "testing/headless.hpp"

namespace {

namespace fs = std::filesystem;
using brand::testing::bytes_of;
using brand::testing::Media;
using json::Value;
using testing_support::Headless;

// The highest resident memory of a running process so far, in KiB.
long peak_kb(pid_t pid) {
  // The kernel reports this as a line such as "VmHWM:    5120 kB". Skipping the six characters of
  // the label leaves the number, and `stol` passes over the blanks before it and stops at the
  // unit. The process must still be running, as its entry under /proc goes with it.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  ADD_FAILURE() << "no VmHWM for " << pid;
  return 0;
}

TEST(HeadlessBrand, PreparingA40MiBFileTakesLittleMemory) {
  testing_support::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path music = dir / "in/long.wav";
  fs::create_directories(music.parent_path());
  // Two channels of 16-bit samples at 44,100 a second make 176,400 bytes a second, so 237 seconds
  // give 41,806,800 bytes and a header, just short of 40 MiB.
  brand::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=237", "-ac", "2",
                          "-c:a", "pcm_s16le", music.string()});
  // Grows the file with zeros to exactly 40 MiB, the most a kit's music may have.
  fs::resize_file(music, 41'943'040);
  // Saved from the test's own process, so the memory spent on checking and storing the file does
  // not count towards either host's peak.
  auto kit = brand::save_brand_kit(data, std::nullopt, {{"name", "Long"}}, Media::get().logo().string(), music.string());
  ASSERT_TRUE(kit) << kit.error();
  const std::uint64_t id = (*kit)["id"];

  // The same calls but for the file prepared: the logo's host is the yardstick.
  auto host_peak = [&](const Value& entry) -> std::pair<Value, long> {
    // A new host for each measurement, since a peak never falls and a shared process would carry
    // the first one into the second.
    Headless host(data);
    EXPECT_EQ(testing_support::value_of(host.call("list_templates", {{"query", " "}}))["assets"].size(), 8u);
    auto answer = testing_support::value_of(host.call("prepare_brand_kit", {{"kit", id}, {"files", {entry}}}));
    // Read while `host` is still in scope and its process alive.
    return {answer, peak_kb(host.pid())};
  };
  // The logo entry is sent as an array and the music entry as an object, so both forms a
  // `BrandFile` can be read from are used.
  const auto [logo, logo_kb] = host_peak(Value::array({"logo", (*kit)["logo_uuid"], "logo.png"}));
  const auto [long_music, music_kb] =
      host_peak({{"collection", "music"}, {"uuid", (*kit)["music_uuid"]}, {"name", "long.wav"}});
  ASSERT_TRUE(long_music.contains("music")) << long_music;
  const fs::path copy = long_music["music"].get<std::string>();
  EXPECT_EQ(fs::file_size(copy), 41'943'040u);
  // Compared inside `EXPECT_TRUE` so that a mismatch does not print 40 MiB of bytes.
  EXPECT_TRUE(bytes_of(copy) == bytes_of(music));
  EXPECT_EQ(bytes_of(logo["logo"].get<std::string>()), bytes_of(Media::get().logo()));
  // The copy goes through a buffer of 256 KiB, so the music may cost little more than the logo.
  // The 8 MiB allowed absorbs noise, yet holding the whole file in memory would exceed it by far.
  EXPECT_LT(music_kb, logo_kb + 8 * 1024) << logo_kb << " KiB for the logo, " << music_kb << " KiB for 40 MiB of music";
}

TEST(HeadlessBrand, FilesArgumentIsRead) {
  testing_support::TempDir dir;
  Headless host(dir / "data");
  // An array that is too short, an object without its uuid, and a text where a list is expected.
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value::array({Value::array({"logo", "u"})}), "invalid length 2, expected struct BrandFile with 3 elements"},
      {Value::array({{{"collection", "logo"}, {"name", "n"}}}), "missing field `uuid`"},
      {"logo", "invalid type"},
  };
  for (const auto& [files, reason] : cases) {
    const auto error = testing_support::error_of(host.call("prepare_brand_kit", {{"kit", 1}, {"files", files}}));
    EXPECT_TRUE(error.starts_with("invalid args `files` for command `prepare_brand_kit`: ")) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  // Prepared files go under "brand" in the data folder, so its absence shows that arguments which
  // cannot be read stop the command before it creates anything.
  EXPECT_FALSE(fs::exists(dir / "data" / "brand"));
}

TEST(HeadlessBrand, ProjectsMadeUnderAKitAreCounted) {
  testing_support::TempDir dir;
  const fs::path data = dir / "data";
  testing_support::install_models(data);
  const fs::path talk = dir / "talk.mp4";
  // Long enough, and with a sound track, for a run to take it.
  brand::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=12", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=12", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                          "yuv420p", "-c:a", "aac", "-shortest", talk.string()});
  auto kit = brand::save_brand_kit(data, std::nullopt, {{"name", "Studio"}}, std::nullopt, std::nullopt);
  ASSERT_TRUE(kit) << kit.error();
  const std::uint64_t id = (*kit)["id"];

  Headless host(data);
  testing_support::value_of(host.call("set_safe_mode", {{"on", true}}));
  auto make = [&](std::optional<std::uint64_t> kit_id) {
    auto options = library::JobOptions::defaults();
    options.describe_clips = false;
    options.brand_kit_id = kit_id;
    return host.call("create_project", {{"name", "Talk"}, {"sourcePath", talk.string()}, {"options", *json::to_value(options)}});
  };
  testing_support::value_of(make(id));
  testing_support::value_of(make(id));
  // A kit deleted meanwhile leaves the project standing.
  testing_support::value_of(make(id + 100));
  // Four projects in all: two under the kit, one under an id that names no kit and one with none.
  // Only the first two may show in the count below.
  testing_support::value_of(make(std::nullopt));
  EXPECT_EQ(testing_support::value_of(host.call("show_brand_kit", {{"kit", id}}))["kit"]["projects_count"], 2);
}

}  // namespace
