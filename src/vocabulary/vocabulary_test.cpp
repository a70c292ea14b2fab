/*
 * Exercises a Vocabulary that keeps corrections in a JSON file, both directly and through the
 * command functions over it. Each test has its own TempDir, and the checks look at returned values
 * as well as the text and file names left on disk. The early tests fix how input is normalised,
 * refused, sorted and laid out; later ones damage the file, block writes, race threads and kill
 * processes. In the thread and kill tests, a set-aside copy would mean that a torn file had been
 * read.
 */
#include "vocabulary/vocabulary.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "commands/table.hpp"
#include "testing/temp_dir.hpp"
#include "util/random.hpp"
#include "vocabulary/commands.hpp"

namespace vocabulary {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

class VocabularyTest : public ::testing::Test {
 protected:
  // Declared before vocab, whose initialiser needs the path, and so destroyed after it.
  testing_support::TempDir dir;
  Vocabulary vocab{dir / "vocabulary.json"};

  // Returns the contents, not the names, of the set-aside copies. Directory order is unspecified,
  // so callers compare a single element or only the count.
  std::vector<std::string> set_aside() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("vocabulary.json.damaged-")) out.push_back(read_text(e.path()));
    return out;
  }
};

// All rows run against one vocabulary, so the accepted ones add up to the list checked at the end.
// The normalised heard word is compared with the meant text as typed: "hello" to "Hello" is
// stored, while "Hello" to "hello" becomes equal and is refused.
TEST_F(VocabularyTest, RememberNormalisesAndRefusesInOrder) {
  struct Case {
    std::string heard, meant;
    std::optional<Entry> stored;
    std::string refusal;
  };
  const Case cases[] = {
      {"  *Hello*!!", "Hallo", Entry{"hello", "hello", "Hallo"}, ""},
      {"Rock'n'roll", "  rock and roll ", Entry{"rock'n'roll", "rock'n'roll", "rock and roll"}, ""},
      {"hello", "Hello", Entry{"hello", "hello", "Hello"}, ""},  // only capitals differ: accepted
      {"ÉTÉ", "summer", Entry{"été", "été", "summer"}, ""},
      // A closing vowel sign is alphabetic, a fraction numeric: both stay.
      {"नमस्ते!", "namaste", Entry{"नमस्ते", "नमस्ते", "namaste"}, ""},
      {"(x²)", "x squared", Entry{"x²", "x²", "x squared"}, ""},
      {"New York", "NYC", std::nullopt, std::string(kOneWord)},
      {"!!!", "x", std::nullopt, std::string(kOneWord)},
      {"", "", std::nullopt, std::string(kOneWord)},  // heard is tested first
      {"Hello", "hello", std::nullopt, std::string(kSomethingDifferent)},
      {"word", "   ", std::nullopt, std::string(kSomethingDifferent)},
      // Bounded and free of control characters on both sides; edges are trimmed first.
      {std::string(kLongestCorrection, 'w'), "x", Entry{std::string(kLongestCorrection, 'w'), std::string(kLongestCorrection, 'w'), "x"}, ""},
      {std::string(kLongestCorrection + 1, 'w'), "x", std::nullopt, std::string(kTooLong)},
      {"word", std::string(1 << 20, 'm'), std::nullopt, std::string(kTooLong)},
      {"word", std::string(" ", 1) + std::string(kLongestCorrection, 'm') + "\n", Entry{"word", "word", std::string(kLongestCorrection, 'm')}, ""},
      {std::string("wo\0rd", 5), "word", std::nullopt, std::string(kControl)},
      {"word", std::string("wo\0rd", 5), std::nullopt, std::string(kControl)},
      {"word", "two\nlines", std::nullopt, std::string(kControl)},
  };
  for (const auto& c : cases) {
    auto entry = vocab.remember(c.heard, c.meant);
    if (c.stored) {
      // ASSERT, not EXPECT: the next line dereferences entry, which holds no value after a
      // refusal.
      ASSERT_TRUE(entry) << c.heard << ": " << entry.error();
      EXPECT_EQ(*entry, *c.stored);
    } else {
      ASSERT_FALSE(entry) << c.heard;
      EXPECT_EQ(entry.error(), c.refusal) << c.heard;
    }
  }
  // One entry per heard word; the newer wins.
  EXPECT_EQ(vocab.list(), (std::vector<Entry>{{"hello", "hello", "Hello"},
                                              {"word", "word", std::string(kLongestCorrection, 'm')},
                                              {"नमस्ते", "नमस्ते", "namaste"},
                                              {"rock'n'roll", "rock'n'roll", "rock and roll"},
                                              {"été", "été", "summer"},
                                              {std::string(kLongestCorrection, 'w'), std::string(kLongestCorrection, 'w'), "x"},
                                              {"x²", "x²", "x squared"}}));
}

// The two apples tie once case is ignored, so they keep the file's order, a before a2, ahead of
// banana and cherry. The rows also show what the reader accepts: keys in another order, an unknown
// key "x", and an entry written as a bare array.
TEST_F(VocabularyTest, ListIsSortedByMeantIgnoringCaseAndStable) {
  write_text(vocab.file(), R"([{"id":"b","heard":"b","meant":"banana"},{"meant":"Apple","heard":"a","id":"a","x":1},
                               ["c","c","cherry"],{"id":"a2","heard":"a2","meant":"apple"}])");
  std::vector<std::string> ids;
  for (const auto& e : vocab.list()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "a2", "b", "c"}));
}

TEST_F(VocabularyTest, UnreadableFilesListAsEmpty) {
  // The second text is valid JSON but its entry lacks "meant", and the third is an object where a
  // list is expected; both list as empty and raise no error.
  const std::string cases[] = {"not json", R"([{"id":"a","heard":"a"}])", R"({"id":"a"})", ""};
  EXPECT_TRUE(vocab.list().empty()) << "missing file";
  for (const auto& text : cases) {
    write_text(vocab.file(), text);
    EXPECT_TRUE(vocab.list().empty()) << text;
  }
}

// File order and list order can differ: "the" stands before "and" on disk, though list() would put
// "and" first. Forgetting both entries leaves an empty array, not a missing file.
TEST_F(VocabularyTest, FileLayout) {
  ASSERT_TRUE(vocab.remember("teh", "the"));
  ASSERT_TRUE(vocab.remember("adn", "and"));
  EXPECT_EQ(read_text(vocab.file()),
            "[\n  {\n    \"id\": \"teh\",\n    \"heard\": \"teh\",\n    \"meant\": \"the\"\n  },\n"
            "  {\n    \"id\": \"adn\",\n    \"heard\": \"adn\",\n    \"meant\": \"and\"\n  }\n]")
      << "the new entry is appended after the sorted list";
  ASSERT_TRUE(vocab.forget("adn"));
  ASSERT_TRUE(vocab.forget("teh"));
  EXPECT_EQ(read_text(vocab.file()), "[]");
}

TEST_F(VocabularyTest, ForgetRewritesEvenWhenNothingMatches) {
  ASSERT_TRUE(vocab.forget("nothing"));
  EXPECT_EQ(read_text(vocab.file()), "[]") << "a missing file is created empty";
  write_text(vocab.file(), R"([{"id":"b","heard":"b","meant":"b2"},{"id":"a","heard":"a","meant":"a2"}])");
  // Ids match exactly, so "B" does not remove "b". The rewrite still happens and shows in the
  // order on disk: a now precedes b, where the text above had b first.
  ASSERT_TRUE(vocab.forget("B"));
  std::vector<std::string> ids;
  for (const auto& e : vocab.list()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(read_text(vocab.file()).find("\"a\""), std::string::npos);
  EXPECT_LT(read_text(vocab.file()).find("\"a\""), read_text(vocab.file()).find("\"b\"")) << "written sorted";
}

// A change to a file that does not parse starts from an empty list: "keep" is gone from the
// vocabulary, but its exact text survives in the copy.
TEST_F(VocabularyTest, ADamagedFileIsSetAsideBeforeAChange) {
  const std::string damaged = R"([{"id":"keep","heard":"keep","meant":"me"},)";
  write_text(vocab.file(), damaged);
  ASSERT_TRUE(vocab.remember("teh", "the"));
  EXPECT_EQ(vocab.list(), (std::vector<Entry>{{"teh", "teh", "the"}}));
  EXPECT_EQ(set_aside(), std::vector<std::string>{damaged});

  write_text(vocab.file(), "garbage");
  ASSERT_TRUE(vocab.forget("x"));
  // Two copies mean that the second did not replace the first, so each needs a name of its own.
  EXPECT_EQ(set_aside().size(), 2u);
}

TEST_F(VocabularyTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Vocabulary locked(dir / "locked" / "vocabulary.json");
  write_text(locked.file(), "garbage");
  // Without write permission on the folder, nothing in it can be renamed or created, while the
  // file itself can still be read.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto change = locked.remember("teh", "the");
  // Restored before the assertions, because a failing ASSERT returns at once and would leave a
  // folder whose contents cannot be deleted.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_text(locked.file()), "garbage");
}

TEST_F(VocabularyTest, WriteFailureLeavesThePreviousFileWhole) {
  ASSERT_TRUE(vocab.remember("teh", "the"));
  // The parent of this path becomes a regular file, so nothing can be created beneath it. The
  // check accepts whichever system error results.
  Vocabulary blocked(dir / "file-not-folder" / "vocabulary.json");
  write_text(dir / "file-not-folder", "");
  auto change = blocked.remember("adn", "and");
  ASSERT_FALSE(change);
  EXPECT_NE(change.error().find("(os error"), std::string::npos);
  EXPECT_EQ(vocab.list().size(), 1u);
}

TEST_F(VocabularyTest, ConcurrentWritersNeverShareAPartialFile) {
  std::vector<std::thread> threads;
  // Counted in the threads and checked after the join, so the assertion itself runs on the test's
  // thread.
  std::atomic<int> failures = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        if (!vocab.remember("w" + std::to_string(t), "v" + std::to_string(i))) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(vocab.list().empty()) << "the file is always whole";
  EXPECT_TRUE(set_aside().empty());
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().string().ends_with(".partial")) << e.path();
}

TEST_F(VocabularyTest, KillsDuringChangesLeaveAtMostTheOnePartialFile) {
  ASSERT_TRUE(vocab.remember("teh", "the"));
  // A child process changes the corrections in a loop and is killed at a
  // random moment, again and again.
  for (int round = 0; round < 300; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Never ends, so the child cannot return into the test and run the fixture's clean-up on the
      // parent's folder. With i % 5 it uses only the words w0 to w4, which keeps the file small.
      for (int i = 0;; ++i)
        (void)remember_correction("w" + std::to_string(i % 5), "v" + std::to_string(i), dir.path());
    }
    // The varying delay, bounded by 4000 microseconds or 4 ms, lets the kill land at different
    // points of a change. Waiting for the child afterwards ensures it is gone before the next
    // round.
    std::this_thread::sleep_for(std::chrono::microseconds(util::random_below(4000)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    auto name = e.path().filename().string();
    // A killed writer cannot remove its own partial file; with one fixed name, 300 kills still
    // leave at most one.
    if (name != "vocabulary.json" && name != "vocabulary.json.partial") left.push_back(name);
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
  EXPECT_FALSE(vocab.list().empty()) << "the file is always whole";
  EXPECT_TRUE(set_aside().empty());
}

// Success has two forms: an empty optional when there is nothing to write, else the path of the
// copy. The copy drops the ids and follows list order, "and" before "the", though they were
// remembered the other way round.
TEST_F(VocabularyTest, RunCopy) {
  auto none = vocab.write_for_run(dir / "job");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(dir / "job" / "vocabulary.json"));
  ASSERT_TRUE(vocab.remember("teh", "the"));
  ASSERT_TRUE(vocab.remember("adn", "and"));
  auto written = vocab.write_for_run(dir / "job");
  ASSERT_TRUE(written && *written);
  EXPECT_EQ(**written, dir / "job" / "vocabulary.json");
  EXPECT_EQ(read_text(**written),
            "[\n  {\n    \"heard\": \"adn\",\n    \"meant\": \"and\"\n  },\n  {\n    \"heard\": \"teh\",\n"
            "    \"meant\": \"the\"\n  }\n]");
}

TEST_F(VocabularyTest, Commands) {
  const auto app = dir.path();
  auto entry = remember_correction(" Colour ", "color", app);
  ASSERT_TRUE(entry);
  EXPECT_EQ(json::compact(*entry), R"({"id":"colour","heard":"colour","meant":"color"})");
  EXPECT_EQ(json::compact(*list_vocabulary(app)), R"([{"id":"colour","heard":"colour","meant":"color"}])");
  EXPECT_EQ(forget_correction("colour", app).value(), nullptr);
  EXPECT_EQ(json::compact(*list_vocabulary(app)), "[]");
  EXPECT_EQ(remember_correction("Colour", "colour", app).error(), kSomethingDifferent);
  // Arguments are read by the command table before the body.
  auto missing = commands::read_arguments(*commands::find_command("remember_correction"), {{"meant", 3}});
  // Here heard is absent and meant is a number, yet the message names heard, the first argument.
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("invalid args `heard` for command `remember_correction`"), std::string::npos);
  EXPECT_NE(commands::read_arguments(*commands::find_command("forget_correction"), {{"id", 1}}).error().find("invalid args `id`"),
            std::string::npos);
}

}  // namespace
}  // namespace vocabulary
