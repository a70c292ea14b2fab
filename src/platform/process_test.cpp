/*
 * Runs real children, mostly short /bin/sh scripts, through spawn and run_to_end and checks what
 * comes back: lines, raw bytes, exit codes, signals and start failures. Tests of events drain a
 * Child to its terminated event or wait for it; the others look at a finished Output. Several
 * prove their point by timing, so a script's sleep and the bound checked against it belong
 * together. The registry of children is shared by the whole process, so a child left running would
 * upset the test that counts them.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using platform::ChildEvent;
using Kind = platform::ChildEvent::Kind;

// The last value is with_stdin; own_group and private_files keep their defaults, so a kill reaches
// whatever the script starts in its group.
platform::Command sh(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, {}, {}, false}; }

struct Seen {
  std::vector<std::string> out, err;
  std::vector<std::string> unfinished;  // lines that ended without a line feed
  platform::ExitStatus status;
};

// Ends when next() has nothing more, which is after the terminated event. The texts of both
// streams are told apart, but their order relative to each other is lost.
Seen drain(platform::Child& child) {
  Seen seen;
  while (auto e = child.next()) {
    if (e->kind == Kind::stdout_line) seen.out.push_back(e->text);
    if (e->kind == Kind::stderr_line) seen.err.push_back(e->text);
    if (e->kind == Kind::terminated) seen.status = e->status;
    if (e->unfinished) seen.unfinished.push_back(e->text);
  }
  return seen;
}

TEST(Process, DeliversWholeLinesOfBothStreamsAndTheExitCode) {
  // The doubled backslashes leave the escapes to the shell's printf. The expected "a\xEF\xBF\xBD"
  // "b" is split because a hex escape would otherwise take the b as a further digit.
  struct Case {
    const char* script;
    std::vector<std::string> out, err;
    std::optional<int> code;
    std::vector<std::string> unfinished = {};
  } cases[] = {
      // pieces of one line written apart arrive as one line
      {"printf 'ab'; sleep 0.05; printf 'cd\\nef\\n'; echo oops >&2; exit 3", {"abcd", "ef"}, {"oops"}, 3},
      // a last line without a line feed is still delivered; CR LF endings lose the CR
      {"printf 'one\\r\\ntwo'; printf 'x' >&2", {"one", "two"}, {"x"}, 0, {"two", "x"}},
      // a character split across two writes is not garbled
      {"printf '\\303'; sleep 0.05; printf '\\251t\\n'", {"\xC3\xA9t"}, {}, 0},
      // invalid bytes are replaced per line
      {"printf 'a\\377b\\n'", {"a\xEF\xBF\xBD" "b"}, {}, 0},
      {"true", {}, {}, 0},
  };
  for (const auto& c : cases) {
    auto child = platform::spawn(sh(c.script));
    ASSERT_TRUE(child) << child.error();
    Seen seen = drain(*child);
    EXPECT_EQ(seen.out, c.out) << c.script;
    EXPECT_EQ(seen.err, c.err) << c.script;
    EXPECT_EQ(seen.status.code, c.code) << c.script;
    EXPECT_EQ(seen.unfinished, c.unfinished) << c.script;
  }
}

TEST(Process, EnvironmentIsLaidOverTheInheritedOne) {
  ::setenv("TOLVO_PROCESS_TEST_INHERITED", "kept", 1);
  ::setenv("TOLVO_PROCESS_TEST_REPLACED", "old", 1);
  // An empty value still replaces the inherited "old", hence nothing between the two slashes of
  // "kept//x y".
  auto out = platform::run_to_end({"/bin/sh",
                                   {"-c", "echo \"$TOLVO_PROCESS_TEST_INHERITED/$TOLVO_PROCESS_TEST_REPLACED/$EXTRA\""},
                                   {{"TOLVO_PROCESS_TEST_REPLACED", ""}, {"EXTRA", "x y"}},
                                   {},
                                   false});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_bytes, "kept//x y\n");
}

TEST(Process, RunToEndCollectsRawBytes) {
  auto out = platform::run_to_end(sh("printf 'a\\377\\n'; printf 'e1\\ne2' >&2; exit 7"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "a\xFF\n");
  EXPECT_EQ(out->stderr_bytes, "e1\ne2");
  EXPECT_EQ(out->status.code, 7);
  EXPECT_FALSE(out->status.success());

  // More than a pipe and a read hold comes whole and in order.
  auto long_out = platform::run_to_end(sh("seq 1 400000"));
  ASSERT_TRUE(long_out);
  std::string expected;
  for (int i = 1; i <= 400000; ++i) expected += std::to_string(i) + "\n";
  // The numbers 1 to 400000 with their line feeds make 2688895 bytes, above the 2097152 asked for
  // here.
  ASSERT_GT(expected.size(), std::size_t{2} << 20);
  EXPECT_TRUE(long_out->stdout_bytes == expected);

  // Handed to a sink instead, the bytes come in order while the child still
  // runs (it goes on only once the sink has had its first part), and none is
  // kept; standard error is kept as before.
  const std::string mark = ::testing::TempDir() + "/tolvo-sink-had-the-first-part-" + std::to_string(::getpid());
  // A mark left over from before would let the child go on without waiting for the sink.
  std::remove(mark.c_str());
  auto streamed = sh("seq 1 400000; printf 'half' >&2; while [ ! -e '" + mark + "' ]; do sleep 0.01; done; printf 'x\\377'");
  // Were the sink called only after the end, the child would wait for the mark for ever; the limit
  // turns that into a failed timed_out check.
  streamed.time_limit = std::chrono::minutes(2);
  std::string sunk;
  streamed.stdout_sink = [&](std::string_view bytes) {
    sunk.append(bytes);
    // The child writes nothing past the numbers until the mark exists, so the size meets
    // expected.size() exactly once; the last two bytes then take it beyond.
    if (sunk.size() == expected.size()) std::fclose(std::fopen(mark.c_str(), "w"));
  };
  auto sunk_out = platform::run_to_end(streamed);
  std::remove(mark.c_str());
  ASSERT_TRUE(sunk_out);
  EXPECT_FALSE(sunk_out->timed_out);
  EXPECT_TRUE(sunk == expected + "x\xFF");
  EXPECT_TRUE(sunk_out->stdout_bytes.empty());
  EXPECT_EQ(sunk_out->stderr_bytes, "half");
}

TEST(Process, MissingProgramIsAStartFailure) {
  auto child = platform::spawn({"/nonexistent/program", {}, {}, {}, false});
  ASSERT_FALSE(child);
  EXPECT_NE(child.error().find("No such file"), std::string::npos) << child.error();
  auto bare = platform::run_to_end({"tolvo-no-such-program-anywhere", {}, {}, {}, false});
  EXPECT_FALSE(bare);
}

TEST(Process, KillStopsTheWholeGroupAndReportsNoExitCode) {
  // The shell starts a grandchild holding the pipes open; killing the group ends both.
  auto child = platform::spawn(sh("sleep 30 & echo started; wait"));
  ASSERT_TRUE(child);
  // The echo comes after the background sleep is started, so this line shows that the grandchild
  // exists before the kill.
  auto first = child->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "started");
  // Taken before the wait and used after it: the handle must still answer once the child is
  // reaped, and then refuse to signal.
  auto handle = child->handle();
  EXPECT_TRUE(handle.running());
  EXPECT_TRUE(handle.kill());
  auto status = child->wait();
  EXPECT_FALSE(status.code);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_FALSE(handle.running());
  EXPECT_FALSE(handle.kill()) << "a reaped child is never signalled";
}

TEST(Process, ExitEndsTheRunEvenWhenAGrandchildKeepsThePipesOpen) {
  auto start = std::chrono::steady_clock::now();
  auto child = platform::spawn(sh("(sleep 3; echo late) & echo done"));
  ASSERT_TRUE(child);
  Seen seen = drain(*child);
  EXPECT_EQ(seen.out, std::vector<std::string>{"done"});
  EXPECT_EQ(seen.status.code, 0);
  // The grandchild holds the pipes for 3 seconds, so finishing within 2 shows that the shell's
  // exit ended the run, not the end of the streams.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Process, StdinIsWrittenAndAClosedReaderIsAnErrorNotASignal) {
  platform::Command cat{"/bin/cat", {}, {}, {}, true};
  auto child = platform::spawn(cat);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->write_stdin("hello\nwor"));
  ASSERT_TRUE(child->write_stdin("ld\n"));
  // cat exits only at the end of its input; without this the drain would never finish.
  child->close_stdin();
  Seen seen = drain(*child);
  EXPECT_EQ(seen.out, (std::vector<std::string>{"hello", "world"}));

  platform::Command quits{"/bin/sh", {"-c", "exec 0<&-; sleep 0.05"}, {}, {}, true};
  auto gone = platform::spawn(quits);
  ASSERT_TRUE(gone);
  // Waiting first makes sure the reader is gone before the write.
  gone->wait();
  std::string big(1 << 17, 'x');
  auto wrote = gone->write_stdin(big);
  EXPECT_FALSE(wrote);
}

TEST(Process, StopAllChildrenEndsEveryRegisteredChild) {
  auto a = platform::spawn(sh("sleep 30"));
  auto b = platform::spawn(sh("sleep 30"));
  ASSERT_TRUE(a && b);
  EXPECT_GE(platform::running_children(), 2u);
  EXPECT_GE(platform::stop_all_children(), 2u);
  EXPECT_EQ(a->wait().signal, SIGKILL);
  EXPECT_EQ(b->wait().signal, SIGKILL);
  // Counted after both waits, since a signalled child stays registered until it is reaped.
  EXPECT_EQ(platform::running_children(), 0u);
}

TEST(Process, RunToEndStopsAChildAtItsTimeLimit) {
  auto slow = sh("sleep 30");
  slow.time_limit = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  auto out = platform::run_to_end(slow);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->status.signal, SIGKILL);
  // Far below the script's 30 seconds, yet leaving a slow machine ample room above the 200 ms
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  auto quick = sh("echo fine");
  quick.time_limit = std::chrono::seconds(20);
  auto done = platform::run_to_end(quick);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->timed_out);
  EXPECT_EQ(done->stdout_bytes, "fine\n");
}

TEST(Process, AChildOutlivesTheThreadThatStartedIt) {
  // Children end with the application, not with whichever thread asked for them.
  std::optional<platform::Child> child;
  std::thread([&] { child.emplace(*platform::spawn(sh("sleep 30"))); }).join();
  // On Linux a parent-death signal is tied to the thread that created the child; the pause gives
  // such a kill time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(child->handle().running());
  EXPECT_TRUE(child->kill());
  EXPECT_EQ(child->wait().signal, SIGKILL);
}

TEST(Process, AWorkingFolderThatCannotBeEnteredIsAStartFailure) {
  auto in_missing = sh("pwd");
  in_missing.working_directory = "/nonexistent/folder";
  auto out = platform::run_to_end(in_missing);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find("No such file"), std::string::npos) << out.error();
  in_missing.working_directory = "/";
  out = platform::run_to_end(in_missing);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_bytes, "/\n");
}

// A signal ignored in the parent stays ignored across exec, so the child has the default only if
// it is restored before the program starts.
TEST(Process, ChildrenStartWithSigpipeAtItsDefault) {
  // yes(1) ends by SIGPIPE when head closes the pipe; an ignored SIGPIPE would make it spin on EPIPE errors.
  auto out = platform::run_to_end(sh("yes | head -n 2"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "y\ny\n");
}

}  // namespace
