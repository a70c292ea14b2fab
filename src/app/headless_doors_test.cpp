// Recordings that are not whole (cut off as an interrupted copy or download
// leaves them, or still being written) offered at every door a recording
// comes in by: each is refused with a sentence, and nothing is made.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"
#include "util/whole_file.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::TempDir;
using namespace std::chrono_literals;

void ffmpeg(std::vector<std::string> words) {
  words.insert(words.begin(), {"-nostdin", "-v", "error", "-y"});
  auto run = platform::run_to_end({"ffmpeg", words, {}, {}, false});
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
}

// A sentence of the application's: whole, and naming no folder or system words.
void expect_a_sentence(const std::string& said, const std::string& what) {
  EXPECT_FALSE(said.empty()) << what;
  EXPECT_TRUE(!said.empty() && std::isupper(static_cast<unsigned char>(said.front())) && said.back() == '.')
      << what << ": " << said;
  EXPECT_EQ(said.find('/'), std::string::npos) << what << ": " << said;
  EXPECT_EQ(said.find("os error"), std::string::npos) << what << ": " << said;
}

// The four doors, as calls of `file`: the project's media and the library's, a new project and a look at it.
std::vector<std::pair<std::string, Value>> doors(const std::string& project, const fs::path& file) {
  return {{"inspect_source", Value{{"path", file.string()}}},
          {"create_project", Value{{"name", "Cut"}, {"sourcePath", file.string()}}},
          {"import_media_file", Value{{"id", project}, {"path", file.string()}}},
          {"offline_import_library", Value{{"path", file.string()}}}};
}

// What the door said: inspect_source answers a file it can read with its
// refusal, and fails as the others do for one it won't read.
std::string refusal_of(const std::string& door, const Value& answer) {
  if (door == "inspect_source" && answer["ok"] == true) {
    const auto& refused = json::member(json::member(answer, "value"), "refused");
    return refused.is_string() ? refused.get<std::string>() : std::string();
  }
  EXPECT_EQ(answer["ok"], false) << door << ": " << answer.dump();
  return answer.value("error", "");
}

TEST(HeadlessDoors, ARecordingCutShortOrStillWrittenIsRefusedAtEveryDoorAndMakesNothing) {
  TempDir dir;
  const auto data = dir.path() / "data";
  testing_support::install_models(data);
  auto project = library::Project::create("Talk", dir.path() / "talk.mp4", library::JobOptions::defaults(), data / "jobs");
  ASSERT_TRUE(library::Library::open(data / "library")->save(project));
  const std::string id = project.id.to_string();

  // Index at the front (as made for streaming) and at the end (as a camera writes it).
  const auto front = dir.path() / "front.mp4", end = dir.path() / "end.mp4";
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15:duration=20", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
          "aac", "-shortest", "-movflags", "+faststart", front.string()});
  ffmpeg({"-i", front.string(), "-c", "copy", end.string()});
  std::vector<fs::path> cut;
  for (const auto& whole : {front, end})
    for (const int percent : {50, 80}) {
      const std::string bytes = testing_support::read_text(whole);
      cut.push_back(dir.path() / (whole.stem().string() + "-cut-at-" + std::to_string(percent) + ".mp4"));
      testing_support::write_text(cut.back(), bytes.substr(0, bytes.size() * percent / 100));
    }

  Headless host(data);
  for (const auto& file : cut)
    for (const auto& [door, args] : doors(id, file)) {
      const std::string said = refusal_of(door, host.call(door, args, testing_support::patience(60s)));
      expect_a_sentence(said, door + " of " + file.filename().string());
      // With its index it states its whole length, and is found to stop short of it.
      if (file.filename().string().starts_with("front"))
        EXPECT_TRUE(said.starts_with("This recording is cut short: its sound stops at ")) << door << ": " << said;
    }

  // Still arriving a piece at a time while every door is asked at once.
  const std::string whole = testing_support::read_text(front);
  const auto arriving = dir.path() / "arriving.mp4";
  testing_support::write_text(arriving, whole.substr(0, whole.size() / 10));
  std::atomic<bool> answered = false;
  std::thread writer([&] {
    for (std::size_t at = whole.size() / 10; !answered; std::this_thread::sleep_for(50ms)) {
      const std::size_t piece = std::min<std::size_t>(4096, whole.size() - at);
      std::ofstream(arriving, std::ios::binary | std::ios::app) << whole.substr(at, piece);
      at += piece;
    }
  });
  const auto asked = doors(id, arriving);
  for (std::size_t i = 0; i < asked.size(); ++i)
    host.send_line(json::compact(Value{{"id", 100 + i}, {"cmd", asked[i].first}, {"args", asked[i].second}}));
  std::vector<std::optional<Value>> answers;
  for (std::size_t i = 0; i < asked.size(); ++i) answers.push_back(host.answer_to(100 + i, testing_support::patience(60s)));
  answered = true;
  writer.join();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    ASSERT_TRUE(answers[i]) << asked[i].first << "\n" << host.log();
    EXPECT_EQ(refusal_of(asked[i].first, *answers[i]), util::kStillWritten) << asked[i].first;
  }

  // Nothing was made: no project, no item, no library entry, nothing queued.
  auto projects = library::Library::open(data / "library")->list();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_TRUE(projects->front().media.empty());
  EXPECT_EQ(testing_support::value_of(host.call("queued_projects")), Value::array());
  const auto library = testing_support::value_of(host.call("list_account_media"));
  EXPECT_EQ(json::compact(library).find("cut-at"), std::string::npos) << library.dump();
  EXPECT_EQ(json::compact(library).find("arriving"), std::string::npos) << library.dump();
}

}  // namespace
