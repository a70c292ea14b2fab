/*
 * Checks digest comparison, the naming of partial files and the cache behind require_paths, using
 * small text files in temporary folders. Cache hits cannot be observed directly, so the tests swap
 * a file's bytes, restore its modification time and see whether the change goes unnoticed. The
 * last test uses a named pipe to hold one check in the middle of hashing while another runs. Each
 * test has its own folder, which matters because the cache is keyed by path and lasts for the
 * whole process.
 */
#include "offline_setup/models.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "job_model/models.hpp"
#include "offline_setup/install.hpp"
#include "testing/temp_dir.hpp"

namespace offline_setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::write_text;

// Three small models and their digests.
struct Fixture {
  std::array<std::string, 3> contents{"first model", "second model", "third model"};
  std::array<std::string, 3> digests;
  // The entries view the strings in `digests`, so a Fixture is used where it was built and not
  // copied.
  std::array<ModelFile, 3> table;
  Fixture() {
    const char* names[] = {"one.bin", "two.onnx", "three.onnx"};
    for (std::size_t i = 0; i < 3; ++i) {
      digests[i] = models::sha256_hex(contents[i]);
      // The address stays empty because nothing here downloads.
      table[i] = ModelFile{names[i], "", digests[i]};
    }
  }
  void install(const fs::path& folder) const {
    for (std::size_t i = 0; i < 3; ++i) write_text(folder / table[i].name, contents[i]);
  }
};

// Sets the access time as well, and keeps nanoseconds, which are part of the stamp being compared.
void set_mtime(const fs::path& file, timespec when) {
  timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

timespec mtime(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mtim;
}

TEST(VerifyFile, ComparesTheExactLowerCaseDigest) {
  TempDir dir;
  write_text(dir / "m.bin", "model bytes");
  write_text(dir / "empty.bin", "");
  const std::string digest = models::sha256_hex("model bytes");
  // Spells the same digest in capitals; it must be refused, as must the one cut to 63 characters.
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    fs::path file;
    std::string expected;
    std::optional<std::string> failure;
  } cases[] = {
      {dir / "m.bin", digest, std::nullopt},
      {dir / "empty.bin", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", std::nullopt},
      {dir / "m.bin", upper, std::string(kChecksumFailed)},
      {dir / "m.bin", digest.substr(1), std::string(kChecksumFailed)},
      {dir / "empty.bin", digest, std::string(kChecksumFailed)},
      {dir / "absent.bin", digest, "Install absent.bin before processing videos."},
  };
  for (const auto& c : cases) {
    auto ok = verify_file(c.file, c.expected);
    if (c.failure)
      EXPECT_EQ(ok ? std::string("ok") : ok.error(), *c.failure) << c.file << " " << c.expected;
    else
      EXPECT_TRUE(ok) << c.file << ": " << ok.error();
  }
}

// Only the last extension is replaced, so two models in one folder must not differ by extension
// alone.
TEST(PartialPath, ReplacesTheExtension) {
  EXPECT_EQ(partial_path("/m/ggml-large-v3.bin"), fs::path("/m/ggml-large-v3.partial"));
  EXPECT_EQ(partial_path("/m/face-detector.onnx"), fs::path("/m/face-detector.partial"));
}

TEST(RequirePaths, NamesTheFirstMissingModelInTableOrder) {
  TempDir dir;
  Fixture f;
  write_text(dir / "one.bin", f.contents[0]);
  write_text(dir / "three.onnx", f.contents[2]);
  auto ok = require_paths(dir.path(), f.table);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "Install two.onnx before processing videos.");

  // The first model was verified and remembered before the refusal: bytes
  // swapped under an unchanged size and time are not read again.
  const fs::path first = dir / "one.bin";
  const timespec when = mtime(first);
  // Eleven bytes replace the eleven of "first model", so once the time is restored the stamp is
  // equal and only hashing could reveal the swap.
  write_text(first, std::string(f.contents[0].size(), 'x'));
  set_mtime(first, when);
  write_text(dir / "two.onnx", f.contents[1]);
  EXPECT_TRUE(require_paths(dir.path(), f.table));

  // Seven bytes instead of twelve: the size alone makes the stamp differ, whatever the clock
  // resolution.
  write_text(dir / "two.onnx", "damaged");
  ok = require_paths(dir.path(), f.table);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), kChecksumFailed);
}

// The cache is shown by swapping a file's bytes while keeping its size and
// time: an unchanged stamp is not hashed again; a new time is.
TEST(RequirePaths, HashesOnlyFilesWhoseSizeOrTimeChanged) {
  TempDir dir;
  Fixture f;
  f.install(dir.path());
  ASSERT_TRUE(require_paths(dir.path(), f.table));

  const fs::path first = dir / "one.bin";
  const timespec when = mtime(first);
  write_text(first, std::string(f.contents[0].size(), 'x'));
  set_mtime(first, when);
  EXPECT_TRUE(require_paths(dir.path(), f.table)) << "unchanged stamp: served from the cache";

  // One nanosecond is enough to count as a change. The remainder keeps the field valid: 999999999
  // becomes 0.
  set_mtime(first, timespec{when.tv_sec, (when.tv_nsec + 1) % 1000000000});
  auto ok = require_paths(dir.path(), f.table);
  ASSERT_FALSE(ok) << "a new time: hashed again";
  EXPECT_EQ(ok.error(), kChecksumFailed);

  // The refusal was not remembered, so putting the right bytes back is enough to pass.
  write_text(first, f.contents[0]);
  EXPECT_TRUE(require_paths(dir.path(), f.table));
}

// While one check hashes a file (here a pipe that delivers its bytes only
// when the test writes them), a check the cache answers does not wait.
TEST(RequirePaths, ACachedCheckDoesNotWaitForAnotherChecksHashing) {
  TempDir cached, slow;
  Fixture f;
  f.install(cached.path());
  // Fills the cache for this folder, so the later check on it has nothing to hash.
  ASSERT_TRUE(require_paths(cached.path(), f.table));

  f.install(slow.path());
  const fs::path pipe = slow / "two.onnx";
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // This check passes one.bin and then blocks opening the pipe, which has no writer yet. The
  // non-blocking open below fails until that reader exists, hence the loop.
  auto hashing = std::async(std::launch::async, [&] { return require_paths(slow.path(), f.table); });
  // The pipe has a reader once the first check is hashing it.
  int writer = -1;
  while ((writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) std::this_thread::sleep_for(1ms);

  auto quick = std::async(std::launch::async, [&] { return require_paths(cached.path(), f.table); });
  const bool answered = quick.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the cached check waited for the hashing";
  // Proves that the first check was still hashing; had it finished, the quick answer would show
  // nothing.
  EXPECT_EQ(hashing.wait_for(0s), std::future_status::timeout);

  ::fcntl(writer, F_SETFL, 0);
  // Closing the writer afterwards gives the reader its end of file, without which the hashing loop
  // would not finish.
  ASSERT_EQ(::write(writer, f.contents[1].data(), f.contents[1].size()),
            static_cast<ssize_t>(f.contents[1].size()));
  ::close(writer);
  EXPECT_TRUE(hashing.get());
  if (answered) {
    EXPECT_TRUE(quick.get());
  }
}

}  // namespace
}  // namespace offline_setup
