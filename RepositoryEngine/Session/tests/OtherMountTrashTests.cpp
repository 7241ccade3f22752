#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/StashCreation.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace other_mount_trash_tests {

using namespace session_testing;
using testing::TemporaryFolder;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

const fs::path sharedMemory = "/dev/shm";

std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Why the tests cannot run here, or nothing: they need shared memory as a writable file system of its
// own, mounted at its folder, apart from the disk that holds the data home.
std::optional<std::string> missingSecondFileSystem(const fs::path& dataFolder) {
    struct stat data {};
    struct stat shared {};
    struct stat above {};
    if (::stat(dataFolder.c_str(), &data) != 0 || ::stat(sharedMemory.c_str(), &shared) != 0 ||
        ::stat(sharedMemory.parent_path().c_str(), &above) != 0) {
        return "no " + sharedMemory.string();
    }
    if (data.st_dev == shared.st_dev || above.st_dev == shared.st_dev) {
        return sharedMemory.string() + " is not a file system of its own";
    }
    if (::access(sharedMemory.c_str(), W_OK) != 0) {
        return sharedMemory.string() + " is not writable";
    }
    return std::nullopt;
}

// A repository in shared memory, a file system of its own, and the user's data home (and so the home
// Trash, the journal and the recovery folder) on the disk of the temporary folder: what leaves the
// working copy belongs in the Trash at the top of the repository's mount.
class OtherMountTrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<std::string> reason = missingSecondFileSystem(dataFolder.path())) {
            GTEST_SKIP() << *reason;
        }
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previous_ = previous;
        }
        ::setenv("XDG_DATA_HOME", (dataFolder.path() / "data").c_str(), 1);
        changedDataHome_ = true;
        repository.emplace(TemporaryRepository::create(sharedMemory));
        repository->commitFile("README", "first\n", "First");
    }
    void TearDown() override {
        if (session) {
            session->close();
        }
        // Only this test's own items leave the mount's Trash: tests running beside it may use it too.
        for (const std::string& name : trashedNames_) {
            std::error_code ignored;
            fs::remove(mountTrash() / "files" / name, ignored);
            fs::remove(mountTrash() / "info" / (name + ".trashinfo"), ignored);
        }
        if (changedDataHome_) {
            previous_ ? ::setenv("XDG_DATA_HOME", previous_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
        }
    }

    void open() {
        session = openSessionOn(*repository, realExecutorFor(*repository),
                                {.journal = std::make_shared<InMemoryOperationJournal>(100),
                                 .recoveryFolder = dataFolder.path() / "Recovery"});
    }

    // A file name no other test uses, so that it keeps its name in the shared Trash.
    std::string uniqueName(const std::string& stem) const {
        return stem + "-" + repository->temporaryFolder().filename().string() + ".txt";
    }
    static fs::path mountTrash() { return sharedMemory / (".Trash-" + std::to_string(::getuid())); }

    // The file `name`, once at the top of the working tree, is in the mount's Trash with the record of
    // its place relative to the mount, and not in the home Trash.
    void expectInMountTrash(const std::string& name, const std::string& content) {
        trashedNames_.push_back(name);
        EXPECT_FALSE(fs::exists(repository->path() / name));
        EXPECT_EQ(contentOf(mountTrash() / "files" / name), content);
        const std::string place = (repository->path() / name).lexically_relative(sharedMemory).string();
        const std::string info = contentOf(mountTrash() / "info" / (name + ".trashinfo"));
        EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + place + "\nDeletionDate=")) << info;
        EXPECT_FALSE(fs::exists(dataFolder.path() / "data" / "Trash" / "files" / name));
    }

    TemporaryFolder dataFolder{"vandrel-other-mount-data"};
    std::optional<TemporaryRepository> repository;
    std::shared_ptr<RepositorySession> session;

private:
    std::optional<std::string> previous_;
    bool changedDataHome_ = false;
    std::vector<std::string> trashedNames_;
};

TEST_F(OtherMountTrashTest, MoveToTrashPutsTheFileInTheTrashOfTheRepositorysMount) {
    const std::string name = uniqueName("moved");
    repository->writeFile(name, "moved\n");
    open();

    const WorkingCopyFilesResult result =
        session->performWorkingCopyFileAction(session->previewWorkingCopyFileAction(
            {RepositoryPath::fromBytes(name)}, WorkingCopyFileAction::moveToTrash));

    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].outcome, WorkingCopyFileOutcome::completed());
    ASSERT_TRUE(result.rows[0].trashURL);
    EXPECT_EQ(result.rows[0].trashURL->path(), (mountTrash() / "files" / name).native());
    expectInMountTrash(name, "moved\n");
}

TEST_F(OtherMountTrashTest, DiscardPutsItsUntrackedFileInTheTrashOfTheRepositorysMountAndRestoresTheRest) {
    const std::string name = uniqueName("loose");
    repository->writeFile("README", "edited\n");
    repository->writeFile(name, "loose\n");
    open();
    (void)session->refreshAll();

    session->execute(
        RepositoryCommand::discard({RepositoryPath::fromText("README"), RepositoryPath::fromBytes(name)}));

    EXPECT_EQ(repository->readFile("README"), "first\n");
    expectInMountTrash(name, "loose\n");
}

TEST_F(OtherMountTrashTest, StashCleanupPutsTheSavedUntrackedFileInTheTrashOfTheRepositorysMount) {
    const std::string name = uniqueName("stashed");
    repository->writeFile(name, "stashed\n");
    open();
    const StashCreatePreview preview = session->previewStashCreation(
        StashCreateScope::selectedFiles({RepositoryPath::fromBytes(name)}), true);
    ASSERT_TRUE(preview.canConfirm()) << preview.blockingReason.value_or("");

    const StashCreateOutcome outcome = session->createStash(preview, std::string("Saved"));

    EXPECT_EQ(outcome.disposition, StashCreateDisposition::savedAndCleaned) << outcome.message;
    expectInMountTrash(name, "stashed\n");
    EXPECT_EQ(repository->git({"show", "stash@{0}^3:" + name}), "stashed\n");
}

} // namespace other_mount_trash_tests
} // namespace vandrel
