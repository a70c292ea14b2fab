// The commands named after account services, through the dispatcher as the
// hosts call it (arguments parsed from text, positions kept): argument errors
// first, then each command's own answer; the store's failures as the page
// reads them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "app/app_state.hpp"
#include "commands/dispatch.hpp"
#include "library/options.hpp"
#include "repository/local.hpp"
#include "testing/engine_paths.hpp"
#include "testing/temp_dir.hpp"
#include "util/failure.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

const std::string kRefused = "This account service is unavailable in Offline Edition.";
const std::string kSharing = "Sharing needs an account, and Offline Edition has none.";
const std::string kFootageFind = "Account processing services are unavailable in Offline Edition.";
const std::string kFootageFetch =
    "Account footage is unavailable in Offline Edition. Import a local file or an explicit video link.";
const std::string kSound = "Stock sound is unavailable in Offline Edition. Import a local file.";
const std::string kId = "6f1c2a4e-0b7a-4a43-9a4f-1f2d3c4b5a69";

struct App {
  App() {
    const engine::EnginePaths paths = testing_support::engine_paths_under(data);
    auto library = library::Library::open(paths.library_dir, clock);
    auto [sender, receiver] = work::wake_channel();
    state = std::make_unique<AppState>(std::move(*library), paths, std::move(sender),
                                       std::make_shared<events::RecordingSink>(), data,
                                       download::DownloadStore::create(data), "deno",
                                       download::Downloader::create("yt-dlp", data));
  }

  // The answer to `{"cmd": command, "args": <args_text>}`, tasks run at once:
  // the value's compact text, or the error text.
  std::string answer(const std::string& command, const std::string& args_text) {
    auto doc = json::parse_document(args_text);
    EXPECT_TRUE(doc) << args_text;
    if (!doc) return "";
    std::optional<json::Answer> answer;
    commands::Call call{command, std::move(doc->root), [&](json::Answer a) { answer = std::move(a); },
                        std::make_shared<const json::Positions>(std::move(doc->positions))};
    EXPECT_TRUE(commands::dispatch_command(*state, call, [](std::function<void()> task) { task(); })) << command;
    if (!answer) return "no answer";
    return *answer ? json::compact(**answer) : answer->error();
  }

  testing_support::TempDir dir;
  fs::path data = dir.path() / "data";
  util::ManualClock clock{1'700'000'000'000};
  std::unique_ptr<AppState> state;
};

std::string bad(std::string_view key, std::string_view command, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}
std::string missing(std::string_view key, std::string_view command) {
  return bad(key, command, fmt::format("command {} missing required key {}", command, key));
}

const std::string kFootage =
    R"({"id":"f1","preview":"","download":"","width":1920,"height":1080,"duration_ms":4000,"credit":"A. N."})";
const std::string kSoundItem = R"({"id":"s1","title":"Rain","preview":"","download":"","duration_ms":9000,"credit":"B"})";

struct Case {
  std::string command;
  std::string args;
  std::string answer;
};

// Calls that open the store, the sharing and stock refusals, and the argument
// errors that come before them.
std::vector<Case> answered_cases() {
  const std::string id = "\"id\":\"" + kId + "\"";
  return {
      {"account_analytics", R"({"days":30})", kRefused},
      {"account_analytics", R"({"days":0})", kRefused},
      {"account_analytics", R"({"days":-1})", bad("days", "account_analytics", "invalid value: integer `-1`, expected u32")},
      {"account_analytics", R"({"days":1.5})",
       bad("days", "account_analytics", "invalid type: floating point `1.5`, expected u32")},
      {"account_analytics", R"({"days":4294967296})",
       bad("days", "account_analytics", "invalid value: integer `4294967296`, expected u32")},
      {"quote_run", R"({"sourceDurationMs":900})", kRefused},
      {"quote_run", R"({"sourceDurationMs":900,"options":)" + json::compact(*json::to_value(library::JobOptions::defaults())) + "}",
       kRefused},
      {"quote_run", R"({"sourceDurationMs":900,"options":"fast"})",
       bad("options", "quote_run", "invalid type: string \"fast\", expected struct JobOptions")},
      {"quote_run", R"({"options":null})", missing("sourceDurationMs", "quote_run")},
      {"quote_run", R"({"sourceDurationMs":-1})",
       bad("sourceDurationMs", "quote_run", "invalid value: integer `-1`, expected u64")},
      {"suggest_prompt", R"({"title":"Talk","category":null,"tags":[],"preset":"podcast"})", kRefused},
      {"suggest_prompt", R"({"tags":[],"preset":"podcast"})", missing("title", "suggest_prompt")},
      {"clip_suggestions", R"({"transcript":[{"t":1}],"durationMs":60000,"taken":[]})", kRefused},
      {"clip_suggestions", R"({"transcript":[],"durationMs":-5,"taken":[]})",
       bad("durationMs", "clip_suggestions", "invalid value: integer `-5`, expected u64")},
      {"clip_key_words", R"({"lines":[["so","we"],[]]})", kRefused},
      {"clip_key_words", R"({"lines":["so we"]})",
       bad("lines", "clip_key_words", "invalid type: string \"so we\", expected a sequence at `[0]`")},
      {"translate_lines", R"({"lines":[],"into":"de"})", kRefused},
      {"clip_sharing", R"({"project":"anything"})", kSharing},
      {"clip_sharing", R"({})", missing("project", "clip_sharing")},
      {"share_clip", R"({"project":"p","rank":1,"account":-7,"aspectRatio":"9:16"})", kSharing},
      {"share_clip", R"({"project":"p","rank":1,"account":9,"aspectRatio":"9:16","caption":null})", kSharing},
      {"share_clip", R"({"project":"p","rank":1,"aspectRatio":"9:16"})", missing("account", "share_clip")},
      {"share_clip", R"({"project":"p","rank":1,"account":2.0,"aspectRatio":"9:16"})",
       bad("account", "share_clip", "invalid type: floating point `2.0`, expected i64")},
      {"share_clip", R"({"project":"p","rank":-1,"account":2,"aspectRatio":"9:16"})",
       bad("rank", "share_clip", "invalid value: integer `-1`, expected u64")},
      {"find_footage", R"({"keywords":[]})", kFootageFind},
      {"find_footage", R"({"keywords":["sea"],"wantedMs":-1})",
       bad("wantedMs", "find_footage", "invalid value: integer `-1`, expected u64")},
      {"fetch_footage", "{" + id + ",\"footage\":" + kFootage + "}", kFootageFetch},
      {"fetch_footage", "{" + id + R"(,"footage":["f1","","",1920,1080,4000,"A. N."]})", kFootageFetch},
      {"fetch_footage", "{" + id + R"(,"footage":{"id":"f1","preview":"","download":"","width":1,"height":1,"duration_ms":1}})",
       bad("footage", "fetch_footage", "missing field `credit`")},
      {"fetch_footage", "{" + id + R"(,"footage":{"id":"f1","preview":"","download":"","width":-1,"height":1,"duration_ms":1,"credit":""}})",
       bad("footage", "fetch_footage", "invalid value: integer `-1`, expected u32 at `width`")},
      {"fetch_footage", "{" + id + R"(,"footage":{"id":"f1","preview":"","download":"","width":4294967296,"height":1,"duration_ms":1,"credit":""}})",
       bad("footage", "fetch_footage", "invalid value: integer `4294967296`, expected u32 at `width`")},
      {"fetch_footage", "{" + id + R"(,"footage":{"id":"f1","credit":"A","preview":"","download":"","width":1,"height":1,"duration_ms":1,"credit":"B"}})",
       bad("footage", "fetch_footage", "duplicate field `credit`")},
      // A repeated key the record does not name is ignored like any other.
      {"fetch_footage", "{" + id + R"(,"footage":{"id":"f1","x":1,"preview":"","download":"","width":1,"height":1,"duration_ms":1,"credit":"","x":2}})",
       kFootageFetch},
      {"fetch_footage", R"({"id":"talk-1","footage":)" + kFootage + "}",
       bad("id", "fetch_footage", "invalid UUID \"talk-1\"")},
      {"find_sounds", R"({"query":"","kind":"music"})", kSound},
      {"find_sounds", R"({"query":"rain"})", missing("kind", "find_sounds")},
      {"fetch_sound", "{" + id + ",\"sound\":" + kSoundItem + "}", kSound},
      {"fetch_sound", "{" + id + R"(,"sound":["s1","Rain","","",9000,"B"]})", kSound},
      {"fetch_sound", "{" + id + R"(,"sound":{"id":"s1","title":"Rain","title":"Snow","preview":"","download":"","duration_ms":1,"credit":""}})",
       bad("sound", "fetch_sound", "duplicate field `title`")},
      {"fetch_sound", R"({"id":"1","sound":)" + kSoundItem + "}", bad("id", "fetch_sound", "invalid UUID \"1\"")},
  };
}

TEST(AccountNamedCommands, ArgumentErrorsComeFirstThenEachAnswer) {
  App app;
  for (const auto& c : answered_cases())
    EXPECT_EQ(app.answer(c.command, c.args), c.answer) << c.command << " " << c.args;
}

TEST(AccountNamedCommands, StoreThatCannotOpenAnswersTheSentenceForItsFailure) {
  App app;
  fs::create_directories(app.data);
  testing_support::write_text(app.data / "local", "a file where the store's folder should be");
  const auto opening = repository::local::account_client(app.data);
  ASSERT_FALSE(opening);
  ASSERT_FALSE(opening.error().starts_with("the site refused")) << opening.error();
  ASSERT_EQ(util::failure_in(opening.error()), util::FailureKind::below_a_file) << opening.error();

  const std::set<std::string> opens = {"account_preferences", "save_account_preferences", "account_analytics",
                                       "quote_run", "suggest_prompt", "clip_suggestions", "clip_key_words",
                                       "translate_lines"};
  auto cases = answered_cases();
  cases.push_back({"account_preferences", "{}", kRefused});
  cases.push_back({"save_account_preferences", R"({"changes":{"theme":"dark"}})", kRefused});
  for (const auto& c : cases) {
    if (c.answer.starts_with("invalid args")) continue;
    // The system's words are the log's: the answer is the application's sentence for them.
    const std::string expected =
        opens.contains(c.command) ? util::failure_sentence(*util::failure_in(opening.error())) : c.answer;
    EXPECT_EQ(app.answer(c.command, c.args), expected) << c.command << " " << c.args;
  }
  EXPECT_TRUE(fs::is_regular_file(app.data / "local"));
}

// The rows of both tables of the store.
std::string stored_rows(const fs::path& data) {
  auto store = repository::local::account_client(data);
  EXPECT_TRUE(store);
  auto db = store->open();
  EXPECT_TRUE(db);
  std::string rows;
  for (const char* sql : {"SELECT collection||'/'||slug||' '||body FROM documents ORDER BY id",
                          "SELECT id||' '||path FROM files ORDER BY id"}) {
    auto select = db->prepare(sql);
    EXPECT_TRUE(select);
    (void)select->each_row([&] { rows += select->text(0) + "\n"; });
  }
  return rows;
}

std::set<fs::path> files_under(const fs::path& folder) {
  std::set<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) out.insert(entry.path());
  return out;
}

TEST(AccountNamedCommands, RefusedRequestsLeaveNoFileAndNoRow) {
  App app;
  ASSERT_NE(app.answer("save_account_preferences", R"({"changes":{"theme":"dark"}})").find("\"id\":"),
            std::string::npos);
  const auto rows = stored_rows(app.data);
  const auto files = files_under(app.data);
  for (const auto& c : answered_cases()) app.answer(c.command, c.args);
  EXPECT_EQ(stored_rows(app.data), rows);
  EXPECT_EQ(files_under(app.data), files);
}

TEST(AccountNamedCommands, SaveWhileAnotherConnectionWritesIsRefusedAndChangesNothing) {
  App app;
  ASSERT_NE(app.answer("save_account_preferences", R"({"changes":{"theme":"dark"}})").find("\"id\":"),
            std::string::npos);
  const std::string before = app.answer("account_preferences", "{}");
  auto store = repository::local::account_client(app.data);
  ASSERT_TRUE(store);
  auto writer = store->open();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE"));
  // Past the store's busy time-out.
  EXPECT_EQ(app.answer("save_account_preferences", R"({"changes":{"theme":"light"}})"),
            "Your library could not be changed just now. Try again.");
  ASSERT_TRUE(writer->exec("ROLLBACK"));
  EXPECT_EQ(app.answer("account_preferences", "{}"), before);
}

}  // namespace
