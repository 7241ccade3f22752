/*
 * Wraps SQLite's C interface in two owners that can be moved but not copied, one for the
 * connection and one for a prepared statement. A caller prepares a statement, binds its values,
 * steps through the rows while reading columns, and resets it before using it again. Failed calls
 * end in fail(), which throws a PersistentStoreError with the connection's latest message, so it
 * must run before another call replaces that message. A statement points back at the database
 * object that prepared it, so that object must neither move nor die while the statement is in use.
 */
#include "VandrelPersistence/SQLiteDatabase.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

namespace vandrel {
namespace {

PersistentStoreError::Kind kindOf(int resultCode) {
    // Extended result codes keep the primary code in their low eight bits: 267
    // (SQLITE_CORRUPT_VTAB) & 0xff gives 11, which is SQLITE_CORRUPT.
    const int primary = resultCode & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        return PersistentStoreError::Kind::corrupt;
    }
    return PersistentStoreError::Kind::other;
}

// SQLite creates a missing database with the process's umask; creating the empty file first decides
// its mode. An existing file keeps the mode it has.
void createPrivateFileIfMissing(const std::filesystem::path& file) {
    // O_EXCL makes creation and the test for an existing file one step; a file that is already
    // there shows up as EEXIST, which counts as success below.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        return;
    }
    if (errno != EEXIST) {
        throw PersistentStoreError(PersistentStoreError::Kind::other,
                                   "The library store file could not be created: " + file.string());
    }
}

} // namespace

// The alternatives must match as well: the integer 1 and the real 1.0 are different values here.
bool sameSQLValue(const SQLValue& lhs, const SQLValue& rhs) {
    if (const auto* left = std::get_if<double>(&lhs)) {
        const auto* right = std::get_if<double>(&rhs);
        return right != nullptr && (*left == *right || (std::isnan(*left) && std::isnan(*right)));
    }
    return lhs == rhs;
}

SQLiteDatabase SQLiteDatabase::openFile(const std::filesystem::path& file) {
    createPrivateFileIfMissing(file);
    sqlite3* handle = nullptr;
    // SQLITE_OPEN_CREATE is left out because the file exists by now; SQLite accepts an empty file
    // as an empty database.
    const int result =
        sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Owned before the result is checked, since SQLite usually hands out a handle even on failure.
    // It supplies the error message and still has to be closed, which the destructor does when
    // fail() throws.
    SQLiteDatabase database(handle);
    if (result != SQLITE_OK) {
        if (handle == nullptr) {
            throw PersistentStoreError(PersistentStoreError::Kind::other,
                                       "The library store could not be opened.");
        }
        database.fail(result, "opening the library store");
    }
    sqlite3_extended_result_codes(handle, 1);
    return database;
}

// Each call gets a separate database that vanishes when its connection closes.
SQLiteDatabase SQLiteDatabase::openInMemory() {
    sqlite3* handle = nullptr;
    const int result =
        sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SQLiteDatabase database(handle);
    if (result != SQLITE_OK) {
        if (handle == nullptr) {
            throw PersistentStoreError(PersistentStoreError::Kind::other,
                                       "The temporary library store could not be opened.");
        }
        database.fail(result, "opening the temporary library store");
    }
    sqlite3_extended_result_codes(handle, 1);
    return database;
}

SQLiteDatabase::SQLiteDatabase(SQLiteDatabase&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
    // Without this test, assigning an object to itself would close the connection it is about to
    // keep.
    if (this != &other) {
        sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SQLiteDatabase::~SQLiteDatabase() {
    // A moved-from object holds null, which SQLite ignores. With statements still open, the v2
    // call puts off the real close until they are finalized.
    sqlite3_close_v2(handle_);
}

void SQLiteDatabase::fail(int resultCode, std::string_view during) const {
    std::string message = "The library store failed while ";
    message += during;
    message += ": ";
    message += handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(resultCode);
    message += ".";
    throw PersistentStoreError(kindOf(resultCode), message);
}

void SQLiteDatabase::execute(std::string_view sql) {
    // sqlite3_exec needs terminated text, which a string_view does not promise.
    const std::string text(sql);
    const int result = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        fail(result, "updating its structure");
    }
}

// Compiles just the first statement of the text; anything after it is ignored, unlike in
// execute().
SQLiteStatement SQLiteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const int result =
        sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(result, "preparing a request");
    }
    return SQLiteStatement(*this, statement);
}

std::int64_t SQLiteDatabase::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(handle_);
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}

SQLiteStatement::~SQLiteStatement() {
    sqlite3_finalize(statement_);
}

// SQLite refuses to bind to a statement that has been stepped and not reset, so call reset()
// between uses. SQLITE_TRANSIENT makes it copy texts and blobs, so the value may go away before
// step().
void SQLiteStatement::bind(int index, const SQLValue& value) {
    int result = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        result = sqlite3_bind_null(statement_, index);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        result = sqlite3_bind_int64(statement_, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        result = sqlite3_bind_double(statement_, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        // A non-null pointer even for "": SQLite binds a null pointer as NULL.
        result = sqlite3_bind_text64(statement_, index, text->empty() ? "" : text->data(), text->size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
        // The data pointer of an empty vector may be null, which would be bound as NULL; a
        // zero-length zeroblob stays an empty blob.
        result = bytes.empty()
                     ? sqlite3_bind_zeroblob(statement_, index, 0)
                     : sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    if (result != SQLITE_OK) {
        database_->fail(result, "binding a value");
    }
}

bool SQLiteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Any other code throws, a busy database included.
    database_->fail(result, "reading or writing records");
}

void SQLiteStatement::run() {
    while (step()) {
    }
}

void SQLiteStatement::reset() {
    // The result is ignored because it repeats the error of the last step, which step() has
    // already thrown. Resetting alone would keep the old values, so the bindings are cleared too
    // and read as NULL until bound again.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int SQLiteStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

// Columns count from 0, unlike the parameters of bind(). The values are copied because SQLite's
// pointers last only until the next step, reset or conversion.
SQLValue SQLiteStatement::column(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement_, index);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
        // The length comes from SQLite, so text with embedded zero bytes is kept whole.
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, index));
        // SQLite returns a null pointer for an empty blob; it still becomes an empty vector, not
        // NULL.
        return bytes == nullptr ? std::vector<std::uint8_t>{}
                                : std::vector<std::uint8_t>(bytes, bytes + size);
    }
    default:
        return std::monostate{};
    }
}

} // namespace vandrel
