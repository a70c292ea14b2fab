// The persisted row index: project folders coming and going behind the
// application's back, records changed in held folders or before a run that
// was cut off, and a damaged index, are answered from the records; a start
// after a run that wrote its index takes the rows from it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "events/event_sink.hpp"
#include "library/commands.hpp"
#include "library/row_index.hpp"
#include "library/store.hpp"
#include "library/summary.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using state::JobState;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

events::NullSink sink;

// Every listing answer the page asks for, as the page receives them.
std::string answers(const library::Library& lib) {
  std::string out;
  for (const char* asked : {R"({})", R"({"sort":"name","per_page":3,"page":1})", R"({"tab":"failed"})",
                            R"({"tab":"processing","query":"talk"})", R"({"sort":"clips","with_clips":true})"}) {
    auto read = json::from_value<library::ProjectQuery>(json::Value::parse(asked));
    out += json::compact(*library::list_projects_page(lib, sink, *read)) + "\n";
  }
  for (const char* query : {"talk", "moment 2", "TOPIC"})
    out += json::compact(*library::search_library(lib, sink, query)) + "\n";
  out += json::compact(*library::library_digest(lib, sink, 4)) + "\n";
  return out;
}

struct Index : ::testing::Test {
  TempDir dir;
  fs::path root = dir / "library";
  std::vector<library::Project> projects;

  void SetUp() override {
    auto lib = *library::Library::open(root);
    const JobState states[] = {JobState::completed, JobState::failed, JobState::queued, JobState::rendering,
                               JobState::cancelled, JobState::completed};
    for (int i = 0; i < 6; ++i) {
      auto p = library::Project::create("Talk " + std::to_string(i), "/videos/talk.mp4",
                                        library::JobOptions::defaults(), dir / "jobs");
      p.created_at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 1000;
      p.job.state = states[i];
      if (i % 2 == 0) p.job.finished_at_ms = p.created_at_ms + 500;
      for (int c = 0; c < i; ++c) {
        library::Clip clip;
        clip.rank = static_cast<std::uint64_t>(c + 1);
        clip.title = "Moment " + std::to_string(c) + " on topic " + std::to_string(i);
        p.clips.push_back(clip);
      }
      ASSERT_TRUE(lib.save(p));
      projects.push_back(p);
    }
  }

  fs::path index() const { return root / library::row_index::kFileName; }
  fs::path changes_mark() const { return root / library::row_index::kChangesName; }
  fs::path record(const library::Project& p) const { return root / p.id.to_string() / "project.json"; }

  // What a library answers that reads every record itself.
  std::string from_records() {
    fs::remove(index());
    auto fresh = *library::Library::open(root);
    return answers(fresh);
  }

  // What a library answers that reads every record of a copy of the root.
  std::string reference() {
    const auto copy = dir / "reference";
    fs::remove_all(copy);
    fs::copy(root, copy, fs::copy_options::recursive);
    fs::remove(copy / library::row_index::kFileName);
    fs::remove(copy / library::row_index::kChangesName);
    auto fresh = *library::Library::open(copy);
    return answers(fresh);
  }

  // Replaces "Talk <n>" in a record with text of the same size, in place.
  void rename_in_place(const fs::path& file, const std::string& from, const std::string& to) {
    auto text = read_text(file);
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(from.size(), to.size());
    text.replace(at, from.size(), to);
    std::FILE* f = std::fopen(file.c_str(), "r+");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // A library whose row index on disk is up to date.
  std::string indexed_answers() {
    auto lib = *library::Library::open(root);
    auto first = answers(lib);
    lib.write_index();
    return first;
  }
};

// A data folder renamed in place keeps its records' files untouched (and so
// their identities): rows read before the rename name the place no longer.
TEST(IndexPlace, RowsReadInAnotherPlaceAreReadAgainFromTheirRecords) {
  TempDir dir;
  const auto open_in = [](const fs::path& data) {
    auto lib = *library::Library::open(data / "library");
    lib.set_work_folders({data / "jobs", data / "sources", data / "media", data});
    return lib;
  };
  const fs::path first = dir / "one" / "data";
  auto p = library::Project::create("Talk", "/videos/talk.mp4", library::JobOptions::defaults(), first / "jobs");
  p.job.state = JobState::completed;
  library::Clip clip;
  clip.rank = 1;
  clip.cover_path = p.job.working_directory / "clips" / "clip-1.jpg";
  p.clips.push_back(clip);
  write_text(*clip.cover_path, "jpeg");
  const auto cover_of = [](const library::Library& lib) {
    auto page = library::list_projects_page(lib, sink, library::ProjectQuery{});
    return page ? json::member(json::member(*page, "projects")[0], "cover_path") : json::Value();
  };
  {
    auto lib = open_in(first);
    ASSERT_TRUE(lib.save(p));
    // Rows read within the clock tick of a change are read again anyway: wait until this one's would not be.
    struct stat st {};
    while (::stat(lib.record_path(p.id).c_str(), &st) == 0 &&
           !library::row_index::settled(library::row_index::key_of(st), library::row_index::now_ns()))
      std::this_thread::yield();
    EXPECT_EQ(cover_of(lib), clip.cover_path->string());
    lib.write_index();
  }
  {  // Read again where it was: the index stands.
    auto lib = open_in(first);
    EXPECT_EQ(cover_of(lib), clip.cover_path->string());
    lib.write_index();
  }
  fs::rename(dir / "one", dir / "two");
  const fs::path now = dir / "two" / "data";
  for (int start = 0; start < 2; ++start) {
    auto lib = open_in(now);
    EXPECT_EQ(cover_of(lib), (now / clip.cover_path->lexically_relative(first)).string()) << "start " << start;
    lib.write_index();
  }
}

TEST_F(Index, IsWrittenAndReadAgainWithTheSameAnswers) {
  const auto expected = indexed_answers();
  ASSERT_TRUE(fs::is_regular_file(index()));
  auto restarted = *library::Library::open(root);
  EXPECT_EQ(answers(restarted), expected);
  EXPECT_EQ(from_records(), expected);
}

// Folders coming and going are seen by a running library and at any start;
// a change inside a project's folder by a running library holding that
// project, and at a start after a run cut off with the change unindexed.
TEST_F(Index, RecordsChangedBehindTheApplicationsBackAreReadAfresh) {
  struct Case {
    const char* what;
    std::function<void(Index&)> change;
    int held = -1;  // the project whose folder changes; -1: the root's entries change
    std::function<void(Index&)> prepare = {};
  };
  const Case cases[] = {
      {"new bytes of the same size",
       [](Index& t) { t.rename_in_place(t.record(t.projects[1]), "Talk 1", "Walk 9"); }, 1},
      {"restored from a checkpoint",
       [](Index& t) {
         auto kept = library::checkpoints(t.record(t.projects[2]).parent_path() / "checkpoints");
         ASSERT_FALSE(kept.empty());
         fs::copy_file(kept.back(), t.record(t.projects[2]), fs::copy_options::overwrite_existing);
       },
       2,
       [](Index& t) {
         auto p = t.projects[2];
         p.name = "Renamed talk";
         ASSERT_TRUE(library::Library::open(t.root)->save(p));  // the record before it is the checkpoint
       }},
      {"a record copied in by hand",
       [](Index& t) {
         auto p = t.projects[0];
         p.id = util::Uuid::random_v4();
         p.name = "Copied talk";
         write_text(t.record(p), *library::to_pretty(p));
       }},
      {"a record deleted", [](Index& t) { fs::remove(t.record(t.projects[4])); }, 4},
      {"new bytes written through a link outside the library",
       [](Index& t) {
         const auto outside = t.dir / "outside.json";
         fs::create_hard_link(t.record(t.projects[3]), outside);
         t.rename_in_place(outside, "Talk 3", "Walk 8");
       },
       3},
      {"a project folder moved out of the library",
       [](Index& t) { fs::rename(t.record(t.projects[3]).parent_path(), t.dir / "moved-out"); }},
      {"a job state changed",
       [](Index& t) {
         auto p = t.projects[5];
         p.job.state = JobState::failed;
         write_text(t.record(p), *library::to_pretty(p));
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.prepare) c.prepare(*this);
    std::string before, after, stale;
    {
      auto lib = *library::Library::open(root);
      library::Library::Watch open;
      if (c.held >= 0) open = lib.watch(projects[static_cast<std::size_t>(c.held)].id);
      before = answers(lib);
      lib.write_index();
      stale = read_text(index());
      c.change(*this);
      after = answers(lib);  // the next call
    }
    EXPECT_NE(after, before);
    EXPECT_EQ(after, reference());
    // After a restart on the index written before the change, as a run that
    // was killed with the change unindexed leaves it.
    write_text(index(), stale);
    write_text(changes_mark(), "");
    {
      auto cut_off = *library::Library::open(root);
      EXPECT_TRUE(cut_off.changes_cut_off());
      EXPECT_EQ(answers(cut_off), after);
    }
    if (c.held < 0) {
      // Folders coming and going are seen even on an index that looks current.
      write_text(index(), stale);
      fs::remove(changes_mark());
      auto restarted = *library::Library::open(root);
      EXPECT_FALSE(restarted.changes_cut_off());
      EXPECT_EQ(answers(restarted), after);
    }
    EXPECT_EQ(after, from_records());
  }
}

// A run killed right after a save: the next start checks every record and
// answers right; once it has written its index (as at exit), the start after
// takes the rows from it without opening a record, until the project is held.
TEST_F(Index, AStartAfterAKilledRunIsRightAndTheOneAfterTakesTheIndex) {
  (void)indexed_answers();
  ASSERT_FALSE(fs::exists(changes_mark()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lib = *library::Library::open(root);
    (void)answers(lib);
    auto p = projects[1];
    p.name = "Renamed before the kill";
    if (!lib.save(p)) ::_exit(2);
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(fs::exists(changes_mark())) << "a save leaves its mark until the index holds it";

  // Rows read within the file system's clock tick of a record's change are
  // checked again at every start: wait until none would be.
  for (const auto& p : projects) {
    struct stat st {};
    while (::stat(record(p).c_str(), &st) == 0 &&
           !library::row_index::settled(library::row_index::key_of(st), library::row_index::now_ns()))
      std::this_thread::yield();
  }
  const auto expected = reference();
  std::string second_answers;
  {
    auto second = *library::Library::open(root);
    EXPECT_TRUE(second.changes_cut_off());
    EXPECT_EQ(second.cut_off_folders(), std::vector<std::string>{projects[1].id.to_string()});
    second_answers = answers(second);
    EXPECT_EQ(second_answers, expected);
    EXPECT_NE(second_answers.find("Renamed before the kill"), std::string::npos);
    second.write_index();  // as the exit hook does
  }
  EXPECT_FALSE(fs::exists(changes_mark()));

  // Changed behind the back after the index was written: only a start that
  // opens records would see it.
  rename_in_place(record(projects[3]), "Talk 3", "Walk 7");
  auto third = *library::Library::open(root);
  EXPECT_FALSE(third.changes_cut_off());
  EXPECT_EQ(answers(third), second_answers);
  auto open = third.watch(projects[3].id);
  EXPECT_EQ(answers(third), reference());
}

// An index written while the root's entries were exactly its rows carries
// the root's identity, and a start that finds it unchanged lists no folder;
// folders coming, going or made anew change the root, and the next start
// sees them.
TEST_F(Index, FoldersChangedWhileNoLibraryRunsAreSeenOnAStampedIndex) {
  const auto settle = [&](const fs::path& path) {
    struct stat st {};
    while (::stat(path.c_str(), &st) == 0 &&
           !library::row_index::settled(library::row_index::key_of(st), library::row_index::now_ns()))
      std::this_thread::yield();
  };
  const auto stamped = [&] {
    auto bytes = std::make_shared<const std::string>(read_text(index()));
    auto decoded = library::row_index::decode_rows(*bytes, bytes);
    return decoded && decoded->root.has_value();
  };
  struct Case {
    const char* what;
    std::function<void(Index&)> change;
    bool answers_change = true;
  };
  const Case cases[] = {
      {"nothing changed", [](Index&) {}, false},
      {"a project folder copied in",
       [](Index& t) {
         auto p = t.projects[0];
         p.id = util::Uuid::random_v4();
         p.name = "Copied talk";
         write_text(t.record(p), *library::to_pretty(p));
       }},
      {"a project folder moved out",
       [](Index& t) { fs::rename(t.record(t.projects[3]).parent_path(), t.dir / "moved-out"); }},
      {"a project folder made anew under its name",
       [](Index& t) {
         const auto folder = t.record(t.projects[2]).parent_path();
         fs::remove_all(folder);
         auto p = t.projects[2];
         p.name = "Made anew";
         write_text(t.record(p), *library::to_pretty(p));
       }},
      {"a folder without a record made", [](Index& t) { fs::create_directories(t.root / "not-a-project"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settle(root);
    std::string before;
    {
      auto lib = *library::Library::open(root);
      before = answers(lib);
      lib.write_index();
    }
    EXPECT_TRUE(stamped());
    c.change(*this);
    auto restarted = *library::Library::open(root);
    EXPECT_EQ(answers(restarted), reference());
    if (c.answers_change) EXPECT_NE(answers(restarted), before);
  }
  // A save drops its row until the next call: an index written before then
  // names the folder, read afresh at start.
  settle(root);
  {
    auto lib = *library::Library::open(root);
    (void)answers(lib);
    auto p = projects[1];
    p.name = "Saved last";
    ASSERT_TRUE(lib.save(p));
    lib.write_index();
  }
  EXPECT_FALSE(fs::exists(changes_mark()));
  EXPECT_TRUE(stamped());
  auto restarted = *library::Library::open(root);
  const auto after = answers(restarted);
  EXPECT_NE(after.find("Saved last"), std::string::npos);
  EXPECT_EQ(after, reference());
}

// The searched texts are checked once a call needs them, so damage there is
// found after answers that need none of them, and never written back.
TEST_F(Index, DamagedTextsAreFoundByTheFirstCallThatReadsThem) {
  const auto expected = indexed_answers();
  const auto good = read_text(index());
  // The last title's text lies just before the texts' checksum.
  std::string damaged = good;
  damaged[damaged.size() - 9 - library::Library::Summary::Titles::kStride * 5 - 3] ^= 0x01;
  ASSERT_FALSE(library::row_index::decode(damaged));
  for (bool write_first : {false, true}) {
    SCOPED_TRACE(write_first ? "written back before any search" : "searched first");
    write_text(index(), damaged);
    {
      auto lib = *library::Library::open(root);
      EXPECT_EQ(json::compact(*library::library_digest(lib, sink, 4)) + "\n",
                expected.substr(expected.rfind('\n', expected.size() - 2) + 1));
      if (write_first) {
        ASSERT_TRUE(lib.save(projects[0]));  // some change for the index to hold
        lib.write_index();
        ASSERT_TRUE(library::row_index::decode(read_text(index())));
      } else {
        EXPECT_EQ(answers(lib), expected);
      }
    }
    auto restarted = *library::Library::open(root);
    EXPECT_EQ(answers(restarted), expected);
  }
}

// A mark left by an earlier version, beside its own index in the root, still
// tells a start which folders to look at.
TEST_F(Index, AnEarlierVersionsMarkStillCounts) {
  const auto expected = indexed_answers();
  write_text(root / library::row_index::kOldFileName, "an index of another version");
  write_text(root / library::row_index::kOldChangesName, projects[1].id.to_string() + "\n");
  auto lib = *library::Library::open(root);
  EXPECT_TRUE(lib.changes_cut_off());
  EXPECT_EQ(lib.cut_off_folders(), std::vector<std::string>{projects[1].id.to_string()});
  EXPECT_FALSE(fs::exists(root / library::row_index::kOldFileName));
  EXPECT_FALSE(fs::exists(root / library::row_index::kOldChangesName));
  EXPECT_EQ(answers(lib), expected);
}

TEST_F(Index, DamagedIndexIsRebuiltWithoutChangingAnAnswer) {
  const auto expected = indexed_answers();
  const auto good = read_text(index());
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x20;
  std::string foreign = good;
  foreign[std::string_view("tolvo rows\n").size()] = 99;  // another version
  const Case cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 3)},
      {"a byte changed", flipped},
      {"another version", foreign},
      {"not an index", "{\"projects\": []}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(index(), c.bytes);
    auto lib = *library::Library::open(root);
    EXPECT_EQ(answers(lib), expected);
    lib.write_index();
    EXPECT_EQ(read_text(index()).size(), good.size());  // made again
  }
}

TEST_F(Index, CodecRoundTripAndRefusals) {
  auto lib = *library::Library::open(root);
  (void)answers(lib);
  lib.write_index();
  const auto bytes = read_text(index());
  auto entries = library::row_index::decode(bytes);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), projects.size());
  auto decoded = library::row_index::decode_rows(bytes, nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(library::row_index::encode(*entries, decoded->root), bytes);
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() - 1})
    EXPECT_FALSE(library::row_index::decode(std::string_view(bytes).substr(0, cut))) << cut;
}

// Rows whose texts are awkward come back from the index field for field, in
// their order; rows the bytes cannot hold are refused.
TEST(RowIndex, AwkwardRowsComeBackAsWritten) {
  struct Case {
    const char* what;
    std::string folder;
    std::string name;
    std::vector<std::optional<std::string>> titles;
    std::optional<std::uint64_t> finished_at;
  };
  const Case cases[] = {
      {"quotes", "say \"hi\"", "She said \"cut here\", twice", {"\"Quoted\" title", "'single'"}, 1},
      {"backslashes", "back\\slash", "C:\\talks\\\\n not a line end", {"\\", "ends with \\"}, std::nullopt},
      {"non-ASCII", "dossier é", "Café – Ünïcode 日本語 🎬", {"Émission spéciale", "ÇA VA"}, 0},
      {"empty name and no clips", "empty", "", {}, std::nullopt},
      {"an empty title and a clip without one", "gaps", "Gaps", {"", std::nullopt, "After the gap"}, 5},
      {"a long name", std::string(300, 'f'), std::string(5000, 'x') + std::string("\n\t\0", 3), {std::string(2000, 'T')}, 7},
  };
  std::vector<library::row_index::Entry> entries;
  std::vector<library::Library::Summary> written;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto p = library::Project::create(c.name, "/videos/talk.mp4", library::JobOptions::defaults(), "/jobs");
    p.created_at_ms = 1'700'000'000'000 + i;
    p.job.state = static_cast<JobState>(i % state::kNames.size());
    p.job.finished_at_ms = c.finished_at;
    p.job.processing_ms = 1000 * i;
    p.job.source_duration_ms = 60'000 + i;
    p.options.transcribe = i % 2 == 0;
    for (std::size_t t = 0; t < c.titles.size(); ++t) {
      library::Clip clip;
      clip.rank = 10 * (t + 1);
      clip.title = c.titles[t];
      p.clips.push_back(clip);
    }
    auto summary = std::make_shared<const library::Library::Summary>(library::Library::Summary::of(p));
    written.push_back(*summary);
    library::row_index::FileKey key{i + 1, ~std::uint64_t{0} - i, static_cast<std::int64_t>(i) * 4096, -1, 999'999'999,
                                    1'700'000'000 + static_cast<std::int64_t>(i), 0};
    entries.push_back({c.folder, i == 0 ? 0 : 1000 + i, key, static_cast<std::int64_t>(i) - 1, summary});
  }
  const auto bytes = library::row_index::encode(entries);
  auto holder = std::make_shared<const std::string>(bytes);
  auto decoded = library::row_index::decode_rows(*holder, holder);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->texts.intact());
  ASSERT_EQ(decoded->rows.size(), std::size(cases));
  const auto titles_of = [](const library::Library::Summary& s) {
    std::vector<std::tuple<std::uint64_t, std::string, std::string>> out;
    for (const auto t : s.titles) out.emplace_back(t.rank, std::string(s.title(t)), std::string(s.lower(t)));
    return out;
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto& row = decoded->rows[i];
    const auto& want = written[i];
    const auto& got = *row.summary;
    EXPECT_EQ(row.name, entries[i].name);
    EXPECT_EQ(row.folder_ino, entries[i].folder_ino);
    EXPECT_EQ(row.key, entries[i].key);
    EXPECT_EQ(row.read_at_ns, entries[i].read_at_ns);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.lower_name, want.lower_name);
    EXPECT_EQ(got.created_at_ms, want.created_at_ms);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.finished_at_ms, want.finished_at_ms);
    EXPECT_EQ(got.clips_count, want.clips_count);
    EXPECT_EQ(got.processing_ms, want.processing_ms);
    EXPECT_EQ(got.source_duration_ms, want.source_duration_ms);
    EXPECT_EQ(got.transcribe, want.transcribe);
    EXPECT_EQ(got.row_json, want.row_json);
    EXPECT_EQ(titles_of(got), titles_of(want));
    EXPECT_TRUE(library::row_index::titles_within(got));
    // The listing row the page receives.
    EXPECT_EQ(json::to_value(got.row()), json::to_value(want.row()));
  }
  // The copying decoder gives the same rows with names of their own.
  auto copied = library::row_index::decode(bytes);
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ((*copied)[i].name, entries[i].name);
  EXPECT_EQ(library::row_index::encode(*copied), bytes);

  // Damaged rows, written with a sound checksum: refused, never read as another row.
  std::string far_titles;
  library::Library::Summary::Titles::append(far_titles, {1, 1'000'000, 4, 0, 4});
  struct Damage {
    const char* what;
    std::function<void(library::Library::Summary&)> spoil;
    bool rows_refused;  // else only the checked decoding refuses them
  };
  const Damage damages[] = {
      {"a job state past the known ones", [](auto& s) { s.state = static_cast<JobState>(200); }, true},
      {"a title placed past the texts", [&](auto& s) { s.titles = library::Library::Summary::Titles(far_titles); },
       false},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    auto spoiled = entries;
    auto summary = written[2];
    d.spoil(summary);
    spoiled[2].summary = std::make_shared<const library::Library::Summary>(summary);
    const auto damaged = library::row_index::encode(spoiled);
    EXPECT_EQ(library::row_index::decode_rows(damaged, nullptr).has_value(), !d.rows_refused);
    EXPECT_FALSE(library::row_index::decode(damaged));
  }
  // Rows cut short.
  for (std::size_t cut = 1; cut < bytes.size(); cut += 97)
    EXPECT_FALSE(library::row_index::decode_rows(std::string_view(bytes).substr(0, cut), nullptr)) << cut;
}

}  // namespace

// Many records without a usable index (an earlier version's, here none): the
// first listing answers at once from each record's beginning (name, state,
// time of making), the whole records are read in the background with their
// progress told, and the listings then hold everything, as does the index
// written after.
TEST(IndexReadBehind, FirstAnswerComesFromTheRecordsBeginningsAndTheRestArrives) {
  TempDir dir;
  const fs::path root = dir / "library";
  constexpr int kCount = 300;
  std::map<std::string, library::Project> made;
  {
    auto lib = *library::Library::open(root);
    const JobState states[] = {JobState::completed, JobState::failed, JobState::queued, JobState::cancelled};
    for (int i = 0; i < kCount; ++i) {
      // Names that need escaping in the record, and one beyond ASCII.
      auto p = library::Project::create(fmt::format("Talk {:03} \"live\" \\ café", i), "/videos/talk.mp4",
                                        library::JobOptions::defaults(), dir / "jobs");
      p.created_at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 1000;
      p.job.state = states[i % 4];
      for (int c = 0; c < 3; ++c) {
        library::Clip clip;
        clip.rank = static_cast<std::uint64_t>(c + 1);
        clip.title = "Moment " + std::to_string(c);
        p.clips.push_back(clip);
      }
      ASSERT_TRUE(lib.save(p));
      made.emplace(p.id.to_string(), p);
    }
  }
  fs::remove_all(root / library::row_index::kFolderName);

  auto lib = *library::Library::open(root);
  std::mutex lock;
  std::condition_variable told;
  std::vector<library::Library::Indexing> heard;
  lib.on_indexing([&](library::Library::Indexing now) {
    std::lock_guard guard(lock);
    heard.push_back(now);
    told.notify_all();
  });
  const auto asked = *json::from_value<library::ProjectQuery>(json::Value{{"sort", "name"}, {"per_page", 500}});
  const auto first = *library::list_projects_page(lib, sink, asked);
  ASSERT_EQ(first["total"], kCount);
  EXPECT_EQ(first["counts"]["failed"], kCount / 2) << "failed and cancelled";
  for (const auto& row : first["projects"]) {
    const auto& p = made.at(row["id"].get<std::string>());
    EXPECT_EQ(row["name"], p.name);
    EXPECT_EQ(row["job"]["state"], std::string(state::name(p.job.state)));
    EXPECT_EQ(row["created_at_ms"], p.created_at_ms);
    // Read from the record's beginning only: its clips come with the rest.
    EXPECT_EQ(row["clips_count"], 0) << "a row read whole before the first answer";
  }

  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(told.wait_for(guard, testing_support::patience(std::chrono::seconds(60)),
                              [&] { return !heard.empty() && heard.back().read == heard.back().total; }))
        << "the background reading never ended";
    EXPECT_EQ(heard.back().total, static_cast<std::uint64_t>(kCount));
    for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_LE(heard[i - 1].read, heard[i].read) << "progress went back";
  }
  const auto after = *library::list_projects_page(lib, sink, asked);
  EXPECT_TRUE(after["indexing"].is_null());
  for (const auto& row : after["projects"]) EXPECT_EQ(row["clips_count"], 3);
  const auto titles = *library::search_library(lib, sink, "moment 2");
  EXPECT_FALSE(titles["clips"].empty()) << "the clips' titles came with the whole records";

  // Written whole: the next start reads nothing in the background.
  lib.write_index();
  auto again = *library::Library::open(root);
  EXPECT_EQ(*library::list_projects_page(again, sink, asked), after);
  EXPECT_FALSE(again.indexing().has_value());
}
