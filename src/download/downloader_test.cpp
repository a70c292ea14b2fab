#include "download/downloader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "testing/temp_dir.hpp"

namespace download {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

// Sets a file's modification time to a whole number of milliseconds.
void set_modified_ms(const fs::path& path, std::int64_t ms) {
  timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1'000'000 + 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Fixture {
  TempDir dir;
  fs::path shipped = dir / "bin" / "yt-dlp";
  Downloader downloader = Downloader::create(shipped, dir / "data");

  Fixture() {
    write_text(shipped, "twelve bytes");
    set_modified_ms(shipped, 1'700'000'000'123);
  }
};

TEST(Shipped, FactsOfAFile) {
  Fixture f;
  EXPECT_EQ(Shipped::of(f.shipped), (Shipped{12, 1'700'000'000'123}));

  fs::create_symlink(f.shipped, f.dir / "link");
  EXPECT_EQ(Shipped::of(f.dir / "link"), (Shipped{12, 1'700'000'000'123}));

  EXPECT_EQ(Shipped::of(f.dir / "bin").error(), (f.dir / "bin").string() + " is not a file");
  EXPECT_FALSE(Shipped::of(f.dir / "missing").has_value());

  set_modified_ms(f.shipped, -5000);
  EXPECT_EQ(Shipped::of(f.shipped)->modified_ms, 0u);
}

TEST(Downloader, WorkingCopyPaths) {
  auto d = Downloader::create("/opt/app/yt-dlp", "/data/app");
  EXPECT_EQ(d.shipped(), fs::path("/opt/app/yt-dlp"));
  EXPECT_EQ(d.copy(), fs::path("/data/app/downloader/yt-dlp"));
  EXPECT_EQ(d.record(), fs::path("/data/app/downloader/shipped.json"));
}

TEST(Downloader, CopyIsCurrentOnlyWhileItsRecordMatchesTheShippedFile) {
  const std::string matching = R"({"bytes":12,"modified_ms":1700000000123})";
  struct Case {
    const char* label;
    bool make_copy;
    std::optional<std::string> record;  // nullopt: no record
    bool current;
  };
  const Case cases[] = {
      {"no downloader folder", false, std::nullopt, false},
      {"copy and matching record", true, matching, true},
      {"extra keys and spacing are fine", true, R"({ "modified_ms": 1700000000123, "bytes": 12, "v": 1 })", true},
      {"record without copy", false, matching, false},
      {"copy without record", true, std::nullopt, false},
      {"other size", true, R"({"bytes":13,"modified_ms":1700000000123})", false},
      {"other time", true, R"({"bytes":12,"modified_ms":1700000000124})", false},
      {"empty array", true, "[]", false},
      {"array form", true, "[12,1700000000123]", false},
      {"truncated object", true, R"({"bytes":12,"modif)", false},
      {"missing key", true, R"({"bytes":12})", false},
      {"fractional number", true, R"({"bytes":12.5,"modified_ms":1700000000123})", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.make_copy) write_text(f.downloader.copy(), "copy");
    if (c.record) write_text(f.downloader.record(), *c.record);
    EXPECT_EQ(f.downloader.copy_is_current(), c.current) << c.label;
    EXPECT_EQ(f.downloader.program(), c.current ? f.downloader.copy() : f.shipped) << c.label;
  }
}

TEST(Downloader, ChangedShippedFileSendsRunsBackToIt) {
  Fixture f;
  write_text(f.downloader.copy(), "copy");
  write_text(f.downloader.record(), R"({"bytes":12,"modified_ms":1700000000123})");
  ASSERT_TRUE(f.downloader.copy_is_current());

  set_modified_ms(f.shipped, 1'800'000'000'000);
  EXPECT_FALSE(f.downloader.copy_is_current());
  EXPECT_EQ(f.downloader.program(), f.shipped);
}

TEST(Downloader, CopyThatIsAFolderOrABareShippedNameIsNeverCurrent) {
  Fixture f;
  fs::create_directories(f.downloader.copy());
  write_text(f.downloader.record(), R"({"bytes":12,"modified_ms":1700000000123})");
  EXPECT_FALSE(f.downloader.copy_is_current());

  auto bare = Downloader::create("yt-dlp", f.dir / "data");
  EXPECT_FALSE(bare.copy_is_current());
  EXPECT_EQ(bare.program(), fs::path("yt-dlp"));
}

}  // namespace
}  // namespace download
