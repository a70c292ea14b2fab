/*
 * Exercises respond() end to end against real files in a temporary folder. The fixture lays out an
 * allowed application folder, a folder outside it, links between the two, secrets, a FIFO and
 * large sparse files, then opens the scope on the application folder. Most tests are tables of
 * cases: each row becomes a request URL, goes through the scope check and the open file, and the
 * status, headers and body that come back are compared with the row. Bodies are read back through
 * the file slice, as a streaming caller would do.
 */
#include "asset/respond.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "asset/range.hpp"
#include "asset/url.hpp"
#include "testing/temp_dir.hpp"

namespace asset {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text;

// Byte i holds i % 251, so a slice read from the wrong offset shows up as different bytes: byte
// 900 is 147, byte 901 is 148. The period 251 is odd, so an offset wrong by a power of two is
// noticed as well.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// The body as the caller would stream it, in small pieces.
std::string consume(const Response& r) {
  if (const auto* bytes = std::get_if<std::string>(&r.body)) return *bytes;
  const auto& slice = std::get<FileSlice>(r.body);
  std::string out;
  char piece[4096];
  while (true) {
    // The offset passed is the count of bytes already collected, so it is relative to the start of
    // the slice and not of the file.
    auto n = slice.read(out.size(), piece);
    // A failed read ends the loop like the end of the slice does; the caller then sees a short
    // body and its comparison fails.
    if (!n || *n == 0) break;
    out.append(piece, *n);
  }
  return out;
}

// Each test gets its own folder and its own scope, so a grant made in one test cannot change the
// outcome of another. The members are built in order: the paths need dir first.
class RespondTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  fs::path app = dir / "app";
  fs::path outside = dir / "outside";
  Scope scope;
  std::string bytes = pattern(1000);

  void SetUp() override {
    write_text(app / "a.bin", bytes);
    write_text(app / "empty.bin", "");
    // "%zz" is not a valid escape; the name checks that such a percent sign reaches the file
    // system unchanged.
    write_text(app / "100%zz.bin", "literal percent");
    write_text(app / "sub" / "x.txt", "x");
    write_text(app / "cookies.txt", "# Netscape HTTP Cookie File");
    write_text(app / "session.json", R"({"token":"secret"})");
    write_text(app / "local" / "library.sqlite3", "SQLite format 3");
    write_text(app / "local" / "library.sqlite3-wal", "wal");
    write_text(outside / "x.mp4", "outside");
    fs::create_directories(app / "folder");
    // The target comes first, the link second: escape.mp4 sits in the allowed folder but leads out
    // of it, sneaky.txt leads to a secret, and inner.bin leads to an ordinary file.
    fs::create_symlink(outside / "x.mp4", app / "escape.mp4");
    fs::create_symlink(app / "cookies.txt", app / "sneaky.txt");
    fs::create_symlink(app / "a.bin", app / "inner.bin");
    ::mkfifo((app / "pipe").c_str(), 0600);
    // The sizes are picked against the cuts on range answers: 5,000,000 is above the 1,024,000
    // bytes of an open range, and 100,000,000 is above the 67,108,864 bytes (64 MiB) of an
    // explicit one.
    sized(app / "big.bin", 5'000'000);
    sized(app / "huge.bin", 100'000'000);
    scope.allow_app_data(app);
  }

  // A sparse file of `size` zero bytes.
  static void sized(const fs::path& path, std::uint64_t size) {
    // resize_file needs a file that exists, so an empty one is created and closed first.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
  }

  static std::string url(const fs::path& path) { return url_under(kAssetBase, path); }

  // Asks with the fixture's scope, the default page scheme and whole_ranges left false. The
  // request is filled by position, so the arguments here must follow the order of the fields of
  // Request.
  Response get(const std::string& uri, std::optional<std::string> range = {}, std::string method = "GET",
               std::optional<std::string> origin = {}) {
    return respond(Request{std::move(method), uri, std::move(range), std::move(origin)}, scope);
  }
};

// Each row is sent for a.bin, 1000 bytes long, so valid positions run from 0 to 999. A suffix
// longer than the file, "bytes=-5000", starts at 0, and an end past the file is brought back to
// 999. These ranges are all shorter than the cuts, so none is shortened by them.
TEST_F(RespondTest, RangesOnAThousandByteFile) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    // Left at zero by the 416 rows, which have no body to compare.
    std::uint64_t start = 0, length = 0;
  };
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=0-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"  bytes=10-20 ", 206, "bytes 10-20/1000", 10, 11},  // white space around the value ignored
      // Loose forms HTTP does not allow: signs and white space inside.
      {"bytes=+1-2", 416, "bytes */1000"},
      {"bytes=+5-+9", 416, "bytes */1000"},
      {"bytes=1 -2", 416, "bytes */1000"},
      {"bytes=1- 2", 416, "bytes */1000"},
      {"bytes= 10-20", 416, "bytes */1000"},
      {"bytes=-\t5", 416, "bytes */1000"},
      {"bytes=1000-", 416, "bytes */1000"},
      {"bytes=1000-2000", 416, "bytes */1000"},
      {"bytes=5-1", 416, "bytes */1000"},
      // Several ranges: the whole file. Final bytes beyond the file, even past 64 bits: the whole file.
      {"bytes=0-1,5-6", 200, "", 0, 1000},
      {"bytes=0-1,2-3", 200, "", 0, 1000},
      {"bytes=-1,-2", 200, "", 0, 1000},
      {"bytes=-18446744073709551616", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-99999999999999999999999", 206, "bytes 0-999/1000", 0, 1000},
      {"items=0-1", 416, "bytes */1000"},
      {"bytes=-", 416, "bytes */1000"},
      {"bytes=-0", 416, "bytes */1000"},
      {"bytes=5", 416, "bytes */1000"},
      {"bytes=a-9", 416, "bytes */1000"},
      {"bytes=18446744073709551616-", 416, "bytes */1000"},  // past 64 bits
  };
  for (const auto& c : cases) {
    const Response r = get(url(app / "a.bin"), c.range);
    // Stops the test at a wrong status, since the checks below depend on which kind of answer came
    // back.
    ASSERT_EQ(r.status, c.status) << c.range;
    // An empty expectation marks the rows with a comma, which are answered 200 with the whole file
    // and so must not carry content-range.
    if (c.content_range.empty()) {
      EXPECT_FALSE(r.header("content-range")) << c.range;
    } else {
      EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
    }
    // Holds for the 416 and 200 rows too: the header is added whenever a readable range value was
    // sent, before the range is parsed.
    EXPECT_EQ(r.header("accept-ranges"), "bytes") << c.range;
    if (c.status == 206 || c.status == 200) {
      EXPECT_EQ(r.header("content-length"), std::to_string(c.length)) << c.range;
      EXPECT_EQ(consume(r), bytes.substr(c.start, c.length)) << c.range;
    } else {
      EXPECT_EQ(consume(r), "") << c.range;
      // The length is announced only once a range has parsed, so a 416 has none.
      EXPECT_FALSE(r.header("content-length")) << c.range;
    }
  }
}

// A cut keeps the start of the range and moves its end: "bytes=0-" on the 5,000,000-byte file ends
// at 1,024,000 - 1 = 1023999. "bytes=4000000-" has only 1,000,000 bytes left, below the limit, and
// runs to the last byte. The suffix "bytes=-100000000" starts at 0 and ends at 67108863, so it
// does not deliver the tail it names.
TEST_F(RespondTest, LongRangesAreCut) {
  struct Case {
    fs::path file;
    std::string range;
    bool whole;
    std::string content_range;
  };
  const Case cases[] = {
      // An open range answers at most 1,024,000 bytes, an explicit one all it names up to 64 MiB.
      {app / "big.bin", "bytes=0-", false, "bytes 0-1023999/5000000"},
      {app / "big.bin", "bytes=4000000-", false, "bytes 4000000-4999999/5000000"},
      {app / "big.bin", "bytes=0-4999999", false, "bytes 0-4999999/5000000"},
      {app / "huge.bin", "bytes=0-99999999", false, "bytes 0-67108863/100000000"},
      {app / "huge.bin", "bytes=-100000000", false, "bytes 0-67108863/100000000"},
      {app / "huge.bin", "bytes=-10", false, "bytes 99999990-99999999/100000000"},
      // Asked for whole, every range runs as far as it names.
      {app / "big.bin", "bytes=0-", true, "bytes 0-4999999/5000000"},
      {app / "big.bin", "bytes=1000-", true, "bytes 1000-4999999/5000000"},
      {app / "huge.bin", "bytes=0-99999999", true, "bytes 0-99999999/100000000"},
      {app / "huge.bin", "bytes=-100000000", true, "bytes 0-99999999/100000000"},
      {app / "huge.bin", "bytes=10-19", true, "bytes 10-19/100000000"},
  };
  for (const auto& c : cases) {
    // Built by hand because get() has no way to set whole_ranges.
    Request request{"GET", url(c.file), c.range};
    request.whole_ranges = c.whole;
    const Response r = respond(request, scope);
    ASSERT_EQ(r.status, 206) << c.range;
    EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
    // Throws if the body is held as bytes, so this also checks that a range is answered with a
    // slice of the file.
    const auto& slice = std::get<FileSlice>(r.body);
    EXPECT_EQ(r.header("content-length"), std::to_string(slice.length)) << c.range;
    // Parses the range again on its own and compares lengths, so the header, the slice and
    // parse_range must agree. The dereference relies on the 206 asserted above, which means the
    // range parsed.
    EXPECT_EQ(parse_range(c.range, fs::file_size(c.file), c.whole ? kUncut : RangeCuts{})->length(), slice.length) << c.range;
  }
  // The body of a cut open range is exactly what content-length announces.
  EXPECT_EQ(consume(get(url(app / "big.bin"), "bytes=0-")).size(), 1'024'000u);
}

// No range can be satisfied in an empty file, not even "bytes=0-", hence 416 with a size of 0.
// Without a range the same file is an ordinary 200 with an empty body.
TEST_F(RespondTest, EmptyFileAndWholeFiles) {
  EXPECT_EQ(get(url(app / "empty.bin"), "bytes=0-").status, 416);
  EXPECT_EQ(get(url(app / "empty.bin"), "bytes=0-").header("content-range"), "bytes */0");
  const Response empty = get(url(app / "empty.bin"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("content-length"), "0");

  const Response whole = get(url(app / "a.bin"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(consume(whole), bytes);
  // A range value that is not visible ASCII is ignored: the whole file.
  EXPECT_EQ(get(url(app / "a.bin"), "bytes=0-1\xC3\xA9").status, 200);
  // Whole files are slices of the open file, not bytes read up front.
  EXPECT_TRUE(std::holds_alternative<FileSlice>(get(url(app / "big.bin")).body));
}

// Whole header lists are compared, so a changed order or an extra header fails as well as a wrong
// value. No origin is sent, so "x-content-type-options" comes last, and accept-ranges appears only
// in the answer to a range.
TEST_F(RespondTest, HeaderOrderAndHead) {
  using H = Headers;
  const Response whole = get(url(app / "a.bin"));
  EXPECT_EQ(whole.headers, (H{{"content-type", "application/octet-stream"},
                              {"content-length", "1000"},
                              {"x-content-type-options", "nosniff"}}));
  const Response part = get(url(app / "a.bin"), "bytes=0-9");
  EXPECT_EQ(part.headers, (H{{"content-type", "application/octet-stream"},
                             {"accept-ranges", "bytes"},
                             {"access-control-expose-headers", "content-range"},
                             {"content-range", "bytes 0-9/1000"},
                             {"content-length", "10"},
                             {"x-content-type-options", "nosniff"}}));

  // HEAD: the same status and headers, no body.
  const Response head = get(url(app / "a.bin"), {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers, whole.headers);
  // The body is empty although content-length still announces the 1000 bytes a GET would send.
  EXPECT_EQ(head.body_size(), 0u);
  const Response head_part = get(url(app / "a.bin"), "bytes=0-9", "HEAD");
  EXPECT_EQ(head_part.status, 206);
  EXPECT_EQ(head_part.headers, part.headers);
  EXPECT_EQ(head_part.body_size(), 0u);
}

// The status tells a missing file in the scope (404) from anything outside it (403), whether or
// not the outside file exists. Some rows depend on the order of checks in respond: a folder named
// with "/." fails the regular-file check first and gives 403, while a.bin with the same ending
// passes it and gives 404. A secret with a trailing slash is refused by the scope before its
// ending matters.
TEST_F(RespondTest, PathsAndRefusals) {
  const std::string a = (app / "a.bin").string();
  struct Case {
    std::string what;
    std::string uri;
    int status;
  };
  const Case cases[] = {
      {"doubled slash", "asset://localhost/" + a, 200},
      {"encoded slash", "asset://localhost/" + std::string(url_under("", a)).replace(0, 1, "%2F"), 200},
      {"every slash encoded, lower case",
       "asset://localhost/" + [&] {
         std::string s = url_under("", a);
         // Searching from the start each time still ends, because the replacement contains no
         // slash.
         for (auto p = s.find('/'); p != std::string::npos; p = s.find('/')) s.replace(p, 1, "%2f");
         return s;
       }(),
       200},
      {"query ignored", url(app / "a.bin") + "?v=12-34", 200},
      {"bare % kept", "asset://localhost/" + (app / "100%zz.bin").string(), 200},
      {"link inside the scope", url(app / "inner.bin"), 200},
      {"missing inside the scope", url(app / "missing.mp4"), 404},
      {"missing below a missing folder", url(app / "no" / "such.mp4"), 404},
      {"outside the scope", url(outside / "x.mp4"), 403},
      {"missing outside the scope", url(outside / "none.mp4"), 403},
      {"link leading out of the scope", url(app / "escape.mp4"), 403},
      {"parent step resolving inside", "asset://localhost/" + (app / "sub" / ".." / "a.bin").string(), 403},
      {"relative path", "asset://localhost/a.bin", 403},
      {"NUL byte", url(app / "a.bin") + "%00.txt", 404},
      {"folder", url(app / "folder"), 403},
      {"folder named with a last dot", url(app / "folder") + "/.", 403},
      {"file named with a last dot", url(app / "a.bin") + "/.", 404},
      {"file named with a trailing slash", url(app / "a.bin") + "/", 404},
      {"path through a file", url(app / "a.bin") + "/x", 404},
      {"FIFO", url(app / "pipe"), 403},
      {"cookies", url(app / "cookies.txt"), 403},
      {"session", url(app / "session.json"), 403},
      {"database", url(app / "local" / "library.sqlite3"), 403},
      {"database journal", url(app / "local" / "library.sqlite3-wal"), 403},
      {"secret behind a link", url(app / "sneaky.txt"), 403},
      {"secret with a trailing slash", url(app / "cookies.txt") + "/", 403},
      {"not a URL", "::", 400},
  };
  for (const auto& c : cases) {
    const Response r = get(c.uri);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << c.uri;
    if (r.status != 200) {
      // A refusal carries this one header and nothing about the file, such as its type or size.
      EXPECT_EQ(r.headers, (Headers{{"x-content-type-options", "nosniff"}})) << c.what;
      EXPECT_EQ(r.body_size(), 0u) << c.what;
    }
  }
  // The status alone would not show which file was opened; the content does.
  EXPECT_EQ(consume(get("asset://localhost/" + (app / "100%zz.bin").string())), "literal percent");
}

// Refused paths are looked up before any entry, so neither a tree around them nor a grant for the
// very file helps.
TEST_F(RespondTest, SecretsStayRefusedWhateverAllowsThem) {
  // A folder tree above the application data folder, or the file itself.
  scope.allow_directory(dir.path());
  scope.allow_file(app / "cookies.txt");
  EXPECT_EQ(get(url(app / "cookies.txt")).status, 403);
  EXPECT_EQ(get(url(app / "session.json")).status, 403);
  // Shows that the wider grant did take effect, so the refusals above come from the secrets and
  // not from a missing entry.
  EXPECT_EQ(get(url(outside / "x.mp4")).status, 200);
}

// The same scope object changes between requests, and the next request sees the new entry at once.
TEST_F(RespondTest, GrantedFileAndFolders) {
  EXPECT_EQ(get(url(outside / "x.mp4")).status, 403);
  scope.allow_file(outside / "x.mp4");
  EXPECT_EQ(get(url(outside / "x.mp4")).status, 200);
  // The link is resolved before the comparison, so it is judged as outside/x.mp4, the path just
  // granted.
  EXPECT_EQ(get(url(app / "escape.mp4")).status, 200) << "the link's target is now allowed";

  write_text(dir / "flat" / "top.txt", "t");
  write_text(dir / "flat" / "deep" / "below.txt", "b");
  scope.allow_directory(dir / "flat", /*recursive=*/false);
  EXPECT_EQ(get(url(dir / "flat" / "top.txt")).status, 200);
  // The parent of below.txt is flat/deep and not flat, so a grant without recursion does not reach
  // it.
  EXPECT_EQ(get(url(dir / "flat" / "deep" / "below.txt")).status, 403);
}

// Two forms count as the page's own: the scheme "tolvo" with host "localhost", or the host
// "tolvo.localhost" under either web scheme. An origin with a control character is dropped before
// it is parsed.
TEST_F(RespondTest, PageOriginIsAllowedToReadEveryAnswer) {
  struct Case {
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"tolvo://localhost", true},
      {"http://tolvo.localhost", true},
      {"https://tolvo.localhost", true},
      {"tolvo://elsewhere", false},
      {"https://example.com", false},
      {"null", false},
      {"tolvo://localhost\x01", false},
  };
  for (const auto& c : cases) {
    // One URL each for 200, 404 and 403, since errors must be readable by the page as well.
    for (const std::string& uri : {url(app / "a.bin"), url(app / "missing.bin"), url(outside / "x.mp4")}) {
      const Response r = get(uri, {}, "GET", c.origin);
      // Guards the call to back() below, which is undefined on an empty list.
      ASSERT_FALSE(r.headers.empty());
      if (c.allowed) {
        EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"access-control-allow-origin", c.origin}))
            << c.origin << " " << uri;
      } else {
        EXPECT_FALSE(r.header("access-control-allow-origin")) << c.origin << " " << uri;
        EXPECT_NE(r.status, 0);
      }
    }
  }
  // A foreign origin does not change the status; it only goes without the header that lets a page
  // read the answer cross-origin.
  EXPECT_EQ(get(url(app / "a.bin"), {}, "GET", "https://example.com").status, 200) << "still served";
}

TEST_F(RespondTest, ContentTypeByContent) {
  // The length is given because the bytes begin with NUL, where a plain C string would end. The
  // literal is split after \x18 because the "f" of "ftyp" is a hex digit and would be taken into
  // the escape.
  write_text(app / "clip.dat", std::string("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24));
  write_text(app / "subs.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nhi\n");
  write_text(app / "logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_EQ(get(url(app / "clip.dat")).header("content-type"), "video/mp4");
  EXPECT_EQ(get(url(app / "subs.vtt")).header("content-type"), "text/html");
  EXPECT_EQ(get(url(app / "logo.svg")).header("content-type"), "image/svg+xml");
  // The type is judged from the start of the file and not from the range sent: these four bytes
  // alone do not reach "ftyp".
  EXPECT_EQ(get(url(app / "clip.dat"), "bytes=0-3").header("content-type"), "video/mp4");
}

}  // namespace
}  // namespace asset
