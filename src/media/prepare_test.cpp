// The stand-in engine's "prepare" on real files, through add_media and
// import_media_file: the playback copy, the sheet, the facts, the outline
// and the beats; and what is added when the engine gives no answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/engine_log.hpp"
#include "media/add.hpp"
#include "media/library_commands.hpp"
#include "media/project_media.hpp"
#include "platform/tools.hpp"
#include "repository/local.hpp"
#include "source/inspect.hpp"
#include "testing/media_files.hpp"
#include "testing/patience.hpp"
#include "util/text.hpp"
#include "util/whole_file.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json::Value;
using media::testing::Files;
using media::testing::Place;

library::ProjectMedia add(Place& place, const util::Uuid& project, const fs::path& file) {
  auto item = media::add_media(place.library, place.paths, project, file, std::nullopt);
  EXPECT_TRUE(item) << (item ? "" : item.error());
  return item ? *item : library::ProjectMedia{};
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> boxes(const fs::path& file) {
  const std::string bytes = testing_support::read_text(file);
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 8 <= bytes.size() && names.size() < 8;) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
    names.push_back(bytes.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  return names;
}

// The sheet as grey pixels, cut into its cells; each cell is its pixels.
std::vector<std::vector<unsigned char>> cells_of(const fs::path& sheet, std::uint32_t columns, std::uint32_t rows) {
  const auto stream = media::testing::ffprobe(sheet)["streams"][0];
  const auto width = stream["width"].get<std::uint32_t>(), height = stream["height"].get<std::uint32_t>();
  const std::string grey = media::testing::ffmpeg({"-i", sheet.string(), "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  EXPECT_EQ(grey.size(), std::size_t{width} * height);
  std::vector<std::vector<unsigned char>> cells;
  const std::uint32_t cw = width / columns, ch = height / rows;
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c) {
      std::vector<unsigned char> cell;
      for (std::uint32_t y = 0; y < ch; ++y)
        for (std::uint32_t x = 0; x < cw; ++x) cell.push_back(grey[(r * ch + y) * width + c * cw + x]);
      cells.push_back(std::move(cell));
    }
  return cells;
}

double mean_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size());
}

TEST(Prepare, AVideoGetsAPlaybackCopyASheetAndItsFacts) {
  Place place;
  const auto project = place.project();
  const auto source = Files::get()["video.mp4"];
  auto item = add(place, project, source);
  EXPECT_EQ(item.kind, "video");
  EXPECT_EQ(item.name, "video.mp4");
  EXPECT_EQ(item.width, 1280u);
  EXPECT_EQ(item.height, 720u);
  EXPECT_EQ(item.video_codec, "h264");
  EXPECT_EQ(item.audio_codec, "aac");
  EXPECT_EQ(item.frame_rate, 15.0);
  EXPECT_EQ(item.size_bytes, fs::file_size(source));
  EXPECT_EQ(item.duration_ms, media::testing::duration_ms_of(source));

  // The playback copy: H.264 and AAC, at most 540 lines, as long as the
  // source, a key frame at least every 2 s, its index first.
  const auto prepared = media::prepared_folder(place.paths.media_dir, project, item.id);
  ASSERT_TRUE(item.proxy_path);
  EXPECT_EQ(fs::path(*item.proxy_path), prepared / "proxy.mp4");
  const auto proxy = media::testing::ffprobe(*item.proxy_path);
  EXPECT_EQ(proxy["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(proxy["streams"][0]["height"], 540);
  EXPECT_EQ(proxy["streams"][1]["codec_name"], "aac");
  const auto length = static_cast<std::int64_t>(media::testing::duration_ms_of(*item.proxy_path));
  EXPECT_LE(std::llabs(length - static_cast<std::int64_t>(*item.duration_ms)), 100) << length;
  const auto keys = media::testing::ffprobe(*item.proxy_path, {"-select_streams", "v:0", "-skip_frame", "nokey",
                                                               "-show_entries", "frame=pts_time"})["frames"];
  double last = 0;
  ASSERT_GE(keys.size(), 3u);
  for (const auto& k : keys) {
    const double t = std::stod(k["pts_time"].get<std::string>());
    EXPECT_LE(t - last, 2.05) << t;
    last = t;
  }
  auto order = boxes(*item.proxy_path);
  auto moov = std::find(order.begin(), order.end(), "moov"), mdat = std::find(order.begin(), order.end(), "mdat");
  EXPECT_LT(moov, mdat) << "the index comes before the media data";

  // The sheet: its grid of cells, each showing a different moment.
  ASSERT_TRUE(item.thumbnails_path && item.thumbnail_columns && item.thumbnail_rows);
  EXPECT_EQ(fs::path(*item.thumbnails_path), prepared / "sheet.jpg");
  EXPECT_EQ(*item.thumbnail_columns * *item.thumbnail_rows, 5u);  // one a second of 6 s, five across
  auto cells = cells_of(*item.thumbnails_path, *item.thumbnail_columns, *item.thumbnail_rows);
  for (std::size_t i = 1; i < cells.size(); ++i) EXPECT_GT(mean_difference(cells[i - 1], cells[i]), 1.0) << i;

  // The outline is bounded and steady for a steady tone.
  EXPECT_FALSE(item.peaks.empty());
  EXPECT_LE(item.peaks.size(), 1000u);

  // Stored as answered, at the end of the project's media.
  auto record = place.library.load(project);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->media.size(), 1u);
  EXPECT_EQ(record->media[0], item);
}

TEST(Prepare, SmallPicturesAreNotEnlargedAndStillsGetOneCell) {
  Place place;
  const auto project = place.project();
  auto small = add(place, project, Files::get()["small.mp4"]);
  ASSERT_TRUE(small.proxy_path);
  EXPECT_EQ(media::testing::ffprobe(*small.proxy_path)["streams"][0]["height"], 180);
  EXPECT_EQ(small.audio_codec, std::nullopt);

  auto picture = add(place, project, Files::get()["picture.png"]);
  EXPECT_EQ(picture.kind, "image");
  EXPECT_EQ(picture.proxy_path, std::nullopt);
  EXPECT_EQ(picture.duration_ms, std::nullopt);
  EXPECT_EQ(picture.width, 320u);
  EXPECT_EQ(picture.thumbnail_columns, 1u);
  EXPECT_EQ(picture.thumbnail_rows, 1u);
  ASSERT_TRUE(picture.thumbnails_path);
  EXPECT_TRUE(fs::is_regular_file(*picture.thumbnails_path));
}

TEST(Prepare, SoundFilesAreAudioWithoutCopyOrSheet) {
  Place place;
  const auto project = place.project();
  // The file, and the kind its name alone would give.
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::string>>{
           {"tone.wav", "pcm_s16le"}, {"tone.ogg", "vorbis"}, {"tone.opus", "opus"}, {"cover.mp3", "mp3"}}) {
    auto item = add(place, project, Files::get()[name]);
    EXPECT_EQ(item.kind, "audio") << name;
    EXPECT_EQ(item.audio_codec, codec) << name;
    EXPECT_EQ(item.video_codec, std::nullopt) << name << ": a cover picture is no picture";
    EXPECT_EQ(item.proxy_path, std::nullopt) << name;
    EXPECT_EQ(item.thumbnails_path, std::nullopt) << name;
    ASSERT_TRUE(item.duration_ms) << name;
    EXPECT_NEAR(static_cast<double>(*item.duration_ms), 3000.0, 100.0) << name;
    EXPECT_FALSE(item.peaks.empty()) << name;
  }
}

TEST(Prepare, BeatsFallOnTheClicks) {
  Place place;
  auto item = add(place, place.project(), Files::get()["clicks.wav"]);
  std::vector<std::uint64_t> clicks;
  for (std::uint64_t t = 0; t < 8000; t += 500) clicks.push_back(t);
  ASSERT_EQ(item.beats_ms.size(), clicks.size()) << ::testing::PrintToString(item.beats_ms);
  for (std::size_t i = 0; i < clicks.size(); ++i)
    EXPECT_LE(std::llabs(static_cast<long long>(item.beats_ms[i]) - static_cast<long long>(clicks[i])), 30) << i;
}

// No item and no prepared folder of the project's, beside those it holds.
void expect_nothing_kept(Place& place, const util::Uuid& project, const std::string& why) {
  EXPECT_TRUE(place.library.load(project)->media.empty()) << why;
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(place.paths.media_dir / project.to_string(), ec) || ec) << why;
}

// A preparation that gives no answer to read is a failure: nothing is added.
TEST(Prepare, APreparationWithoutAnAnswerIsRefusedAndKeepsNothing) {
  Place place;
  const auto project = place.project();
  const auto video = Files::get()["video.mp4"];
  const struct {
    const char* scenario;
    fs::path file;
    std::string_view sentence;
  } cases[] = {
      {"fail", video, media::kNotPrepared},
      {"exit:3", video, media::kNotPrepared},
      {"odd", video, media::kNotPrepared},
      // An engine stopped midway says so; the file is not blamed.
      {"signal", video, engine::kProcessingStopped},
      {"", Files::get()["text.mp4"], media::kNotPrepared},
  };
  for (const auto& c : cases) {
    std::optional<media::testing::Scenario> s;
    if (*c.scenario) s.emplace(c.scenario);
    auto added = media::add_media(place.library, place.paths, project, c.file, std::nullopt);
    ASSERT_FALSE(added) << c.scenario << ": " << json::compact(*json::to_value(*added));
    EXPECT_EQ(added.error(), c.sentence) << c.scenario;
    expect_nothing_kept(place, project, c.scenario);
  }
}

// Tools that stand in for ffmpeg or ffprobe: a shell script under `dir` named
// as the tool, doing `body` (given the real tool's arguments as "$@").
fs::path stand_in_tool(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::create_directories(dir);
  const auto file = dir / name;
  testing_support::write_text(file, "#!/bin/sh\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// The preparing ffmpeg killed from outside (as an out-of-memory kill ends it),
// the imported link pointed at another file while the engine looks at it or
// prepares it, and the file renamed meanwhile: each import is refused with
// its own sentence and nothing is listed.
TEST(Prepare, AKilledPreparationAndALinkPointedElsewhereAreRefused) {
  Place place;
  const auto project = place.project();
  const auto link = place.dir.path() / "talk-link.mp4";
  const auto pid_file = place.dir.path() / "ffmpeg.pid";
  const std::string real_ffmpeg = platform::located("ffmpeg").string(), real_ffprobe = platform::located("ffprobe").string();
  const std::string retarget = "ln -sfn '" + Files::get()["small.mp4"].string() + "' '" + link.string() + "'";
  const struct {
    const char* what;
    std::string ffmpeg, ffprobe;
    std::string_view sentence;
  } cases[] = {
      {"killed", "echo $$ > '" + pid_file.string() + "'\nexec sleep 600", "exec '" + real_ffprobe + "' \"$@\"",
       engine::kProcessingStopped},
      {"pointed elsewhere while prepared", retarget + "\nexec '" + real_ffmpeg + "' \"$@\"",
       "exec '" + real_ffprobe + "' \"$@\"", util::kReplaced},
      {"pointed elsewhere while looked at", "exec '" + real_ffmpeg + "' \"$@\"",
       "'" + real_ffprobe + "' \"$@\"\nreturned=$?\n" + retarget + "\nexit $returned", util::kReplaced},
      {"renamed while prepared", "mv '" + link.string() + "' '" + link.string() + ".renamed'\nexec '" + real_ffmpeg +
                                     "' \"$@\"",
       "exec '" + real_ffprobe + "' \"$@\"", util::kMovedAway},
  };
  for (const auto& c : cases) {
    fs::remove(link);
    fs::remove(link.string() + ".renamed");
    fs::create_symlink(Files::get()["video.mp4"], link);
    fs::remove(pid_file);
    const auto tools = place.dir.path() / "tools" / util::Uuid::random_v4().to_string();
    auto paths = place.paths;
    paths.ffmpeg = stand_in_tool(tools, "ffmpeg", c.ffmpeg);
    paths.ffprobe = stand_in_tool(tools, "ffprobe", c.ffprobe);
    json::Answer answer;
    std::thread import([&] { answer = media::import_media_file(place.gate, place.library, paths, project, link.string()); });
    if (c.sentence == engine::kProcessingStopped) {
      // Killed once it runs: its pid is written as it starts.
      pid_t pid = 0;
      for (auto until = std::chrono::steady_clock::now() + testing_support::patience(std::chrono::seconds(30));
           pid == 0 && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        pid = static_cast<pid_t>(std::atol(testing_support::read_text(pid_file).c_str()));
      EXPECT_GT(pid, 0) << c.what;
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    import.join();
    ASSERT_FALSE(answer) << c.what << ": " << json::compact(*answer);
    EXPECT_EQ(answer.error(), c.sentence) << c.what;
    expect_nothing_kept(place, project, c.what);
    EXPECT_EQ(*media::list_project_media(place.library, &place.scope, project), Value::array()) << c.what;
  }
}

TEST(Prepare, ImportMediaFileRefusesWhatIsNoFileHere) {
  Place place;
  const auto project = place.project();
  const std::string video = Files::get()["video.mp4"].string();
  media::testing::Scenario fail("fail");  // a started engine would still add a bare item
  // A folder is there but is no file: it has a sentence of its own.
  const std::pair<std::string, std::string_view> cases[] = {
      {"video.mp4", media::kNotOnThisMachine},
      {video + std::string("\0.txt", 5), media::kNotOnThisMachine},
      {place.dir.path().string(), source::kNotAFile},
      {(place.dir.path() / "gone.mp4").string(), media::kNotOnThisMachine},
  };
  for (const auto& [path, sentence] : cases) {
    auto answer = media::import_media_file(place.gate, place.library, place.paths,
                                           project, path);
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error(), sentence) << path;
  }
  EXPECT_TRUE(place.library.load(project)->media.empty());

  auto update = place.gate.update();
  ASSERT_TRUE(update);
  auto refused = media::import_media_file(place.gate, place.library, place.paths,
                                          project, video);
  EXPECT_EQ(refused.error(), "An update is being installed. Try again after it finishes.");
}

// Holds this thread to files' permissions as an ordinary user is held: as
// root, without the capabilities that read past them (programs it starts
// get them back).
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() != 0) return;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~AsOrdinaryUser() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

// Makes a file or folder nobody but another user may read or enter: owned by
// "nobody" when this runs as root, else by us with no permission at all.
void keep_from_us(const fs::path& path, bool folder) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), folder ? 0700 : 0600), 0);
  } else {
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  }
}

TEST(Prepare, ImportMediaFileTakesOnlyPicturesSoundsAndVideos) {
  Place place;
  const auto project = place.project();
  testing_support::TempDir dir;
  const auto notes = dir / "notes.txt";
  testing_support::write_text(notes, "a text file, not media\n");
  struct Case {
    fs::path file;
    std::optional<std::string_view> refusal;  // none when the file is added
  };
  // Texts ffprobe would read as pictures, subtitles, or lists naming other files.
  const std::string art = "\x1b[1;31m NOTES \x1b[0m\n  +--------+\n  | a text |\n  +--------+\n";
  testing_support::write_text(dir / "notes.nfo", art);
  testing_support::write_text(dir / "logo.ans", art);
  testing_support::write_text(dir / "logo.asc", art);
  testing_support::write_text(dir / "talk.srt", "1\n00:00:00,000 --> 00:00:02,000\nhello\n");
  testing_support::write_text(dir / "list.m3u8", "#EXTM3U\n#EXTINF:3,\n" + Files::get()["small.mp4"].string() + "\n");
  testing_support::write_text(dir / "list.txt",
                              "ffconcat version 1.0\nfile '" + Files::get()["small.mp4"].string() + "'\n");
  // The app's own data: its store, a text and even a video it did not write; a source it fetched is media.
  auto store = repository::local::account_client(place.data);
  ASSERT_TRUE(store);
  ASSERT_TRUE(fs::is_regular_file(store->database_path()));
  fs::create_symlink(store->database_path(), dir / "store.ans");
  testing_support::write_text(place.data / "private.txt", "the app's own words\n");
  fs::create_symlink(place.data / "private.txt", dir / "private.ans");
  fs::copy_file(Files::get()["small.mp4"], place.data / "stray.mp4");
  fs::create_directories(place.paths.sources_dir / "fetched");
  fs::copy_file(Files::get()["small.mp4"], place.paths.sources_dir / "fetched" / "talk.mp4");
  fs::create_symlink(place.paths.sources_dir / "fetched" / "talk.mp4", dir / "fetched.mp4");
  // Real media the user may not read, reached straight, through a link, and through a folder they can't enter.
  fs::copy_file(Files::get()["small.mp4"], dir / "theirs.mp4");
  keep_from_us(dir / "theirs.mp4", false);
  fs::create_symlink(dir / "theirs.mp4", dir / "link-to-theirs.mp4");
  fs::create_directories(dir / "closed");
  fs::copy_file(Files::get()["small.mp4"], dir / "closed" / "inside.mp4");
  keep_from_us(dir / "closed", true);
  fs::create_symlink(dir / "closed" / "inside.mp4", dir / "link-into-closed.mp4");
  // Real media of more kinds.
  media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "libx264",
                          "-preset", "ultrafast", (dir / "clip.mkv").string()});
  media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "libvpx",
                          "-deadline", "realtime", (dir / "clip.webm").string()});
  media::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", (dir / "tone.mp3").string()});
  media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120", "-frames:v", "1", (dir / "photo.jpg").string()});
  // A picture's header (signature and size) before bytes that are no picture.
  std::string junk = testing_support::read_text(Files::get()["picture.png"]).substr(0, 33);
  for (int i = 0; i < 2000; ++i) junk += static_cast<char>((i * 7919 + 13) % 251);
  testing_support::write_text(dir / "junk.png", junk);
  const Case cases[] = {
      {dir / "junk.png", source::kUnreadable},
      {notes, source::kUnreadable},
      {Files::get()["text.mp4"], source::kUnreadable},  // named as a video, holding none
      {dir / "notes.nfo", source::kUnreadable},
      {dir / "logo.ans", source::kUnreadable},
      {dir / "logo.asc", source::kUnreadable},
      {dir / "talk.srt", source::kUnreadable},
      {dir / "list.m3u8", source::kUnreadable},
      {dir / "list.txt", source::kUnreadable},
      {dir / "store.ans", source::kOwnData},
      {dir / "private.ans", source::kOwnData},
      {place.data / "stray.mp4", source::kOwnData},
      {dir / "theirs.mp4", source::kNotAllowed},
      {dir / "link-to-theirs.mp4", source::kNotAllowed},
      {dir / "link-into-closed.mp4", source::kNotAllowed},
      {Files::get()["picture.png"], std::nullopt},
      {Files::get()["tone.wav"], std::nullopt},
      {Files::get()["small.mp4"], std::nullopt},
      {dir / "clip.mkv", std::nullopt},
      {dir / "clip.webm", std::nullopt},
      {dir / "tone.mp3", std::nullopt},
      {dir / "photo.jpg", std::nullopt},
      {dir / "fetched.mp4", std::nullopt},
  };
  std::size_t kept = 0;
  {
    AsOrdinaryUser ordinary;
    // The files kept from us really are: the refusals below come from the system, not from their names.
    errno = 0;
    EXPECT_EQ(::open((dir / "theirs.mp4").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    for (const auto& c : cases) {
      auto answer = media::import_media_file(place.gate, place.library, place.paths,
                                             project, c.file.string());
      ASSERT_EQ(answer.has_value(), !c.refusal) << c.file << ": " << (answer ? json::compact(*answer) : answer.error());
      if (c.refusal) {
        EXPECT_EQ(answer.error(), *c.refusal) << c.file;
      } else {
        ++kept;
      }
    }
  }
  const auto record = place.library.load(project);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->media.size(), kept);
  // Nothing refused was prepared: one folder of prepared media per item.
  std::size_t prepared = 0;
  for (const auto& entry : fs::directory_iterator(place.paths.media_dir / project.to_string())) prepared += entry.is_directory();
  EXPECT_EQ(prepared, kept);
  // Nothing refused reached the page's scope through the listing.
  ASSERT_TRUE(media::list_project_media(place.library, &place.scope, project));
  EXPECT_FALSE(place.scope.resolve(notes.string()));
  EXPECT_FALSE(place.scope.resolve(Files::get()["text.mp4"].string()));
  EXPECT_TRUE(place.scope.resolve(Files::get()["tone.wav"].string()));
}

TEST(Prepare, ConcurrentImportsIntoOneProjectKeepEveryItem) {
  Place place;
  const auto project = place.project();
  const auto source = Files::get()["tone.wav"];
  std::vector<std::thread> imports;
  for (int i = 0; i < 3; ++i)
    imports.emplace_back([&] {
      auto answer = media::import_media_file(place.gate, place.library, place.paths,
                                             project, source.string());
      EXPECT_TRUE(answer) << answer.error();
    });
  for (auto& t : imports) t.join();
  auto record = place.library.load(project);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->media.size(), 3u);
  EXPECT_NE(record->media[0].id, record->media[1].id);
  // Each item has a prepared folder of its own.
  for (const auto& m : record->media)
    EXPECT_TRUE(fs::is_directory(media::prepared_folder(place.paths.media_dir, project, m.id)));
}

// A video arriving a piece at a time (a copy under way) is imported whole, into a project and into the
// library at once, or refused; never as the part that had arrived.
TEST(Prepare, AFileStillBeingWrittenIsTakenWholeOrRefused) {
  Place place;
  const auto project = place.project();
  // Its index first, so that any part of it reads as a shorter video.
  const auto ready = place.dir.path() / "ready.mp4";
  media::testing::ffmpeg({"-i", Files::get()["video.mp4"].string(), "-c", "copy", "-movflags", "+faststart", ready.string()});
  const std::string whole = testing_support::read_text(ready);
  const auto arriving = place.dir.path() / "arriving.mp4";
  constexpr int kPieces = 20;
  const std::size_t piece = whole.size() / kPieces + 1;
  testing_support::write_text(arriving, whole.substr(0, 2 * piece));
  std::thread writer([&] {
    for (std::size_t at = 2 * piece; at < whole.size(); at += piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ofstream(arriving, std::ios::binary | std::ios::app) << whole.substr(at, piece);
    }
  });
  json::Answer into_project, into_library;
  std::thread first([&] {
    into_project = media::import_media_file(place.gate, place.library, place.paths, project, arriving.string());
  });
  std::thread second([&] {
    into_library = media::offline_import_library({place.gate, place.library, place.paths, place.data, &place.scope},
                                                 arriving.string(), std::nullopt);
  });
  writer.join();
  first.join();
  second.join();

  const auto length = media::testing::duration_ms_of(ready);
  if (into_project) {
    EXPECT_EQ((*into_project)["size_bytes"], whole.size());
    EXPECT_EQ((*into_project)["duration_ms"], length);
    const auto item = place.library.load(project)->media.at(0);
    const auto copy = static_cast<std::int64_t>(media::testing::duration_ms_of(*item.proxy_path));
    EXPECT_LE(std::llabs(copy - static_cast<std::int64_t>(length)), 100) << copy;
  } else {
    EXPECT_EQ(into_project.error(), util::kStillWritten);
    EXPECT_TRUE(place.library.load(project)->media.empty());
  }
  if (into_library) {
    EXPECT_EQ((*into_library)["sizeBytes"], whole.size());
    EXPECT_GE((*into_library)["durationMs"].get<std::uint64_t>() + 100, length);
  } else {
    EXPECT_EQ(into_library.error(), util::kStillWritten);
  }
}

TEST(Prepare, AMissingProjectGetsNothingSaved) {
  Place place;
  const auto missing = util::Uuid::random_v4();
  auto answer = media::add_media(place.library, place.paths, missing, Files::get()["tone.wav"], std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "That project is no longer in your library.");
  EXPECT_FALSE(fs::exists(place.library.record_path(missing)));
}

// The engine's own peak memory (with the ffmpeg it waits for).
long peak_kb_of_prepare(const fs::path& file, const fs::path& into) {
  const std::string engine = (*platform::shipped_program("tolvo")).string();
  std::vector<std::string> words = {engine, "prepare", file.string(), "--into", into.string(), "--format", "json"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, engine.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage.ru_maxrss;
}

TEST(Prepare, SoundIsReadInPiecesSoLengthCostsNoMemory) {
  testing_support::TempDir dir;
  const auto minute = dir / "minute.flac", hours = dir / "hours.flac";
  for (auto [file, seconds] : {std::pair{minute, 60}, std::pair{hours, 7200}})
    media::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds),
                            "-compression_level", "0", file.string()});
  const long short_kb = peak_kb_of_prepare(minute, dir / "a");
  const long long_kb = peak_kb_of_prepare(hours, dir / "b");
  EXPECT_LE(long_kb, short_kb + 4096) << short_kb << " KB for a minute, " << long_kb << " KB for two hours";
}

}  // namespace
