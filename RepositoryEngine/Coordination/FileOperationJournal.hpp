#pragma once

#include "RepositoryEngine/Coordination/OperationJournalLists.hpp"
#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "VandrelPlatform/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel {

// The journal of a normal run: the in-memory journal's record keeping plus a retention period and a
// file that is read once at creation and rewritten after every change, so that the activity feed
// survives a restart.
//
// The file holds one JSON object, {"records":[...],"version":2}, with sorted keys, no white space, "/"
// written as "\/" and dates in whole seconds. An older file, a bare array of journal entries, is still
// read and turned into records. Each change is saved on the thread that makes it, before it is
// signalled: the whole file is replaced in one step through a private temporary file (mode 0600) in a
// folder that is private to the user when the journal creates it, so a killed process leaves the old
// file or the new one, never a part, and loses no change that was signalled. The save is synced to the
// disk as the change's JournalDurability asks. Each record's text is kept from its last save and only
// the records that changed since are encoded again, so a save of a full journal costs little more than
// writing its bytes.
//
// A file that cannot be read, or whose content is not a journal this version understands (a newer
// version's, for one), is moved aside under a name of its own at creation and never overwritten; the
// journal starts empty. Only one journal may own a file: nothing coordinates two writers.
class FileOperationJournal final : public OperationJournaling {
public:
    static constexpr std::string_view fileName = "operation-journal.json";
    static constexpr std::int64_t currentVersion = 2;
    // What an unreadable file's new name continues with, after the file's own name.
    static constexpr std::string_view setAsideInfix = ".unreadable-";

    // "operation-journal.json" in the application's data folder.
    static std::optional<std::filesystem::path> defaultFileLocation();

    // Reads the file (records left running by an earlier run come back interrupted), prunes, and
    // saves at once when the file held anything. Never throws for the file's sake. Capacity and
    // retention days below 1 count as 1. The clock gives every current time; it must outlive the
    // journal.
    FileOperationJournal(std::filesystem::path file, std::int64_t capacity, std::int64_t retentionDays,
                         const Clock& clock = SystemClock::shared());
    FileOperationJournal(const FileOperationJournal&) = delete;
    FileOperationJournal& operator=(const FileOperationJournal&) = delete;

    using OperationJournaling::beginEntry;
    using OperationJournaling::finishEntry;

    ActivityPage activityPage(const ActivityQuery& query, const std::optional<ActivityCursor>& cursor,
                              std::int64_t limit) override;
    [[nodiscard]] EventStream<ActivityChange> activityChanges() override;
    void upsertActivity(const RepositoryActivityRecord& record) override;
    void finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                        std::optional<std::string> diagnostics,
                        std::optional<GitObjectID> afterObjectID) override;
    void beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source,
                    JournalDurability durability) override;
    void finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                     std::optional<OperationJournalOutcome> outcome,
                     std::optional<OperationJournalResult> result, JournalDurability durability) override;

    // The entries begun in this run; when there are none, one rebuilt entry per record (entries are
    // never saved, so after a restart this is where they come from).
    std::vector<OperationJournalEntry> legacyEntries() const;

    // Removes what started more than the retention period before `reference`, then the oldest
    // insertions beyond capacity. Does not save.
    void prune(Date reference);

    const std::filesystem::path& file() const noexcept { return file_; }
    std::int64_t capacity() const noexcept { return capacity_; }
    double retentionSeconds() const noexcept { return retentionSeconds_; }
    // Where creation moved an unreadable file; none when it moved nothing.
    std::optional<std::filesystem::path> setAsideFile() const;

private:
    // A record as its last save encoded it, and the text that save wrote for it ("/" escaped already);
    // no text when it could not be encoded, which keeps it out of the file.
    struct EncodedRecord {
        RepositoryActivityRecord record;
        std::optional<std::string> text;
    };

    void pruneLocked(Date reference);
    // After a change of the records, under `lock` (which it releases while the file is written): has
    // the file written as `durability` asks, then signals the change.
    void saveChange(std::unique_lock<std::mutex>& lock, JournalDurability durability);
    // Writes the records as they are now, unless a write of at least this durability begun after change
    // number `change` was made already. Takes the file's turn, then the lock.
    void writeThrough(std::uint64_t change, JournalDurability durability);
    // The file's text for the records as they are now, under the lock; renews the encoded records.
    std::string fileTextLocked();
    void writeFile(std::string_view text, JournalDurability durability) const;

    mutable std::mutex mutex_;
    OperationJournalLists lists_;
    ActivityChangeBroadcaster changes_;
    // By id, the records of the last save; a record that is no longer in the journal drops out at the
    // next save. Under the lock.
    std::unordered_map<UUID, EncodedRecord> encodedRecords_;
    // Changes of the records made so far; the last of them that a write of the file holds (or failed
    // to), and the last that a synced write holds.
    std::uint64_t changeCount_ = 0;
    std::uint64_t writtenChange_ = 0;
    std::uint64_t syncedChange_ = 0;
    // One write of the file at a time; taken before the lock, never while it is held.
    std::mutex fileTurn_;
    const std::filesystem::path file_;
    const std::int64_t capacity_;
    const double retentionSeconds_;
    const Clock& clock_;
    std::optional<std::filesystem::path> setAsideFile_;
    // Off when an unreadable file could not be moved aside: it must not be overwritten, so the journal
    // then keeps working in memory only.
    bool savesToFile_ = true;
};

} // namespace vandrel
