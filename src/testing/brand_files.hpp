#pragma once
// Files for the brand tests: a PNG logo and an M4A music file made with
// ffmpeg once per test program, files of an exact size, and an application
// data folder of one test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "testing/temp_dir.hpp"

namespace brand::testing {

namespace fs = std::filesystem;

inline void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto run = platform::run_to_end({"ffmpeg", all, {}, {}, false});
  if (!run || !run->status.success())
    throw std::runtime_error("ffmpeg could not make a test file: " + (run ? run->stderr_bytes : run.error()));
}

inline std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of exactly `size` bytes of a repeating pattern, written in pieces.
inline fs::path sized_file(const fs::path& path, std::uintmax_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string piece(1 << 16, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 31 + 7);
  for (std::uintmax_t left = size; left > 0;) {
    const auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, piece.size()));
    out.write(piece.data(), n);
    left -= static_cast<std::uintmax_t>(n);
  }
  return path;
}

// "logo.png" (64x48) and "music.m4a" (2 s of a tone), shared by the tests.
class Media {
 public:
  static const Media& get() {
    static const Media media;
    return media;
  }
  fs::path logo() const { return dir_ / "logo.png"; }
  fs::path music() const { return dir_ / "music.m4a"; }

 private:
  Media() {
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v", "1", logo().string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", music().string()});
  }
  testing_support::TempDir dir_;
};

// A copy of `original` (a real picture or sound) grown to exactly `size`
// bytes with zeros after its end, which readers of the format skip.
// The PNG chunk CRC (CRC-32 over the type and data).
inline std::uint32_t png_crc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// A copy of `original` grown to `size` bytes. A PNG grows by a text chunk
// before its end, so it stays one whole picture; anything else by zeros at its end.
inline fs::path padded_copy(const fs::path& original, const fs::path& path, std::uintmax_t size) {
  fs::create_directories(path.parent_path());
  fs::copy_file(original, path, fs::copy_options::overwrite_existing);
  const std::string bytes = testing_support::read_text(original);
  const bool png = bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.size() >= 20;
  if (!png || size < bytes.size() + 12 + 8) {
    fs::resize_file(path, size);
    return path;
  }
  const std::size_t length = size - bytes.size() - 12;  // a chunk is its length, type, data and CRC
  std::string chunk = "tEXtComment";
  chunk.push_back('\0');
  chunk.append(length - 8, ' ');
  const auto be32 = [](std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  };
  const std::size_t end = bytes.size() - 12;  // the IEND chunk
  testing_support::write_text(path, bytes.substr(0, end) + be32(static_cast<std::uint32_t>(length)) + chunk +
                                        be32(png_crc(chunk)) + bytes.substr(end));
  return path;
}

}  // namespace brand::testing
