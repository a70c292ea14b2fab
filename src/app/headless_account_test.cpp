// The account commands of this edition through tolvoclip-headless: the views
// of a placed session file, sign-out with its notice to a loopback service,
// and the fixed refusals.
#include <gtest/gtest.h>

#include "capabilities/capabilities.hpp"
#include "library/store.hpp"
#include "testing/headless.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "util/failure.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::CannedAnswer;
using testing_support::error_of;
using testing_support::Headless;
using testing_support::read_text;
using testing_support::RecordingServer;
using testing_support::TempDir;
using testing_support::value_of;
using testing_support::write_text;

// Written into the session files and searched for in the host's log, so it has to be a text that
// nothing else in the log would contain.
constexpr const char* kToken = "tk_6f1e2d3c4b5a";
// Compared as text with the output of json::compact, so the order of keys and the lack of spaces
// count as well as the values.
constexpr const char* kSignedOut = R"({"host":"","account":null,"signed_in":false})";
constexpr const char* kUnpaired = R"({"host":"","paired":false,"last_synced_at_ms":null,"last_error":null})";
constexpr const char* kSyncRefusal = "Account synchronization is unavailable in Offline Edition.";

// Puts `host` into the file exactly as given, blanks and slashes included, while token and account
// stay valid. When a test varies the host, the host alone decides the outcome.
std::string session_json(const std::string& host) {
  return json::compact(Value{{"credentials", {{"host", host}, {"token", kToken}}},
                             {"account", {{"name", "Ada Lovelace"}, {"email", "ada@example.com"}}}});
}

// Gives each test a temporary folder of its own. The session file lies directly in the data folder
// handed to the host, so a test can place, replace or read it behind the running host's back.
class HeadlessAccount : public ::testing::Test {
 protected:
  fs::path data() const { return dir / "data"; }
  fs::path session_file() const { return data() / "session.json"; }
  TempDir dir;
};

// One host answers all the cases, so a session remembered from an earlier case would show up in a
// later one. That is why the table ends with "no file again", right after two cases that are
// signed in.
TEST_F(HeadlessAccount, SessionAndSyncSettingsAnswerTheFileAsItIsNow) {
  // Also joined with itself and with " x" below: each begins with a complete object, yet counts as
  // signed out, so the whole text must be one JSON document. Only blanks may surround it.
  const std::string valid = session_json("https://accounts.example.com");
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::string session;
    std::string settings;
  } cases[] = {
      {"no file", std::nullopt, kSignedOut, kUnpaired},
      {"empty", "", kSignedOut, kUnpaired},
      {"blanks only", " \n\t", kSignedOut, kUnpaired},
      {"null", "null", kSignedOut, kUnpaired},
      {"account missing", R"({"credentials":{"host":"https://accounts.example.com","token":"x"}})", kSignedOut,
       kUnpaired},
      {"name a number",
       R"({"credentials":{"host":"https://a.example","token":"x"},"account":{"name":7,"email":"e@x"}})", kSignedOut,
       kUnpaired},
      {"a second object after it", valid + valid, kSignedOut, kUnpaired},
      {"text after it", valid + " x", kSignedOut, kUnpaired},
      {"blanks around it", " \r\n\t" + valid + "\n \t\r\n",
       R"({"host":"https://accounts.example.com","account":{"name":"Ada Lovelace","email":"ada@example.com"},"signed_in":true})",
       R"({"host":"https://accounts.example.com","paired":true,"last_synced_at_ms":null,"last_error":null})"},
      {"host kept as stored", session_json(" https://accounts.example.com/ "),
       R"({"host":" https://accounts.example.com/ ","account":{"name":"Ada Lovelace","email":"ada@example.com"},"signed_in":true})",
       R"({"host":" https://accounts.example.com/ ","paired":true,"last_synced_at_ms":null,"last_error":null})"},
      {"no file again", std::nullopt, kSignedOut, kUnpaired},
  };
  Headless host(data());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left; removing a file that isn't there is no error. Without
    // this, a case with no file would read its predecessor's.
    fs::remove(session_file());
    // Tests whether a text is given, not whether it has content: "" writes an empty file,
    // std::nullopt writes none.
    if (c.file) write_text(session_file(), *c.file);
    EXPECT_EQ(json::compact(value_of(host.call("session"))), c.session);
    EXPECT_EQ(json::compact(value_of(host.call("sync_settings"))), c.settings);
  }
}

// Each round places a fresh session, signs out and expects exactly one more request. The service's
// answer must not matter: success, refusal or server error, with a usable body or not, all end
// signed out with the file gone.
TEST_F(HeadlessAccount, SignOutSendsOneNoticeWhateverTheAnswerAndDeletesTheFile) {
  RecordingServer server;
  // Trace level makes the log as talkative as it gets, which gives the search for the token at the
  // end its worth.
  Headless host(data(), {{"TOLVO_LOG", "trace"}});
  const CannedAnswer answers[] = {
      {200, R"({"ok":true})"},  {204, ""},
      {401, R"({"message":"gone"})"}, {403, ""},
      {422, R"({"message":3})"}, {429, ""},
      {500, R"({"message":"down"})"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.status);
    server.answer(answer);
    // The server keeps the requests of all rounds, so each round counts from where it began: the
    // third starts at 2 and must end at 3.
    const auto before = server.requests().size();
    // The blanks and the three slashes have to be taken off before the path is appended; slashes
    // left on would show in the path checked below.
    write_text(session_file(), session_json("  " + server.url() + "///  "));

    EXPECT_EQ(json::compact(value_of(host.call("sign_out"))), kSignedOut);
    EXPECT_FALSE(fs::exists(session_file()));
    auto seen = server.requests();
    // Stops the test here if no request came, since back() on an empty list is undefined.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "POST");
    EXPECT_EQ(seen.back().path, "/api/desktop/logout");
    EXPECT_EQ(seen.back().header("authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(seen.back().header("accept"), "application/json");
    EXPECT_EQ(seen.back().header("user-agent"), "tolvo-desktop/1.0.1");
    EXPECT_EQ(seen.back().body, "");
  }
  // Signed out already: nothing to tell the service.
  EXPECT_EQ(json::compact(value_of(host.call("sign_out"))), kSignedOut);
  // Seven answers, seven requests: the sign-out just above, with no session file left, added none.
  EXPECT_EQ(server.requests().size(), std::size(answers));

  // Finding the notice and the host in the log first proves that it was written, so the missing
  // token below isn't just the sign of an empty log.
  EXPECT_TRUE(host.log_shows("sign-out notice sent")) << host.log();
  EXPECT_TRUE(host.log_shows(server.url())) << host.log();
  EXPECT_EQ(host.log().find(kToken), std::string::npos) << host.log();
}

// A session that can't be used for a notice still has to go: sign-out answers as usual and deletes
// the file, but sends nothing.
TEST_F(HeadlessAccount, UnusableSessionsAreDeletedWithoutARequest) {
  RecordingServer server;
  server.answer({200, "{}"});
  const std::string port = std::to_string(server.port());
  // The first is cut off after the token's key and doesn't parse. The others parse, but their
  // hosts are refused: another scheme, a scheme in capitals, a single slash after the colon,
  // nothing but slashes. The first four carry the recording server's port, so a request sent there
  // after all would be seen.
  const std::string files[] = {
      R"({"credentials":{"host":")" + server.url() + R"(","token":)",
      session_json("ftp://127.0.0.1:" + port),
      session_json("HTTP://127.0.0.1:" + port),
      session_json("http:/127.0.0.1:" + port),
      session_json("///"),
      // Plain http to another machine would carry the token in the clear.
      session_json("http://192.0.2.1:" + port),
  };
  Headless host(data(), {{"TOLVO_LOG", "trace"}});
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    write_text(session_file(), file);
    EXPECT_EQ(json::compact(value_of(host.call("sign_out"))), kSignedOut);
    EXPECT_FALSE(fs::exists(session_file()));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(host.log().find(kToken), std::string::npos) << host.log();
}

// An empty folder is the telling case: a plain remove would delete it as readily as a file, so the
// last check shows that sign-out left it alone.
TEST_F(HeadlessAccount, AFolderAtTheSessionPathFailsTheSignOutAndStays) {
  fs::create_directories(session_file());
  Headless host(data());
  // The system's words are the log's; the answer is the application's own.
  EXPECT_EQ(error_of(host.call("sign_out")), util::failure_sentence(util::FailureKind::file_trouble));
  // 21 is EISDIR on Linux.
  EXPECT_TRUE(host.log_shows("Is a directory (os error 21)")) << host.log();
  EXPECT_TRUE(fs::is_directory(session_file()));
}

// The session is valid and its server is listening, so the refusals can't come from being signed
// out or from a failed connection.
TEST_F(HeadlessAccount, RefusalsComeFirstAndTouchNothing) {
  RecordingServer server;
  server.answer({200, "{}"});
  const std::string stored = session_json(server.url());
  write_text(session_file(), stored);
  Headless host(data());

  for (const char* command : {"start_browser_sign_in", "poll_browser_sign_in", "refresh_session", "sync_now"})
    EXPECT_EQ(error_of(host.call(command)), kSyncRefusal) << command;
  // No project was made here, so this id names none. Refusing the upload comes before looking for
  // the project; otherwise the answer would be that it is no longer in the library.
  EXPECT_EQ(error_of(host.call("set_uploads_clips",
                               Value{{"id", "7d444840-9dc0-11d1-b245-5ffdce74fad2"}, {"uploads", true}})),
            "Media uploads are unavailable in Offline Edition.");
  // Cancelling is no refusal: it succeeds with null, even with no sign-in under way.
  EXPECT_EQ(value_of(host.call("cancel_browser_sign_in")), Value());

  EXPECT_EQ(read_text(session_file()), stored);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HeadlessAccount, UploadsCanOnlyBeTurnedOff) {
  util::ManualClock clock(1'700'000'000'000);
  // Opened by the test itself on the folder the host will use, so the stored project can be
  // checked without going through the host's answers.
  auto library = library::Library::open(data() / "library", clock);
  ASSERT_TRUE(library);
  write_text(dir / "talk.mp4", "not really a video");
  auto options = capabilities::processing_options(std::nullopt);
  ASSERT_TRUE(options);
  auto project = library::Project::create("talk", dir / "talk.mp4", *options, data() / "jobs", clock);
  // Set directly on the record because the command refuses to turn it on. Starting from true makes
  // the later change to false visible.
  project.uploads_clips = true;
  ASSERT_TRUE(library->save(project));
  const std::string id = project.id.to_string();
  Headless host(data());

  EXPECT_EQ(error_of(host.call("set_uploads_clips", Value{{"id", id}, {"uploads", true}})),
            "Media uploads are unavailable in Offline Edition.");
  EXPECT_TRUE(library->load(project.id)->uploads_clips);

  for (int round = 0; round < 2; ++round) {  // already off: saved and answered again
    auto saved = value_of(host.call("set_uploads_clips", Value{{"id", id}, {"uploads", false}}));
    EXPECT_EQ(saved["uploads_clips"], false);
    EXPECT_EQ(saved["id"], id);
    EXPECT_EQ(saved["name"], "talk");
    // Loaded anew in each round, so the answer is compared with what was really saved, field for
    // field, and not with the copy made above.
    auto stored = library->load(project.id);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->uploads_clips);
    EXPECT_EQ(saved, *json::to_value(*stored));
  }

  EXPECT_EQ(error_of(host.call("set_uploads_clips", Value{{"id", id}})),
            "invalid args `uploads` for command `set_uploads_clips`: command set_uploads_clips missing required key "
            "uploads");
  // The text "false" is not taken for the boolean.
  EXPECT_EQ(error_of(host.call("set_uploads_clips", Value{{"id", id}, {"uploads", "false"}})),
            "invalid args `uploads` for command `set_uploads_clips`: invalid type: string \"false\", expected a "
            "boolean");
  // Turning off is allowed, so this call gets past the refusal and fails only at the lookup of the
  // project.
  EXPECT_EQ(error_of(host.call("set_uploads_clips",
                               Value{{"id", "7d444840-9dc0-11d1-b245-5ffdce74fad2"}, {"uploads", false}})),
            "That project is no longer in your library.");
}

}  // namespace
