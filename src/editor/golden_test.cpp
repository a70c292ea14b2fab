// The editor's view of the clips in testdata/editor_view/<case>/, byte for
// byte against each case's view.json, which the front end's tests read too.
// Each case holds the clip document (spec.json), the project's facts
// (case.json), and optionally audio.json, media.json and the render record
// (rendered.json); "{dir}" in them stands for the folder the test lays the
// case out in, and stands for it again in view.json. File times are set by
// the test. TOLVO_REGENERATE_EDITOR_VIEWS=1 rewrites every view.json: review
// the diff, never regenerate blindly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "editor/document.hpp"
#include "json/record.hpp"
#include "library/options.hpp"
#include "testing/clip_document.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using editor::Json;

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::optional<std::string> text_of(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return testing_support::read_text(file);
}

// The project a case describes: a fixed id and name, default options, one
// clip ranked 1 whose files lie in the case's folder.
library::Project project_of(const Json& facts, const fs::path& dir) {
  library::Project p;
  p.id = *util::Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  p.name = facts.value("name", "Weekly show");
  p.source_path = dir / "talk.mp4";
  p.options = library::JobOptions::defaults();
  p.options.clip_length = facts.value("clip_length", p.options.clip_length);
  for (const auto& r : facts.value("clip_ranges", Json::array()))
    p.options.clip_ranges.push_back({r[0].get<std::uint64_t>(), r[1].get<std::uint64_t>()});
  p.options.transcribe = facts.value("transcribe", true);
  p.job.working_directory = dir / "work";
  p.job.state = *json::from_value<state::JobState>(json::Value(facts.value("state", "completed")));
  p.job.source_duration_ms = facts.value("source_duration_ms", 40000);
  if (facts.contains("source_frame_rate")) p.job.source_frame_rate = facts["source_frame_rate"].get<double>();
  if (facts.contains("source_removed_at_ms")) p.source_removed_at_ms = facts["source_removed_at_ms"].get<std::uint64_t>();
  for (const auto& m : facts.value("media", Json::array()))
    p.media.push_back(*json::from_value<library::ProjectMedia>(json::Value::parse(replaced(m.dump(), "{dir}", dir.string()))));
  library::Clip clip;
  clip.rank = 1;
  clip.title = facts.value("title", "Why we plant gardens");
  clip.excerpt = facts.value("excerpt", "We planted flowers in the garden near the castle.");
  clip.score = facts.value("score", 0.82);
  clip.hashtags = facts.value("hashtags", std::vector<std::string>{"garden"});
  clip.path = dir / "clip-1-9x16.mp4";
  clip.cover_path = dir / "clip-1-9x16.jpg";
  clip.spec_path = dir / "clip-1-9x16.spec.json";
  p.clips.push_back(clip);
  return p;
}

void set_mtime(const fs::path& file, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

std::string view_of(const fs::path& case_dir, const fs::path& dir) {
  auto in = [&](const char* name) -> std::optional<std::string> {
    auto text = text_of(case_dir / name);
    return text ? std::optional(replaced(*text, "{dir}", dir.string())) : std::nullopt;
  };
  const Json facts = Json::parse(in("case.json").value_or("{}"));
  const library::Project project = project_of(facts, dir);
  fs::create_directories(project.job.working_directory);
  for (const char* name : {"audio.json", "media.json"})
    if (auto text = in(name)) testing_support::write_text(project.job.working_directory / name, *text);
  const auto spec_text = in("spec.json");
  testing_support::write_text(*project.clips[0].spec_path, spec_text.value_or("{}"));
  if (auto record = in("rendered.json")) testing_support::write_text(dir / "clip-1-9x16.rendered.json", *record);
  for (const auto& f : facts.value("files", Json::array())) {
    const fs::path file = replaced(f["path"].get<std::string>(), "{dir}", dir.string());
    fs::create_directories(file.parent_path());
    testing_support::write_text(file, "x");
    set_mtime(file, f.value("mtime_s", 0));
  }
  const Json spec = Json::parse(spec_text.value_or("{}"));
  std::optional<Json> audio;
  if (auto text = in("audio.json")) {
    Json parsed = Json::parse(*text, nullptr, false);
    if (!parsed.is_discarded()) audio = parsed;
  }
  const std::string view = editor::document(project, 1, testing_support::clip_document(spec), audio ? &*audio : nullptr, editor::kAssetBase);
  return replaced(view, dir.string(), "{dir}");
}

TEST(EditorGoldenViews, MatchByteForByte) {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  ASSERT_NE(data, nullptr) << "TOLVO_TEST_DATA names the testdata folder";
  const fs::path root = fs::path(data) / "editor_view";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(root))
    // A case is a folder with its clip document; edits/ holds the editor's before-and-after cases.
    if (entry.is_directory() && fs::is_regular_file(entry.path() / "spec.json")) cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_GE(cases.size(), 7u);
  const char* regenerate = std::getenv("TOLVO_REGENERATE_EDITOR_VIEWS");
  for (const auto& case_dir : cases) {
    testing_support::TempDir dir;
    const std::string got = view_of(case_dir, dir.path());
    if (regenerate && std::string_view(regenerate) == "1") {
      testing_support::write_text(case_dir / "view.json", got + "\n");
      continue;
    }
    EXPECT_EQ(got + "\n", text_of(case_dir / "view.json").value_or("<no view.json>")) << case_dir.filename();
  }
}

}  // namespace
