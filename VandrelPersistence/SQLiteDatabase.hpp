#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vandrel {

// A failure of the library store: opening, reading or saving. The message is the text shown to the
// user (the error's localized description).
class PersistentStoreError : public std::runtime_error {
public:
    enum class Kind {
        // The file is not a database or its content is damaged.
        corrupt,
        // Written by a newer version of the program.
        newerSchema,
        other,
    };

    PersistentStoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}

    Kind kind;
};

// One column value as SQLite holds it. Blobs and texts are bytes; an empty blob is not NULL.
using SQLValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// Equality of stored values in which NaN equals NaN, so an unchanged NaN never reads as a change.
bool sameSQLValue(const SQLValue& lhs, const SQLValue& rhs);

class SQLiteStatement;

// One SQLite connection. Every value reaches SQL through bound parameters; statement texts are
// constants of the code, never built from data.
class SQLiteDatabase {
public:
    // Opens (creating when missing) the database file. A new file is created with mode 0600, so the
    // write-ahead log and shared-memory files, which take the database's mode, are private too.
    static SQLiteDatabase openFile(const std::filesystem::path& file);
    static SQLiteDatabase openInMemory();

    SQLiteDatabase(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase& operator=(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
    ~SQLiteDatabase();

    // Runs statements without parameters (schema and pragmas).
    void execute(std::string_view sql);
    [[nodiscard]] SQLiteStatement prepare(std::string_view sql);
    std::int64_t lastInsertRowID() const;

    // The raw connection, for tests that need SQLite's own hooks.
    sqlite3* handle() const noexcept { return handle_; }

    // A store error carrying SQLite's message for the last failure of this connection.
    [[noreturn]] void fail(int resultCode, std::string_view during) const;

private:
    explicit SQLiteDatabase(sqlite3* handle) : handle_(handle) {}
    sqlite3* handle_ = nullptr;
};

class SQLiteStatement {
public:
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    // Parameters count from 1, as in SQLite.
    void bind(int index, const SQLValue& value);
    // True while a row is available; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    int columnCount() const;
    SQLValue column(int index) const;

private:
    friend class SQLiteDatabase;
    SQLiteStatement(const SQLiteDatabase& database, sqlite3_stmt* statement)
        : database_(&database), statement_(statement) {}

    const SQLiteDatabase* database_;
    sqlite3_stmt* statement_;
};

} // namespace vandrel
