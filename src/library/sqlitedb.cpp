/*
 * Wraps SQLite's C API so that each failing call throws a SqliteError with the primary result
 * code, message and system errno. Database owns the connection and prepares Statements that keep
 * its handle. Transaction and ReadTransaction open a transaction in their constructors and end it
 * in their destructors. Constructing a Database first installs the process-wide file lock
 * replacement.
 */
#include "sqlitedb.h"

#include "sqlitefilelocks.h"

namespace quavin::sqlite {
namespace {

// At start-up, before anything of the process opens a database.
[[maybe_unused]] const bool kFileLocksInstalled = useOpenFileDescriptionLocks();

// Keeps only the primary code: SQLITE_IOERR_WRITE, 778, & 0xff gives SQLITE_IOERR, 10. With no
// connection the message comes from the code alone and the errno is 0.
SqliteError errorOf(sqlite3* db, int code) {
    return SqliteError(code & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(code),
                       db ? sqlite3_system_errno(db) : 0);
}

}  // namespace

Database::Database(const std::string& path, int flags) {
    // Called here too for a Database built during another file's static initialization, which may
    // run before kFileLocksInstalled is set; the function's static still installs only once.
    useOpenFileDescriptionLocks();
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even on failure, so its message is read before it is
        // closed.
        const SqliteError error = errorOf(db_, code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 0);
    // The last connection to close keeps the -wal and -shm files (emptied
    // once all is checkpointed): whatever this process believes about the
    // other users of the file, it never deletes files another one has open.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

void Database::check(int code) const {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
    throw errorOf(db_, code);
}

void Database::exec(const char* sql) {
    check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Because the length is passed, sql need not end in a NUL.
    check(sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
    return Statement(db_, stmt);
}

int64_t Database::scalar(std::string_view sql) {
    Statement statement = prepare(sql);
    // Gives 0 both for a query with no row and for a NULL first column.
    return statement.step() ? statement.int64(0) : 0;
}

int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    // The source's destructor then finalizes nullptr, which SQLite ignores.
    other.stmt_ = nullptr;
}

namespace {
void checkBind(sqlite3* db, int code) {
    if (code != SQLITE_OK) throw errorOf(db, code);
}
}  // namespace

Statement& Statement::bind(int index, int64_t value) {
    checkBind(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    checkBind(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    checkBind(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    if (!text) {
        checkBind(db_, sqlite3_bind_null(stmt_, index));
        return *this;
    }
    return bind(index, std::string_view(*text));
}

Statement& Statement::bindBlob(int index, std::span<const uint8_t> bytes) {
    // An empty span has no data pointer; SQLite needs one for a zero-length blob.
    static const uint8_t kNothing = 0;
    // SQLITE_STATIC means SQLite makes no copy, so the bytes must stay valid until this
    // statement's reset() or destruction.
    checkBind(db_, sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &kNothing : bytes.data(),
                                       bytes.size(), SQLITE_STATIC));
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // The error is taken before the reset so that it describes the failed step; the reset leaves
    // the statement able to run again.
    const SqliteError error = errorOf(db_, code);
    sqlite3_reset(stmt_);
    throw error;
}

void Statement::run() {
    // The reset also clears the bindings, so each run must bind every parameter again.
    step();
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    // A NULL column gives a null pointer and so an empty string; the byte count keeps any embedded
    // NUL bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

std::string_view Statement::textView(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string_view(text,
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string_view();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::span<const uint8_t> Statement::blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    // A zero-length blob may come back as a null pointer.
    return data ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>();
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? name : "";
}

int Statement::columnType(int column) const {
    return sqlite3_column_type(stmt_, column);
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // open_ drops only after COMMIT succeeds, so a COMMIT that throws leaves the destructor to
    // roll back.
    db_.exec("COMMIT");
    open_ = false;
}

ReadTransaction::ReadTransaction(Database& db) : db_(db) {
    // A result of 0 means a transaction is already open here, so owns_ stays false and the
    // destructor does nothing.
    if (sqlite3_get_autocommit(db_.handle()) == 0) return;
    db_.exec("BEGIN");
    owns_ = true;
}

ReadTransaction::~ReadTransaction() {
    if (!owns_) return;
    // A failed COMMIT falls back to ROLLBACK so the connection is not left inside this
    // transaction.
    if (sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace quavin::sqlite
