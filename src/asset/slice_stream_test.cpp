/*
 * Reads slices of a 100,000-byte temporary file through the stream and compares the bytes,
 * covering piece sizes that do not divide the length, a slice that runs past the file's end and an
 * empty slice.
 */
#include "asset/slice_stream.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <thread>

#include "testing/temp_dir.hpp"

namespace asset {
namespace {

std::string read_all(GInputStream* stream, gsize piece) {
  std::string out;
  std::string buffer(piece, '\0');
  while (true) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
    EXPECT_EQ(error, nullptr);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

TEST(SliceStream, YieldsExactlyTheSliceAndKeepsTheFileOpen) {
  testing_support::TempDir dir;
  std::string bytes(100'000, '\0');
  // 253 does not divide the 4096-byte piece (the remainder is 48), so a piece delivered twice in a
  // row would show up as different bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  testing_support::write_text(dir / "a.bin", bytes);
  auto file = std::make_shared<const OpenFile>(::open((dir / "a.bin").c_str(), O_RDONLY | O_CLOEXEC));

  struct Case {
    std::uint64_t offset, length;
    gsize piece;
    std::string expected;
  };
  const Case cases[] = {
      {0, 100'000, 4096, bytes},
      {10, 20, 7, bytes.substr(10, 20)},
      {99'990, 10, 64, bytes.substr(99'990)},
      {99'990, 50, 64, bytes.substr(99'990)},  // the file ends first
      {0, 0, 16, ""},
  };
  for (const auto& c : cases) {
    GInputStream* stream = slice_input_stream(FileSlice{file, c.offset, c.length});
    // Read on another thread, as a host's I/O would.
    std::string got;
    // Joining at once keeps the by-reference captures alive and completes got before it is
    // compared.
    std::thread([&] { got = read_all(stream, c.piece); }).join();
    EXPECT_EQ(got, c.expected) << c.offset << "+" << c.length;
    // Drops the only reference, so the stream's slice is freed before the file is used again
    // below.
    g_object_unref(stream);
  }
  // The stream held its own share of the file; ours is still usable.
  EXPECT_EQ(served(file->fd(), 0, 3).value(), bytes.substr(0, 3));
}

}  // namespace
}  // namespace asset
