// The link commands with the fake downloader, in process: the answers, what
// the new project keeps of the listing, what is refused before the
// downloader runs at all, and the download's own sentences.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "testing/call_command.hpp"
#include "testing/engine_paths.hpp"
#include "testing/fake_downloader.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::TempDir;

// An app in a temporary folder whose downloader is a fake written to bin/yt-dlp and steered
// through environment variables. Those belong to the whole process, so two fixtures alive at once
// would share them. `app` is declared after `dir` and is therefore destroyed first, while its
// folder still exists.
struct LinkFixture {
  TempDir dir;
  fs::path data = dir / "data";
  fs::path log = dir / "calls.jsonl";
  std::unique_ptr<AppState> app;

  // With `models` false the model files are left out, which lets a test reach the refusal for
  // missing models.
  explicit LinkFixture(bool models = true) {
    const auto paths = testing_support::engine_paths_under(data);
    if (models) testing_support::install_models(data);
    auto library = library::Library::open(paths.library_dir);
    // Only the sender goes to the app. Nothing here reads the receiver, so a queued id stays where
    // waiting() can show it.
    auto [sender, receiver] = work::wake_channel();
    testing_support::write_fake_downloader(dir / "bin" / "yt-dlp");
    app = std::make_unique<AppState>(std::move(*library), paths, std::move(sender), nullptr, data,
                                     download::DownloadStore::create(data), "deno",
                                     download::Downloader::create(dir / "bin" / "yt-dlp", data));
    ::setenv("TOLVO_FAKE_DOWNLOADER_LOG", log.c_str(), 1);
  }
  // Runs even when an ASSERT ends a test early, so a listing set by one test doesn't reach the
  // next.
  ~LinkFixture() {
    ::unsetenv("TOLVO_FAKE_DOWNLOADER_LOG");
    ::unsetenv("TOLVO_FAKE_LISTING");
  }

  // Counts the calls in the fake's log; 0 shows that a refusal came before the downloader was
  // used.
  std::size_t runs() const { return testing_support::downloader_calls(log).size(); }

  // The default options with clip descriptions off and a chosen clip count. A count of 0 gives
  // options that the command refuses.
  static Value options(std::uint64_t clips) {
    auto o = library::JobOptions::defaults();
    o.describe_clips = false;
    o.clip_count = clips;
    return *json::to_value(o);
  }
};

TEST(LinkCommands, InspectAnswersTheListing) {
  LinkFixture f;
  auto answer = testing_support::call_command(*f.app, "inspect_link", Value{{"url", " https://video.example/chapters "}});
  ASSERT_TRUE(answer) << answer.error();
  // The whole answer is compared as text, so the order of the fields and the form of numbers count
  // too: 25.0 must not turn into 25.
  EXPECT_EQ(answer->dump(),
            R"({"title":"Fake video","duration_ms":24000,"source":"Fake","url":" https://video.example/chapters ",)"
            R"("categories":["Tests"],"tags":["fake","listed"],"filesize_approx":12345,"frame_rate":25.0,)"
            R"("chapters":[{"title":"First","start_ms":0,"end_ms":12000},)"
            R"({"title":"Second","start_ms":12000,"end_ms":24000}]})");
  // The link went to the downloader as typed, spaces and all.
  EXPECT_EQ(testing_support::downloader_calls(f.log).back()["arguments"].back(), " https://video.example/chapters ");
}

TEST(LinkCommands, NewProjectKeepsTheListingAndIsQueued) {
  LinkFixture f;
  // The name is two spaces, so the project has to take the listing's title, "Fake video".
  auto answer = testing_support::call_command(*f.app, "create_project_from_url", Value{{"url", "https://video.example/chapters"}, {"name", "  "}, {"options", f.options(2)}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["name"], "Fake video");
  EXPECT_EQ((*answer)["source_url"], "https://video.example/chapters");
  EXPECT_EQ((*answer)["source_site"], "Fake");
  // A project made from a link carries a source address, and its source path stays empty.
  EXPECT_EQ((*answer)["source_path"], "");
  EXPECT_EQ((*answer)["job"]["source_duration_ms"], 24000);
  EXPECT_EQ((*answer)["source_chapters"].size(), 2u);
  const auto id = *util::Uuid::parse((*answer)["id"].get<std::string>());
  EXPECT_EQ(f.app->waiting(), std::vector<util::Uuid>{id});
  // Loading the record again shows that the answer matches what was saved, not just what was built
  // in memory.
  EXPECT_EQ(json::to_value(*f.app->library.load(id)).value(), *answer);

  // A name with something left after trimming wins over the listing's title, and is kept without
  // its outer spaces.
  auto named = testing_support::call_command(*f.app, "create_project_from_url", Value{{"url", "https://video.example/v"}, {"name", " My talk "}, {"options", f.options(2)}});
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)["name"], "My talk");
}

// The page address comes from the downloader; the project keeps it, the job
// runner fetches it and the page shows it, so it has to be a link.
TEST(LinkCommands, PageAddressThatIsNoLinkGivesWayToTheListedLink) {
  LinkFixture f;
  ::setenv("TOLVO_FAKE_LISTING", R"({"title": "t", "duration": 30, "webpage_url": "file:///etc/passwd"})", 1);
  // The fake now lists a file: address as the page, so the link that was passed in has to be kept
  // instead.
  auto answer = testing_support::call_command(*f.app, "create_project_from_url", Value{{"url", "https://video.example/odd"}, {"name", ""}, {"options", f.options(1)}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["source_url"], "https://video.example/odd");
  // The inspect command has to make the same replacement, or the page would show a different
  // address from the one a project keeps.
  auto shown = testing_support::call_command(*f.app, "inspect_link", Value{{"url", "https://video.example/odd"}});
  EXPECT_EQ((*shown)["url"], "https://video.example/odd");
}

TEST(LinkCommands, RefusedBeforeTheDownloaderRuns) {
  LinkFixture f;
  const std::string unknown = "0b9e4c1e-3f5a-4c7e-9d2b-6a1f0e8c7d35";
  // `call` is a function so that each command runs inside the loop, and `label` tells which case
  // failed.
  struct Case {
    const char* label;
    std::function<json::Answer()> call;
    std::string refusal;
  };
  const Case cases[] = {
      {"no clip asked, not even a link",
       [&] {
         // Both the count of 0 and the url "nope" are wrong here. The sentence about clips shows
         // that the options are checked before the link.
         return testing_support::call_command(*f.app, "create_project_from_url",
                                                  Value{{"url", "nope"}, {"name", ""}, {"options", f.options(0)}});
       },
       "Choose at least one clip."},
      {"not a link", [&] { return testing_support::call_command(*f.app, "inspect_link", Value{{"url", "www.video.example/v"}}); },
       "That is not a link. Paste the address of a video."},
      {"unknown project",
       [&] { return testing_support::call_command(*f.app, "import_media_url", Value{{"id", unknown}, {"url", "https://video.example/v"}}); },
       "That project is no longer in your library."},
  };
  for (const auto& c : cases) {
    auto answer = c.call();
    ASSERT_FALSE(answer) << c.label;
    EXPECT_EQ(answer.error(), c.refusal) << c.label;
  }
  // One count after the loop covers all the cases, since they share the fixture and its log.
  EXPECT_EQ(f.runs(), 0u);
  // An import fetches into a folder named after the project id, so its absence shows that the
  // unknown id was refused before anything was written there.
  EXPECT_FALSE(fs::exists(f.app->engine.media_dir / unknown));

  // While an update installs, whatever the link.
  auto update = f.app->work.update();
  // `update` has to stay in scope: while it is held, the import can't get its processing guard.
  ASSERT_TRUE(update);
  // The unknown id and the link "nope" would each be refused on their own. Hearing about the
  // update both times shows that the guard is asked for first.
  for (std::string link : {"https://video.example/v", "nope"}) {
    auto answer = testing_support::call_command(*f.app, "import_media_url", Value{{"id", unknown}, {"url", link}});
    EXPECT_EQ(answer.error(), "An update is being installed. Try again after it finishes.");
  }
  EXPECT_EQ(f.runs(), 0u);
}

// The link road checks what the file road checks, in the same order: without
// the model files neither kind of project is made, with the same sentence,
// and the link is never listed.
TEST(LinkCommandsWithoutModels, RefusedAtOnceAsAFileIs) {
  LinkFixture f(false);
  // Plain text under an .mp4 name would not pass as a video, so a refusal about the models shows
  // that they are checked before the file's content is read.
  testing_support::write_text(f.dir / "talk.mp4", "a file is all the file road looks at before the models\n");
  auto file = testing_support::call_command(
      *f.app, "create_project", Value{{"name", ""}, {"sourcePath", (f.dir / "talk.mp4").string()}, {"options", f.options(2)}});
  ASSERT_FALSE(file);
  // Only the start of the sentence is fixed here; the link's refusal is then compared with it in
  // full.
  EXPECT_TRUE(file.error().starts_with("Install ")) << file.error();
  auto link = testing_support::call_command(
      *f.app, "create_project_from_url", Value{{"url", "https://video.example/v"}, {"name", ""}, {"options", f.options(2)}});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), file.error());
  EXPECT_EQ(f.runs(), 0u);
  // Neither refusal may leave a record in the library or an id in the queue.
  EXPECT_TRUE(f.app->library.list()->empty());
  EXPECT_TRUE(f.app->waiting().empty());
}

// What goes wrong with the fetch of a linked video is said in a sentence
// about the download: never the system's or the downloader's own words.
TEST(LinkCommands, ImportFailuresNameTheDownload) {
  struct Case {
    const char* label;
    // Sets up the one thing that goes wrong, in the fixture's folders or in the environment, just
    // before the command runs.
    std::function<void(LinkFixture&)> arrange;
    std::string refusal;
  };
  const Case cases[] = {
      {"the media folder is a file",
       [](LinkFixture& f) {
         // An empty file takes the media folder's place, so no project folder can be made below
         // that path.
         fs::remove_all(f.app->engine.media_dir);
         testing_support::write_text(f.app->engine.media_dir, "");
       },
       "Nowhere to put the download. TolvoClip can't use one of its folders: part of its path is a file, not a folder. "
       "Choose another folder in Settings."},
      {"the site refuses the fetch", [](LinkFixture&) { ::setenv("TOLVO_FAKE_FETCH", "fail", 1); },
       "The site refused to hand over this video (403). It may be private or not offered where you are."},
      {"the fetch leaves no file", [](LinkFixture&) { ::setenv("TOLVO_FAKE_FETCH", "nofile", 1); },
       "The download finished but left no file."},
  };
  for (const auto& c : cases) {
    // Each case gets its own fixture, because the first one destroys the media folder and the
    // others need it whole.
    LinkFixture f;
    // The import refuses an unknown id before it fetches, so a saved project is needed to reach
    // the failures under test.
    auto project = library::Project::create("Talk", f.dir / "talk.mp4", library::JobOptions::defaults(),
                                            f.app->engine.work_dir);
    ASSERT_TRUE(f.app->library.save(project));
    // Arranged after the save, so the trouble meets the import and not the preparation.
    c.arrange(f);
    // The answer is stored and TOLVO_FAKE_FETCH cleared before the checks: a failing ASSERT
    // returns at once, and the fixture's destructor doesn't clear that variable.
    auto answer = testing_support::call_command(
        *f.app, "import_media_url", Value{{"id", project.id.to_string()}, {"url", "https://video.example/v"}});
    ::unsetenv("TOLVO_FAKE_FETCH");
    ASSERT_FALSE(answer) << c.label;
    EXPECT_EQ(answer.error(), c.refusal) << c.label;
  }
}

}  // namespace
