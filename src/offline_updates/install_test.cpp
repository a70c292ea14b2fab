// What a signed release may unpack: plain files, folders and links that stay
// inside the new folder; set-user and set-group bits never survive.
#include "offline_updates/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "testing/temp_dir.hpp"

namespace offline_updates {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

// One member of a hand-made tar archive (ustar), so that device nodes and
// FIFOs can be put in without the rights to make them.
struct Member {
  std::string name;
  char type = '0';  // '0' file, '5' folder, '2' link, '1' hard link, '3' character device, '6' FIFO
  unsigned mode = 0644;
  // Contents of a type '0' member, or the name a link points to for types '2' and '1'. Folders,
  // devices and FIFOs leave it empty.
  std::string body_or_target;
};

// Writes each member as a 512-byte header followed, for files, by the body filled up to a multiple
// of 512. Members keep the order given, which matters for hard links: their target has to be
// unpacked before them.
std::string tar_of(const std::vector<Member>& members) {
  std::string out;
  for (const auto& m : members) {
    // Starting from zeros leaves unset fields empty and ends shorter texts with a NUL. Text is
    // written at its own length, so what is put in a field has to fit it.
    std::string h(512, '\0');
    auto put = [&](std::size_t at, std::size_t width, const std::string& text) { h.replace(at, text.size(), text); (void)width; };
    // Numbers are octal digits padded with zeros to one less than the field, whose last byte stays
    // NUL: mode 0644 in a field of 8 becomes "0000644".
    auto octal = [&](std::size_t at, std::size_t width, unsigned long long value) {
      put(at, width, fmt::format("{:0{}o}", value, width - 1));
    };
    // Only plain files carry data. A link has to state size 0, or the reader would take the next
    // header for its contents.
    const bool has_body = m.type == '0';
    put(0, 100, m.name);
    octal(100, 8, m.mode);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, has_body ? m.body_or_target.size() : 0);
    octal(136, 12, 1'700'000'000);
    h[156] = m.type;
    if (!has_body) put(157, 100, m.body_or_target);
    put(257, 6, std::string("ustar\0", 6));
    put(263, 2, "00");
    // Major 1 and minor 3 name the null device on Linux; the fields stay zero for other types.
    octal(329, 8, m.type == '3' ? 1 : 0);
    octal(337, 8, m.type == '3' ? 3 : 0);
    // The checksum is summed over the header with its own field read as eight blanks, so the
    // blanks go in first. Afterwards the field holds six octal digits, a NUL and the last of those
    // blanks.
    h.replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    put(148, 8, fmt::format("{:06o}", sum));
    h[154] = '\0';
    out += h;
    if (has_body) {
      out += m.body_or_target;
      // The outer remainder keeps a full block from gaining another: a body of 4 bytes gets 508
      // zeros, one of 512 or of 0 gets none.
      out.append((512 - m.body_or_target.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

class UnpackedRelease : public ::testing::Test {
 protected:
  UnpackedRelease() {
    write_text(install_dir / "tolvoclip", "#!/bin/sh\necho old\n");
    fs::permissions(install_dir / "tolvoclip", fs::perms::owner_all);
    settings.install_dir = install_dir;
    settings.main_program = "tolvoclip";
  }

  // Installs a package of the program and `extra`.
  std::expected<void, std::string> install(std::vector<Member> extra) {
    std::vector<Member> members = {{"./", '5', 0755, ""}, {"./tolvoclip", '0', 0755, "#!/bin/sh\necho new\n"}};
    members.insert(members.end(), extra.begin(), extra.end());
    // The counter gives each package of a test its own name, as one test installs several in a
    // row.
    const auto tar = dir / ("package-" + std::to_string(++made) + ".tar");
    write_text(tar, tar_of(members));
    // gzip replaces the .tar with a .tar.gz, so beside() has only the .gz ending to skip.
    EXPECT_EQ(std::system(("gzip -nf '" + tar.string() + "'").c_str()), 0);
    return install_package(settings, tar.string() + ".gz");
  }

  // Everything beside the install folder other than the packages.
  std::vector<std::string> beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() != ".gz") names.push_back(e.path().filename().string());
    // Folder order is unspecified, so the names are sorted to compare. The install folder is
    // listed too: {"app"} alone means that nothing was left behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before install_dir, which is built from it.
  testing_support::TempDir dir;
  fs::path install_dir = dir / "app";
  Settings settings;
  int made = 0;
};

TEST_F(UnpackedRelease, AnythingButFilesFoldersAndInsideLinksIsRefused) {
  struct Case {
    std::string what;
    std::vector<Member> extra;
  };
  // The link lib/up resolves to "outside" next to the unpacked folder. Read as mere text, here/..
  // would be the root itself, so that case passes only if links are really resolved.
  const Case cases[] = {
      {"a FIFO", {{"./pipe", '6', 0644, ""}}},
      {"a character device", {{"./null", '3', 0666, ""}}},
      {"an absolute link", {{"./passwd", '2', 0777, "/etc/passwd"}}},
      {"a link up and out", {{"./lib/", '5', 0755, ""}, {"./lib/up", '2', 0777, "../../outside"}}},
      // Each link alone ends inside; followed for real, the second leaves.
      {"a link out through another", {{"./here", '2', 0777, "."}, {"./away", '2', 0777, "here/.."}}},
  };
  // The cases share one install folder, so each also starts from what the refusal before it left.
  for (const auto& c : cases) {
    auto installed = install(c.extra);
    ASSERT_FALSE(installed) << c.what;
    // Which text comes back depends on the rights of the test run: tar itself fails where it may
    // not make a device node, otherwise the check after unpacking refuses the entry.
    EXPECT_TRUE(installed.error() == kForeignEntry || installed.error() == kNotUnpacked) << c.what << ": " << installed.error();
    EXPECT_EQ(read_text(install_dir / "tolvoclip"), "#!/bin/sh\necho old\n") << c.what;
    EXPECT_EQ(beside(), std::vector<std::string>{"app"}) << c.what << ": nothing unpacked is left";
  }
}

TEST_F(UnpackedRelease, InsideLinksAndHardLinksInstallWithoutSetIdBits) {
  // A symbolic link's target counts from the link's own folder, so ../lib in lib leads back to
  // lib. A hard link's target is a member name counted from the archive's root.
  auto installed = install({{"./lib/", '5', 02755, ""},
                            {"./lib/data.txt", '0', 0644, "data"},
                            {"./helper", '0', 04755, "#!/bin/sh\n"},
                            {"./grouped", '0', 02755, "#!/bin/sh\n"},
                            {"./data-link", '2', 0777, "lib/data.txt"},
                            {"./lib/self", '2', 0777, "../lib"},
                            {"./data-hard", '1', 0644, "./lib/data.txt"}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(install_dir / "tolvoclip"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_text(install_dir / "data-link"), "data");
  EXPECT_EQ(read_text(install_dir / "data-hard"), "data");
  // Links are checked but not rewritten, so the text is still the one in the package.
  EXPECT_EQ(fs::read_symlink(install_dir / "lib" / "self"), "../lib");
  for (const char* name : {"helper", "grouped", "lib", "tolvoclip"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((install_dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u) << name;
  }
  struct stat helper {};
  ::stat((install_dir / "helper").c_str(), &helper);
  // Clearing the bits turns 04755 into 0755; the execute bits must survive it.
  EXPECT_NE(helper.st_mode & S_IXUSR, 0u) << "still a program";
}

TEST_F(UnpackedRelease, NothingInstalledIsWritableByGroupOrOthers) {
  ::chmod(install_dir.c_str(), 0777);
  auto installed = install({{"./share/", '5', 0777, ""},
                            {"./share/open.txt", '0', 0666, "anyone"},
                            {"./share/tool", '0', 0777, "#!/bin/sh\n"},
                            {"./kept", '0', 0640, "mine"}});
  ASSERT_TRUE(installed) << installed.error();
  struct Case {
    fs::path path;
    mode_t mode;
  };
  // Clearing 022 turns 0777 into 0755 and 0666 into 0644, while 0640 has no such bit to lose. The
  // install folder's mode comes from the folder being replaced, made 0777 above, not from the
  // package's "./" entry.
  const Case cases[] = {{install_dir, 0755},
                        {install_dir / "share", 0755},
                        {install_dir / "share" / "open.txt", 0644},
                        {install_dir / "share" / "tool", 0755},
                        {install_dir / "kept", 0640}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
  }
}

}  // namespace
}  // namespace offline_updates
