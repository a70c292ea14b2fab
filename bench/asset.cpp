// Reading a 1 GiB file through the scheme's answers, beside a plain read() of
// the same bytes: explicit 64 MiB ranges (what a seek asks for), open ranges
// (at most 1,024,000 bytes each) and the whole file, each answer's slice
// streamed out in 256 KiB pieces as the listener sends it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "asset/range.hpp"
#include "asset/respond.hpp"
#include "asset/url.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;

// Keep this a multiple of the fixture's 1 MiB block. The fill loop writes whole blocks, so another
// size would leave the file longer than kSize and the whole-file run would stop with "short read".
constexpr std::uint64_t kSize = 1ull << 30;
constexpr std::size_t kPiece = 256 * 1024;

struct Fixture {
  fs::path folder;
  fs::path file;
  asset::Scope scope;
  std::string uri;

  Fixture() {
    folder = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
    fs::create_directories(folder);
    file = folder / "long recording.mp4";
    std::vector<char> block(1 << 20);
    // The bytes run through 0 to 250 and repeat every 251, a length that does not divide the
    // block. Byte 9, for example, is 279 % 251 = 28.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
    std::ofstream out(file, std::ios::binary);
    for (std::uint64_t written = 0; written < kSize; written += block.size()) out.write(block.data(), block.size());
    out.close();
    // The benchmarks pass this same scope with each request, so the folder has to be allowed
    // before the first one is answered.
    scope.allow_app_data(folder);
    uri = asset::url_under(asset::kAssetBase, file);
  }
  ~Fixture() {
    // Errors go into `ec` and are dropped, because an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Built on the first call and removed at exit. Callers fetch it ahead of their timing loop, so
// writing the gigabyte is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Offsets count from the start of the slice, not of the file. A failed read and the end of the
// slice both end the loop, so callers compare the returned count with kSize to notice a failure.
std::uint64_t drain(const asset::Response& r, std::vector<char>& buffer) {
  const auto& slice = std::get<asset::FileSlice>(r.body);
  std::uint64_t at = 0;
  while (true) {
    auto n = slice.read(at, buffer);
    if (!n || *n == 0) break;
    at += *n;
  }
  return at;
}

void BM_PlainRead(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    const int fd = ::open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// `step` bytes per request: "bytes=a-b" when explicit, else "bytes=a-".
void ranged(benchmark::State& state, std::uint64_t step, bool explicit_end) {
  Fixture& f = fixture();
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (std::uint64_t start = 0; start < kSize; start += step) {
      // Both ends of a byte range are inclusive, hence the -1: with a 64 MiB step the first
      // request is bytes=0-67108863 and the next starts at 67108864.
      const std::string range = explicit_end ? fmt::format("bytes={}-{}", start, start + step - 1)
                                             : fmt::format("bytes={}-", start);
      const asset::Response r = asset::respond({"GET", f.uri, range, {}}, f.scope);
      if (r.status != 206) state.SkipWithError("range refused");
      total += drain(r, buffer);
    }
    // Requests advance by `step` whatever was sent, so an answer shorter than its step leaves a
    // gap that shows up here. With open ranges, 1,048 full steps leave 589,824 bytes for the last
    // request.
    if (total != kSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_RespondRanges64MiB(benchmark::State& state) { ranged(state, asset::kLongestRange, true); }
void BM_RespondOpenRanges(benchmark::State& state) { ranged(state, asset::kLongestOpenRange, false); }

void BM_RespondWholeFile(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    const asset::Response r = asset::respond({"GET", f.uri, {}, {}}, f.scope);
    if (drain(r, buffer) != kSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RespondRanges64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RespondOpenRanges)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RespondWholeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
