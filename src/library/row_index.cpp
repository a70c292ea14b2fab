/*
 * Turns the library's row summaries into one block of bytes and back, so that they can be kept in
 * a file between starts. The block is a fixed header, the rows, the folders without a row and a
 * checksum, then the searched texts with a checksum of their own. `encode` and `decode_rows` must
 * agree field by field, since nothing in the bytes names a field. `decode_rows` checks the first
 * part only and hands out views into the bytes, kept alive by a shared holder; `decode` also
 * checks the texts and titles.
 */
#include "library/row_index.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace library::row_index {
namespace {

constexpr std::string_view kMagic = "tolvo rows\n";
// `decode_rows` refuses any other number, so a change to the layout needs a new one here.
constexpr std::uint32_t kVersion = 5;
// Numbers are stored as they lie in memory. On a machine of the opposite byte order this reads
// back as 0x04030201 and the index is refused.
constexpr std::uint32_t kByteOrder = 0x01020304;
// The fewest bytes a row takes: its fields with both texts empty.
constexpr std::size_t kLeastRowBytes = 8 + 8 + 7 * 8 + 8 + 16 + 8 + 1 + 1 + 8 + 3 * 8 + 1 + 8 + 5 * 8;
// A change this long before a read has surely moved the file's times.
constexpr std::int64_t kClockTickNs = 50'000'000;

// A checksum that catches damage, eight bytes at a time in four independent
// lanes (so that a start does not wait on one long chain of multiplies).
// Kept scalar: vector units without 64-bit multiplies emulate them slower.
__attribute__((optimize("no-tree-vectorize"))) std::uint64_t checksum(std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t h[4] = {0xcbf29ce484222325ull ^ bytes.size(), 0x84222325cbf29ce4ull, 0x9e3779b97f4a7c15ull,
                        0xc2b2ae3d27d4eb4full};
  std::size_t i = 0;
  // Whole 32-byte rounds go through the lanes and the rest is taken byte by byte below: 70 bytes
  // make two rounds and six single steps.
  for (; i + 32 <= bytes.size(); i += 32) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i + 8 * lane, sizeof word);
      h[lane] = (h[lane] ^ word) * kPrime;
      // A multiply carries changes only towards higher bits; the shift brings them back down to
      // the low ones.
      h[lane] ^= h[lane] >> 29;
    }
  }
  std::uint64_t out = h[0];
  for (int lane = 1; lane < 4; ++lane) out = (out ^ h[lane]) * kPrime ^ (out >> 31);
  for (; i < bytes.size(); ++i) out = (out ^ static_cast<unsigned char>(bytes[i])) * kPrime;
  return out;
}

class Writer {
 public:
  void u8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void u64(std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void str(std::string_view s) {
    u64(s.size());
    out.append(s);
  }
  std::string out;
};

// Its reads are inlined into the decoding loop: a start reads some sixty
// fields a row.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool done() const { return in_.empty(); }
  // A failure sticks: later reads give empty or zero values and consume nothing, so a caller can
  // read a run of fields and test `ok()` once before using them.
  [[gnu::always_inline]] std::string_view take(std::size_t n) {
    if (!ok_ || in_.size() < n) [[unlikely]] {
      ok_ = false;
      return {};
    }
    auto part = in_.substr(0, n);
    in_.remove_prefix(n);
    return part;
  }
  template <class T>
  [[gnu::always_inline]] T fixed() {
    T v{};
    if (!ok_ || in_.size() < sizeof v) [[unlikely]] {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return v;
  }
  [[gnu::always_inline]] std::uint8_t u8() { return fixed<std::uint8_t>(); }
  [[gnu::always_inline]] std::uint32_t u32() { return fixed<std::uint32_t>(); }
  [[gnu::always_inline]] std::uint64_t u64() { return fixed<std::uint64_t>(); }
  [[gnu::always_inline]] std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  [[gnu::always_inline]] std::string_view str() {
    auto n = u64();
    // Compared at full width before the cast, so a damaged length cannot shrink into a plausible
    // one where `size_t` is narrower.
    if (n > in_.size()) ok_ = false;
    return take(static_cast<std::size_t>(n));
  }

 private:
  std::string_view in_;
  bool ok_ = true;
};

}  // namespace

FileKey key_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
          st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::int64_t now_ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Uses the change time, which programs cannot set at will as they can the modification time. A
// file changed at 10.00 s and read at 10.04 s is not settled; read at 10.06 s it is.
bool settled(const FileKey& key, std::int64_t read_at_ns) {
  const std::int64_t changed = key.ctime_s * 1'000'000'000 + key.ctime_ns;
  return changed < read_at_ns - kClockTickNs;
}

namespace {

// Must keep the order of `get_key`. The 56 bytes written are the `7 * 8` in the header and
// least-row sizes.
void put_key(Writer& w, const FileKey& key) {
  w.u64(key.dev);
  w.u64(key.ino);
  w.i64(key.size);
  w.i64(key.mtime_s);
  w.i64(key.mtime_ns);
  w.i64(key.ctime_s);
  w.i64(key.ctime_ns);
}

[[gnu::always_inline]] inline FileKey get_key(Reader& r) {
  FileKey key;
  key.dev = r.u64();
  key.ino = r.u64();
  key.size = r.i64();
  key.mtime_s = r.i64();
  key.mtime_ns = r.i64();
  key.ctime_s = r.i64();
  key.ctime_ns = r.i64();
  return key;
}

// a + b <= limit, without overflow.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

}  // namespace

std::string encode(const std::vector<Entry>& entries, const std::optional<FileKey>& root,
                   const std::vector<std::pair<std::string, std::uint64_t>>& others) {
  // Built apart because each row records where its texts start, while the texts themselves go
  // after all the rows.
  Writer rows, texts;
  for (const auto& e : entries) {
    const auto& s = *e.summary;
    rows.str(e.name);
    rows.u64(e.folder_ino);
    put_key(rows, e.key);
    rows.i64(e.read_at_ns);
    const auto& id = s.id.bytes();
    rows.out.append(reinterpret_cast<const char*>(id.data()), id.size());
    rows.u64(s.created_at_ms);
    rows.u8(state::ordinal(s.state));
    // The flag keeps a finish time of zero distinct from none, and the time is written either way
    // so that the field's width stays fixed.
    rows.u8(s.finished_at_ms ? 1 : 0);
    rows.u64(s.finished_at_ms.value_or(0));
    rows.u64(s.clips_count);
    rows.u64(s.processing_ms);
    rows.u64(s.source_duration_ms);
    rows.u8(s.transcribe ? 1 : 0);
    rows.str(s.row_json);
    // Where its texts lie: name, lower-cased name, titles' texts, titles.
    rows.u64(texts.out.size());
    // Only the start and the lengths are stored, as the four parts lie end to end. With start 100
    // and lengths 5, 5 and 20, the lower-cased name is at 105, the texts at 110 and the titles at
    // 130. Titles are counted in entries, not bytes.
    rows.u64(s.name.size());
    rows.u64(s.lower_name.size());
    rows.u64(s.texts.size());
    rows.u64(s.titles.size());
    texts.out.append(s.name);
    texts.out.append(s.lower_name);
    texts.out.append(s.texts);
    texts.out.append(s.titles.bytes());
  }
  rows.u64(others.size());
  for (const auto& [name, ino] : others) {
    rows.str(name);
    rows.u64(ino);
  }
  Writer w;
  w.out.reserve(kMagic.size() + 96 + rows.out.size() + texts.out.size() + 16);
  w.out.append(kMagic);
  w.u32(kVersion);
  w.u32(kByteOrder);
  w.u8(root ? 1 : 0);
  // An absent root is written as a zeroed key, which keeps the header at a fixed length.
  put_key(w, root.value_or(FileKey{}));
  w.u64(entries.size());
  w.u64(texts.out.size());
  w.out.append(rows.out);
  // Covers all bytes so far, header included, so it must be taken before the texts are appended.
  w.u64(checksum(w.out));
  const std::size_t texts_at = w.out.size();
  w.out.append(texts.out);
  w.u64(checksum(std::string_view(w.out).substr(texts_at)));
  // The string is a member of a local, which a plain return would copy.
  return std::move(w.out);
}

bool Texts::intact() const {
  if (bytes.size() < 8) return false;
  const auto body = bytes.substr(0, bytes.size() - 8);
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + body.size(), sizeof sum);
  return sum == row_index::checksum(body);
}

// Title positions are relative to the summary's own texts. They lie in the texts part, so
// `decode_rows` leaves them unchecked and this is meaningful only once `Texts::intact` has passed.
bool titles_within(const Library::Summary& s) {
  const auto within = [&](std::uint64_t at, std::uint64_t size) { return fits(at, size, s.texts.size()); };
  for (const auto title : s.titles)
    if (!within(title.at, title.size) || !within(title.lower_at, title.lower_size)) return false;
  return true;
}

std::optional<std::vector<Entry>> decode(std::string_view bytes) {
  // The decoded summaries hold views, so they need a copy that lives as long as they do; it serves
  // as its own holder.
  auto copy = std::make_shared<const std::string>(bytes);
  auto decoded = decode_rows(*copy, copy);
  if (!decoded || !decoded->texts.intact()) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(decoded->rows.size());
  for (auto& row : decoded->rows) {
    if (!titles_within(*row.summary)) return std::nullopt;
    entries.push_back({std::string(row.name), row.folder_ino, row.key, row.read_at_ns, std::move(row.summary)});
  }
  return entries;
}

std::optional<std::pair<std::string_view, std::shared_ptr<const void>>> map_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  void* mapped = MAP_FAILED;
  // Pages come in as they are read: a start reads the rows, not the texts.
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  // The mapping outlives the closed descriptor and is released with the last summary or other
  // owner of this pointer.
  std::shared_ptr<const void> holder(mapped, [size](const void* at) { ::munmap(const_cast<void*>(at), size); });
  return std::make_pair(std::string_view(static_cast<const char*>(mapped), size), std::move(holder));
}

std::optional<Decoded> decode_rows(std::string_view bytes, std::shared_ptr<const void> holder) {
  Reader head(bytes);
  if (head.take(kMagic.size()) != kMagic || head.u32() != kVersion || head.u32() != kByteOrder) return std::nullopt;
  const bool has_root = head.u8() != 0;
  const FileKey root = get_key(head);
  const std::uint64_t count = head.u64();
  const std::uint64_t texts_size = head.u64();
  // Leaves room for both checksums and the magic, so the subtractions below cannot wrap.
  if (!head.ok() || !fits(texts_size, 16 + kMagic.size(), bytes.size())) return std::nullopt;
  // The rows part ends with its checksum, where the texts part begins.
  const std::size_t texts_at = bytes.size() - static_cast<std::size_t>(texts_size) - 8;
  // In 1000 bytes with 300 of texts, the body is the first 684, its checksum follows, the texts
  // start at 692 and their checksum at 992.
  const auto body = bytes.substr(0, texts_at - 8);
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + body.size(), sizeof sum);
  if (sum != checksum(body)) return std::nullopt;
  const auto texts = bytes.substr(texts_at, static_cast<std::size_t>(texts_size));

  Decoded out;
  if (has_root) out.root = root;
  // Unlike `texts` above, this keeps the trailing checksum, which `Texts::intact` needs.
  out.texts.bytes = bytes.substr(texts_at);
  // The rows follow the header read above; a damaged count cannot ask for
  // more rows than the bytes could hold.
  const std::size_t header = kMagic.size() + 4 + 4 + 1 + 7 * 8 + 8 + 8;
  // The header is 92 bytes and a row at least 187, so a body of 684 bytes can hold three rows at
  // most. The size test comes first to keep the subtraction from wrapping.
  if (body.size() < header || count > (body.size() - header) / kLeastRowBytes) return std::nullopt;
  Reader r(body.substr(header));
  const auto n = static_cast<std::size_t>(count);
  // One allocation for every row's summary; each row's pointer shares it.
  auto block = std::make_shared<Library::Summary[]>(n);
  out.rows.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Row& row = out.rows[i];
    Library::Summary& s = block[i];
    row.name = r.str();
    row.folder_ino = r.u64();
    row.key = get_key(r);
    row.read_at_ns = r.i64();
    std::array<std::uint8_t, 16> id{};
    auto raw = r.take(id.size());
    // Tested before the copy because a failed `take` returns a view without data.
    if (!r.ok()) return std::nullopt;
    std::memcpy(id.data(), raw.data(), id.size());
    s.id = util::Uuid(id);
    s.created_at_ms = r.u64();
    const auto st = r.u8();
    if (st >= state::kNames.size()) return std::nullopt;
    s.state = static_cast<state::JobState>(st);
    const bool finished = r.u8() != 0;
    const auto finished_at = r.u64();
    if (finished) s.finished_at_ms = finished_at;
    s.clips_count = r.u64();
    s.processing_ms = r.u64();
    s.source_duration_ms = r.u64();
    s.transcribe = r.u8() != 0;
    s.row_json = r.str();
    const std::uint64_t at = r.u64(), name = r.u64(), lower = r.u64(), text = r.u64(), titles = r.u64();
    if (!r.ok()) return std::nullopt;
    constexpr std::uint64_t kStride = Library::Summary::Titles::kStride;
    // Divides rather than multiplies, so that `titles * kStride` below cannot overflow.
    if (titles > texts_size / kStride) return std::nullopt;
    std::uint64_t end = at;
    for (std::uint64_t part : {name, lower, text, titles * kStride})
      if (!fits(end, part, texts_size)) return std::nullopt;
      else end += part;
    auto own = texts.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
    s.name = own.substr(0, static_cast<std::size_t>(name));
    s.lower_name = own.substr(static_cast<std::size_t>(name), static_cast<std::size_t>(lower));
    s.texts = own.substr(static_cast<std::size_t>(name + lower), static_cast<std::size_t>(text));
    s.titles = Library::Summary::Titles(own.substr(static_cast<std::size_t>(name + lower + text)));
    s.bytes = holder;
    // Points at one summary but shares ownership of the whole block, so keeping a single row keeps
    // all of them in memory.
    row.summary = std::shared_ptr<const Library::Summary>(block, &s);
  }
  const std::uint64_t others = r.u64();
  // A rough bound that is enough to stop a damaged count from reserving a huge amount.
  if (!r.ok() || others > body.size()) return std::nullopt;
  out.others.reserve(static_cast<std::size_t>(others));
  for (std::uint64_t i = 0; i < others && r.ok(); ++i) {
    // Read in a statement of its own because the order in which call arguments are evaluated is
    // not fixed, and the name comes before the inode.
    auto name = r.str();
    out.others.emplace_back(name, r.u64());
  }
  // Bytes left over mean the fields did not line up with what was written, so the index is refused
  // as a whole.
  if (!r.ok() || !r.done()) return std::nullopt;
  return out;
}

}  // namespace library::row_index
