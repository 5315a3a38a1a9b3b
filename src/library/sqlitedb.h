// A thin RAII layer over SQLite's C API: a connection, prepared statements and
// a write transaction. Every failed call throws SqliteError with SQLite's
// primary result code and its message, so callers tell a full disk, a busy
// database and a file that is not a database apart.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quavin::sqlite {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message, int systemErrno = 0)
        : std::runtime_error(message), code_(code), systemErrno_(systemErrno) {}
    // The primary result code (SQLITE_FULL, SQLITE_BUSY, SQLITE_NOTADB ...).
    int code() const { return code_; }
    // The operating system's errno behind an I/O error (ENOSPC, EROFS ...); 0 when none.
    int systemErrno() const { return systemErrno_; }

private:
    int code_;
    int systemErrno_;
};

class Statement;

class Database {
public:
    // Opens path with sqlite3_open_v2's flags; throws SqliteError.
    Database(const std::string& path, int flags);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements without results.
    void exec(const char* sql);
    Statement prepare(std::string_view sql);
    // The first column of the first row of a query (a PRAGMA, a count).
    int64_t scalar(std::string_view sql);
    int64_t lastInsertId() const;
    sqlite3* handle() const { return db_; }
    // Throws SqliteError for code unless it is SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
    void check(int code) const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Parameters count from 1, as in SQLite.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bindBlob(int index, std::span<const uint8_t> bytes);
    // One step: true while it yields a row.
    bool step();
    // step() that must finish without a row (an INSERT, an UPDATE).
    void run();
    // Ready for new parameters; the bindings are cleared.
    void reset();

    // Columns count from 0.
    int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    // Valid until the next step or reset.
    std::string_view textView(int column) const;
    std::optional<std::string> optionalText(int column) const;
    bool isNull(int column) const;
    std::span<const uint8_t> blob(int column) const;
    // A row's shape, to copy rows of any table: SQLITE_INTEGER, SQLITE_FLOAT,
    // SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL for a column of the current row.
    int columnCount() const;
    std::string columnName(int column) const;
    int columnType(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE: the write lock is taken at once (waiting out the busy
// timeout), so two writers never deadlock on a lock upgrade. Rolls back
// unless commit() was called.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

// One snapshot for a read of several statements: BEGIN, so that every
// statement until the end of the scope sees the library as one commit left
// it, whatever other connections commit meanwhile. Inside a transaction
// already open (a read made by a write) it does nothing: that one holds.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& db_;
    bool owns_ = false;
};

}  // namespace quavin::sqlite
