/*
 * Exercises moving repositories to the Trash and restoring them, checking both the store's state
 * and the real folders on disk. A test usually makes Git repositories, adds them to the catalog,
 * builds a store, starts a batch and pumps it with finishBatch before looking at results. Restores
 * from the Trash finish later and are awaited, while refusals that need no file work are checked
 * straight after the call. The fixture redirects XDG_DATA_HOME for the whole process, so tests
 * using it must not overlap within one process.
 */
#include "RepositoryEngine/Recovery/RepositoryRemovalService.hpp"
#include "TestSupport/RunGit.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QCloseEvent>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vandrel::library_testing {
namespace library_trash_tests {

using Property = RepositoryLibraryStore::Property;
using vandrel::testing::eventually;

// The folder a URL names, whether or not it ends in "/".
std::filesystem::path folderOf(const FileURL& url) {
    // Purely lexical, so it also works for folders that have been moved away. "/a/b/" has no
    // filename after normalizing and becomes its parent "/a/b"; "/a/b" is returned as it is.
    std::filesystem::path path = std::filesystem::path(url.path()).lexically_normal();
    return path.has_filename() ? path : path.parent_path();
}

// A repository window whose document refuses to be closed (unsaved work, say).
class StubbornWindow final : public QWidget {
public:
    explicit StubbornWindow(const std::filesystem::path& repository) {
        // The property ties the window to a repository folder, which is how a batch can tell that
        // this window is in its way.
        setProperty(representedPathProperty, QString::fromStdString(repository.string()));
        resize(200, 100);
        show();
    }

protected:
    // An ignored close event keeps the window open and makes close() return false.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The Trash lives in a data home inside the test's folder, on the same file system as the repositories.
class TrashFixture : public LibraryFixture {
public:
    TrashFixture() {
        const char* previous = std::getenv("XDG_DATA_HOME");
        // Copied at once, because the pointer from getenv may not survive the change below. An
        // unset variable is kept as nullopt, apart from one set to an empty string.
        previousDataHome_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        std::filesystem::create_directories(dataHome());
        ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", dataHome().c_str());
        testing::prepareGitSandbox(sandbox_);
    }
    // Runs before the base class deletes the folder, so the variable does not go on naming a
    // directory that is gone.
    ~TrashFixture() {
        if (previousDataHome_) {
            ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", previousDataHome_->c_str());
        } else {
            ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", std::nullopt);
        }
    }
    // Destroying a copy would put the old data home back while the first fixture still relied on
    // its own.
    TrashFixture(const TrashFixture&) = delete;
    TrashFixture& operator=(const TrashFixture&) = delete;

    std::filesystem::path dataHome() const { return folder.path() / "data"; }
    std::filesystem::path trash() const { return dataHome() / "Trash"; }

    std::filesystem::path makeRepository(const std::string& name) {
        const auto path = folder.path() / "repositories" / name;
        std::filesystem::create_directories(path);
        (void)testing::git(sandbox_, path, {"init", "-q"});
        return path;
    }
    // Writes to the catalog directly, so a store that already exists needs reload() to learn of
    // the repository.
    UUID add(const std::filesystem::path& path) { return catalog().addRepository(urlOf(path))->repositoryID; }

    // Runs the batch's pauses and worker hand-offs until it ends.
    [[nodiscard]] bool finishBatch(RepositoryLibraryStore& store) {
        return eventually([&] {
            // The manual clock stands still by itself. Each check moves it one trashPause ahead,
            // or a batch waiting between two repositories would never go on.
            advance(RepositoryLibraryStore::trashPause);
            return !store.isBatchWorking();
        });
    }

private:
    // Can use folder here because the base class is complete before this class's members are
    // built.
    testing::GitSandbox sandbox_{.rootFolder = folder.path() / "git"};
    std::optional<std::string> previousDataHome_;
};

TEST(LibraryTrashTests, BatchReportsEveryRepositoryAndMovesOnlyThePlainOne) {
    TrashFixture fixture;
    const auto missing = fixture.makeRepository("missing");
    const auto stubborn = fixture.makeRepository("stubborn");
    const auto held = fixture.makeRepository("held");
    const auto plain = fixture.makeRepository("plain");
    const std::vector<UUID> ids{fixture.add(missing), fixture.add(stubborn), fixture.add(held),
                                fixture.add(plain)};
    // Deleted only after it was added, so the catalog still lists a folder that is no longer on
    // disk.
    std::filesystem::remove_all(missing);
    const StubbornWindow window(stubborn);

    auto configuration = fixture.configuration(false);
    // Compares through folderOf, since the URL may end in a slash and `held` does not.
    configuration.isHeldByLibraryOperation = [&](const FileURL& url) { return folderOf(url) == held; };
    RepositoryLibraryStore store(std::move(configuration));
    std::vector<std::string> progress;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(&store, &RepositoryLibraryStore::changed, &receiver, [&](Property property) {
        // The text is also cleared at the end of a batch; that change is skipped, so the list
        // holds only real progress lines.
        if (property == Property::batchProgressText && store.batchProgressText()) {
            progress.push_back(*store.batchProgressText());
        }
    });

    store.moveRepositoriesToTrash(ids, std::nullopt);
    // Checked before any event has run: the batch counts as working, and its operation as in
    // flight, as soon as the call returns.
    EXPECT_TRUE(store.isBatchWorking());
    EXPECT_FALSE(RepositoryOperationsInFlight::shared().isEmpty());
    // A second request while one runs changes nothing.
    store.moveRepositoriesToTrash({ids[3]}, std::nullopt);
    ASSERT_TRUE(fixture.finishBatch(store));

    ASSERT_TRUE(store.batchResult());
    // The four requests add up: plain moved, missing was already gone, and stubborn and held
    // failed. Failures come in the order of the request, so stubborn is first.
    EXPECT_EQ(store.batchResult()->summary(), "Moved 1 \u00B7 Already missing 1 \u00B7 Failed 2");
    ASSERT_EQ(store.batchResult()->failures.size(), 2u);
    EXPECT_EQ(store.batchResult()->failures[0].message,
              std::string(RepositoryLibraryStoreText::couldNotCloseWindow));
    EXPECT_EQ(store.batchResult()->failures[1].message,
              std::string(RepositoryLibraryStoreText::libraryOperationRunning));
    // Repositories that fail or are missing take a step too, hence four lines. An accepted second
    // request would have added a line of its own.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Moving 1 of 4 to Trash\u2026", "Moving 2 of 4 to Trash\u2026",
                                        "Moving 3 of 4 to Trash\u2026", "Moving 4 of 4 to Trash\u2026"}));
    EXPECT_FALSE(store.batchProgressText());
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());

    EXPECT_TRUE(std::filesystem::exists(stubborn));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_FALSE(std::filesystem::exists(plain));
    // A trashed folder has two parts, its content under files and a record of the same name under
    // info. Finding .git shows that the whole repository moved.
    EXPECT_TRUE(std::filesystem::is_directory(fixture.trash() / "files" / "plain" / ".git"));
    EXPECT_TRUE(std::filesystem::exists(fixture.trash() / "info" / "plain.trashinfo"));

    // The missing one left no receipt; the moved one left one pointing into the Trash.
    EXPECT_EQ(store.snapshot().repositories.size(), 2u);
    ASSERT_EQ(store.snapshot().removedRepositories.size(), 1u);
    const auto& receipt = store.snapshot().removedRepositories[0];
    ASSERT_TRUE(receipt.resultingTrashURL);
    EXPECT_EQ(folderOf(*receipt.resultingTrashURL), fixture.trash() / "files" / "plain");
}

TEST(LibraryTrashTests, GroupGoesOnlyWhenEveryRepositoryMoved) {
    TrashFixture fixture;
    const auto first = fixture.makeRepository("first");
    const auto second = fixture.makeRepository("second");
    RepositoryLibraryStore store(fixture.configuration(false));
    store.saveGroup("Kept");
    store.saveGroup("Emptied");
    const auto groupNamed = [&](std::string_view name) {
        for (const auto& group : store.snapshot().groups) {
            if (group.name == name) {
                return group.id;
            }
        }
        // A random ID matches no group, so a failed lookup shows up in the checks at the end.
        return UUID::random();
    };
    const UUID kept = groupNamed("Kept");
    const UUID emptied = groupNamed("Emptied");
    const UUID firstID = fixture.add(first);
    const UUID secondID = fixture.add(second);
    // Both repositories were added behind the store's back, and it must know them before it can
    // put them into groups.
    store.reload();
    store.moveRepositories({firstID}, emptied, std::nullopt);
    store.moveRepositories({secondID}, kept, std::nullopt);
    const StubbornWindow window(second);

    // The group passed along is meant to go with its repositories. The open window stops `second`
    // from moving, so Kept has to survive.
    store.moveRepositoriesToTrash({secondID}, kept);
    // The first batch must end before the next is requested, as a request made during a running
    // batch is ignored.
    ASSERT_TRUE(fixture.finishBatch(store));
    store.moveRepositoriesToTrash({firstID}, emptied);
    ASSERT_TRUE(fixture.finishBatch(store));

    ASSERT_EQ(store.snapshot().groups.size(), 1u);
    EXPECT_EQ(store.snapshot().groups[0].id, kept);
    // Describes the latest batch alone, the one that moved `first`.
    EXPECT_EQ(store.batchResult()->moved, 1);
}

TEST(LibraryTrashTests, RestoresInPlaceAndIntoAChosenFolderButNeverOntoSomething) {
    TrashFixture fixture;
    const auto first = fixture.makeRepository("first");
    const auto second = fixture.makeRepository("second");
    const UUID firstID = fixture.add(first);
    const UUID secondID = fixture.add(second);
    RepositoryLibraryStore store(fixture.configuration(false));
    store.moveRepositoriesToTrash({firstID, secondID}, std::nullopt);
    ASSERT_TRUE(fixture.finishBatch(store));
    ASSERT_EQ(store.snapshot().removedRepositories.size(), 2u);
    const auto receiptOf = [&](const std::filesystem::path& path) {
        for (const auto& receipt : store.snapshot().removedRepositories) {
            // Matches on the original location, which the receipt keeps even though nothing is
            // there any more.
            if (folderOf(receipt.repositoryURL) == path) {
                return receipt.id;
            }
        }
        return UUID::random();
    };

    // Without a chosen folder the repository returns to its original path. The snapshot is awaited
    // because the move does not finish within the call.
    store.restoreRemovedRepository(receiptOf(first), std::nullopt);
    ASSERT_TRUE(eventually([&] { return store.snapshot().repositories.size() == 1; }));
    EXPECT_TRUE(std::filesystem::is_directory(first / ".git"));
    EXPECT_FALSE(std::filesystem::exists(fixture.trash() / "info" / "first.trashinfo"));

    const auto elsewhere = fixture.folder.path() / "elsewhere";
    // An empty folder of the same name is enough to block the restore; its content does not
    // matter.
    std::filesystem::create_directories(elsewhere / "second");
    const UUID secondReceipt = receiptOf(second);
    store.restoreRemovedRepository(secondReceipt, urlOf(elsewhere));
    ASSERT_TRUE(eventually([&] { return store.errorMessage().has_value(); }));
    EXPECT_EQ(store.errorMessage(),
              "A file or folder already exists at " + (elsewhere / "second").string() + ".");
    // A refused restore has to leave both the trashed files and the receipt, or the retry below
    // would have nothing to work with.
    EXPECT_TRUE(std::filesystem::exists(fixture.trash() / "files" / "second"));
    EXPECT_TRUE(store.removedReceipt(secondReceipt));

    // remove() throws on a folder that is not empty, so this also proves that the refused restore
    // put nothing inside.
    std::filesystem::remove(elsewhere / "second");
    // Cleared so that the check after the retry cannot be met by the old message.
    store.setErrorMessage(std::nullopt);
    store.restoreRemovedRepository(secondReceipt, urlOf(elsewhere));
    ASSERT_TRUE(eventually([&] { return store.snapshot().repositories.size() == 2; }));
    EXPECT_FALSE(store.errorMessage());
    // The chosen folder is the parent: the repository keeps its own name beneath it.
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere / "second" / ".git"));
    EXPECT_TRUE(store.snapshot().removedRepositories.empty());
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());

    // A receipt works once. It was used up by the restore above, so asking again is refused within
    // the call.
    store.restoreRemovedRepository(secondReceipt, std::nullopt);
    EXPECT_EQ(store.errorMessage(), std::string(RepositoryLibraryStoreText::removalRecordUnavailable));
}

TEST(LibraryTrashTests, LibraryOnlyReceiptRestoresIntoAChosenFolderOnlyOntoARepository) {
    TrashFixture fixture;
    const auto original = fixture.makeRepository("project");
    const UUID id = fixture.add(original);
    RepositoryLibraryStore store(fixture.configuration(false));
    // Takes the repository off the list but leaves its folder on disk, which the last restore of
    // this test depends on.
    store.removeRepositoriesFromLibrary({id});
    ASSERT_EQ(store.snapshot().removedRepositories.size(), 1u);
    const UUID receipt = store.snapshot().removedRepositories[0].id;

    const auto empty = fixture.folder.path() / "empty";
    std::filesystem::create_directories(empty);
    const auto plain = fixture.folder.path() / "plain";
    std::filesystem::create_directories(plain / "project");
    std::ofstream(plain / "project" / "notes.txt") << "not a repository";
    // Two ways to choose wrongly: `empty` holds no "project" at all, while `plain` holds one that
    // is not a Git repository. Each has its own message.
    const struct {
        std::filesystem::path folder;
        std::string message;
    } refusals[] = {
        {empty, std::string(RepositoryRemovalServiceError::noLongerInTrashMessage)},
        {plain, std::string(RepositoryLibraryStoreText::chooseRepositoryRoot)},
    };
    for (const auto& refusal : refusals) {
        store.setErrorMessage(std::nullopt);
        // The same receipt is used in every round and once more after the loop, so a refusal must
        // not consume it.
        store.restoreRemovedRepository(receipt, urlOf(refusal.folder));
        EXPECT_EQ(store.errorMessage(), refusal.message) << refusal.folder;
        EXPECT_TRUE(store.snapshot().repositories.empty());
    }

    store.setErrorMessage(std::nullopt);
    // The parent is passed, not the repository: the store looks for "project" inside it and finds
    // the untouched original.
    store.restoreRemovedRepository(receipt, urlOf(original.parent_path()));
    EXPECT_FALSE(store.errorMessage());
    ASSERT_EQ(store.snapshot().repositories.size(), 1u);
    EXPECT_TRUE(store.snapshot().removedRepositories.empty());
}

TEST(LibraryTrashTests, IsolatedRunMovesAndRestoresNothing) {
    TrashFixture fixture;
    const auto folder = fixture.makeRepository("project");
    const UUID id = fixture.add(folder);
    auto configuration = fixture.configuration(false);
    // Set before the store is built, so the store refuses from its first call on.
    configuration.admission = VandrelRepositoryAdmission::denyAll();
    RepositoryLibraryStore store(std::move(configuration));

    store.moveRepositoriesToTrash({id}, std::nullopt);
    EXPECT_EQ(store.errorMessage(), std::string(RepositoryLibraryStoreText::trashUnavailableInIsolation));
    // The refusal comes before any batch starts, so there is nothing to pump here.
    EXPECT_FALSE(store.isBatchWorking());
    // No receipt has this ID, yet the message is about isolation and not about a missing record:
    // admission is checked before the receipt is looked up.
    store.restoreRemovedRepository(UUID::random(), std::nullopt);
    EXPECT_EQ(store.errorMessage(), std::string(RepositoryLibraryStoreText::restoreUnavailableInIsolation));
    EXPECT_TRUE(std::filesystem::exists(folder));
}

} // namespace library_trash_tests
} // namespace vandrel::library_testing
