/*
 * Keeps the corrections in a JSON file that is read afresh for each operation, with no copy held
 * in memory. A change takes the file's lock, loads through for_change, edits the list and writes
 * it whole, holding the lock throughout so that two changes in this process can't lose each
 * other's work. Reading through list takes no lock and treats a damaged file as empty, whereas
 * for_change moves it aside first. Both the main file and the copy for a run go out through
 * write_atomically.
 */
#include "vocabulary/vocabulary.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "logging/log.hpp"
#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/os_error.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace vocabulary {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "tolvo::vocabulary";

std::vector<Entry> sorted(std::vector<Entry> entries) {
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(entries.size());
  // The key is computed once per entry rather than in every comparison. std::move is only a cast
  // here; the entry is moved inside emplace_back, after to_lower has read e.meant.
  for (auto& e : entries) keyed.emplace_back(util::to_lower(e.meant), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Entry> out;
  out.reserve(keyed.size());
  for (auto& [key, e] : keyed) out.push_back(std::move(e));
  return out;
}

// Unicode alphabetic (letters and the marks that spell them, such as vowel
// signs) or numeric (any number, not only decimal digits).
bool is_alphanumeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(code) & U_GC_N_MASK) != 0;
}

// Strips every scalar that is neither alphabetic nor numeric from both ends.
std::string_view strip_to_alphanumeric(std::string_view text) {
  // Here first equal to text.size() means nothing was found yet, and last is the offset just past
  // the latest match. For "(don't)," they end as 1 and 6, giving "don't": the apostrophe stays
  // because only the ends are cut.
  std::size_t first = text.size(), last = 0, i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = util::next_scalar(text, i);
    if (is_alphanumeric(c)) {
      if (first == text.size()) first = start;
      last = i;
    }
  }
  return first == text.size() ? std::string_view() : text.substr(first, last - first);
}

bool holds_whitespace(std::string_view text) {
  bool found = false;
  util::for_each_scalar(text, [&](char32_t c) { found = found || util::is_whitespace(c); });
  return found;
}

std::string layout(const json::Value& array) { return json::pretty(array); }

// One lock per file, for the life of the process: a change reads what the
// one before it wrote, and writers take turns with the file's one partial
// name.
std::unique_lock<std::recursive_mutex> lock_file(const fs::path& file) {
  // Entries are never erased, so the pointer taken under guard stays valid after guard is
  // released. Waiting for the file's own lock happens outside guard, so a slow write to one file
  // doesn't hold up the others.
  static std::mutex guard;
  static std::map<fs::path, std::unique_ptr<std::recursive_mutex>> locks;
  std::recursive_mutex* lock;
  {
    std::lock_guard hold(guard);
    // Normalising gives "a/./b" and "a/b" the same lock. It works on the text alone, so a link and
    // its target get separate ones.
    auto& slot = locks[file.lexically_normal()];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    lock = slot.get();
  }
  // Recursive because remember and forget hold this lock while write_atomically takes it again for
  // the same file on the same thread; a plain mutex would deadlock.
  return std::unique_lock(*lock);
}

}  // namespace

std::vector<Entry> Vocabulary::list() const {
  auto text = util::read_file(file_);
  if (!text) return {};
  auto entries = json::from_text<std::vector<Entry>>(*text);
  if (!entries) return {};
  return sorted(std::move(*entries));
}

std::expected<std::vector<Entry>, std::string> Vocabulary::for_change() const {
  auto text = util::read_file(file_);
  // A missing file is a normal first use and starts empty; any other read error falls through to
  // the move aside.
  if (!text && text.error() == std::errc::no_such_file_or_directory) return std::vector<Entry>{};
  if (text) {
    if (auto entries = json::from_text<std::vector<Entry>>(*text)) return sorted(std::move(*entries));
  }
  fs::path aside = file_;
  // The time and random part keep damaged files set aside earlier from being overwritten.
  aside += ".damaged-" + std::to_string(util::now_ms()) + "-" + util::random_hex(4);
  std::error_code ec;
  fs::rename(file_, aside, ec);
  // If the move fails the change stops here, leaving the file where it was.
  if (ec) return std::unexpected(util::os_error_text(ec));
  logging::warn(kTarget, "set aside a corrections file that could not be read", {{"path", aside}});
  return std::vector<Entry>{};
}

std::expected<Entry, std::string> Vocabulary::remember(std::string_view heard_in, std::string_view meant_in) const {
  auto control = [](std::string_view text) {
    // The cast keeps UTF-8 bytes of 128 and above from counting as negative, and so as control
    // characters, where char is signed.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
  };
  // The heard side loses punctuation at both ends, while the meant side is only trimmed and keeps
  // its own. The checks below see the stripped text, so a newline at the end of the heard word is
  // dropped, not refused.
  const std::string_view heard_word = strip_to_alphanumeric(heard_in), meant_words = util::trim(meant_in);
  if (control(heard_word) || control(meant_words)) return std::unexpected(std::string(kControl));
  if (util::scalar_count(heard_word) > kLongestCorrection || util::scalar_count(meant_words) > kLongestCorrection)
    return std::unexpected(std::string(kTooLong));
  const std::string heard = util::to_lower(heard_word);
  const std::string meant(meant_words);
  if (heard.empty() || holds_whitespace(heard)) return std::unexpected(std::string(kOneWord));
  // Compared with the lower-cased heard word, so "Paris" heard and "Paris" meant is accepted as a
  // change of case, but "Paris" heard and "paris" meant is refused.
  if (meant.empty() || meant == heard) return std::unexpected(std::string(kSomethingDifferent));
  auto lock = lock_file(file_);
  auto entries = for_change();
  if (!entries) return std::unexpected(entries.error());
  std::erase_if(*entries, [&](const Entry& e) { return e.heard == heard; });
  // The lower-cased heard word doubles as the id, so that is what forget expects for an entry
  // stored here.
  Entry entry{heard, heard, meant};
  entries->push_back(entry);
  if (auto ok = write(*entries); !ok) return std::unexpected(ok.error());
  return entry;
}

std::expected<void, std::string> Vocabulary::forget(std::string_view id) const {
  auto lock = lock_file(file_);
  auto entries = for_change();
  if (!entries) return std::unexpected(entries.error());
  std::erase_if(*entries, [&](const Entry& e) { return e.id == id; });
  return write(*entries);
}

std::expected<void, std::string> Vocabulary::write(const std::vector<Entry>& entries) const {
  json::Value array = json::Value::array();
  for (const auto& e : entries) array.push_back({{"id", e.id}, {"heard", e.heard}, {"meant", e.meant}});
  return write_atomically(file_, layout(array));
}

std::expected<std::optional<fs::path>, std::string> Vocabulary::write_for_run(const fs::path& work_folder) const {
  // Goes through list, so an unreadable corrections file yields no copy rather than an error.
  auto entries = list();
  if (entries.empty()) return std::optional<fs::path>();
  json::Value array = json::Value::array();
  for (const auto& e : entries) array.push_back({{"heard", e.heard}, {"meant", e.meant}});
  const fs::path target = work_folder / "vocabulary.json";
  if (auto ok = write_atomically(target, layout(array)); !ok) return std::unexpected(ok.error());
  return std::optional<fs::path>(target);
}

std::expected<void, std::string> write_atomically(const fs::path& target, std::string_view bytes) {
  // A bare file name has no parent, so there is no folder to create.
  if (target.has_parent_path()) {
    std::error_code ec;
    ec = util::make_private_folders(target.parent_path());
    if (ec) return std::unexpected(util::os_error_text(ec));
  }
  auto lock = lock_file(target);
  // The util:: prefix matters: it picks the shared writer instead of this function of the same
  // name.
  auto written = util::write_atomically(target, bytes);
  if (!written) return std::unexpected(util::os_error_text(written.error()));
  return {};
}

}  // namespace vocabulary
