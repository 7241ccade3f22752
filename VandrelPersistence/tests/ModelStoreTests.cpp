/*
 * Runs the persistence stack against real SQLite stores, in a temporary folder or in memory, and
 * checks what survives reopening, failed saves, damaged or newer files and a killed process. The
 * tests make a container, work through its main context or through a RepositoryCatalog over that
 * context, then reopen the same file or fetch again and compare. One helper is a counting SQLite
 * file system, which must be registered before a store is opened and must outlive it. Another
 * reads the numbers that a spawned probe program reports over a pipe, so that they can be matched
 * with the store the probe left behind.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPersistence/tests/PersistenceTestSupport.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <set>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the probe runs
// with this process's environment.
extern char** environ;

namespace vandrel::testing {
namespace model_store_tests {

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// content also proves that the file is there.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A literal arrives without its terminating zero: "\x01\x02" gives two bytes and "" gives a buffer
// that is present but empty. A literal with a zero byte inside would be cut off there.
ByteBuffer bytes(std::string_view text) {
    return ByteBuffer{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Every stored field set to something other than its default, NaN and an empty blob included.
std::shared_ptr<RepositoryRecord> fullyPopulatedRecord() {
    // The last two arguments are the sidebar and content widths, so NaN lands in contentWidth, the
    // one field expectSameStoredFields treats specially.
    auto record = std::make_shared<RepositoryRecord>(
        folderURL("/work/full"), bytes("bookmark"), GitBackendKind::system, RepositorySection::history,
        Date{123.5}, 250, std::numeric_limits<double>::quiet_NaN());
    record->alias = "Full";
    record->groupID = UUID::random();
    // Negative and fractional, yet exact in binary, so it can be compared with plain equality
    // after the round trip.
    record->libraryOrder = -2.25;
    record->launcherSummaryData = bytes("{}");
    // Must come back as a present, empty value; a store that turned empty blobs into null would
    // fail the comparison.
    record->selectedPathBytes = bytes("");
    // The field has three states, so false has to stay distinct from absent.
    record->selectedChangeIsStaged = false;
    record->historyScrollObjectID = "abc";
    record->selectedCommitObjectID = "def";
    record->navigatorStateData = bytes("\x01\x02");
    record->syncStateData = bytes("sync");
    record->automaticFetchEnabled = false;
    record->reviewLayoutStateData = bytes("layout");
    record->windowStateData = bytes("window");
    return record;
}

// Compares through RemovedRepositoryState, so a record field is covered only if that type carries
// it. A field added to the record but not to that state would go unnoticed here.
void expectSameStoredFields(const RepositoryRecord& actual, const RepositoryRecord& expected) {
    EXPECT_EQ(RemovedRepositoryState::of(actual).path, expected.path);
    auto comparable = [](const RepositoryRecord& record) {
        auto state = RemovedRepositoryState::of(record);
        // NaN never equals itself; compare its presence instead.
        if (std::isnan(state.contentWidth)) {
            // The same replacement is made on both sides: NaN against NaN becomes -1 against -1
            // and matches, while NaN against 420 still differs.
            state.contentWidth = -1;
        }
        return state;
    };
    EXPECT_EQ(comparable(actual), comparable(expected));
}

TEST(ModelStoreTests, LibrarySurvivesClosingAndReopeningTheStore) {
    TemporaryFolder folder;
    const auto file = folder.path() / "Vandrel.store";
    const auto populated = fullyPopulatedRecord();
    UUID groupID{};
    UUID keptID{};
    UUID removedID{};
    {
        // The inner block ends the first container before the file is opened again. The catalog is
        // declared after the container and so goes first, while the context it works on still
        // exists.
        auto container = VandrelModelContainer::make(false, file);
        ManualClock clock{Date{500}};
        RepositoryCatalog catalog(container->mainContext(), clock);
        // Only inserted, with no save of its own. It reaches the file with the saves the catalog
        // makes for its changes on the same context.
        container->mainContext().insert(populated);
        groupID = catalog.createGroup("Work").id;
        keptID = catalog.addRepository(folderURL("/work/kept"))->repositoryID;
        catalog.moveRepository(keptID, groupID, 1.5);
        removedID = catalog.addRepository(folderURL("/work/removed"))->repositoryID;
        ASSERT_TRUE(std::holds_alternative<RepositoryRemovalOutcome::Removed>(
            catalog.removeFromLibrary(RepositoryRemovalRequest::make(removedID, Date{600})).value));
        ASSERT_EQ(catalog.errorMessage(), std::nullopt);
    }
    auto reopened = VandrelModelContainer::make(false, file);
    RepositoryCatalog catalog(reopened->mainContext());
    ASSERT_EQ(catalog.errorMessage(), std::nullopt);
    // The full and the kept repository; the removed one lives on only as a receipt.
    ASSERT_EQ(catalog.recentRepositories().size(), 2u);
    // The test still holds the original object, so a record read from the file is compared with
    // one that never left memory.
    expectSameStoredFields(*catalog.recordAtPath("/work/full"), *populated);
    EXPECT_EQ(catalog.record(keptID)->groupID, groupID);
    EXPECT_EQ(catalog.record(keptID)->libraryOrder, 1.5);
    ASSERT_EQ(catalog.groups().size(), 1u);
    EXPECT_EQ(catalog.groups()[0]->name, "Work");
    ASSERT_EQ(catalog.removedRepositoryReceipts().size(), 1u);
    EXPECT_EQ(catalog.removedRepositoryReceipts()[0]->repositoryID, removedID);
    // Restoring after a reopen must bring back the original ID, which shows that the receipt
    // stored enough to rebuild the same repository and not a new one.
    EXPECT_EQ(catalog.restoreRemovedRepository(catalog.removedRepositoryReceipts()[0]->id),
              (RepositoryRemovalOutcome{RepositoryRemovalOutcome::Restored{removedID}}));
}

TEST(ModelStoreTests, FetchesSeeUnsavedChangesAndShareOneObjectPerRecord) {
    auto container = VandrelModelContainer::make(true);
    ModelContext& context = container->mainContext();
    auto saved = std::make_shared<RepositoryRecord>(folderURL("/r/saved"), std::nullopt, std::nullopt,
                                                    RepositorySection::workingCopy, Date{1}, 240, 420);
    context.insert(saved);
    context.save();
    EXPECT_FALSE(context.hasChanges());

    auto unsaved = std::make_shared<RepositoryRecord>(folderURL("/r/unsaved"), std::nullopt, std::nullopt,
                                                      RepositorySection::workingCopy, Date{2}, 240, 420);
    context.insert(unsaved);
    // Comparing vectors of shared pointers compares addresses, so this checks identity and order:
    // a fetch has to return the very objects that were inserted, including the one not yet saved.
    EXPECT_EQ(context.fetchAll<RepositoryRecord>(), (std::vector{saved, unsaved}));
    // A pending removal hides the record from fetches at once, before any save.
    context.remove(saved);
    EXPECT_EQ(context.fetchAll<RepositoryRecord>(), (std::vector{unsaved}));
    context.rollback();
    // The rollback undoes both pending changes: the unsaved insert is gone and the removed record
    // is back as the same object.
    EXPECT_EQ(context.fetchAll<RepositoryRecord>(), (std::vector{saved}));
}

TEST(ModelStoreTests, FailedSaveRollsBackSoALaterSaveStoresNoneOfIt) {
    auto container = VandrelModelContainer::make(true);
    ManualClock clock{Date{100}};
    RepositoryCatalog catalog(container->mainContext(), clock);
    const UUID id = catalog.addRepository(folderURL("/r/one"))->repositoryID;

    setSavesFail(*container, true);
    // The failure shows in two ways, as an exception to the caller and as the catalog's error
    // message.
    EXPECT_THROW(catalog.setAlias("Told it failed", id), PersistentStoreError);
    EXPECT_TRUE(catalog.errorMessage().has_value());
    // Writes must work again before the next step; otherwise the unrelated save would fail too and
    // prove nothing about the alias.
    setSavesFail(*container, false);

    // An unrelated change saves; the failed alias must not ride along with it.
    catalog.createGroup("Unrelated");
    // The record in memory has to be back at its old value as well, not just the stored row, since
    // it is the object that fetches hand out.
    EXPECT_EQ(catalog.record(id)->alias, std::nullopt);
    EXPECT_FALSE(container->mainContext().hasChanges());
}

TEST(ModelStoreTests, OneRefusedChangeDoesNotBlockLaterSaves) {
    auto container = VandrelModelContainer::make(true);
    ModelContext& context = container->mainContext();
    // Each call makes a new object, so two calls with one path give two distinct records that
    // collide on the folder.
    auto record = [](std::string_view path) {
        return std::make_shared<RepositoryRecord>(folderURL(path), std::nullopt, std::nullopt,
                                                  RepositorySection::workingCopy, Date{1}, 240, 420);
    };
    context.insert(record("/r/same"));
    context.save();
    // A second record for the same folder breaks the unique key: the save fails instead of
    // replacing the stored record.
    context.insert(record("/r/same"));
    // The refused record must also leave the context. If it stayed pending, the next save would
    // try it again and fail in the same way.
    EXPECT_THROW(context.save(), PersistentStoreError);

    auto other = record("/r/other");
    context.insert(other);
    EXPECT_NO_THROW(context.save());
    // The first record for /r/same and the one for /r/other. A count of three would mean that the
    // refused insert was still pending.
    ASSERT_EQ(context.fetchAll<RepositoryRecord>().size(), 2u);
}

TEST(ModelStoreTests, DamagedFileIsKeptAsideAndTheRunFallsBackToMemory) {
    TemporaryFolder folder;
    const auto file = folder.path() / "Vandrel.store";
    // Long enough to hold a database header but without SQLite's opening signature, so SQLite
    // rejects it as not being a database.
    const std::string garbage(8192, 'x');
    // The temporary stream is flushed and closed at the end of this statement, so the whole
    // content is on file before the store is opened.
    std::ofstream(file, std::ios::binary) << garbage;

    // Unlike make, which reports a refused store by throwing, this returns a usable container
    // together with the reason for the fallback.
    auto opening = VandrelModelContainer::makeWithFallback(false, file);
    ASSERT_TRUE(opening.container);
    EXPECT_TRUE(opening.container->isStoredInMemoryOnly());
    ASSERT_TRUE(opening.fallbackReason.has_value());
    // The reason has to name the copy kept aside, since the original name no longer leads to it.
    EXPECT_NE(opening.fallbackReason->find("Vandrel.store.damaged-1"), std::string::npos)
        << *opening.fallbackReason;
    // The damaged file was moved and not copied, and the fallback store has not created a new one
    // under the old name.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(readFile(folder.path() / "Vandrel.store.damaged-1"), garbage);

    // The temporary store works like any other.
    RepositoryCatalog catalog(opening.container->mainContext());
    EXPECT_TRUE(catalog.addRepository(folderURL("/r/x")) != nullptr);
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
}

TEST(ModelStoreTests, StoreOfANewerVersionIsRefusedAndLeftInPlace) {
    TemporaryFolder folder;
    const auto file = folder.path() / "Vandrel.store";
    // The container is a temporary that ends with this statement, so its connection is closed
    // before the file is opened again. user_version is an integer SQLite keeps in the database
    // file for the application's own use.
    VandrelModelContainer::make(false, file)->database().execute("PRAGMA user_version = 2");
    try {
        (void)VandrelModelContainer::make(false, file);
        FAIL() << "opened a store of a newer version";
    } catch (const PersistentStoreError& error) {
        EXPECT_EQ(error.kind, PersistentStoreError::Kind::newerSchema);
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    // A newer file holds intact data, so it keeps its name and is not set aside the way a damaged
    // one is.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged-1"));
}

// The default file system of SQLite, counting the times it is asked to wait for the disk, in place while
// it lives.
class SyncCountingFileSystem {
public:
    // Starts from a copy of the default file system and replaces only xOpen among its functions,
    // so deleting files, checking access and building full paths still run the default code.
    SyncCountingFileSystem() : real_(sqlite3_vfs_find(nullptr)), counting_(*real_) {
        counting_.zName = "vandrel-sync-counting";
        // SQLite reserves szOsFile bytes for each open file, so the size covers the header and the
        // real file behind it. A 16-byte header and a 120-byte real file would ask for 136. With
        // less, the real file would write past its room.
        counting_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        // The static open function has no object of its own and finds this one through pAppData.
        counting_.pAppData = this;
        counting_.xOpen = &open;
        methods_ = {};
        // Version 3 tells SQLite that the shared-memory and the xFetch and xUnfetch entries are
        // filled in. They forward without a check, so the real file has to offer them as well.
        methods_.iVersion = 3;
        // The lambdas capture nothing, which lets them become the plain function pointers SQLite
        // expects; what they need is reached through the file argument.
        methods_.xClose = [](sqlite3_file* file) {
            const int result = real(file)->pMethods->xClose(real(file));
            // Null methods mark a file as not open, so the wrapper must not keep pointing at them
            // once the real file is closed.
            file->pMethods = nullptr;
            return result;
        };
        methods_.xRead = [](sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
            return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
        };
        methods_.xWrite = [](sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
            return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
        };
        methods_.xTruncate = [](sqlite3_file* file, sqlite3_int64 size) {
            return real(file)->pMethods->xTruncate(real(file), size);
        };
        methods_.xSync = [](sqlite3_file* file, int flags) {
            // SQLite passes the address of base, the first member of File, so the cast yields the
            // header and through it the counter. The count rises before the real call, so a sync
            // that fails is counted too.
            ++static_cast<File*>(static_cast<void*>(file))->owner->syncs_;
            return real(file)->pMethods->xSync(real(file), flags);
        };
        methods_.xFileSize = [](sqlite3_file* file, sqlite3_int64* size) {
            return real(file)->pMethods->xFileSize(real(file), size);
        };
        methods_.xLock = [](sqlite3_file* file, int lock) {
            return real(file)->pMethods->xLock(real(file), lock);
        };
        methods_.xUnlock = [](sqlite3_file* file, int lock) {
            return real(file)->pMethods->xUnlock(real(file), lock);
        };
        methods_.xCheckReservedLock = [](sqlite3_file* file, int* reserved) {
            return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
        };
        methods_.xFileControl = [](sqlite3_file* file, int operation, void* argument) {
            return real(file)->pMethods->xFileControl(real(file), operation, argument);
        };
        methods_.xSectorSize = [](sqlite3_file* file) {
            return real(file)->pMethods->xSectorSize(real(file));
        };
        methods_.xDeviceCharacteristics = [](sqlite3_file* file) {
            return real(file)->pMethods->xDeviceCharacteristics(real(file));
        };
        // Write-ahead logging keeps its index in shared memory, so without this and the three
        // entries after it a store could not use that mode with normal locking.
        methods_.xShmMap = [](sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
            return real(file)->pMethods->xShmMap(real(file), region, size, extend, mapped);
        };
        methods_.xShmLock = [](sqlite3_file* file, int offset, int count, int flags) {
            return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
        };
        methods_.xShmBarrier = [](sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); };
        methods_.xShmUnmap = [](sqlite3_file* file, int deleting) {
            return real(file)->pMethods->xShmUnmap(real(file), deleting);
        };
        methods_.xFetch = [](sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
            return real(file)->pMethods->xFetch(real(file), offset, amount, pages);
        };
        methods_.xUnfetch = [](sqlite3_file* file, sqlite3_int64 offset, void* pages) {
            return real(file)->pMethods->xUnfetch(real(file), offset, pages);
        };
        // The 1 makes this the default, so connections opened from now on that name no file system
        // go through it. Connections already open keep theirs.
        sqlite3_vfs_register(&counting_, 1);
    }
    // Every store opened through this object must be closed first, because its files still point
    // at methods_ and at the owner. Tests therefore declare it ahead of their containers.
    ~SyncCountingFileSystem() {
        sqlite3_vfs_unregister(&counting_);
        sqlite3_vfs_register(real_, 1);
    }
    // SQLite holds the address of counting_ and open files hold that of methods_, so the object
    // has to stay where it was made.
    SyncCountingFileSystem(const SyncCountingFileSystem&) = delete;
    SyncCountingFileSystem& operator=(const SyncCountingFileSystem&) = delete;

    // The waits since the last call.
    int takeSyncs() { return std::exchange(syncs_, 0); }

private:
    // The real file lies right behind this header, in the room SQLite gives each open file.
    struct File {
        // Must stay the first member: SQLite sees only this part, and the casts rely on its
        // address being that of the whole File.
        sqlite3_file base;
        SyncCountingFileSystem* owner;
    };
    // Adding 1 steps over one whole File, to the byte where the real file's storage starts. This
    // has to agree with the sum in szOsFile.
    static sqlite3_file* real(sqlite3_file* file) {
        return reinterpret_cast<sqlite3_file*>(static_cast<File*>(static_cast<void*>(file)) + 1);
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* owner = static_cast<SyncCountingFileSystem*>(vfs->pAppData);
        auto* counted = static_cast<File*>(static_cast<void*>(file));
        counted->owner = owner;
        counted->base.pMethods = nullptr;
        // Passes the real file system and not vfs, so the default code sees its own pAppData and
        // not the pointer stored for the counter.
        const int result = owner->real_->xOpen(owner->real_, name, real(file), flags, outFlags);
        // Looks at the methods and not at the result, because a failed open may still set them.
        // SQLite then calls xClose, which has to reach the real file; with null methods it makes
        // no such call.
        if (real(file)->pMethods != nullptr) {
            counted->base.pMethods = &owner->methods_;
        }
        return result;
    }

    sqlite3_vfs* real_;
    sqlite3_vfs counting_;
    sqlite3_io_methods methods_{};
    int syncs_ = 0;
};

TEST(ModelStoreTests, MakingTheStoreAndSavingToItNeverWaitForTheDisk) {
    TemporaryFolder folder;
    const auto file = folder.path() / "Vandrel.store";
    // Declared before the containers, so it is registered before the first open and outlives the
    // last close.
    SyncCountingFileSystem fileSystem;
    {
        auto container = VandrelModelContainer::make(false, file);
        // Taking the count also resets it, so each expectation covers only the work since the one
        // before.
        EXPECT_EQ(fileSystem.takeSyncs(), 0) << "making a new store";
        RepositoryCatalog catalog(container->mainContext());
        ASSERT_TRUE(catalog.addRepository(folderURL("/work/first")) != nullptr);
        ASSERT_EQ(catalog.errorMessage(), std::nullopt);
        EXPECT_EQ(fileSystem.takeSyncs(), 0) << "saving to a new store";
    }
    // Closed: the log is copied into the file, which is synced then.
    static_cast<void>(fileSystem.takeSyncs());
    auto reopened = VandrelModelContainer::make(false, file);
    EXPECT_EQ(fileSystem.takeSyncs(), 0) << "opening a store";
    RepositoryCatalog catalog(reopened->mainContext());
    ASSERT_TRUE(catalog.addRepository(folderURL("/work/second")) != nullptr);
    ASSERT_EQ(catalog.errorMessage(), std::nullopt);
    // The first save starts a new log, whose header alone is synced.
    EXPECT_LE(fileSystem.takeSyncs(), 1) << "the first save to a store";
    ASSERT_TRUE(catalog.addRepository(folderURL("/work/third")) != nullptr);
    ASSERT_EQ(catalog.errorMessage(), std::nullopt);
    // The save before this one has already started the log, so this one only appends to it.
    EXPECT_EQ(fileSystem.takeSyncs(), 0) << "saving to a store";
    // Still a store in the log's mode, holding what was saved.
    SQLiteStatement mode = reopened->database().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.column(0), SQLValue(std::string("wal")));
    // One repository from before the reopening and two from after it.
    EXPECT_EQ(catalog.recentRepositories().size(), 3u);
}

TEST(ModelStoreTests, NewStoreFileIsPrivateAndMemoryStoreWritesNoFile) {
    TemporaryFolder folder;
    const auto file = folder.path() / "Vandrel.store";
    (void)VandrelModelContainer::make(true, file);
    // The path is given but must be ignored for a store in memory.
    EXPECT_FALSE(std::filesystem::exists(file));
    (void)VandrelModelContainer::make(false, file);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, reading and
    // writing for the owner alone. The usual 0644 would fail.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ModelStoreTests, DefaultStoreLivesInTheDataFolder) {
    TemporaryFolder folder;
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied before the variable changes, because setenv may invalidate the pointer getenv
    // returned.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    auto container = VandrelModelContainer::make(false);
    // Put back before any expectation can end the test. A variable that was not set is removed
    // again, since an empty value is not the same as none.
    previous != nullptr ? ::setenv("XDG_DATA_HOME", saved.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    // The test does not make the vandrel folder itself, so opening the store has to create it.
    EXPECT_EQ(container->storeFile(), folder.path() / "vandrel" / "Vandrel.store");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "vandrel" / "Vandrel.store"));
}

// Reads the numbers the probe reports, one a line, until `enough` arrived or the probe ended.
std::vector<long> readReports(int descriptor, std::size_t enough) {
    std::vector<long> reports;
    std::string pending;
    char buffer[4096];
    // Zero for `enough` sets no limit and reads to the end of the stream. With a limit the result
    // can be longer, as the count is checked only between reads and one read may bring many lines.
    while (enough == 0 || reports.size() < enough) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal that interrupts the read is no end of data, so the read is tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that every write end of the pipe is closed; other errors end the reading in
        // the same way.
        if (count <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        // Takes whole lines only. From "12\n13\n1" it reports 12 and 13 and keeps "1" until the
        // next read completes it; a line still unfinished when the stream ends is not reported.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            reports.push_back(std::stol(pending.substr(0, end)));
            pending.erase(0, end + 1);
        }
    }
    return reports;
}

TEST(ModelStoreTests, ProcessKilledWhileSavingLosesNoSaveItReported) {
    TemporaryFolder folder;
    const auto file = folder.path() / "Vandrel.store";
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the program starts. This one turns its standard output
    // into the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string program = VANDREL_PERSISTENCE_SAVE_PROBE;
    std::string storeArgument = file.string();
    // posix_spawn wants mutable character pointers and a null at the end, so the strings are named
    // variables that live past the call.
    char* arguments[] = {program.data(), storeArgument.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    // The parent's own write end is closed by now. If it were open, the unlimited read below would
    // never see the end of the stream. Waiting for 150 reports puts the kill in the middle of
    // steady saving.
    auto reports = readReports(pipeEnds[0], 150);
    // SIGKILL cannot be caught, so the probe has no chance to close the store or finish a save in
    // hand.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // Whatever the probe wrote before it died was reported saved as well.
    const auto late = readReports(pipeEnds[0], 0);
    reports.insert(reports.end(), late.begin(), late.end());
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // kill also succeeds on a child that has ended but has not been waited for, so only the wait
    // status tells whether the signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the probe ended before it was killed";
    ASSERT_GE(reports.size(), 150u);

    // Opens the file as the killed process left it, so SQLite has to recover the saves from the
    // log.
    auto container = VandrelModelContainer::make(false, file);
    ModelContext& context = container->mainContext();
    std::set<std::string> names;
    for (const auto& group : context.fetchAll<RepositoryGroupRecord>()) {
        names.insert(group->name);
    }
    // Checks one direction only: a save may have finished without being reported, so extra groups
    // in the store are allowed, but a reported one must not be missing.
    for (const long number : reports) {
        EXPECT_TRUE(names.contains("group " + std::to_string(number))) << number;
    }
    const auto records = context.fetchAll<RepositoryRecord>();
    ASSERT_EQ(records.size(), 1u);
    // Equal to the last reported number, or greater if a later save finished before its report was
    // written.
    EXPECT_GE(records[0]->lastOpenedAt.secondsSince2001, static_cast<double>(reports.back()));
}

} // namespace model_store_tests
} // namespace vandrel::testing
