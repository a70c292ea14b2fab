#pragma once
// A thin owner of SQLite connections and statements. Every failure is the
// text SQLite gives for the failed call on that connection, or
// "Query returned no rows" for a single-row lookup that matched nothing.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace repository::sqlite {

inline constexpr std::string_view kNoRows = "Query returned no rows";

template <class T>
using Result = std::expected<T, std::string>;

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds to ?index (1-based).
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, std::int64_t value);
  // One step: true while a row is available, false when done.
  Result<bool> step();
  // Steps through every remaining row, calling `take()` on each.
  template <class F>
  Result<void> each_row(F&& take) {
    for (;;) {
      auto row = step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      take();
    }
  }
  // Runs to completion, ignoring rows.
  Result<void> run();

  // Columns of the current row.
  std::string text(int column) const;
  bool is_integer(int column) const;
  bool is_text(int column) const;
  std::int64_t integer(int column) const;

 private:
  std::string error() const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens with the given flags (SQLite's open flags).
  static Result<Connection> open(const std::filesystem::path& file, int flags);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<void> busy_timeout(int ms);
  // Runs a script of one or more statements.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // The first row's first column as text / as an INTEGER, or kNoRows.
  Result<std::string> one_text(Statement& stmt, std::string_view column);
  Result<std::int64_t> one_integer(Statement& stmt, std::string_view column);

  sqlite3* handle() const { return db_; }
  std::string error() const;
  // Whether the last failed call failed for want of disk space or an
  // input/output error.
  bool short_of_space() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Rolls back an open transaction unless committed.
class Transaction {
 public:
  // "BEGIN IMMEDIATE": takes the write lock at once, waiting within the busy
  // time-out, so a read-then-write never has to upgrade a read snapshot.
  static Result<Transaction> immediate(Connection& db);
  ~Transaction();
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  Result<void> commit();

 private:
  explicit Transaction(Connection* db) : db_(db) {}
  Connection* db_ = nullptr;
};

}  // namespace repository::sqlite
