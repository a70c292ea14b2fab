#pragma once
// The persisted row index: what the listing operations keep of each record,
// with the identity of the record file it was read from, so that a start
// need not parse every record again. Internal to the library.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/summary.hpp"

namespace library::row_index {

// The library's own folder in the projects root, holding the index and the
// changes mark: writing them leaves the root's entries, and so its times, as
// they are.
inline constexpr std::string_view kFolderName = ".library";
// The index file, relative to the projects root.
inline constexpr std::string_view kFileName = ".library/rows";
// Present from the moment the library begins a change until an index holding
// it is in place: without it the index on disk is current, with it the next
// start checks the folders it names (or every record's stamp).
inline constexpr std::string_view kChangesName = ".library/changes";
// The places the index's rows were read in: the projects root and the work
// folders (Library::set_work_folders), one a line. Rows name files by
// absolute path, so an index beside another place than the present one (a
// data folder renamed or copied) is made again from the records.
inline constexpr std::string_view kPlaceName = ".library/place";
// Where earlier versions kept the index and the mark, in the root itself.
inline constexpr std::string_view kOldFileName = ".library-index";
inline constexpr std::string_view kOldChangesName = ".library-changes";

// Identity of one version of a record file: a save always installs a new
// inode, and the size and times catch changes made in place.
struct FileKey {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

FileKey key_of(const struct stat& st);

// Wall-clock nanoseconds since the epoch.
std::int64_t now_ns();

// Whether a summary read at `read_at_ns` can stand for the file with `key`:
// a change in place within the file system's clock tick of the last change
// keeps the key, so a file changed shortly before it was read is read again.
bool settled(const FileKey& key, std::int64_t read_at_ns);

struct Entry {
  std::string name;  // the project folder's name under the root
  std::uint64_t folder_ino = 0;  // the folder's inode as listed; 0 when not known
  FileKey key;
  std::int64_t read_at_ns = 0;
  std::shared_ptr<const Library::Summary> summary;
};

// The index holds two parts, each with its own checksum: the rows' fields
// and listing rows, read at start, and the texts searched and sorted on
// (names and clip titles), checked only once a call needs them. `root` is the
// projects root's identity when the entries and `others` (folders without a
// row, read afresh at start) are exactly its folders.
std::string encode(const std::vector<Entry>& entries, const std::optional<FileKey>& root = std::nullopt,
                   const std::vector<std::pair<std::string, std::uint64_t>>& others = {});

// The searched texts of a decoded index, not yet checked.
struct Texts {
  std::string_view bytes;
  // Whether the bytes are the ones written.
  bool intact() const;
};
// Whether a summary's titles lie within its texts.
bool titles_within(const Library::Summary& summary);

// A decoded row: its folder's name is a view into the decoded bytes.
struct Row {
  std::string_view name;
  std::uint64_t folder_ino = 0;
  FileKey key;
  std::int64_t read_at_ns = 0;
  std::shared_ptr<const Library::Summary> summary;
};
struct Decoded {
  std::vector<Row> rows;
  std::optional<FileKey> root;
  std::vector<std::pair<std::string_view, std::uint64_t>> others;  // names and inodes
  Texts texts;
};
// None when the bytes are not a whole index of this version; the searched
// texts are left to `Decoded::texts.intact()`. The names and the summaries'
// texts are views into `bytes`, which the summaries keep through `holder`;
// the summaries share one allocation.
std::optional<Decoded> decode_rows(std::string_view bytes, std::shared_ptr<const void> holder);
// The entries of a copy of `bytes`, all of it checked.
std::optional<std::vector<Entry>> decode(std::string_view bytes);

// The index file mapped read-only, or none. The library replaces it only by
// renaming a new file over it, so the mapped file never shrinks.
std::optional<std::pair<std::string_view, std::shared_ptr<const void>>> map_file(const std::filesystem::path& path);

}  // namespace library::row_index
