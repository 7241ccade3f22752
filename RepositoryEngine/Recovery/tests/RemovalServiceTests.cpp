#include "RepositoryEngine/Recovery/RepositoryRemovalService.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {
namespace removal_service_tests {

namespace fs = std::filesystem;
using testing::TemporaryRepository;

FileURL urlOf(const fs::path& path) {
    return FileURL::fromPath(path.string()).value();
}

std::string contentOf(const fs::path& path) {
    std::ifstream stream(path);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Turns an expected refusal into a value, so a test can compare its kind and message. Exceptions
// of unrelated types pass through and fail the test by themselves.
template <class Call>
RepositoryRemovalServiceError refusalOf(Call&& call) {
    try {
        call();
    } catch (const RepositoryRemovalServiceError& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was refused";
    // ADD_FAILURE does not leave the function, so something must be returned. The test is already
    // marked failed, even where the caller expects this same kind.
    return RepositoryRemovalServiceError::missingResultingURL();
}

// A repository whose folder the tests move, with the user's data home (and so the Trash) in the same
// temporary folder. The data home is given with "." and ".." in it, which the returned place must not
// carry.
class RemovalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome = previous;
        }
        fs::create_directories(repository.temporaryFolder() / "data");
        ::setenv("XDG_DATA_HOME", (repository.temporaryFolder() / "." / "data" / ".." / "data").c_str(), 1);
    }
    void TearDown() override {
        // An empty optional means the variable was not set before, which is restored by unsetting
        // it rather than by leaving it empty.
        previousDataHome ? ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1)
                         : ::unsetenv("XDG_DATA_HOME");
    }

    fs::path trashFolder() const { return repository.temporaryFolder() / "data" / "Trash"; }

    TemporaryRepository repository = TemporaryRepository::create();
    // Members initialise in declaration order, so this must stay below the repository it commits
    // to.
    std::string head = repository.commitFile("README", "kept\n", "First");
    std::optional<std::string> previousDataHome;
    // Constructed before SetUp runs, so these tests rely on the data home being looked up at the
    // time of a move, not in the constructor.
    RepositoryRemovalService service;
};

TEST_F(RemovalServiceTest, ARepositoryFolderGoesToTheTrashAndComesBackWhole) {
    const fs::path folder = repository.path();

    // With a trailing slash, the path's filename() is empty. The checks below still expect the
    // item to carry the folder's name and the recorded path to end without the slash.
    const FileURL trashed = service.moveToTrash(urlOf(folder.string() + "/"));

    const fs::path item = trashFolder() / "files" / folder.filename();
    EXPECT_EQ(trashed, urlOf(item));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(contentOf(item / "README"), "kept\n");
    const fs::path info = trashFolder() / "info" / (folder.filename().string() + ".trashinfo");
    EXPECT_NE(contentOf(info).find("Path=" + folder.string() + "\n"), std::string::npos) << contentOf(info);

    service.restoreFromTrash(trashed, urlOf(folder));

    // The same head and an empty status together show that both the history and the working tree
    // survived the round trip.
    EXPECT_EQ(repository.headObjectID(), head);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_FALSE(fs::exists(info));
}

TEST_F(RemovalServiceTest, AnOccupiedDestinationIsRefusedBeforeAnEmptiedTrash) {
    const fs::path folder = repository.path();
    const FileURL trashed = service.moveToTrash(urlOf(folder));
    // Even an empty directory counts as occupying the destination.
    fs::create_directory(folder);

    const RepositoryRemovalServiceError occupied =
        refusalOf([&] { service.restoreFromTrash(trashed, urlOf(folder)); });
    EXPECT_EQ(occupied, RepositoryRemovalServiceError::destinationOccupied(urlOf(folder)));
    EXPECT_EQ(occupied.message(), "A file or folder already exists at " + folder.string() + ".");
    // A refused restore must leave the item in the Trash, so that it can be tried again.
    EXPECT_TRUE(fs::exists(fs::path(trashed.path()) / "README"));

    // Emptying the Trash does not change which refusal comes first.
    fs::remove_all(trashFolder() / "files");
    EXPECT_EQ(refusalOf([&] { service.restoreFromTrash(trashed, urlOf(folder)); }).kind(),
              RepositoryRemovalServiceError::Kind::destinationOccupied);

    // With the destination free again, the missing item is the one reason left to refuse.
    fs::remove(folder);
    const RepositoryRemovalServiceError gone =
        refusalOf([&] { service.restoreFromTrash(trashed, urlOf(folder)); });
    EXPECT_EQ(gone, RepositoryRemovalServiceError::noLongerInTrash(trashed));
    EXPECT_EQ(gone.message(), "This repository is no longer available in Trash.");
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RemovalServiceTest, AFolderThatCannotBeMovedKeepsItsPlaceAndAMoveWithoutAPlaceIsReported) {
    EXPECT_THROW((void)service.moveToTrash(urlOf(repository.temporaryFolder() / "absent")),
                 fs::filesystem_error);

    bool moved = false;
    // Moves nothing: it records the call and returns no place, as a system would that reports
    // success without a location.
    RepositoryRemovalService silent([&](const fs::path&) -> std::optional<fs::path> {
        moved = true;
        return std::nullopt;
    });
    const RepositoryRemovalServiceError error =
        refusalOf([&] { (void)silent.moveToTrash(urlOf(repository.path())); });
    EXPECT_TRUE(moved);
    EXPECT_EQ(error.kind(), RepositoryRemovalServiceError::Kind::missingResultingURL);
    EXPECT_EQ(error.message(),
              "The system moved the repository to Trash but did not return its new location.");
}

TEST_F(RemovalServiceTest, AFolderOnAnotherMountGoesToThatMountsOwnTrashNeverCopied) {
    // Shared memory is a file system of its own on Linux; the data home lies under /tmp.
    struct stat homeDevice {};
    struct stat otherDevice {};
    // The device numbers are compared after both stat calls succeed. If they are equal, the folder
    // would share the data home's file system and the test would prove nothing.
    if (::stat(repository.temporaryFolder().c_str(), &homeDevice) != 0 ||
        ::stat("/dev/shm", &otherDevice) != 0 || homeDevice.st_dev == otherDevice.st_dev) {
        GTEST_SKIP() << "no second file system to move from";
    }
    // A writable array, since mkdtemp replaces the X characters in place. Afterwards it holds the
    // real folder name, which the cleanup uses.
    char pattern[] = "/dev/shm/vandrel-removal-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "/dev/shm is not writable";
    }
    const fs::path folder = fs::path(pattern) / "repository";
    fs::create_directories(folder / ".git");
    std::ofstream(folder / "file") << "content";
    const fs::path trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));

    const FileURL trashed = service.moveToTrash(urlOf(folder));

    // The item's name is taken from the returned URL, as this Trash is shared and may already hold
    // a "repository".
    const fs::path item(trashed.path());
    EXPECT_EQ(item.parent_path(), trash / "files");
    EXPECT_EQ(contentOf(item / "file"), "content");
    const fs::path info = trash / "info" / (item.filename().string() + ".trashinfo");
    // In a mount's own Trash the path is recorded relative to the top of the mount, such as
    // "vandrel-removal-a1B2c3/repository", whereas the home Trash records it in full.
    EXPECT_NE(contentOf(info).find("Path=" + folder.lexically_relative("/dev/shm").string() + "\n"),
              std::string::npos)
        << contentOf(info);
    // Mode 0700: other users of the shared mount get no access.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(trashFolder() / "files" / "repository"));

    service.restoreFromTrash(trashed, urlOf(folder));
    EXPECT_EQ(contentOf(folder / "file"), "content");
    EXPECT_FALSE(fs::exists(info));

    // The mount's Trash itself stays: tests running beside this one may be using it.
    fs::remove_all(pattern);
}

} // namespace removal_service_tests
} // namespace vandrel
