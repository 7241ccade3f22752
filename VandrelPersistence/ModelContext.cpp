/*
 * Holds repository, group and receipt records as shared objects and saves their changes to SQLite.
 * A registry for each kind pairs an object with its rowid and the row last known to be stored;
 * changes are found by comparing the two, so records need no change tracking of their own. Fetches
 * read rows through RecordTable and register one object per row. A save writes inside one
 * transaction and updates the registry after the commit; on a store error the objects return to
 * their stored values. The tables must exist first, which prepareLibraryStoreSchema sees to.
 */
#include "VandrelPersistence/ModelContext.hpp"

#include "VandrelPersistence/RemovedRepositoryReceiptRecord.hpp"
#include "VandrelPersistence/RepositoryGroupRecord.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPersistence/SQLiteDatabase.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel {
namespace {

// Compared with SQLite's user_version: a higher number in the store is refused and an equal one
// accepted. The statement that writes the version has the number spelled out, so the two must be
// changed together.
constexpr std::int64_t currentSchemaVersion = 1;
// Keyed lookups of repositories by identifier, in either letter case. Only an index: a store with it is
// still version 1 to every version of the program, and one without it is read the same way.
constexpr std::string_view repositoryIdentifierIndex =
    "CREATE INDEX IF NOT EXISTS repositoryIdentifier ON repository (repositoryID COLLATE NOCASE)";
constexpr std::string_view damagedRecordMessage = "A record of the library store is damaged.";

using Row = std::vector<SQLValue>;

// Being marked as not returning lets the readers below end with this call where they have no value
// to give back.
[[noreturn]] void failDamaged() {
    throw PersistentStoreError(PersistentStoreError::Kind::corrupt, std::string(damagedRecordMessage));
}

std::vector<std::uint8_t> bytesOfText(const std::string& text) {
    return {text.begin(), text.end()};
}

// Writes a record's fields in column order.
class RowWriter {
public:
    void text(const std::string& value) { row_.emplace_back(value); }
    // An empty optional becomes NULL, which stays distinct from an empty string. With a value, the
    // call goes to the overload for plain values.
    void text(const std::optional<std::string>& value) { value ? text(*value) : null(); }
    void uuid(const UUID& value) { row_.emplace_back(value.text()); }
    void uuid(const std::optional<UUID>& value) { value ? uuid(*value) : null(); }
    // SQLite keeps NaN as NULL; `RowReader::number` reads it back as NaN.
    void number(double value) { row_.emplace_back(value); }
    void number(const std::optional<double>& value) { value ? number(*value) : null(); }
    // Stored as the integers 1 and 0. The explicit 64-bit type makes the choice of the integer
    // kind of SQLValue unambiguous.
    void boolean(bool value) { row_.emplace_back(std::int64_t{value ? 1 : 0}); }
    void boolean(const std::optional<bool>& value) { value ? boolean(*value) : null(); }
    void date(Date value) { row_.emplace_back(value.secondsSince2001); }
    void bytes(const ByteBuffer& value) { row_.emplace_back(value.bytes); }
    void bytes(const std::optional<ByteBuffer>& value) { value ? bytes(*value) : null(); }

    // Moves the row out, so a writer serves for one record.
    Row finish() { return std::move(row_); }

private:
    void null() { row_.emplace_back(std::monostate{}); }
    Row row_;
};

// Compares a record's fields, in column order, with a stored row without building a row of its own:
// a field matches when RowWriter would write a value that `sameSQLValue` finds equal to the stored one.
class RowMatcher {
public:
    explicit RowMatcher(const Row& stored) : stored_(stored) {}

    // The kind of the stored value counts as well. Where a hand-edited store holds a blob that
    // RowReader accepts as text, the field does not match, and the record counts as changed until
    // a save has written it as text.
    void text(const std::string& value) {
        const auto* stored = next<std::string>();
        matches_ = matches_ && stored != nullptr && *stored == value;
    }
    void text(const std::optional<std::string>& value) { value ? text(*value) : null(); }
    void uuid(const UUID& value) {
        const auto* stored = next<std::string>();
        matches_ = matches_ && stored != nullptr && sameUUIDText(*stored, value);
    }
    void uuid(const std::optional<UUID>& value) { value ? uuid(*value) : null(); }
    // NaN is not equal to itself, so it is tested for separately. Without that, a record with a
    // NaN width would count as changed even right after its save, and hasChanges would stay true.
    void number(double value) {
        const auto* stored = next<double>();
        matches_ =
            matches_ && stored != nullptr && (*stored == value || (std::isnan(*stored) && std::isnan(value)));
    }
    void number(const std::optional<double>& value) { value ? number(*value) : null(); }
    void boolean(bool value) {
        const auto* stored = next<std::int64_t>();
        matches_ = matches_ && stored != nullptr && *stored == (value ? 1 : 0);
    }
    void boolean(const std::optional<bool>& value) { value ? boolean(*value) : null(); }
    void date(Date value) { number(value.secondsSince2001); }
    void bytes(const ByteBuffer& value) {
        const auto* stored = next<std::vector<std::uint8_t>>();
        matches_ = matches_ && stored != nullptr && *stored == value.bytes;
    }
    void bytes(const std::optional<ByteBuffer>& value) { value ? bytes(*value) : null(); }

    // The index check makes a stored row with more columns than the record has fields a mismatch;
    // a shorter row has already failed in `next`.
    bool matches() const { return matches_ && index_ == stored_.size(); }

private:
    // Gives the next stored value if it is of kind T, and null otherwise. The first mismatch is
    // kept in `matches_`, after which the remaining fields are passed over without looking at the
    // row, so the callers must allow for null.
    template <class T>
    const T* next() {
        if (!matches_ || index_ >= stored_.size()) {
            matches_ = false;
            return nullptr;
        }
        return std::get_if<T>(&stored_[index_++]);
    }
    void null() {
        const auto* stored = next<std::monostate>();
        matches_ = matches_ && stored != nullptr;
    }
    // The stored text is the one `UUID::text` gives: upper-case hexadecimal in groups 8-4-4-4-12.
    static bool sameUUIDText(const std::string& text, const UUID& value) {
        static constexpr char digits[] = "0123456789ABCDEF";
        // Sixteen bytes give 32 digits, and with four hyphens 36 characters. This check also keeps
        // the reads below inside the text, since they advance `position` without testing it.
        if (text.size() != 36) {
            return false;
        }
        std::size_t position = 0;
        for (std::size_t index = 0; index < value.bytes.size(); ++index) {
            // A hyphen stands before bytes 4, 6, 8 and 10, which gives the groups of 8, 4, 4, 4
            // and 12 digits.
            if (index == 4 || index == 6 || index == 8 || index == 10) {
                if (text[position++] != '-') {
                    return false;
                }
            }
            // The high half of the byte comes first: 0x3F must read as "3" and then "F". The `||`
            // evaluates left to right, so the two increments of `position` happen in that order.
            // Lower-case digits do not match, so such an identifier counts as a change.
            if (text[position++] != digits[value.bytes[index] >> 4] ||
                text[position++] != digits[value.bytes[index] & 0xF]) {
                return false;
            }
        }
        return true;
    }

    // A reference, so the row must outlive the matcher; the same holds for RowReader.
    const Row& stored_;
    std::size_t index_ = 0;
    bool matches_ = true;
};

// Reads a row's columns in order; a value of the wrong kind means the store is damaged.
class RowReader {
public:
    explicit RowReader(const Row& row) : row_(row) {}

    std::string text() {
        const SQLValue& value = next();
        if (const auto* text = std::get_if<std::string>(&value)) {
            return *text;
        }
        // Bytes that are not UTF-8 may come back as a blob from a hand-edited store.
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            return std::string(bytes->begin(), bytes->end());
        }
        failDamaged();
    }
    // NULL has to be looked for before the read, because `text` takes a NULL for damage. The other
    // optional readers work the same way.
    std::optional<std::string> optionalText() {
        return isNull() ? skip<std::string>() : std::optional(text());
    }
    UUID uuid() {
        if (auto parsed = UUID::parse(text())) {
            return *parsed;
        }
        failDamaged();
    }
    std::optional<UUID> optionalUUID() { return isNull() ? skip<UUID>() : std::optional(uuid()); }
    // NULL is a valid value here and stands for NaN, and a whole number may come as an integer.
    // Text or a blob means damage.
    double number() {
        const SQLValue& value = next();
        if (std::holds_alternative<std::monostate>(value)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (const auto* real = std::get_if<double>(&value)) {
            return *real;
        }
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            return static_cast<double>(*integer);
        }
        failDamaged();
    }
    // NULL means none here and not NaN, so a NaN saved in an optional column is read back as none.
    std::optional<double> optionalNumber() { return isNull() ? skip<double>() : std::optional(number()); }
    bool boolean() {
        const SQLValue& value = next();
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            return *integer != 0;
        }
        failDamaged();
    }
    std::optional<bool> optionalBoolean() { return isNull() ? skip<bool>() : std::optional(boolean()); }
    // `number` turns NULL into NaN, so this check is what refuses a missing date.
    Date date() {
        const double seconds = number();
        if (std::isnan(seconds)) {
            failDamaged();
        }
        return Date{seconds};
    }
    // Accepts text as well as a blob, the counterpart of what `text` does, and takes its bytes
    // unchanged.
    ByteBuffer bytes() {
        const SQLValue& value = next();
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            return ByteBuffer{*bytes};
        }
        if (const auto* text = std::get_if<std::string>(&value)) {
            return ByteBuffer{bytesOfText(*text)};
        }
        failDamaged();
    }
    std::optional<ByteBuffer> optionalBytes() {
        return isNull() ? skip<ByteBuffer>() : std::optional(bytes());
    }

private:
    // A row with too few columns is reported as damage and not read past its end. Columns left
    // over after the last field are not noticed.
    const SQLValue& next() {
        if (index_ >= row_.size()) {
            failDamaged();
        }
        return row_[index_++];
    }
    // Looks at the next value without taking it. At the end of the row it answers false, so that
    // the read that follows reports the damage.
    bool isNull() const {
        return index_ < row_.size() && std::holds_alternative<std::monostate>(row_[index_]);
    }
    // Steps over the NULL that `isNull` has seen. T occurs in the return type alone, so the caller
    // has to name it.
    template <class T>
    std::optional<T> skip() {
        ++index_;
        return std::nullopt;
    }

    const Row& row_;
    std::size_t index_ = 0;
};

// The name is used in all statements that list columns, the declaration only when the table is
// created. Changing a declaration therefore does nothing to a store that already exists.
struct Column {
    std::string_view name;
    std::string_view declaration;
};

// Declared without a body, so using a record kind that has no table description below fails to
// compile.
template <class Record>
struct RecordTable;

// The unique attribute of each kind is a UNIQUE column; a save that would store a second record with
// the same key fails instead of replacing the first.
template <>
struct RecordTable<RepositoryRecord> {
    static constexpr std::string_view name = "repository";
    // The order is shared with `write` and `assign` below. Values are bound and read by position,
    // so a column added or moved here needs the same change in both; otherwise the fields after it
    // land in the wrong columns.
    static constexpr std::array columns{
        Column{"path", "TEXT NOT NULL UNIQUE"},
        Column{"repositoryID", "TEXT NOT NULL"},
        Column{"displayName", "TEXT NOT NULL"},
        Column{"alias", "TEXT"},
        Column{"groupID", "TEXT"},
        Column{"libraryOrder", "REAL"},
        Column{"launcherSummaryData", "BLOB"},
        Column{"securityScopedBookmark", "BLOB"},
        Column{"backendOverrideRawValue", "TEXT"},
        Column{"selectedSectionRawValue", "TEXT NOT NULL"},
        Column{"selectedPathBytes", "BLOB"},
        Column{"selectedChangeIsStaged", "INTEGER"},
        Column{"sidebarWidth", "REAL"},
        Column{"contentWidth", "REAL"},
        Column{"historyScrollObjectID", "TEXT"},
        Column{"selectedCommitObjectID", "TEXT"},
        Column{"navigatorStateData", "BLOB"},
        Column{"syncStateData", "BLOB"},
        Column{"automaticFetchEnabled", "INTEGER NOT NULL"},
        Column{"reviewLayoutStateData", "BLOB"},
        Column{"windowStateData", "BLOB"},
        Column{"lastOpenedAt", "REAL NOT NULL"},
    };

    // The writer is either a RowWriter, which builds a row for saving, or a RowMatcher, which
    // compares with a stored one. As both go through this one function, change detection and
    // saving use the same fields in the same order.
    template <class Writer>
    static void write(const RepositoryRecord& record, Writer& writer) {
        writer.text(record.path);
        writer.uuid(record.repositoryID);
        writer.text(record.displayName);
        writer.text(record.alias);
        writer.uuid(record.groupID);
        writer.number(record.libraryOrder);
        writer.bytes(record.launcherSummaryData);
        writer.bytes(record.securityScopedBookmark);
        writer.text(record.backendOverrideRawValue);
        writer.text(record.selectedSectionRawValue);
        writer.bytes(record.selectedPathBytes);
        writer.boolean(record.selectedChangeIsStaged);
        writer.number(record.sidebarWidth);
        writer.number(record.contentWidth);
        writer.text(record.historyScrollObjectID);
        writer.text(record.selectedCommitObjectID);
        writer.bytes(record.navigatorStateData);
        writer.bytes(record.syncStateData);
        writer.boolean(record.automaticFetchEnabled);
        writer.bytes(record.reviewLayoutStateData);
        writer.bytes(record.windowStateData);
        writer.date(record.lastOpenedAt);
    }

    static Row row(const RepositoryRecord& record) {
        RowWriter writer;
        write(record, writer);
        return writer.finish();
    }

    static bool matches(const RepositoryRecord& record, const Row& stored) {
        RowMatcher matcher(stored);
        write(record, matcher);
        return matcher.matches();
    }

    // A damaged column throws when the fields before it are already set. The fetches therefore
    // fill a new object and register it only when this has returned.
    static void assign(RepositoryRecord& record, const Row& row) {
        RowReader reader(row);
        record.path = reader.text();
        record.repositoryID = reader.uuid();
        record.displayName = reader.text();
        record.alias = reader.optionalText();
        record.groupID = reader.optionalUUID();
        record.libraryOrder = reader.optionalNumber();
        record.launcherSummaryData = reader.optionalBytes();
        record.securityScopedBookmark = reader.optionalBytes();
        record.backendOverrideRawValue = reader.optionalText();
        record.selectedSectionRawValue = reader.text();
        record.selectedPathBytes = reader.optionalBytes();
        record.selectedChangeIsStaged = reader.optionalBoolean();
        // The two widths are plain numbers in the record, but their columns allow NULL, because
        // SQLite keeps NaN as NULL. `number` gives such a value back as NaN.
        record.sidebarWidth = reader.number();
        record.contentWidth = reader.number();
        record.historyScrollObjectID = reader.optionalText();
        record.selectedCommitObjectID = reader.optionalText();
        record.navigatorStateData = reader.optionalBytes();
        record.syncStateData = reader.optionalBytes();
        record.automaticFetchEnabled = reader.boolean();
        record.reviewLayoutStateData = reader.optionalBytes();
        record.windowStateData = reader.optionalBytes();
        record.lastOpenedAt = reader.date();
    }
};

template <>
struct RecordTable<RepositoryGroupRecord> {
    static constexpr std::string_view name = "repositoryGroup";
    static constexpr std::array columns{
        Column{"id", "TEXT NOT NULL UNIQUE"}, Column{"name", "TEXT NOT NULL"},
        Column{"groupOrder", "REAL"},         Column{"createdAt", "REAL NOT NULL"},
        Column{"updatedAt", "REAL NOT NULL"},
    };

    template <class Writer>
    static void write(const RepositoryGroupRecord& group, Writer& writer) {
        writer.uuid(group.id);
        writer.text(group.name);
        // Stored in the column groupOrder: ORDER is a keyword of SQL, and the statements below do
        // not quote their names.
        writer.number(group.order);
        writer.date(group.createdAt);
        writer.date(group.updatedAt);
    }

    static Row row(const RepositoryGroupRecord& group) {
        RowWriter writer;
        write(group, writer);
        return writer.finish();
    }

    static bool matches(const RepositoryGroupRecord& group, const Row& stored) {
        RowMatcher matcher(stored);
        write(group, matcher);
        return matcher.matches();
    }

    static void assign(RepositoryGroupRecord& group, const Row& row) {
        RowReader reader(row);
        group.id = reader.uuid();
        group.name = reader.text();
        group.order = reader.number();
        group.createdAt = reader.date();
        group.updatedAt = reader.date();
    }
};

template <>
struct RecordTable<RemovedRepositoryReceiptRecord> {
    static constexpr std::string_view name = "removedRepositoryReceipt";
    // Only the receipt's own identifier is unique, so several receipts may name the same
    // repository or path. As in the other tables, the order must agree with `write` and `assign`.
    static constexpr std::array columns{
        Column{"id", "TEXT NOT NULL UNIQUE"},
        Column{"repositoryID", "TEXT NOT NULL"},
        Column{"path", "TEXT NOT NULL"},
        Column{"resultingTrashPath", "TEXT"},
        Column{"resultingTrashBookmark", "BLOB"},
        Column{"displayName", "TEXT NOT NULL"},
        Column{"alias", "TEXT"},
        Column{"groupID", "TEXT"},
        Column{"libraryOrder", "REAL"},
        Column{"removedAt", "REAL NOT NULL"},
        Column{"expiresAt", "REAL NOT NULL"},
        Column{"repositoryStateData", "BLOB NOT NULL"},
        Column{"operationSummaryData", "BLOB"},
    };

    template <class Writer>
    static void write(const RemovedRepositoryReceiptRecord& receipt, Writer& writer) {
        writer.uuid(receipt.id);
        writer.uuid(receipt.repositoryID);
        writer.text(receipt.path);
        writer.text(receipt.resultingTrashPath);
        writer.bytes(receipt.resultingTrashBookmark);
        writer.text(receipt.displayName);
        writer.text(receipt.alias);
        writer.uuid(receipt.groupID);
        writer.number(receipt.libraryOrder);
        writer.date(receipt.removedAt);
        writer.date(receipt.expiresAt);
        writer.bytes(receipt.repositoryStateData);
        writer.bytes(receipt.operationSummaryData);
    }

    static Row row(const RemovedRepositoryReceiptRecord& receipt) {
        RowWriter writer;
        write(receipt, writer);
        return writer.finish();
    }

    static bool matches(const RemovedRepositoryReceiptRecord& receipt, const Row& stored) {
        RowMatcher matcher(stored);
        write(receipt, matcher);
        return matcher.matches();
    }

    static void assign(RemovedRepositoryReceiptRecord& receipt, const Row& row) {
        RowReader reader(row);
        receipt.id = reader.uuid();
        receipt.repositoryID = reader.uuid();
        receipt.path = reader.text();
        receipt.resultingTrashPath = reader.optionalText();
        receipt.resultingTrashBookmark = reader.optionalBytes();
        receipt.displayName = reader.text();
        receipt.alias = reader.optionalText();
        receipt.groupID = reader.optionalUUID();
        receipt.libraryOrder = reader.optionalNumber();
        receipt.removedAt = reader.date();
        receipt.expiresAt = reader.date();
        // The one blob that a receipt must have: a NULL here is damage, while the other blobs may
        // be missing.
        receipt.repositoryStateData = reader.bytes();
        receipt.operationSummaryData = reader.optionalBytes();
    }
};

// Statement texts are made from the constant table and column names above, never from data.
template <class Record>
struct Statements {
    // Gives, for groups, "CREATE TABLE repositoryGroup (id TEXT NOT NULL UNIQUE, name TEXT NOT
    // NULL, ...)". There is no IF NOT EXISTS, so a table that is already there makes the creation
    // of the schema fail.
    static std::string createTable() {
        std::string sql = "CREATE TABLE " + std::string(RecordTable<Record>::name) + " (";
        bool first = true;
        for (const Column& column : RecordTable<Record>::columns) {
            sql += first ? "" : ", ";
            sql += std::string(column.name) + " " + std::string(column.declaration);
            first = false;
        }
        return sql + ")";
    }
    // The rowid comes first, which is why the fetches read it from column 0 and the record's
    // fields from column 1 on. Naming the columns keeps their order independent of the table in
    // the store.
    static std::string select() {
        std::string sql = "SELECT rowid";
        for (const Column& column : RecordTable<Record>::columns) {
            sql += ", " + std::string(column.name);
        }
        return sql + " FROM " + std::string(RecordTable<Record>::name) + " ORDER BY rowid";
    }
    // The same columns of the rows that meet `condition`, a constant of the code with placeholders.
    static std::string selectWhere(std::string_view condition) {
        std::string sql = "SELECT rowid";
        for (const Column& column : RecordTable<Record>::columns) {
            sql += ", " + std::string(column.name);
        }
        return sql + " FROM " + std::string(RecordTable<Record>::name) + " WHERE " + std::string(condition) +
               " ORDER BY rowid";
    }
    // Two columns a and b would give "(a, b) VALUES (?, ?)". The rowid is not named, so SQLite
    // chooses it, and writeInserts has to ask for it afterwards.
    static std::string insert() {
        std::string names;
        std::string values;
        for (const Column& column : RecordTable<Record>::columns) {
            names += (names.empty() ? "" : ", ") + std::string(column.name);
            values += values.empty() ? "?" : ", ?";
        }
        return "INSERT INTO " + std::string(RecordTable<Record>::name) + " (" + names + ") VALUES (" +
               values + ")";
    }
    // Sets all columns, changed or not, so one statement text fits any change. The rowid is the
    // last placeholder: for the five columns of a group it is parameter 6.
    static std::string update() {
        std::string assignments;
        for (const Column& column : RecordTable<Record>::columns) {
            assignments += (assignments.empty() ? "" : ", ") + std::string(column.name) + " = ?";
        }
        return "UPDATE " + std::string(RecordTable<Record>::name) + " SET " + assignments +
               " WHERE rowid = ?";
    }
    static std::string remove() {
        return "DELETE FROM " + std::string(RecordTable<Record>::name) + " WHERE rowid = ?";
    }
};

} // namespace

// Named, not anonymous: ModelContext::State has linkage, and so must the types of its members.
namespace model_context_registry {

// An entry is in one of three states: new, without a rowid; stored, with a rowid; or stored and
// marked as deleted, until the next save removes its row. A new record that is removed leaves no
// entry behind, so a deleted entry has a rowid.
template <class Record>
struct Entry {
    // The registry shares ownership, so a record stays alive, and its address stays usable as its
    // identity, even when the callers have let go of it.
    std::shared_ptr<Record> object;
    // None until the record's first successful save.
    std::optional<std::int64_t> rowID;
    // The values the store holds; compared with the object's to find changes.
    Row stored;
    bool deleted = false;

    // Speaks of stored records alone: new and deleted entries give false here, and `hasChanges`
    // tests for them separately.
    bool isChanged() const { return rowID && !deleted && !RecordTable<Record>::matches(*object, stored); }
};

template <class Record>
struct Registry {
    // WrittenEntry refers to entries by their position, so between writing and applyWritten
    // nothing may be added, removed or moved.
    std::vector<Entry<Record>> entries;
    // The read of every row, prepared at the first fetch and kept for the next ones.
    std::optional<SQLiteStatement> allRows;

    // Searches by address and not by value, and finds entries marked as deleted too, which
    // `insert` relies on. The pointer is good until the vector next grows or shrinks.
    Entry<Record>* find(const Record* object) {
        for (auto& entry : entries) {
            if (entry.object.get() == object) {
                return &entry;
            }
        }
        return nullptr;
    }

    bool hasChanges() const {
        return std::any_of(entries.begin(), entries.end(), [](const Entry<Record>& entry) {
            return !entry.rowID || entry.deleted || entry.isChanged();
        });
    }

    void rollback() {
        // New records are forgotten. Callers may still hold the objects, but the context no longer
        // knows them, so they must be inserted again to be saved.
        std::erase_if(entries, [](const Entry<Record>& entry) { return !entry.rowID; });
        for (auto& entry : entries) {
            entry.deleted = false;
            // The stored values go back into the same object, so whoever holds it sees them.
            // Unchanged objects are not written to.
            if (!RecordTable<Record>::matches(*entry.object, entry.stored)) {
                RecordTable<Record>::assign(*entry.object, entry.stored);
            }
        }
    }
};

} // namespace model_context_registry

namespace {

using model_context_registry::Entry;
using model_context_registry::Registry;

// What a transaction wrote, applied to the registry only once it committed.
struct WrittenEntry {
    // The position in the registry's entries at the time of writing.
    std::size_t index;
    std::int64_t rowID;
    Row row;
};

template <class Record>
void writeDeletions(SQLiteDatabase& database, Registry<Record>& registry) {
    std::optional<SQLiteStatement> statement;
    for (const auto& entry : registry.entries) {
        if (entry.rowID && entry.deleted) {
            // Prepared when the first row needs it, so a save with nothing to delete prepares
            // nothing. The same statement is then reset and bound again for further rows; updates
            // and inserts do likewise.
            if (!statement) {
                statement.emplace(database.prepare(Statements<Record>::remove()));
            }
            statement->reset();
            statement->bind(1, *entry.rowID);
            statement->run();
        }
    }
}

template <class Record>
std::vector<WrittenEntry> writeUpdates(SQLiteDatabase& database, Registry<Record>& registry,
                                       ModelContext::SavedChanges& report) {
    std::vector<WrittenEntry> written;
    std::optional<SQLiteStatement> statement;
    for (std::size_t index = 0; index < registry.entries.size(); ++index) {
        const auto& entry = registry.entries[index];
        if (!entry.rowID || entry.deleted) {
            continue;
        }
        if (RecordTable<Record>::matches(*entry.object, entry.stored)) {
            continue;
        }
        Row row = RecordTable<Record>::row(*entry.object);
        for (std::size_t column = 0; column < row.size(); ++column) {
            // Reports which columns differ, though the statement writes them all. A column beyond
            // the end of the stored row counts as changed.
            if (column >= entry.stored.size() || !sameSQLValue(row[column], entry.stored[column])) {
                report.updatedColumns.emplace(RecordTable<Record>::name,
                                              RecordTable<Record>::columns[column].name);
            }
        }
        if (!statement) {
            statement.emplace(database.prepare(Statements<Record>::update()));
        }
        statement->reset();
        int parameter = 1;
        for (const SQLValue& value : row) {
            statement->bind(parameter++, value);
        }
        // Parameters count from 1, so after the loop `parameter` is one more than the number of
        // columns, which is the placeholder of the rowid.
        statement->bind(parameter, *entry.rowID);
        statement->run();
        // The new row is set aside here and does not yet replace `stored`: if a later statement
        // fails, the registry must still hold the old values to go back to.
        written.push_back(WrittenEntry{.index = index, .rowID = *entry.rowID, .row = std::move(row)});
    }
    return written;
}

template <class Record>
std::vector<WrittenEntry> writeInserts(SQLiteDatabase& database, Registry<Record>& registry) {
    std::vector<WrittenEntry> written;
    std::optional<SQLiteStatement> statement;
    for (std::size_t index = 0; index < registry.entries.size(); ++index) {
        const auto& entry = registry.entries[index];
        // An entry with a rowid is stored already and belongs to the updates or deletions.
        if (entry.rowID) {
            continue;
        }
        Row row = RecordTable<Record>::row(*entry.object);
        if (!statement) {
            statement.emplace(database.prepare(Statements<Record>::insert()));
        }
        statement->reset();
        int parameter = 1;
        for (const SQLValue& value : row) {
            statement->bind(parameter++, value);
        }
        statement->run();
        // The rowid has to be asked for right after its own insert, since the next insert on this
        // connection replaces it.
        written.push_back(
            WrittenEntry{.index = index, .rowID = database.lastInsertRowID(), .row = std::move(row)});
    }
    return written;
}

template <class Record>
void applyWritten(Registry<Record>& registry, std::vector<WrittenEntry>& updates,
                  std::vector<WrittenEntry>& inserts) {
    for (auto* list : {&updates, &inserts}) {
        for (auto& written : *list) {
            registry.entries[written.index].rowID = written.rowID;
            registry.entries[written.index].stored = std::move(written.row);
        }
    }
    // Has to come last: the positions in both lists were taken with the deleted entries still in
    // place, and erasing first would shift them.
    std::erase_if(registry.entries, [](const Entry<Record>& entry) { return entry.deleted; });
}

// SQLite gives 0 for a database in which no version was set, so 0 means that there are no tables
// yet.
std::int64_t readUserVersion(SQLiteDatabase& database) {
    SQLiteStatement statement = database.prepare("PRAGMA user_version");
    if (!statement.step()) {
        return 0;
    }
    // Kept in a variable because the pointer below looks into it; a temporary would be gone by
    // then.
    const SQLValue value = statement.column(0);
    const auto* version = std::get_if<std::int64_t>(&value);
    return version != nullptr ? *version : 0;
}

// A sound database answers with the single row "ok". Anything else, a value that is not text
// included, ends the opening of the store before a table is read or made.
void checkIntegrity(SQLiteDatabase& database) {
    SQLiteStatement statement = database.prepare("PRAGMA quick_check");
    while (statement.step()) {
        const SQLValue value = statement.column(0);
        const auto* text = std::get_if<std::string>(&value);
        if (text == nullptr || *text != "ok") {
            throw PersistentStoreError(PersistentStoreError::Kind::corrupt, "The library store is damaged.");
        }
    }
}

// Gives 0 for a file that holds nothing yet, which is how prepareLibraryStoreSchema recognises a
// new store.
std::int64_t readPageCount(SQLiteDatabase& database) {
    SQLiteStatement statement = database.prepare("PRAGMA page_count");
    if (!statement.step()) {
        return 0;
    }
    const SQLValue value = statement.column(0);
    const auto* count = std::get_if<std::int64_t>(&value);
    return count != nullptr ? *count : 0;
}

// The tables of the current version, made in a store that has none; a store of this version is left
// as it is, one of a newer version refused.
void createLibraryStoreSchema(SQLiteDatabase& database) {
    checkIntegrity(database);
    const std::int64_t version = readUserVersion(database);
    if (version > currentSchemaVersion) {
        throw PersistentStoreError(PersistentStoreError::Kind::newerSchema,
                                   "The library store was written by a newer version of Vandrel.");
    }
    if (version == currentSchemaVersion) {
        try {
            database.execute(repositoryIdentifierIndex);
        } catch (const PersistentStoreError&) {
            // A store that cannot take the index (read-only) is still read right, by scanning.
        }
        return;
    }
    // Tables, index and version are committed together. If the program stops halfway, the store
    // still has version 0 and no tables, and the next start makes them again. IMMEDIATE takes the
    // write lock at the beginning and not at the first write.
    database.execute("BEGIN IMMEDIATE");
    try {
        database.execute(Statements<RepositoryRecord>::createTable());
        database.execute(Statements<RepositoryGroupRecord>::createTable());
        database.execute(Statements<RemovedRepositoryReceiptRecord>::createTable());
        database.execute(repositoryIdentifierIndex);
        // The version is a constant of the code; PRAGMA takes no bound parameters.
        database.execute("PRAGMA user_version = 1");
        database.execute("COMMIT");
    } catch (...) {
        // A failing rollback is ignored so that the error thrown on below is the one that stopped
        // the creation.
        try {
            database.execute("ROLLBACK");
        } catch (const PersistentStoreError&) {
        }
        throw;
    }
    static_assert(currentSchemaVersion == 1, "the schema creation above writes version 1");
}

} // namespace

// The order matters. The page count is asked before switching to the log or making tables can
// write to the file, and the sync setting for a new file comes before both. A store that is not a
// file keeps its journal and sync settings.
void prepareLibraryStoreSchema(SQLiteDatabase& database, bool isFile) {
    // A new file holds nothing to lose: it is switched to the log and given its tables without waiting
    // for the disk, which on a busy machine can take longer than the whole start of the program.
    if (isFile && readPageCount(database) == 0) {
        database.execute("PRAGMA synchronous = OFF");
    }
    if (isFile) {
        SQLiteStatement journal = database.prepare("PRAGMA journal_mode = WAL");
        journal.run();
    }
    // Waits up to 5000 milliseconds for a lock held by another connection before an error is
    // given. It is set before the schema is made because that takes the write lock.
    database.execute("PRAGMA busy_timeout = 5000");
    createLibraryStoreSchema(database);
    if (isFile) {
        // In the log a commit is appended without waiting for the disk, which is synced when the log is
        // copied into the file: a power loss can take back the last commits but never damages the store,
        // and no save on the main thread waits for the disk.
        database.execute("PRAGMA synchronous = NORMAL");
    }
}

struct ModelContext::State {
    explicit State(SQLiteDatabase& database) : database(database) {}

    // Not owned: the database must outlive the context, whose prepared statements belong to it.
    SQLiteDatabase& database;
    // The lookups of one repository by identifier or row, and by path or row, prepared once.
    std::optional<SQLiteStatement> repositoryLookup;
    std::optional<SQLiteStatement> repositoryPathLookup;
    Registry<RepositoryRecord> repositories;
    Registry<RepositoryGroupRecord> groups;
    Registry<RemovedRepositoryReceiptRecord> receipts;

    // Chooses the registry at compile time. A record kind other than the three would reach the
    // last branch and fail to compile, because the receipts have another type.
    template <class Record>
    Registry<Record>& registry() {
        if constexpr (std::is_same_v<Record, RepositoryRecord>) {
            return repositories;
        } else if constexpr (std::is_same_v<Record, RepositoryGroupRecord>) {
            return groups;
        } else {
            return receipts;
        }
    }
};

ModelContext::ModelContext(SQLiteDatabase& database) : state_(std::make_unique<State>(database)) {}

// Defined here because State is complete only in this file, and destroying the pointer to it needs
// the complete type.
ModelContext::~ModelContext() = default;

// Gives the stored records in the order of their rowids, then the new ones in the order of their
// insertion. A row that is already held gives the object held for it, so two fetches return the
// same objects.
template <class Record>
std::vector<std::shared_ptr<Record>> ModelContext::fetchAll() {
    auto& registry = state_->registry<Record>();
    // Maps a rowid to its entry, so that a row is found without searching the registry. Deleted
    // entries are in it too; without them their rows, still in the store, would come back as new
    // objects.
    std::unordered_map<std::int64_t, std::size_t> entryOfRow;
    for (std::size_t index = 0; index < registry.entries.size(); ++index) {
        if (registry.entries[index].rowID) {
            entryOfRow.emplace(*registry.entries[index].rowID, index);
        }
    }
    std::vector<std::shared_ptr<Record>> records;
    // New entries wait here until all rows are read. If a damaged row throws halfway, the registry
    // is as it was before the fetch.
    std::vector<Entry<Record>> materialized;
    if (!registry.allRows) {
        registry.allRows.emplace(state_->database.prepare(Statements<Record>::select()));
    }
    SQLiteStatement& statement = *registry.allRows;
    // Reset once each fetch ends, however it ends: the next fetch starts from the first row, and no
    // read stays open between fetches.
    struct ResetAtEnd {
        SQLiteStatement& statement;
        ~ResetAtEnd() { statement.reset(); }
    } const resetAtEnd{statement};
    while (statement.step()) {
        const SQLValue rowIDValue = statement.column(0);
        const auto* rowID = std::get_if<std::int64_t>(&rowIDValue);
        if (rowID == nullptr) {
            failDamaged();
        }
        // A held record is returned as it is, unsaved edits included; the values just read from
        // the store are not copied into it.
        if (auto found = entryOfRow.find(*rowID); found != entryOfRow.end()) {
            const auto& entry = registry.entries[found->second];
            if (!entry.deleted) {
                records.push_back(entry.object);
            }
            continue;
        }
        Row row;
        for (int column = 1; column < statement.columnCount(); ++column) {
            row.push_back(statement.column(column));
        }
        auto record = std::make_shared<Record>();
        RecordTable<Record>::assign(*record, row);
        records.push_back(record);
        // The row is moved only after `assign` has read it, and becomes the state that later
        // changes are compared with.
        materialized.push_back(Entry<Record>{.object = record, .rowID = *rowID, .stored = std::move(row)});
    }
    for (auto& entry : materialized) {
        registry.entries.push_back(std::move(entry));
    }
    // The entries added above have rowids, so this adds just the records that were inserted and
    // not yet saved.
    for (const auto& entry : registry.entries) {
        if (!entry.rowID) {
            records.push_back(entry.object);
        }
    }
    return records;
}

// The key goes in two forms: as text for the query, and as a test for held objects, whose present
// value may differ from the stored one.
std::shared_ptr<RepositoryRecord> ModelContext::fetchRepository(const UUID& repositoryID) {
    return fetchRepositoryByKey(
        RepositoryKey::identifier, repositoryID.text(),
        [&](const RepositoryRecord& record) { return record.repositoryID == repositoryID; });
}

std::shared_ptr<RepositoryRecord> ModelContext::fetchRepositoryAtPath(std::string_view path) {
    return fetchRepositoryByKey(RepositoryKey::path, std::string(path),
                                [&](const RepositoryRecord& record) { return record.path == path; });
}

// Looks in three places: among held records that carry the key now, in the store, and last among
// new records. What a held object says counts for more than what its row says. Gives null when
// nothing matches.
std::shared_ptr<RepositoryRecord>
ModelContext::fetchRepositoryByKey(RepositoryKey kind, const std::string& key,
                                   const std::function<bool(const RepositoryRecord&)>& matches) {
    auto& registry = state_->repositories;
    // A held record may carry a key that is not saved yet, so the row of a held record that carries it
    // now is asked for as well as the rows that store it.
    std::vector<std::int64_t> heldRows;
    for (const auto& entry : registry.entries) {
        if (entry.rowID && !entry.deleted && matches(*entry.object)) {
            heldRows.push_back(*entry.rowID);
        }
    }
    if (heldRows.size() > 1) {
        // Two held records with one key: only the whole list can tell which comes first.
        for (auto& record : fetchAll<RepositoryRecord>()) {
            if (matches(*record)) {
                return record;
            }
        }
        return nullptr;
    }
    // Say a held record was moved from path "/a" to "/b" without being saved. A search for "/b"
    // finds its row through the rowid, as no row stores that path. A search for "/a" finds the row
    // by its path, but the held object no longer matches and is passed over.
    std::optional<SQLiteStatement>& lookup =
        kind == RepositoryKey::identifier ? state_->repositoryLookup : state_->repositoryPathLookup;
    if (!lookup) {
        lookup.emplace(state_->database.prepare(Statements<RepositoryRecord>::selectWhere(
            kind == RepositoryKey::identifier ? "repositoryID = ?1 COLLATE NOCASE OR rowid = ?2"
                                              : "path = ?1 OR rowid = ?2")));
    }
    SQLiteStatement& statement = *lookup;
    // SQLite refuses to bind to a statement that is in the middle of a run, so the reset comes
    // before the new values.
    statement.reset();
    statement.bind(1, SQLValue{key});
    // Without a held match, -1 stands for no row: the rowids SQLite chooses for the inserts here
    // start at 1.
    statement.bind(2, SQLValue{heldRows.empty() ? std::int64_t{-1} : heldRows.front()});
    std::shared_ptr<RepositoryRecord> found;
    // Rows come in rowid order and the loop ends at the first match, so of several the same one is
    // chosen as in the full list.
    while (!found && statement.step()) {
        const SQLValue rowIDValue = statement.column(0);
        const auto* rowID = std::get_if<std::int64_t>(&rowIDValue);
        if (rowID == nullptr) {
            // There is no guard object here as in fetchAll, so each way out has to reset the
            // statement itself.
            statement.reset();
            failDamaged();
        }
        const auto held = std::find_if(registry.entries.begin(), registry.entries.end(),
                                       [&](const auto& entry) { return entry.rowID == *rowID; });
        // The row belongs to a record that is already held, so no second object is made for it. If
        // that object is deleted or now has another key, the search goes on with the next row.
        if (held != registry.entries.end()) {
            if (!held->deleted && matches(*held->object)) {
                found = held->object;
            }
            continue;
        }
        Row row;
        for (int column = 1; column < statement.columnCount(); ++column) {
            row.push_back(statement.column(column));
        }
        auto record = std::make_shared<RepositoryRecord>();
        try {
            RecordTable<RepositoryRecord>::assign(*record, row);
        } catch (...) {
            statement.reset();
            throw;
        }
        // Entered before the key is tested, so an object made from a row is in the registry in
        // either case and later fetches return the same one.
        registry.entries.push_back(
            Entry<RepositoryRecord>{.object = record, .rowID = *rowID, .stored = std::move(row)});
        if (matches(*record)) {
            found = record;
        }
    }
    // No read stays open between lookups.
    statement.reset();
    if (found) {
        return found;
    }
    // New records are looked at last, as they also come after the stored ones in fetchAll.
    for (const auto& entry : registry.entries) {
        if (!entry.rowID && matches(*entry.object)) {
            return entry.object;
        }
    }
    return nullptr;
}

// Saves just the given repositories, in a transaction of its own, and leaves other pending changes
// pending. New, deleted, unchanged and unknown records in the list are passed over, since
// `isChanged` is false for them or no entry is found.
ModelContext::SavedChanges
ModelContext::saveRepositories(const std::vector<std::shared_ptr<RepositoryRecord>>& records) {
    SavedChanges report;
    auto& registry = state_->repositories;
    std::vector<std::size_t> indices;
    for (const auto& record : records) {
        const auto entry = std::find_if(registry.entries.begin(), registry.entries.end(),
                                        [&](const auto& candidate) { return candidate.object == record; });
        if (entry != registry.entries.end() && entry->isChanged()) {
            const auto index = static_cast<std::size_t>(entry - registry.entries.begin());
            // A record given twice is written once.
            if (std::find(indices.begin(), indices.end(), index) == indices.end()) {
                indices.push_back(index);
            }
        }
    }
    // Returns before a transaction is opened, and the observers hear nothing.
    if (indices.empty()) {
        return report;
    }
    SQLiteDatabase& database = state_->database;
    std::vector<WrittenEntry> written;
    try {
        database.execute("BEGIN IMMEDIATE");
        SQLiteStatement statement = database.prepare(Statements<RepositoryRecord>::update());
        for (const std::size_t index : indices) {
            const auto& entry = registry.entries[index];
            Row row = RecordTable<RepositoryRecord>::row(*entry.object);
            for (std::size_t column = 0; column < row.size(); ++column) {
                if (column >= entry.stored.size() || !sameSQLValue(row[column], entry.stored[column])) {
                    report.updatedColumns.emplace(RecordTable<RepositoryRecord>::name,
                                                  RecordTable<RepositoryRecord>::columns[column].name);
                }
            }
            statement.reset();
            int parameter = 1;
            for (const SQLValue& value : row) {
                statement.bind(parameter++, value);
            }
            statement.bind(parameter, *entry.rowID);
            statement.run();
            written.push_back(WrittenEntry{.index = index, .rowID = *entry.rowID, .row = std::move(row)});
        }
        database.execute("COMMIT");
    } catch (const PersistentStoreError&) {
        try {
            database.execute("ROLLBACK");
        } catch (const PersistentStoreError&) {
        }
        // Puts back the records of this call alone; unsaved edits of others survive, while a
        // failed `save` rolls everything back.
        for (const std::size_t index : indices) {
            auto& entry = registry.entries[index];
            RecordTable<RepositoryRecord>::assign(*entry.object, entry.stored);
        }
        throw;
    }
    // Happens after the commit and before the observers are told, so an observer that asks for
    // changes already finds these records unchanged.
    for (auto& entry : written) {
        registry.entries[entry.index].stored = std::move(entry.row);
    }
    notifySaveObservers(report);
    return report;
}

template <class Record>
void ModelContext::insert(const std::shared_ptr<Record>& record) {
    auto& registry = state_->registry<Record>();
    // Inserting a known record takes back its removal, so remove followed by insert leaves the
    // stored row in place. Inserting a record twice has no further effect.
    if (auto* entry = registry.find(record.get())) {
        entry->deleted = false;
        return;
    }
    // Nothing goes to the store yet; the missing rowid makes the next save insert it.
    registry.entries.push_back(Entry<Record>{.object = record, .rowID = std::nullopt, .stored = {}});
}

template <class Record>
void ModelContext::remove(const std::shared_ptr<Record>& record) {
    auto& registry = state_->registry<Record>();
    Entry<Record>* entry = registry.find(record.get());
    // A record the context does not hold is ignored.
    if (entry == nullptr) {
        return;
    }
    // The store has no row to delete, so dropping the entry is enough, and the next save sees
    // nothing of the record.
    if (!entry->rowID) {
        std::erase_if(registry.entries,
                      [&](const Entry<Record>& candidate) { return candidate.object == record; });
        return;
    }
    // The entry stays until the deletion is committed, so that a rollback can bring the record
    // back.
    entry->deleted = true;
}

bool ModelContext::hasChanges() const {
    return state_->repositories.hasChanges() || state_->groups.hasChanges() || state_->receipts.hasChanges();
}

ModelContext::SavedChanges ModelContext::save() {
    SavedChanges report;
    if (!hasChanges()) {
        return report;
    }
    SQLiteDatabase& database = state_->database;
    // Declared outside the `try` because they are needed once more after the commit, to bring the
    // registry up to date.
    std::vector<WrittenEntry> repositoryUpdates, groupUpdates, receiptUpdates;
    std::vector<WrittenEntry> repositoryInserts, groupInserts, receiptInserts;
    const auto hasDeletions = [](const auto& registry) {
        return std::any_of(registry.entries.begin(), registry.entries.end(),
                           [](const auto& entry) { return entry.rowID && entry.deleted; });
    };
    // Asked before anything is written, because applyWritten removes the deleted entries and the
    // answer would then be lost.
    report.insertsOrDeletions =
        hasDeletions(state_->repositories) || hasDeletions(state_->groups) || hasDeletions(state_->receipts);
    try {
        database.execute("BEGIN IMMEDIATE");
        // Deletions first, so that a key freed in this unit of work can be taken again in it.
        writeDeletions(database, state_->repositories);
        writeDeletions(database, state_->groups);
        writeDeletions(database, state_->receipts);
        // Updates come before inserts for the same reason: if a repository is moved from "/a" to
        // "/b" and a new one takes "/a", the UNIQUE path has to be given up first.
        repositoryUpdates = writeUpdates(database, state_->repositories, report);
        groupUpdates = writeUpdates(database, state_->groups, report);
        receiptUpdates = writeUpdates(database, state_->receipts, report);
        repositoryInserts = writeInserts(database, state_->repositories);
        groupInserts = writeInserts(database, state_->groups);
        receiptInserts = writeInserts(database, state_->receipts);
        database.execute("COMMIT");
    } catch (const PersistentStoreError&) {
        try {
            database.execute("ROLLBACK");
        } catch (const PersistentStoreError&) {
            // No transaction was open (BEGIN failed) or SQLite already ended it.
        }
        // Undoes the whole unit of work in memory too: new records are forgotten, removals taken
        // back and edits replaced by the stored values. The caller has to apply its changes again
        // before another try.
        rollback();
        throw;
    }
    report.insertsOrDeletions = report.insertsOrDeletions || !repositoryInserts.empty() ||
                                !groupInserts.empty() || !receiptInserts.empty();
    // Reached after the commit alone, so the registry does not claim as stored what the database
    // has rolled back.
    applyWritten(state_->repositories, repositoryUpdates, repositoryInserts);
    applyWritten(state_->groups, groupUpdates, groupInserts);
    applyWritten(state_->receipts, receiptUpdates, receiptInserts);
    notifySaveObservers(report);
    return report;
}

// Returns a handle that ends the observation when its last copy is released, so a caller that does
// not keep it is unsubscribed at once.
std::shared_ptr<void> ModelContext::observeSaves(SaveObserver observer) {
    // Tokens count up and are not used again, so a handle cannot remove an observer added later.
    // The map is ordered by them, which tells the observers in the order they were added.
    const std::size_t token = saveObservers_->nextToken++;
    saveObservers_->observers.emplace(token, std::move(observer));
    // The pointer is null, but a shared pointer made with a deleter runs it all the same. The weak
    // reference lets the handle outlive the context: the deleter then finds nothing and does
    // nothing.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(saveObservers_), token](void*) {
        if (const auto observers = weak.lock()) {
            observers->observers.erase(token);
        }
    });
}

void ModelContext::notifySaveObservers(const SavedChanges& saved) {
    // A save that wrote nothing is not announced.
    if (!saved.insertsOrDeletions && saved.updatedColumns.empty()) {
        return;
    }
    // A copy: an observer may add or remove observers, or save, while it is told.
    const std::shared_ptr<SaveObservers> registry = saveObservers_;
    const std::map<std::size_t, SaveObserver> observers = registry->observers;
    for (const auto& [token, observer] : observers) {
        // An observer removed by an earlier one in this round is not called any more. One added
        // during the round is not in the copy and hears of the next save first.
        if (registry->observers.contains(token)) {
            observer(saved);
        }
    }
}

// Works from the rows kept in memory and does not read the store. It also serves a failed save,
// after the transaction has ended.
void ModelContext::rollback() {
    state_->repositories.rollback();
    state_->groups.rollback();
    state_->receipts.rollback();
}

// The templates are defined in this file, so code elsewhere can link only to the kinds named here.
// Another record kind needs its own line for fetchAll, insert and remove.
template std::vector<std::shared_ptr<RepositoryRecord>> ModelContext::fetchAll<RepositoryRecord>();
template std::vector<std::shared_ptr<RepositoryGroupRecord>> ModelContext::fetchAll<RepositoryGroupRecord>();
template std::vector<std::shared_ptr<RemovedRepositoryReceiptRecord>>
ModelContext::fetchAll<RemovedRepositoryReceiptRecord>();
template void ModelContext::insert(const std::shared_ptr<RepositoryRecord>&);
template void ModelContext::insert(const std::shared_ptr<RepositoryGroupRecord>&);
template void ModelContext::insert(const std::shared_ptr<RemovedRepositoryReceiptRecord>&);
template void ModelContext::remove(const std::shared_ptr<RepositoryRecord>&);
template void ModelContext::remove(const std::shared_ptr<RepositoryGroupRecord>&);
template void ModelContext::remove(const std::shared_ptr<RemovedRepositoryReceiptRecord>&);

} // namespace vandrel
