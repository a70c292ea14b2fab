// The preferences the page keeps in the local store, through tolvoclip-headless
// on a fresh folder: the read and write defaults, what a save keeps and
// refuses, the processing settings left to their own command, and a stock
// item with a repeated key in the call's own text.
#include <gtest/gtest.h>

#include "offline_settings/settings.hpp"
#include "repository/document.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::error_of;
using testing_support::Headless;
using testing_support::TempDir;
using testing_support::value_of;

const std::string kInvalid = "The local record is invalid or too large.";

TEST(HeadlessPreferences, DefaultsSavesAndRefusals) {
  TempDir dir;
  Headless app(dir / "data");

  EXPECT_EQ(json::compact(value_of(app.call("account_preferences"))),
            R"({"accent":"violet","auto_delete_source":false,"defaults":{},"locale":"en","notifications_enabled":true,)"
            R"("notifications_seen_at":null,"theme":"system"})");

  auto dark = value_of(app.call("save_account_preferences", Value{{"changes", {{"theme", "dark"}}}}));
  ASSERT_TRUE(dark["id"].is_number_integer()) << dark.dump();
  EXPECT_GT(dark["id"].get<std::int64_t>(), 0);
  EXPECT_EQ(json::compact(dark),
            R"({"accent":"violet","auto_delete_source":false,"built_in":false,"defaults":{},"id":)" +
                dark["id"].dump() +
                R"(,"included":[],"locale":"en","notifications_enabled":true,"notifications_seen_at":null,)"
                R"("options":{},"platforms":[],"projects_count":0,"theme":"dark"})");
  EXPECT_EQ(value_of(app.call("account_preferences")), dark);

  auto light = value_of(
      app.call("save_account_preferences", Value{{"changes", {{"id", 99}, {"built_in", true}, {"theme", "light"}}}}));
  auto only_theme = dark;
  only_theme["theme"] = "light";
  EXPECT_EQ(light, only_theme);

  // Compact bodies of exactly the limit and one byte past it.
  const std::string frame = R"({"note":""})";
  for (std::size_t size : {std::size_t{128'000}, std::size_t{128'001}}) {
    Value changes{{"note", std::string(size - frame.size(), 'n')}};
    ASSERT_EQ(json::compact(changes).size(), size);
    auto answer = app.call("save_account_preferences", Value{{"changes", changes}});
    if (size == 128'000)
      EXPECT_EQ(value_of(answer)["note"], changes["note"]);
    else
      EXPECT_EQ(error_of(answer), kInvalid);
  }
  const Value kept = value_of(app.call("account_preferences"));
  for (const Value& changes : {Value::array(), Value("dark"), Value(nullptr)})
    EXPECT_EQ(error_of(app.call("save_account_preferences", Value{{"changes", changes}})), kInvalid) << changes;
  EXPECT_EQ(value_of(app.call("account_preferences")), kept);
}

TEST(HeadlessPreferences, ProcessingSettingsStayWithTheirOwnCommand) {
  TempDir dir;
  const fs::path data = dir / "data";
  auto settings = offline_settings::Settings::defaults(data);
  settings.workspace = dir / "workspace";
  settings.profile = "eco";
  ASSERT_TRUE(offline_settings::store(settings, data));
  const Value stored = *json::to_value(settings);
  {
    Headless app(data);
    auto saved = value_of(app.call("save_account_preferences", Value{{"changes", {{"processing", 0}, {"theme", "dark"}}}}));
    EXPECT_EQ(saved["processing"], repository::local::sorted(stored));
    EXPECT_EQ(saved["theme"], "dark");
    EXPECT_EQ(value_of(app.call("offline_settings")), stored);
  }
  fs::remove_all(dir / "workspace");
  Headless again(data);
  EXPECT_EQ(value_of(again.call("offline_settings")), stored);
  // The next start laid out the stored workspace, not the default one.
  EXPECT_TRUE(fs::is_directory(dir / "workspace" / "jobs"));
  // Setup logged before the first answer.
  EXPECT_EQ(again.log().find("using the defaults for this start"), std::string::npos) << again.log();
}

TEST(HeadlessPreferences, RepeatedKeyInAStockItemIsRefusedFromTheCallText) {
  TempDir dir;
  Headless app(dir / "data");
  const std::string id = R"("id":"6f1c2a4e-0b7a-4a43-9a4f-1f2d3c4b5a69")";
  const std::string item =
      R"({"id":"f1","preview":"","download":"","width":1,"height":1,"duration_ms":1,"credit":"A","credit":"B"})";
  app.send_line(R"({"id":900,"cmd":"fetch_footage","args":{)" + id + R"(,"footage":)" + item + "}}");
  auto answer = app.answer_to(900);
  ASSERT_TRUE(answer) << app.log();
  // A repeated key anywhere in the line refuses the whole line, in a sentence of the application's.
  EXPECT_EQ(error_of(*answer), "That is not a command TolvoClip can read.");
  app.send_line(R"({"id":901,"cmd":"fetch_sound","args":{)" + id +
                R"(,"sound":{"id":"s","title":"a","preview":"","download":"","duration_ms":1,"credit":""}}})");
  answer = app.answer_to(901);
  ASSERT_TRUE(answer) << app.log();
  EXPECT_EQ(error_of(*answer), "Stock sound is unavailable in Offline Edition. Import a local file.");
}

}  // namespace
