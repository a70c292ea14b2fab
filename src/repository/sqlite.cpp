/*
 * Owns SQLite handles so that each is released once, and turns SQLite's result codes into `Result`
 * values carrying a message. A `Connection` is opened first and prepares a `Statement`, which is
 * bound, stepped and then read by column while a row is current. `Transaction` sends BEGIN, COMMIT
 * and ROLLBACK through a pointer to its connection, so the connection must outlive it and stay
 * where it is. Messages come from the connection's last error, so they are fetched before another
 * call on it can replace them.
 */
#include "repository/sqlite.hpp"

#include <cerrno>

#include <sqlite3.h>

#include <utility>

#include "util/failure.hpp"

namespace repository::sqlite {

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}


Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the viewed text may be gone
  // by the time the statement is stepped.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return std::unexpected(error());
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error());
}

Result<void> Statement::run() {
  return each_row([] {});
}

std::string Statement::text(int column) const {
  // The text is asked for before its length: the first call may convert the value, and the byte
  // count must be that of the converted form. NULL is returned as an empty string.
  auto p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

bool Statement::is_integer(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER; }
bool Statement::is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

Result<Connection> Connection::open(const std::filesystem::path& file, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. A failed open can still
    // hand back a handle, and closing a null one does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(message);
  }
  return Connection(db);
}

Connection::~Connection() {
  // close_v2 puts off the real close until the last statement is finalized, so a statement may
  // outlive its connection object.
  if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

namespace {

// A write the disk had no room for can come back as an I/O error: the
// system's number, or the disk itself, says which it was.
std::string said(sqlite3* db) {
  // The low byte is the primary code: an extended 778 (a failed write) gives 778 & 255 = 10, which
  // is SQLITE_IOERR.
  const int code = sqlite3_errcode(db) & 0xff;
  if (code == SQLITE_IOERR || code == SQLITE_FULL) {
    const int error = sqlite3_system_errno(db);
    const char* file = sqlite3_db_filename(db, "main");
    if (error == ENOSPC || error == EDQUOT || (file && *file && util::no_room_at(file))) return sqlite3_errstr(SQLITE_FULL);
  }
  return sqlite3_errmsg(db);
}

}  // namespace

std::string Connection::error() const { return said(db_); }

std::string Statement::error() const { return db_ ? said(db_) : "no database"; }

bool Connection::short_of_space() const {
  const int code = sqlite3_errcode(db_) & 0xff;
  return code == SQLITE_IOERR || code == SQLITE_FULL;
}

Result<void> Connection::busy_timeout(int ms) {
  if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Result<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // For a full disk or an I/O error the text comes from error(), which can tell the two apart.
    std::string out = message && !short_of_space() ? message : error();
    sqlite3_free(message);
    return std::unexpected(out);
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return std::unexpected(error());
  return Statement(db_, stmt);
}

Result<std::string> Connection::one_text(Statement& stmt, std::string_view column) {
  auto row = stmt.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string(kNoRows));
  // `column` only words this message; the value tested and read is the one at index 0, and no
  // conversion is attempted.
  if (!stmt.is_text(0)) return std::unexpected("Invalid column type at index: 0, name: " + std::string(column));
  return stmt.text(0);
}

Result<std::int64_t> Connection::one_integer(Statement& stmt, std::string_view column) {
  auto row = stmt.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string(kNoRows));
  if (!stmt.is_integer(0))
    return std::unexpected("Invalid column type at index: 0, name: " + std::string(column));
  return stmt.integer(0);
}

Result<Transaction> Transaction::immediate(Connection& db) {
  if (auto ok = db.exec("BEGIN IMMEDIATE"); !ok) return std::unexpected(ok.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (db_) (void)db_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  auto ok = db_->exec("COMMIT");
  // Only success clears the pointer. After a failed COMMIT the destructor still sends ROLLBACK;
  // after a successful one this object must not commit again.
  if (ok) db_ = nullptr;
  return ok;
}

}  // namespace repository::sqlite
