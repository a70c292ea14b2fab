// Well-formed commands with hostile values through tolvoclip-headless: NUL
// bytes, 15 MB texts, devices, links, odd UUIDs and paths into the data
// folder. Whatever a command answers, it answers in the application's own
// words: no system, library or engine text, and nothing longer than 300
// characters, so no value comes back to the page whole; a line that is no
// command is answered with a short sentence of the application's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "json/member_scan.hpp"
#include "library/options.hpp"
#include "library/store.hpp"
#include "repository/local.hpp"
#include "testing/headless.hpp"
#include "testing/media_files.hpp"
#include "testing/temp_dir.hpp"
#include "util/shown.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::TempDir;

// The longest sentence with a value echoed in it (cut to 80 characters): the
// cookie browser's, which lists the nine browsers it knows.
constexpr std::size_t kLongest = 300;

// Texts that only a system call, a library or the engine writes.
std::vector<std::string> foreign_texts() {
  std::vector<std::string> texts = {
      "(os error",     "unexpected NUL byte", "No application is registered", "the engine refused",
      "error:",        "could not be started:", "could not be found:",      "filesystem error",
      "std::",         "basic_string",        "sqlite",                     "SQL logic",
      "GDBus",         "org.freedesktop",     "Invalid data found",         "ffprobe",
      "ffmpeg",        "tolvo::",             "what():",                    "no model is called",
  };
  for (int e = 1; e < 134; ++e) {
    const std::string text = std::strerror(e);
    if (!text.starts_with("Unknown error")) texts.push_back(text);
  }
  return texts;
}

struct Call {
  std::string cmd;
  Value args;
};

// Every text in an answer, with where it sits.
void texts_of(const Value& v, const std::string& at, std::vector<std::pair<std::string, std::string>>& out) {
  if (v.is_string()) out.emplace_back(at, v.get<std::string>());
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) texts_of(*it, at + "." + it.key(), out);
  if (v.is_array())
    for (std::size_t i = 0; i < v.size(); ++i) texts_of(v[i], at + "[" + std::to_string(i) + "]", out);
}

TEST(HeadlessHostile, EveryAnswerIsTheApplicationsOwnShortSentence) {
  TempDir dir;
  const auto data = dir / "data";
  const auto home = dir / "home";
  fs::create_directories(home);

  // A project with a recovery copy, the media store, and the models a new project needs.
  auto library = library::Library::open(data / "library");
  ASSERT_TRUE(library);
  auto project = library::Project::create("Talk", dir / "talk.mp4", library::JobOptions::defaults(), data / "jobs");
  project.job.state = state::JobState::completed;  // nothing runs meanwhile
  ASSERT_TRUE(library->save(project));
  ASSERT_TRUE(library->save(project));
  auto store = repository::local::account_client(data);
  ASSERT_TRUE(store);
  fs::create_directories(data / "models");
  for (const auto& entry : fs::directory_iterator(testing_support::bin_dir() / "tolvo-models"))
    fs::copy_file(entry.path(), data / "models" / entry.path().filename(), fs::copy_options::overwrite_existing);
  const std::string id = project.id.to_string();

  // Hostile places.
  fs::create_symlink("/dev/zero", dir / "zero.mp4");
  fs::create_symlink(dir / "gone.mp4", dir / "dangling.mp4");
  fs::create_symlink(dir / "loop-b.mp4", dir / "loop-a.mp4");
  fs::create_symlink(dir / "loop-a.mp4", dir / "loop-b.mp4");
  fs::create_symlink(store->database_path(), dir / "store.ans");
  fs::create_symlink(library->record_path(project.id), dir / "record.nfo");
  testing_support::write_text(dir / "notes.txt", "not media\n");
  const std::string huge(15'000'000, 'a');
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "/deep";
  const std::vector<std::string> paths = {
      std::string("/tmp\0/x.mp4", 11),
      (dir / "notes.txt").string() + std::string("\0.mp4", 5),
      "/" + huge,
      huge,
      deep,
      "",
      "relative/talk.mp4",
      "/dev/zero",
      "/dev/null",
      "/proc/self/mem",
      (dir / "zero.mp4").string(),
      (dir / "dangling.mp4").string(),
      (dir / "loop-a.mp4").string(),
      (dir / "store.ans").string(),
      (dir / "record.nfo").string(),
      store->database_path().string(),
      library->record_path(project.id).string(),
      data.string(),
      (data / ".." / "data" / "local").string(),
      (dir / "notes.txt").string(),
      "/\u202etxt.mp4",
  };
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> ids = {
      "00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff", upper, "{" + id + "}",
      id + std::string("\0", 1), huge, "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
  };
  const std::vector<std::string> names = {huge, std::string("large-v3\0x", 10), "../../etc/passwd", "", "/dev/zero"};

  std::vector<Call> calls;
  for (const auto& p : paths) {
    calls.push_back({"set_cookies_file", Value{{"path", p}}});
    calls.push_back({"reveal_path", Value{{"path", p}}});
    calls.push_back({"inspect_source", Value{{"path", p}}});
    calls.push_back({"import_media_file", Value{{"id", id}, {"path", p}}});
    calls.push_back({"offline_import_library", Value{{"path", p}}});
    calls.push_back({"create_project", Value{{"name", p}, {"sourcePath", p}}});
  }
  for (const auto& u : ids) {
    calls.push_back({"restore_recovery_point", Value{{"id", u}, {"atMs", 1}}});
    calls.push_back({"restore_recovery_point", Value{{"id", u}, {"atMs", std::uint64_t{18446744073709551615u}}}});
    calls.push_back({"recovery_points", Value{{"id", u}}});
    calls.push_back({"get_project", Value{{"id", u}}});
    calls.push_back({"import_media_file", Value{{"id", u}, {"path", (dir / "zero.mp4").string()}}});
  }
  calls.push_back({"restore_recovery_point", Value{{"id", id}, {"atMs", 1}}});
  for (const auto& n : names) calls.push_back({"pull_model", Value{{"name", n}}});
  for (const auto& n : {huge, std::string("fire\nfox"), std::string("chrome\r\n") + std::string(200, 'x'), std::string("\0", 1)})
    calls.push_back({"set_cookie_browser", Value{{"browser", n}}});
  calls.push_back({"pull_model", Value{{"name", "large\nv3"}}});
  calls.push_back({huge, Value::object()});
  calls.push_back({"job\nqueue", Value::object()});
  calls.push_back({"inspect_source", Value{{"path", (dir / "a\nb.mp4").string()}}});

  // No desktop can be reached: the opener meets no file manager and no registered application.
  Headless host(data, {{"HOME", home.string()},
                       {"XDG_DATA_HOME", home.string()},
                       {"XDG_DATA_DIRS", home.string()},
                       {"XDG_CONFIG_HOME", home.string()},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}});
  const auto foreign = foreign_texts();
  std::size_t refused = 0;
  for (const auto& call : calls) {
    const auto answer = host.call(call.cmd, call.args, std::chrono::seconds(60));
    ASSERT_TRUE(answer.is_object()) << call.cmd;
    const std::string given = util::shown(json::compact(call.args), 120);
    std::vector<std::pair<std::string, std::string>> texts;
    texts_of(json::member(answer, "value"), "value", texts);
    if (answer["ok"] == false) {
      texts.emplace_back("error", answer.value("error", ""));
      ++refused;
    }
    for (const auto& [at, text] : texts) {
      EXPECT_LE(util::scalar_count(text), kLongest) << call.cmd << " " << given << " " << at;
      for (const auto& bad : foreign)
        EXPECT_EQ(util::to_lower(text).find(util::to_lower(bad)), std::string::npos)
            << call.cmd << " " << given << " " << at << ": " << util::shown(text, 300);
      // A project that is not there is named by the page's own sentence; no value breaks the answer's line.
      EXPECT_EQ(text.find("no project with the id"), std::string::npos) << call.cmd << " " << given << ": " << text;
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << call.cmd << " " << given << ": " << text;
    }
  }
  EXPECT_GT(refused, calls.size() / 2);

  // Lines that are no commands: a short sentence each, none of the reader's words nor the line's.
  const std::vector<std::string> lines = {
      R"({"id": "a", "cmd": "safe_mode", "args": {"s": ")" + std::string(5000, 'z') + "\\x\"}}",
      R"({"id": "b", "cmd": )" + std::string(3000, '['),
      R"({"id": "c", "cmd": "safe_mode", "args": {"s": "\ud800"}})",
      R"({"id": "d", "cmd": 5})",
      R"({"id": "e")" + std::string(4000, ' ') + "garbage",
  };
  for (const auto& line : lines) {
    host.send_line(line);
    const auto id = json::top_level_scalar(line, "id");
    ASSERT_TRUE(id) << line.substr(0, 40);
    const auto answer = host.answer_to(*id, std::chrono::seconds(60));
    ASSERT_TRUE(answer) << line.substr(0, 40);
    const std::string error = answer->value("error", "");
    EXPECT_LE(util::scalar_count(error), 80u) << error.substr(0, 300);
    for (const char* word : {"parse", "syntax", "unexpected", "line 1", "column", "zzz"})
      EXPECT_EQ(util::to_lower(error).find(word), std::string::npos) << word << ": " << error.substr(0, 300);
  }
  // Nothing hostile became an item of the project, nor another project.
  auto listed = library::Library::open(data / "library");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->load(project.id)->media.size(), 0u);
  EXPECT_EQ(listed->list()->size(), 1u);
}

// Places that are no file a recording can be read from, each refused with its
// own sentence by every command that takes a source or media, and nothing made
// of them; a line that gives a key twice is refused, not read by its last value.
TEST(HeadlessHostile, NoFilesAndRepeatedKeysAreRefused) {
  TempDir dir;
  const auto data = dir / "data";
  testing_support::install_models(data);
  auto library = library::Library::open(data / "library");
  ASSERT_TRUE(library);
  auto project = library::Project::create("Talk", dir / "talk.mp4", library::JobOptions::defaults(), data / "jobs");
  project.job.state = state::JobState::completed;
  ASSERT_TRUE(library->save(project));
  const std::string id = project.id.to_string();

  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.mp4");
  fs::create_symlink("/dev/zero", dir / "zero.mp4");
  const std::string kNotAFile = "That is not a file a recording can be read from.";
  const std::string kFolder = "That is a folder. Choose a picture, a sound or a video file inside it.";
  struct Place {
    fs::path path;
    std::string library_sentence;  // offline_import_library's
  };
  const Place places[] = {
      {"/dev/zero", kNotAFile},
      {dir / "pipe.mp4", kNotAFile},
      {dir / "folder.mp4", kFolder},
      {dir / "zero.mp4", kNotAFile},
  };

  Headless host(data);
  for (const auto& place : places) {
    const std::string path = place.path.string();
    const auto inspected = host.call("inspect_source", Value{{"path", path}});
    EXPECT_EQ(json::member(json::member(inspected, "value"), "refused"), kNotAFile) << path << " " << inspected.dump();
    EXPECT_EQ(testing_support::error_of(host.call("create_project", Value{{"name", "x"}, {"sourcePath", path}})),
              kNotAFile)
        << path;
    EXPECT_EQ(testing_support::error_of(host.call("import_media_file", Value{{"id", id}, {"path", path}})), kNotAFile)
        << path;
    EXPECT_EQ(testing_support::error_of(host.call("offline_import_library", Value{{"path", path}})),
              place.library_sentence)
        << path;
  }
  auto listed = library::Library::open(data / "library");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->list()->size(), 1u);
  EXPECT_TRUE(listed->load(project.id)->media.empty());

  // A key given twice, at the top or in the arguments, is refused under the line's first id.
  const std::string other = util::Uuid::random_v4().to_string();
  const std::pair<int, std::string> lines[] = {
      {501, R"({"id": 501, "id": 502, "cmd": "get_project", "args": {"id": ")" + id + R"("}})"},
      {503, R"({"id": 503, "cmd": "get_project", "args": {"id": ")" + other + R"(", "id": ")" + id + R"("}})"},
      {504, R"({"id": 504, "cmd": "get_project", "cmd": "delete_project", "args": {"id": ")" + id + R"("}})"},
  };
  for (const auto& [number, line] : lines) {
    host.send_line(line);
    const auto answer = host.answer_to(number);
    ASSERT_TRUE(answer) << line;
    EXPECT_EQ((*answer)["ok"], false) << line << ": " << answer->dump();
  }
  EXPECT_FALSE(host.written_answer(502)) << "answered under the last id";
  EXPECT_TRUE(testing_support::value_of(host.call("get_project", Value{{"id", id}})).is_object()) << "not deleted";
}

}  // namespace
