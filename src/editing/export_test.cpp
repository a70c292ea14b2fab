// Export settings as engine flags, the export's progress and its argument
// list, without running the engine.
#include <gtest/gtest.h>

#include "commands/table.hpp"
#include "editing/export.hpp"
#include "engine/engine_log.hpp"

namespace {

using editing::ExportProgress;
using editing::ExportSettings;
using editing::kFrameRateRange;
using editing::refused;
using engine::EngineEvent;
using json::Value;
using Texts = std::vector<std::string>;

// Reads the settings as an optional, the way the command takes them, so JSON null yields the
// defaults. A failed read is reported here and gives an empty list, which lets the remaining cases
// run.
Texts flags_of(const Value& settings) {
  auto read = json::from_value<std::optional<ExportSettings>>(settings);
  EXPECT_TRUE(read) << settings.dump() << ": " << read.error();
  return read ? read->value_or(ExportSettings{}).arguments() : Texts{};
}

TEST(ExportSettings, FlagsInTheirFixedOrder) {
  struct Case {
    const char* what;
    Value settings;
    Texts flags;
  };
  // An empty string and a zero still count as set, so container "" and height 0 produce flags. The
  // row with all twelve fields sets quality 70 and bitrate 8000, and only the bitrate appears. The
  // array form is read by position in the field list: the third entry, 40, is the quality, the
  // fifth, 720, the height, and the tenth, true, the watermark, which is why no `--no-watermark`
  // follows.
  const std::vector<Case> cases = {
      {"none", Value(), {"--no-watermark"}},
      {"empty object", Value::object(), {"--no-watermark"}},
      {"watermark kept", {{"watermark", true}}, {}},
      {"bitrate beats quality", {{"quality", 80}, {"video_bitrate", 4000}}, {"--video-bitrate", "4000", "--no-watermark"}},
      {"quality alone", {{"quality", 80}}, {"--quality", "80", "--no-watermark"}},
      {"captions true", {{"captions", true}}, {"--no-watermark"}},
      {"captions false", {{"captions", false}}, {"--no-captions", "--no-watermark"}},
      {"copy audio false", {{"copy_audio", false}}, {"--no-watermark"}},
      {"whole rate", {{"frame_rate", 30}}, {"--frame-rate", "30", "--no-watermark"}},
      {"29.97", {{"frame_rate", 29.97}}, {"--frame-rate", "29.97", "--no-watermark"}},
      {"23.976", {{"frame_rate", 23.976}}, {"--frame-rate", "23.976", "--no-watermark"}},
      {"empty container, null codec", {{"container", ""}, {"video_codec", nullptr}}, {"--container", "", "--no-watermark"}},
      {"unknown key ignored", {{"preset", "fast"}, {"height", 0}}, {"--height", "0", "--no-watermark"}},
      {"all twelve",
       {{"container", "mp4"}, {"video_codec", "h264"}, {"quality", 70}, {"video_bitrate", 8000}, {"height", 1080},
        {"frame_rate", 60}, {"copy_audio", true}, {"audio_bitrate", "192k"}, {"captions", false},
        {"watermark", false}, {"range_start_ms", 5000}, {"range_end_ms", 1000}},
       {"--container", "mp4", "--video-codec", "h264", "--video-bitrate", "8000", "--height", "1080", "--frame-rate",
        "60", "--audio-bitrate", "192k", "--range-start-ms", "5000", "--range-end-ms", "1000", "--copy-audio",
        "--no-captions", "--no-watermark"}},
      {"array form", Value::array({"mkv", nullptr, 40, nullptr, 720, nullptr, nullptr, nullptr, nullptr, true, nullptr, nullptr}),
       {"--container", "mkv", "--quality", "40", "--height", "720"}},
  };
  for (const auto& c : cases) EXPECT_EQ(flags_of(c.settings), c.flags) << c.what;
}

TEST(ExportSettings, TheBridgeRefusesWrongValues) {
  const auto* command = commands::find_command("export_clips");
  ASSERT_NE(command, nullptr);
  ASSERT_NE(command->read, nullptr);
  const Value id = "0b6f2a54-3c1d-4c8e-9a57-2f1e7d3b9c10";
  // These values have to fail while the arguments are read, before the command itself runs. For
  // example, 256 and -1 do not fit the 8-bit quality, 1.5 is not a whole number of milliseconds,
  // and a one-entry array is shorter than the field list.
  for (const Value& settings :
       {Value{{"quality", 256}}, Value{{"quality", -1}}, Value{{"range_start_ms", 1.5}}, Value{{"height", -2}},
        Value{{"quality", "80"}}, Value{{"container", 4}}, Value::array({"mp4"})}) {
    auto read = commands::read_arguments(*command, Value{{"id", id}, {"settings", settings}});
    ASSERT_FALSE(read) << settings.dump();
    EXPECT_TRUE(read.error().starts_with("invalid args `settings` for command `export_clips`: ")) << read.error();
  }
  // Settings and rank may both be left out or null; a rank that is given must be a whole number.
  for (const Value& args : {Value{{"id", id}}, Value{{"id", id}, {"settings", nullptr}, {"rank", nullptr}}})
    EXPECT_TRUE(commands::read_arguments(*command, args)) << args.dump();
  EXPECT_FALSE(commands::read_arguments(*command, Value{{"id", id}, {"rank", 1.5}}));
}

// A rate past the float range reads as inf and would reach the engine as "inf".
TEST(ExportSettings, FrameRatesOutsideOneTo240AreRefused) {
  // The bool tells whether the rate is accepted; the limits 1 and 240 themselves are.
  const std::pair<Value, bool> cases[] = {
      {Value{{"frame_rate", 1e39}}, false}, {Value{{"frame_rate", -1e39}}, false}, {Value{{"frame_rate", 0}}, false},
      {Value{{"frame_rate", 0.5}}, false},  {Value{{"frame_rate", 241}}, false},   {Value{{"frame_rate", 1}}, true},
      {Value{{"frame_rate", 23.976}}, true}, {Value{{"frame_rate", 240}}, true},   {Value::object(), true},
  };
  for (const auto& [given, taken] : cases) {
    // A rate may be turned down while it is read or later by `refused`. The test takes either for
    // a bad rate, but a good one has to pass both.
    auto settings = json::from_value<ExportSettings>(given);
    if (!settings) {
      EXPECT_FALSE(taken) << given.dump();  // refused already as it was read
      continue;
    }
    EXPECT_EQ(refused(*settings), taken ? std::nullopt : std::optional<std::string>(kFrameRateRange)) << given.dump();
  }
}

TEST(ExportProgress, FractionsFromTheEnginesEvents) {
  auto exporting = EngineEvent{EngineEvent::Kind::Exporting};
  auto reusing = EngineEvent{EngineEvent::Kind::ReusingExport};
  auto progress = [](double f) {
    EngineEvent e{EngineEvent::Kind::RenderProgress};
    e.fraction = f;
    return e;
  };
  struct Case {
    const char* what;
    std::uint64_t count;
    std::vector<EngineEvent> events;
    std::vector<double> fractions;
  };
  // In the first row the half-done clip gives 0.5 / 3 = 1/6. The second `Exporting` turns it into
  // one finished clip, 1/3, and the reuse then adds the second and third clips, giving 3/3. The
  // clamped row also shows that the fraction can fall, from 1 back to 0, when a later event
  // reports less.
  const std::vector<Case> cases = {
      {"three documents", 3, {exporting, progress(0.5), exporting, reusing}, {0, 1.0 / 6, 1.0 / 3, 1}},
      {"reused twice", 2, {reusing, reusing}, {0.5, 1}},
      {"clamped", 1, {exporting, progress(1.7), progress(-0.2)}, {0, 1, 0}},
      {"not a number", 1, {progress(std::nan(""))}, {0}},
      {"one clip reused", 1, {reusing}, {1}},
      {"last clip reaches 1 by its own progress", 2, {exporting, progress(1), exporting, progress(1)}, {0, 0.5, 0.5, 1}},
  };
  for (const auto& c : cases) {
    // The object adds up what it has seen, so each row needs a fresh one.
    ExportProgress record(c.count);
    std::vector<double> got;
    for (const auto& e : c.events)
      if (auto f = record.on(e)) got.push_back(*f);
    // The sizes must match before the loop indexes both lists, hence an assertion that ends the
    // test.
    ASSERT_EQ(got.size(), c.fractions.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.fractions[i], 1e-12) << c.what << " #" << i;
  }
  // An event of another kind yields no fraction at all, not a repeat of the last one.
  ExportProgress record(2);
  EXPECT_FALSE(record.on(EngineEvent{EngineEvent::Kind::TrackProgress}));
}

TEST(ExportArguments, SpecsJoinedAndSettingsLast) {
  // Logo, recording and data folder stay at their empty defaults and add nothing, so the list ends
  // with the settings' flags.
  const Texts got = editing::export_arguments("/w", "/out/1", {"/w/a.spec.json", "/w/b.spec.json"}, ExportSettings{});
  EXPECT_EQ(got, (Texts{"export", "--work-dir", "/w", "--into", "/out/1", "--specs", "/w/a.spec.json,/w/b.spec.json",
                        "--format", "json", "--no-watermark"}));
  // A space in a path is allowed. A comma is refused even when it sits in a folder name, and the
  // message has to quote the path concerned.
  EXPECT_FALSE(editing::unlistable_spec({"/w/a.spec.json", "/w/b b.spec.json"}));
  auto refused = editing::unlistable_spec({"/w/a.spec.json", "/data/x,y/c.spec.json"});
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("/data/x,y/c.spec.json"), std::string::npos) << *refused;
}

TEST(ExportedAnswer, ObjectOrArrayWithEveryKey) {
  // The unknown keys `extra` and `more` are skipped on reading and so are missing when the value
  // is written back. Comparing the exact text also fixes the order of the keys.
  auto read = json::from_text<editing::Exported>(
      R"({"directory":"/e","clips":[{"rank":2,"path":"/e/c.mp4","bytes":10,"encoded":false,"extra":1}],"bytes":10,"more":0})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(json::compact(*json::to_value(*read)),
            R"({"directory":"/e","clips":[{"rank":2,"path":"/e/c.mp4","bytes":10,"encoded":false}],"bytes":10})");
  // Arrays are read by position, the nested clip included: rank 1, its path, 5 bytes, encoded.
  EXPECT_TRUE(json::from_text<editing::Exported>(R"(["/e",[[1,"/e/a.mp4",5,true]],5])"));
  // `bytes` has no default, so leaving it out makes the read fail.
  EXPECT_FALSE(json::from_text<editing::Exported>(R"({"directory":"/e","clips":[]})"));
}

}  // namespace
