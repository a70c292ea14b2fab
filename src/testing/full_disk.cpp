/*
 * Forks a child that mounts a one-megabyte tmpfs, fills it and runs the caller's functions on it,
 * and brings one string back over a pipe. The string's first character carries the outcome: 'S'
 * and a reason when no full disk could be had, 'A' and the answer otherwise. Both functions run in
 * the child, so what they change in memory is lost to the caller.
 */
#include "testing/full_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "testing/temp_dir.hpp"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Writes into one file until the disk takes no byte more.
std::string fill(const fs::path& root) {
  int fd = ::open((root / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("could not create the filler: ") + std::strerror(errno);
  const std::string block(65536, '\0');
  // A write that fails or falls short ends the pass of its size; the one-byte pass ends only when
  // not a single byte fits.
  for (std::size_t size : {std::size_t{65536}, std::size_t{4096}, std::size_t{1}})
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
  struct statvfs st {};
  if (::statvfs(root.c_str(), &st) != 0 || st.f_bavail != 0) return "the disk still has room";
  return {};
}

// The child's part: answers 'A' and the answer, or 'S' and why no disk was made.
[[noreturn]] void run_child(int out, const fs::path& mount_point,
                            const std::function<void(const fs::path&)>& prepare,
                            const std::function<std::string(const fs::path&)>& read) {
  // _exit runs no destructors, so the child's copy of the parent's TempDir is not destroyed here.
  auto skip = [&](const std::string& why) {
    write_all(out, "S" + why + ": " + std::strerror(errno));
    ::_exit(0);
  };
  if (::unshare(CLONE_NEWNS) != 0) skip("no mount namespace of its own");
  // Without this, the tmpfs mounted next would spread to the parent's namespace wherever "/" is
  // shared.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) skip("mounts could not be made private");
  if (::mount("tolvo-full-disk", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
    skip("no tmpfs could be mounted");
  std::string answer;
  try {
    prepare(mount_point);
    if (auto failed = fill(mount_point); !failed.empty()) {
      // The reason is already in `failed`; this keeps skip from adding a stale error to it.
      errno = 0;
      skip(failed);
    }
    answer = "A" + read(mount_point);
  } catch (const std::exception& e) {
    answer = std::string("A(threw) ") + e.what();
  }
  write_all(out, answer);
  ::_exit(0);
}

}  // namespace

FullDiskRun on_full_disk(const std::function<void(const fs::path&)>& prepare,
                         const std::function<std::string(const fs::path&)>& read) {
  TempDir mount_point;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, "no pipe", {}};
  pid_t pid = ::fork();
  if (pid < 0) return {false, "no child process", {}};
  if (pid == 0) {
    ::close(pipe_fds[0]);
    run_child(pipe_fds[1], mount_point.path(), prepare, read);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buf[4096];
  // Reads to the end before waiting for the child: one with more to say than the pipe holds would
  // block in write and never exit.
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Counts as made, so a crash inside `prepare` or `read` reaches the test as an answer, not as a
  // skip.
  if (got.empty()) return {true, {}, "(the child ended without an answer, wait status " + std::to_string(status) + ")"};
  if (got.front() == 'S') return {false, got.substr(1), {}};
  return {true, {}, got.substr(1)};
}

}  // namespace testing_support
