#pragma once
// The listings' kept reading of each collection, by database and collection,
// with the store's mark it was read at; the store's own writes bring it along
// row by row. Internal to the repository.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repository/sqlite.hpp"

namespace repository::local::readings {

// The store's mark; none for a store whose schema has no mark yet.
std::optional<std::int64_t> mark_of(sqlite::Connection& db);

// One row as a write left it: its stored body, or none when it was deleted.
// A row not kept yet is a new one, the last in stored order.
struct RowChange {
  std::string slug;
  std::optional<std::string> body;
  std::optional<std::string> new_slug;  // when the write renamed the row
};

// A write of one collection under the write lock: marked when it begins and
// before it commits, and taken into the kept reading once committed, only
// when that reading was of the mark the write began from. Any other reading
// (another process wrote in between) stays behind its mark and is read again.
class Following {
 public:
  Following(sqlite::Connection& db, std::string database, std::string collection);
  void add(RowChange change) { changes_.push_back(std::move(change)); }
  // Just before the commit.
  void mark_end();
  // After the commit.
  void committed() const;

 private:
  sqlite::Connection* db_;
  std::string database_, collection_;
  std::optional<std::int64_t> before_, after_;
  std::vector<RowChange> changes_;
};

}  // namespace repository::local::readings
