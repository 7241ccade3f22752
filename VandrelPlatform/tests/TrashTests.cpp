#include "VandrelPlatform/Trash.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vandrel {
namespace trash_tests {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream stream(path);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A data home and a working folder in one temporary folder, so both are on one device.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vandrel-trash-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousValue = previous;
        }
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        fs::create_directories(folder / "work" / "my repo");
        std::ofstream(folder / "work" / "my repo" / "file") << "content";
    }
    void TearDown() override {
        previousValue ? ::setenv("XDG_DATA_HOME", previousValue->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(folder);
    }

    fs::path folder;
    std::optional<std::string> previousValue;
};

TEST_F(TrashTest, MovesIntoTheTrashWithARecordAndPutsBack) {
    const fs::path item = folder / "work" / "my repo";
    const auto trashed = moveToTrash(item, Date{0});
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(trashed.trashedPath, folder / "data" / "Trash" / "files" / "my repo");
    EXPECT_EQ(contentOf(trashed.trashedPath / "file"), "content");
    const std::string info = contentOf(trashed.infoPath);
    EXPECT_TRUE(
        info.starts_with("[Trash Info]\nPath=" + (folder / "work").string() + "/my%20repo\nDeletionDate="))
        << info;

    // A second item of the same name gets a name of its own.
    fs::create_directories(item);
    const auto second = moveToTrash(item, Date{0});
    EXPECT_EQ(second.trashedPath.filename(), "my repo 2");

    putBackFromTrash(trashed.trashedPath, item);
    EXPECT_EQ(contentOf(item / "file"), "content");
    EXPECT_FALSE(fs::exists(trashed.infoPath));
    // Putting back over an existing item is refused and leaves the Trash as it was.
    EXPECT_THROW(putBackFromTrash(second.trashedPath, item), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(second.trashedPath));
    EXPECT_TRUE(fs::exists(second.infoPath));
}

TEST_F(TrashTest, MissingItemLeavesNoRecord) {
    EXPECT_THROW((void)moveToTrash(folder / "work" / "absent", Date{0}), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(folder / "data" / "Trash" / "info"));
}

TEST_F(TrashTest, ItemOnAnotherDeviceIsRefusedNeverCopied) {
    // Shared memory is a file system of its own on Linux; the data home lies under /tmp.
    struct stat trashDevice {};
    struct stat otherDevice {};
    if (::stat(folder.c_str(), &trashDevice) != 0 || ::stat("/dev/shm", &otherDevice) != 0 ||
        trashDevice.st_dev == otherDevice.st_dev) {
        GTEST_SKIP() << "no second file system to move from";
    }
    char pattern[] = "/dev/shm/vandrel-trash-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "/dev/shm is not writable";
    }
    const fs::path other = pattern;
    std::ofstream(other / "file") << "content";
    try {
        (void)moveToTrash(other / "file", Date{0});
        ADD_FAILURE() << "the item was moved across devices";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), EXDEV);
    }
    EXPECT_EQ(contentOf(other / "file"), "content");
    EXPECT_TRUE(fs::is_empty(folder / "data" / "Trash" / "files"));
    EXPECT_TRUE(fs::is_empty(folder / "data" / "Trash" / "info"));

    // Putting back onto another device is refused the same way, and the item stays in the Trash.
    const auto trashed = moveToTrash(folder / "work" / "my repo", Date{0});
    EXPECT_THROW(putBackFromTrash(trashed.trashedPath, other / "my repo"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(other / "my repo"));
    EXPECT_EQ(contentOf(trashed.trashedPath / "file"), "content");
    EXPECT_TRUE(fs::exists(trashed.infoPath));
    fs::remove_all(other);
}

TEST_F(TrashTest, AnItemReachedThroughALinkToAnotherMountGoesToThatMountsTrashUnderItsRealPlace) {
    struct stat homeDevice {};
    struct stat otherDevice {};
    struct stat aboveOther {};
    if (::stat(folder.c_str(), &homeDevice) != 0 || ::stat("/dev/shm", &otherDevice) != 0 ||
        ::stat("/dev", &aboveOther) != 0 || homeDevice.st_dev == otherDevice.st_dev ||
        aboveOther.st_dev == otherDevice.st_dev) {
        GTEST_SKIP() << "no second file system mounted at /dev/shm";
    }
    char pattern[] = "/dev/shm/vandrel-trash-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "/dev/shm is not writable";
    }
    const fs::path other = pattern;
    std::ofstream(other / "my file") << "content";
    // The folder is reached through a link on the data home's disk: the mount's top is found from the
    // folder's real place, never from the link's.
    fs::create_directory_symlink(other, folder / "work" / "linked");

    const auto trashed = moveToTrashOfItsFileSystem(folder / "work" / "linked" / "my file", Date{0});

    const fs::path trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(trashed.trashedPath.parent_path(), trash / "files");
    EXPECT_EQ(trashed.infoPath, trash / "info" / (trashed.trashedPath.filename().string() + ".trashinfo"));
    EXPECT_EQ(contentOf(trashed.trashedPath), "content");
    EXPECT_FALSE(fs::exists(other / "my file"));
    const std::string info = contentOf(trashed.infoPath);
    EXPECT_TRUE(
        info.starts_with("[Trash Info]\nPath=" + other.filename().string() + "/my%20file\nDeletionDate="))
        << info;
    EXPECT_FALSE(fs::exists(folder / "data" / "Trash" / "files" / "my file"));

    // Only this test's own item leaves the mount's Trash: tests running beside it may use it too.
    fs::remove(trashed.trashedPath);
    fs::remove(trashed.infoPath);
    fs::remove_all(other);
}

} // namespace trash_tests
} // namespace vandrel
