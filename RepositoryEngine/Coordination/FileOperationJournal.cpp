#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"

#include "RepositoryEngine/Coordination/LegacyJournalEntries.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/AtomicFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr mode_t journalFileMode = 0600;
constexpr double secondsPerDay = 86'400;
// Days beyond this would overflow the retention period in seconds; nobody keeps history that long.
constexpr std::int64_t maximumRetentionDays = 100'000'000;

struct LoadedJournal {
    std::vector<RepositoryActivityRecord> records;
    std::vector<OperationJournalEntry> entries;
    // A file is there, but it is not a journal this version can read.
    bool unusable = false;

    static LoadedJournal unusableFile() {
        return LoadedJournal{.records = {}, .entries = {}, .unusable = true};
    }
};

// The whole file; none when there is no file. Throws std::system_error when it cannot be read.
std::optional<std::string> readJournalFile(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw std::system_error(errno, std::generic_category(), "open");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(), "read");
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return text;
}

template <class T>
std::vector<T> decodeEach(const JSON& array) {
    std::vector<T> values;
    for (const auto& element : array) {
        if (!element.is_object() && !element.is_array()) {
            continue;
        }
        try {
            values.push_back(JSONDecoder(JSONDateForm::iso8601).decode<T>(element));
        } catch (const std::exception&) {
            // One damaged item costs only itself.
        }
    }
    return values;
}

LoadedJournal loadJournal(const fs::path& file) {
    std::optional<std::string> text;
    JSON json;
    try {
        text = readJournalFile(file);
        if (!text) {
            return {};
        }
        json = parseJSONText(*text);
    } catch (const std::exception&) {
        return LoadedJournal::unusableFile();
    }

    if (json.is_object()) {
        const auto version = json.find("version");
        const auto records = json.find("records");
        if (version == json.end() || !version->is_number_integer() ||
            *version != FileOperationJournal::currentVersion || records == json.end() ||
            !records->is_array()) {
            return LoadedJournal::unusableFile();
        }
        return LoadedJournal{
            .records = decodeEach<RepositoryActivityRecord>(*records), .entries = {}, .unusable = false};
    }
    if (json.is_array()) {
        LoadedJournal loaded{
            .records = {}, .entries = decodeEach<OperationJournalEntry>(json), .unusable = false};
        for (const auto& entry : loaded.entries) {
            loaded.records.push_back(activityRecord(entry, RepositoryActivitySource::legacyUnknown,
                                                    !entry.finishedAt.has_value()));
        }
        return loaded;
    }
    return LoadedJournal::unusableFile();
}

// Renames the file next to itself without ever replacing another file; none when it cannot be moved.
std::optional<fs::path> moveAside(const fs::path& file, Date now) {
    std::string stamp = now.iso8601();
    std::erase_if(stamp, [](char character) { return character == '-' || character == ':'; });
    const std::string base = file.native() + std::string(FileOperationJournal::setAsideInfix) + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return std::nullopt;
        }
        // A file system without an exclusive rename: a hard link refuses an existing name as well.
        if (::link(file.c_str(), candidate.c_str()) == 0) {
            ::unlink(file.c_str());
            return candidate;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Earlier versions escaped every "/" and readers may compare files byte for byte. In compact JSON a "/"
// can only stand inside a string, where "\/" means the same; the envelope around the records holds none.
std::string escapingSlashes(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const char character : text) {
        if (character == '/') {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

// A record's text in the file; none when it cannot be encoded, which keeps only that record out of the
// file, never the rest of the journal.
std::optional<std::string> recordText(const RepositoryActivityRecord& record) {
    try {
        return escapingSlashes(jsonText(
            JSONEncoder(JSONDateForm::iso8601).encode(record.sanitizingDiagnosticsForPersistence())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

AtomicWriteDurability fileDurability(JournalDurability durability) {
    switch (durability) {
    case JournalDurability::synced:
        return AtomicWriteDurability::synced;
    case JournalDurability::written:
        return AtomicWriteDurability::written;
    }
    return AtomicWriteDurability::synced;
}

} // namespace

std::optional<fs::path> FileOperationJournal::defaultFileLocation() {
    return ApplicationFolders::dataFolder() / fileName;
}

FileOperationJournal::FileOperationJournal(fs::path file, std::int64_t capacity, std::int64_t retentionDays,
                                           const Clock& clock)
    : file_(std::move(file)), capacity_(std::max<std::int64_t>(capacity, 1)),
      retentionSeconds_(
          static_cast<double>(std::clamp<std::int64_t>(retentionDays, 1, maximumRetentionDays)) *
          secondsPerDay),
      clock_(clock) {
    std::lock_guard lock(mutex_);
    // Writes of a killed earlier run may have left their temporary files; this journal is the file's
    // only writer, so none of them belongs to a write still under way.
    removeLeftoverTemporaryFiles(file_);

    LoadedJournal loaded = loadJournal(file_);
    if (loaded.unusable) {
        // Kept for the user or a later version to read; a fresh file takes its place at the next change.
        setAsideFile_ = moveAside(file_, clock_.now());
        savesToFile_ = setAsideFile_.has_value();
    }
    const bool loadedAnything = !loaded.records.empty() || !loaded.entries.empty();

    for (auto& record : loaded.records) {
        record = record.sanitizingDiagnosticsForPersistence();
        // The run that wrote it ended while the operation ran.
        if (!record.finishedAt && record.outcome == RepositoryActivityOutcome::running) {
            record = record.finishing(record.startedAt, RepositoryActivityOutcome::interrupted, std::nullopt,
                                      std::nullopt);
        }
    }
    lists_.activityRecords = std::move(loaded.records);
    lists_.legacyEntries = std::move(loaded.entries);
    pruneLocked(clock_.now());
    if (loadedAnything) {
        writeFile(fileTextLocked(), JournalDurability::synced);
    }
}

ActivityPage FileOperationJournal::activityPage(const ActivityQuery& query,
                                                const std::optional<ActivityCursor>& cursor,
                                                std::int64_t limit) {
    std::lock_guard lock(mutex_);
    return pageRecords(lists_.activityRecords, query, cursor, limit);
}

EventStream<ActivityChange> FileOperationJournal::activityChanges() {
    std::lock_guard lock(mutex_);
    return changes_.subscribe();
}

void FileOperationJournal::upsertActivity(const RepositoryActivityRecord& record) {
    std::unique_lock lock(mutex_);
    const Date startedAt = lists_.upsertActivity(record).startedAt;
    // A record dated in the future (a wrong clock, a hand-made record) must not move the cutoff forward
    // and erase the history before it.
    pruneLocked(std::min(clock_.now(), startedAt));
    saveChange(lock, JournalDurability::synced);
}

void FileOperationJournal::finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                                          std::optional<std::string> diagnostics,
                                          std::optional<GitObjectID> afterObjectID) {
    std::unique_lock lock(mutex_);
    const Date now = clock_.now();
    if (!lists_.finishActivity(id, outcome, std::move(diagnostics), std::move(afterObjectID), now)) {
        return;
    }
    pruneLocked(now);
    saveChange(lock, JournalDurability::synced);
}

void FileOperationJournal::beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source,
                                      JournalDurability durability) {
    std::unique_lock lock(mutex_);
    lists_.beginEntry(entry, source);
    pruneLocked(std::min(clock_.now(), entry.startedAt));
    saveChange(lock, durability);
}

void FileOperationJournal::finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                                       std::optional<OperationJournalOutcome> outcome,
                                       std::optional<OperationJournalResult> result,
                                       JournalDurability durability) {
    std::unique_lock lock(mutex_);
    const Date now = clock_.now();
    lists_.finishEntry(id, diagnostics, outcome, result, now);
    pruneLocked(now);
    saveChange(lock, durability);
}

std::vector<OperationJournalEntry> FileOperationJournal::legacyEntries() const {
    std::lock_guard lock(mutex_);
    if (!lists_.legacyEntries.empty()) {
        return lists_.legacyEntries;
    }
    std::vector<OperationJournalEntry> rebuilt;
    rebuilt.reserve(lists_.activityRecords.size());
    for (const auto& record : lists_.activityRecords) {
        rebuilt.push_back(rebuiltLegacyEntry(record));
    }
    return rebuilt;
}

void FileOperationJournal::prune(Date reference) {
    std::lock_guard lock(mutex_);
    pruneLocked(reference);
}

std::optional<fs::path> FileOperationJournal::setAsideFile() const {
    std::lock_guard lock(mutex_);
    return setAsideFile_;
}

void FileOperationJournal::pruneLocked(Date reference) {
    lists_.removeStartedBefore(Date{reference.secondsSince2001 - retentionSeconds_});
    lists_.trimToCapacity(capacity_);
}

void FileOperationJournal::saveChange(std::unique_lock<std::mutex>& lock, JournalDurability durability) {
    const std::uint64_t change = ++changeCount_;
    if (savesToFile_) {
        lock.unlock();
        writeThrough(change, durability);
        lock.lock();
    }
    changes_.notifyChanged();
}

void FileOperationJournal::writeThrough(std::uint64_t change, JournalDurability durability) {
    std::lock_guard turn(fileTurn_);
    std::string text;
    std::uint64_t holds = 0;
    {
        std::lock_guard lock(mutex_);
        // A change made while another was written is written by the next turn, which then holds both;
        // a synced change still needs a synced write of its own.
        if (writtenChange_ >= change &&
            (durability == JournalDurability::written || syncedChange_ >= change)) {
            return;
        }
        text = fileTextLocked();
        holds = changeCount_;
    }
    writeFile(text, durability);
    std::lock_guard lock(mutex_);
    writtenChange_ = holds;
    if (durability == JournalDurability::synced) {
        syncedChange_ = holds;
    }
}

std::string FileOperationJournal::fileTextLocked() {
    std::unordered_map<UUID, EncodedRecord> encoded;
    encoded.reserve(lists_.activityRecords.size());
    std::string text = "{\"records\":[";
    bool first = true;
    for (const RepositoryActivityRecord& record : lists_.activityRecords) {
        std::optional<std::string> differentText;
        const std::optional<std::string>* recordsText = &differentText;
        if (auto [kept, added] = encoded.try_emplace(record.id); added) {
            // The last save's text serves as long as the record is what that save encoded.
            auto saved = encodedRecords_.extract(record.id);
            kept->second = !saved.empty() && saved.mapped().record == record
                               ? std::move(saved.mapped())
                               : EncodedRecord{.record = record, .text = recordText(record)};
            recordsText = &kept->second.text;
        } else if (kept->second.record == record) {
            recordsText = &kept->second.text;
        } else {
            // A second record of one id (an entry begun again under it) that is not the first's copy.
            differentText = recordText(record);
        }
        if (!*recordsText) {
            continue;
        }
        if (!first) {
            text += ',';
        }
        first = false;
        text += **recordsText;
    }
    // Keys in byte order: "records" before "version".
    text += "],\"version\":" + std::to_string(currentVersion) + "}";
    encodedRecords_ = std::move(encoded);
    return text;
}

void FileOperationJournal::writeFile(std::string_view text, JournalDurability durability) const {
    // Every failure leaves the previous file as it was and the change in memory; the next change
    // writes the whole state again. A journal problem never stops an operation.
    try {
        if (file_.has_parent_path()) {
            ApplicationFolders::createPrivateFolder(file_.parent_path());
        }
        writeFileAtomically(file_, text, journalFileMode, fileDurability(durability));
    } catch (const std::exception&) {
    }
}

} // namespace vandrel
