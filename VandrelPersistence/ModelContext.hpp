#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

class SQLiteDatabase;
class RepositoryRecord;
class RepositoryGroupRecord;
class RemovedRepositoryReceiptRecord;
struct UUID;

// The unit of work over the library store: the records of the three kinds as shared objects, with
// the changes not yet saved. A fetch sees those changes (inserted records included, deleted ones
// left out, assignments as made); every fetch of a stored row gives the same object as long as the
// context lives, so every user of the context shares each record.
//
// `save` writes every change in one transaction. When it fails, nothing of it is stored and the
// context rolls back its unit of work, as `rollback` does: a change whose save was reported as failed
// never reaches the store later with some unrelated save, and one bad change cannot block every later
// save.
//
// Used from one thread at a time (the main thread); nothing here locks.
class ModelContext {
public:
    explicit ModelContext(SQLiteDatabase& database);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // Every record of the kind: stored ones in the store's order, then unsaved inserts in the order
    // they were inserted. Throws PersistentStoreError when the store cannot be read.
    template <class Record>
    std::vector<std::shared_ptr<Record>> fetchAll();
    // The repository record `fetchAll` would list first among those whose `repositoryID` is the given
    // one (unsaved assignments and inserts included), or none; reads only the rows that may match.
    // Throws PersistentStoreError when the store cannot be read.
    std::shared_ptr<RepositoryRecord> fetchRepository(const UUID& repositoryID);
    // The same for the record whose `path` is exactly the given text.
    std::shared_ptr<RepositoryRecord> fetchRepositoryAtPath(std::string_view path);

    // Inserting a record the context already holds does nothing; inserting one deleted in this unit
    // of work keeps it.
    template <class Record>
    void insert(const std::shared_ptr<Record>& record);
    // Deleting a record the context does not hold does nothing.
    template <class Record>
    void remove(const std::shared_ptr<Record>& record);

    // What one save wrote.
    struct SavedChanges {
        // Any record inserted or deleted.
        bool insertsOrDeletions = false;
        // Table and column names of the values that changed in updated rows.
        std::set<std::pair<std::string_view, std::string_view>> updatedColumns;
    };

    bool hasChanges() const;
    // Throws PersistentStoreError after rolling back.
    SavedChanges save();
    // Saves the changes of these stored repository records only, in one transaction; every other change
    // stays unsaved. When it fails, nothing of it is stored and these records get their stored values
    // back (PersistentStoreError). Records that are not stored yet, deleted or unchanged are passed over.
    SavedChanges saveRepositories(const std::vector<std::shared_ptr<RepositoryRecord>>& records);
    // Forgets unsaved inserts, undoes unsaved deletions and gives changed records their stored values
    // back (in the same objects).
    void rollback();

    // Told what each save stored, once it is stored, whichever catalog or window saved; a save that
    // wrote nothing or failed tells nothing. The observation lasts as long as the returned handle, which
    // may outlive the context.
    using SaveObserver = std::function<void(const SavedChanges&)>;
    [[nodiscard]] std::shared_ptr<void> observeSaves(SaveObserver observer);

private:
    void notifySaveObservers(const SavedChanges& saved);
    enum class RepositoryKey { identifier, path };
    std::shared_ptr<RepositoryRecord>
    fetchRepositoryByKey(RepositoryKey kind, const std::string& key,
                         const std::function<bool(const RepositoryRecord&)>& matches);

    struct State;
    struct SaveObservers {
        std::map<std::size_t, SaveObserver> observers;
        std::size_t nextToken = 0;
    };
    std::unique_ptr<State> state_;
    std::shared_ptr<SaveObservers> saveObservers_ = std::make_shared<SaveObservers>();
};

// Brings the store's tables to the current schema: creates them in an empty database, accepts the
// current version, and refuses a damaged database or one written by a newer version of the program
// (PersistentStoreError). A file database runs with a write-ahead log and full synchronisation, so a
// save that returned is on disk even when the process is killed at once.
void prepareLibraryStoreSchema(SQLiteDatabase& database, bool isFile);

extern template std::vector<std::shared_ptr<RepositoryRecord>> ModelContext::fetchAll<RepositoryRecord>();
extern template std::vector<std::shared_ptr<RepositoryGroupRecord>>
ModelContext::fetchAll<RepositoryGroupRecord>();
extern template std::vector<std::shared_ptr<RemovedRepositoryReceiptRecord>>
ModelContext::fetchAll<RemovedRepositoryReceiptRecord>();
extern template void ModelContext::insert(const std::shared_ptr<RepositoryRecord>&);
extern template void ModelContext::insert(const std::shared_ptr<RepositoryGroupRecord>&);
extern template void ModelContext::insert(const std::shared_ptr<RemovedRepositoryReceiptRecord>&);
extern template void ModelContext::remove(const std::shared_ptr<RepositoryRecord>&);
extern template void ModelContext::remove(const std::shared_ptr<RepositoryGroupRecord>&);
extern template void ModelContext::remove(const std::shared_ptr<RemovedRepositoryReceiptRecord>&);

} // namespace vandrel
