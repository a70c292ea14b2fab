// Where clip work writes, through tolvoclip-headless, on one finished project:
// a clip document naming a user's file, a system folder, a relative path, a
// step out or a link out is drawn and exported in the project's own folders
// all the same, and nothing outside them changes; a record naming a document
// outside its clips folder is refused; and a copy of the data folder, the
// first one kept or gone, works in its own place alone.
#include <gtest/gtest.h>

#include <map>

#include "json/parse.hpp"
#include "library/clip_document.hpp"
#include "library/options.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

// Named, as the module's tests compile together and share helper names.
namespace clip_places {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::error_of;
using testing_support::value_of;
using namespace std::chrono_literals;

const auto kLong = testing_support::patience(240s);

// 20 s of moving colour and a tone.
fs::path make_recording(const fs::path& dir) {
  const fs::path out = dir / "videos" / "talk.mp4";
  fs::create_directories(out.parent_path());
  auto made = platform::run_to_end(
      {"ffmpeg",
       {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20", "-f", "lavfi",
        "-i", "sine=f=330:d=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t",
        "20", out.string()},
       {},
       {},
       false});
  EXPECT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : made.error());
  return out;
}

double seconds_of(const fs::path& file) {
  auto out = platform::run_to_end(
      {"ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()}, {}, {}, false});
  return out && out->status.success() ? std::strtod(out->stdout_bytes.c_str(), nullptr) : 0;
}

// What lies below `root` (links not followed): each entry's kind, size and
// time of last change, by its path.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto st = it->symlink_status(ec);
    std::string facts = std::to_string(static_cast<int>(st.type()));
    if (fs::is_regular_file(st))
      facts += fmt::format(" {} {}", fs::file_size(it->path(), ec),
                           fs::last_write_time(it->path(), ec).time_since_epoch().count());
    if (fs::is_symlink(st)) facts += " -> " + fs::read_symlink(it->path(), ec).string();
    out[it->path().lexically_relative(root).string()] = facts;
  }
  return out;
}

// The names in `folder` that hold `part`.
std::vector<std::string> names_holding(const fs::path& folder, const std::string& part) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(part) != std::string::npos) out.push_back(it->path().filename().string());
  return out;
}

bool below(const fs::path& path, const fs::path& folder) {
  const auto rest = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rest.empty() && *rest.begin() != ".." && rest != ".";
}

class ClipPlaces : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    testing_support::install_models(data());
    auto options = library::JobOptions::defaults();
    options.describe_clips = false;
    options.transcribe = false;
    options.clip_count = 1;
    options.aspect_ratios = {"9:16"};
    options.clip_ranges = {{2000, 8000}};
    const fs::path source = make_recording(dir_->path());
    Headless host(data());
    auto finished = testing_support::made_project(host, "Talk", source, *json::to_value(options), kLong);
    ASSERT_TRUE(finished);
    project_ = new library::Project(*json::from_value<library::Project>(*finished));
  }
  static void TearDownTestSuite() {
    delete project_;
    delete dir_;
  }

 protected:
  static fs::path data() { return dir_->path() / "data"; }
  static const library::Project& project() { return *project_; }
  static fs::path work() { return project_->job.working_directory; }
  static fs::path spec() { return *project_->clips.front().spec_path; }

  static testing_support::TempDir* dir_;
  static library::Project* project_;
};

testing_support::TempDir* ClipPlaces::dir_ = nullptr;
library::Project* ClipPlaces::project_ = nullptr;

TEST_F(ClipPlaces, DocumentsNamingOtherPlacesAreWorkedOnInTheProjectsOwnFolders) {
  ASSERT_NE(project_, nullptr);
  const fs::path home = dir_->path() / "home";
  const fs::path notes = home / "my-notes.txt";
  const fs::path elsewhere = home / "elsewhere";
  fs::create_directories(elsewhere);
  testing_support::write_text(notes, "Buy milk.\n");
  const fs::path link = work() / "clips" / "out";
  fs::create_directory_symlink(elsewhere, link);
  const fs::path system = fs::temp_directory_path();
  const fs::path here = fs::current_path();
  const Value original = Value::parse(testing_support::read_text(spec()));
  const fs::path drawn = work() / "clips" / "clip-1-9x16.mp4";
  const fs::path exports = data() / "exports" / project().id.to_string();

  struct Case {
    const char* what;
    std::string output, recording, work_dir;
  };
  const std::string up = (work() / "clips" / ".." / ".." / ".." / ".." / "home" / "elsewhere").string();
  const std::vector<Case> cases = {
      {"a user's file", notes.string(), notes.string(), notes.string()},
      {"a system folder", (system / "clip-1-9x16.mp4").string(), system.string(), system.string()},
      {"a relative path", "notes/clip-1-9x16.mp4", "talk.mp4", "notes"},
      {"a step out", up + "/clip-1-9x16.mp4", up + "/talk.mp4", up},
      {"a link out", (link / "clip-1-9x16.mp4").string(), (link / "talk.mp4").string(), link.string()},
  };
  const auto home_before = tree_of(home);
  Headless host(data());
  const std::string id = project().id.to_string();
  // One member named elsewhere at a time, laid down again before each command.
  const auto work_on = [&](const std::string& member, const std::string& value) {
    Value hostile = original;
    hostile[member] = value;
    const auto lay_down = [&] { testing_support::write_text(spec(), json::compact(hostile)); };

    lay_down();
    const Value edited =
        value_of(host.call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"title", member}}}}, kLong));
    EXPECT_EQ(edited["spec_path"], spec().string());
    // Written back in its place: the document names the project's folders again.
    const Value rewritten = Value::parse(testing_support::read_text(spec()));
    EXPECT_EQ(rewritten["work_dir"], work().string());
    EXPECT_EQ(rewritten["output"], drawn.string());

    for (const bool preview : {false, true}) {
      lay_down();
      const Value rendered =
          value_of(host.call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", preview}}, kLong));
      EXPECT_EQ(rendered, (preview ? work() / "clips" / "clip-1-9x16.preview.mp4" : drawn).string()) << preview;
    }
    lay_down();
    const Value exported = value_of(host.call("export_clips", Value{{"id", id}, {"rank", 1}}, kLong));
    ASSERT_TRUE(exported.contains("clips") && exported["clips"].size() == 1) << exported.dump();
    EXPECT_TRUE(below(exported["clips"][0]["path"].get<std::string>(), exports)) << exported.dump();
  };
  for (const auto& c : cases)
    for (const auto& [member, value] : {std::pair{"output", c.output}, {"recording", c.recording}, {"work_dir", c.work_dir}}) {
      SCOPED_TRACE(fmt::format("{} as {}", member, c.what));
      work_on(member, value);
    }
  // Drawn from the project's recording, whatever the document named: the clip's whole length.
  EXPECT_NEAR(seconds_of(drawn), 6.0, 0.5);
  EXPECT_EQ(testing_support::read_text(notes), "Buy milk.\n");
  EXPECT_EQ(tree_of(home), home_before);
  for (const auto& folder : {system, here, work().parent_path()})
    for (const auto& part : {"clip-1-9x16", "my-notes"}) {
      const auto strays = names_holding(folder, part);
      EXPECT_EQ(strays, std::vector<std::string>{}) << folder;
      // What a failing run wrote there goes with it.
      for (const auto& name : strays) fs::remove(folder / name);
    }
  fs::remove_all(here / "notes");
  fs::remove(link);
  testing_support::write_text(spec(), json::compact(original));
}

TEST_F(ClipPlaces, ARecordNamingADocumentOutsideItsClipsFolderIsRefused) {
  ASSERT_NE(project_, nullptr);
  const fs::path away = dir_->path() / "away";
  fs::create_directories(away);
  const fs::path copy = away / spec().filename();
  fs::copy_file(spec(), copy, fs::copy_options::overwrite_existing);
  const fs::path link = work() / "clips" / "away";
  fs::create_directory_symlink(away, link);
  const fs::path linked_document = work() / "clips" / "linked.spec.json";
  fs::create_symlink(copy, linked_document);

  const std::vector<std::pair<const char*, fs::path>> cases = {
      {"a folder of the user's", copy},
      {"a folder linked from the clips folder", link / spec().filename()},
      {"a link to a document elsewhere", linked_document},
      {"a step out and back in", work() / "clips" / ".." / ".." / ".." / ".." / "away" / spec().filename()},
  };
  auto library = library::Library::open(data() / "library");
  ASSERT_TRUE(library);
  const auto away_before = tree_of(away);
  Headless host(data());
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    auto record = project();
    record.id = util::Uuid::random_v4();
    record.clips.front().spec_path = path;
    ASSERT_TRUE(library->save(record));
    const std::string id = record.id.to_string();
    EXPECT_EQ(error_of(host.call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"title", "x"}}}}, kLong)),
              library::kDocumentDamaged);
    for (const bool preview : {false, true})
      EXPECT_EQ(error_of(host.call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", preview}}, kLong)),
                library::kDocumentDamaged);
    EXPECT_EQ(error_of(host.call("export_clips", Value{{"id", id}, {"rank", 1}}, kLong)), library::kDocumentDamaged);
    EXPECT_EQ(error_of(host.call("export_clips", Value{{"id", id}}, kLong)), library::kDocumentDamaged);
    EXPECT_EQ(error_of(host.call("apply_to_project_clips",
                                 Value{{"id", id}, {"exceptRank", 9}, {"change", {{"title", "x"}}}}, kLong)),
              library::kDocumentDamaged);
  }
  EXPECT_EQ(tree_of(away), away_before);
  fs::remove(linked_document);
  fs::remove(link);
}

// A picture or a sound made by ffmpeg from `input` (lavfi), at `out`.
void make_file(const fs::path& out, const std::string& input, const std::vector<std::string>& more) {
  fs::create_directories(out.parent_path());
  std::vector<std::string> words = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", input};
  words.insert(words.end(), more.begin(), more.end());
  words.push_back(out.string());
  auto made = platform::run_to_end({"ffmpeg", words, {}, {}, false});
  ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : made.error());
}

// In the first data folder: a brand kit with a logo and music, prepared for
// projects (copies in the data folder); the project's options naming them;
// the clip's document naming the logo as an overlay and the music as its
// bed; a media-library item whose file lies in the data folder. Answers the
// library item's id.
std::string furnish(Headless& host, const library::Project& project, const fs::path& data, const fs::path& mine) {
  const fs::path logo = mine / "logo.png", music = mine / "bed.wav";
  make_file(logo, "color=c=red:s=64x64", {"-frames:v", "1"});
  make_file(music, "sine=f=220:d=8", {});
  const Value kit = value_of(host.call(
      "save_brand_kit", Value{{"fields", {{"name", "Studio"}}}, {"logo", logo.string()}, {"music", music.string()}}));
  EXPECT_TRUE(kit.contains("logo_uuid") && kit.contains("music_uuid")) << kit.dump();
  const Value prepared = value_of(host.call(
      "prepare_brand_kit", Value{{"kit", kit["id"]},
                                 {"files", Value::array({Value::array({"logo", kit["logo_uuid"], "logo.png"}),
                                                         Value::array({"music", kit["music_uuid"], "bed.wav"})})}}));
  const std::string kit_logo = prepared["logo"].get<std::string>(), kit_music = prepared["music"].get<std::string>();
  EXPECT_TRUE(below(kit_logo, data) && below(kit_music, data)) << prepared.dump();

  auto library = library::Library::open(data / "library");
  EXPECT_TRUE(library);
  auto record = *library->load(project.id);
  record.options.brand_logo_path = kit_logo;
  record.options.brand_music_path = kit_music;
  EXPECT_TRUE(library->save(record));

  const Value change = {
      {"overlays", Value::array({{{"kind", "image"}, {"path", kit_logo}, {"start_ms", 0}, {"end_ms", 3000},
                                  {"placement", "corner"}, {"corner", "top_right"}, {"scale", 0.2}}})},
      {"music", {{"path", kit_music}, {"gain_db", -12}}}};
  const std::string id = project.id.to_string();
  value_of(host.call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", change}}, kLong));
  const Value item = value_of(host.call("offline_import_library", Value{{"path", kit_logo}}, kLong));
  EXPECT_TRUE(item.contains("id")) << item.dump();
  return item.value("id", std::string());
}

// The files the clip's document names, by where it keeps them.
std::map<std::string, std::string> files_named(const fs::path& spec) {
  const Value doc = Value::parse(testing_support::read_text(spec));
  std::map<std::string, std::string> out;
  for (const auto& overlay : doc.value("overlays", Value::array()))
    out["overlay"] = overlay["kind"].value("path", std::string());
  out["music"] = doc["audio"]["music"].value("path", std::string());
  return out;
}

// The data folder copied to a new place, the first kept or gone: the clip
// opens, takes an edit, renders with its logo and music and exports with the
// brand's watermark there, the library and the brand kit name their files
// there, and the first place stays as it was.
TEST_F(ClipPlaces, ACopiedDataFolderWorksInItsOwnPlace) {
  ASSERT_NE(project_, nullptr);
  std::string item;
  {
    Headless host(data());
    item = furnish(host, project(), data(), dir_->path() / "mine");
  }
  ASSERT_FALSE(item.empty());
  for (const auto& [what, file] : files_named(spec())) EXPECT_TRUE(below(file, data())) << what << ": " << file;
  // Copied with the first kept, then moved whole (its row index with it).
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "copied, the first folder kept" : "moved, the first folder gone");
    const fs::path moved = dir_->path() / (kept ? "restored" : "new-home") / "data";
    fs::create_directories(moved.parent_path());
    if (kept)
      fs::copy(data(), moved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    else
      fs::rename(data(), moved);
    const auto first_before = tree_of(data());
    {
      Headless host(moved);
      const std::string id = project().id.to_string();
      const Value spec = value_of(host.call("clip_spec", Value{{"id", id}, {"rank", 1}}, kLong));
      EXPECT_TRUE(spec.is_object()) << spec.dump();
      const Value edited =
          value_of(host.call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"title", "Moved"}}}}, kLong));
      EXPECT_TRUE(below(edited["spec_path"].get<std::string>(), moved)) << edited.dump();
      // Written back naming the logo and the music in the new place, where they are.
      for (const auto& [what, file] : files_named(edited["spec_path"].get<std::string>()))
        EXPECT_TRUE(below(file, moved) && fs::is_regular_file(file)) << what << ": " << file;
      for (const bool preview : {false, true}) {
        const Value rendered =
            value_of(host.call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", preview}}, kLong));
        EXPECT_TRUE(rendered.is_string() && below(rendered.get<std::string>(), moved)) << rendered.dump();
      }
      const Value exported =
          value_of(host.call("export_clips", Value{{"id", id}, {"settings", {{"watermark", true}}}}, kLong));
      EXPECT_TRUE(exported.contains("directory") && below(exported["directory"].get<std::string>(), moved))
          << exported.dump();
      const Value record = value_of(host.call("get_project", Value{{"id", id}}));
      for (const char* key : {"path", "spec_path", "cover_path"})
        EXPECT_TRUE(record["clips"][0][key].is_string() && below(record["clips"][0][key].get<std::string>(), moved))
            << key << ": " << record.dump();
      EXPECT_TRUE(below(record["job"]["working_directory"].get<std::string>(), moved)) << record.dump();
      for (const char* key : {"brand_logo_path", "brand_music_path"})
        EXPECT_TRUE(below(record["options"][key].get<std::string>(), moved)) << key << ": " << record.dump();

      // The library lists the item with its file in the new place, and shows it.
      const Value listed = value_of(host.call("list_account_media", Value::object()));
      ASSERT_EQ(listed["assets"].size(), 1u) << listed.dump();
      const std::string local = listed["assets"][0]["local_path"].get<std::string>();
      EXPECT_TRUE(below(local, moved) && fs::is_regular_file(local)) << local;
      const Value thumbnail = value_of(host.call("library_media_thumbnail", Value{{"id", item}}));
      EXPECT_TRUE(thumbnail.is_string() && below(thumbnail.get<std::string>(), fs::canonical(moved))) << thumbnail.dump();
      const Value kits = value_of(host.call("list_brand_kits", Value::object()));
      ASSERT_EQ(kits["assets"].size(), 1u) << kits.dump();
      for (const char* key : {"logo_path", "music_path"}) {
        const std::string file = kits["assets"][0][key].get<std::string>();
        EXPECT_TRUE(below(file, moved) && fs::is_regular_file(file)) << key << ": " << file;
      }
      // The projects list's rows name the new place.
      const Value projects = value_of(host.call("list_projects_page", Value{{"asked", Value::object()}}));
      ASSERT_FALSE(projects["projects"].empty()) << projects.dump();
      for (const auto& row : projects["projects"])
        EXPECT_TRUE(row["cover_path"].is_string() && below(row["cover_path"].get<std::string>(), moved)) << row.dump();
    }
    EXPECT_EQ(tree_of(data()), first_before);
    if (!kept) EXPECT_FALSE(fs::exists(data())) << "nothing was made in the first place";
  }
}

}  // namespace clip_places
