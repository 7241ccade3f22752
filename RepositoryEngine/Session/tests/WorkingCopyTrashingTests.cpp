#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Trash.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace working_copy_trashing_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Points the user's data home, and so the Trash, into a temporary folder beside a working tree.
class WorkingCopyTrashingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previous_ = previous;
        }
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        fs::create_directories(root() / "dir");
        std::ofstream(root() / "dir" / "victim.txt") << "in the working tree";
        fs::create_directories(outside());
        std::ofstream(outside() / "victim.txt") << "outside the working tree";
    }
    void TearDown() override {
        previous_ ? ::setenv("XDG_DATA_HOME", previous_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    }

    fs::path root() const { return folder.path() / "work"; }
    fs::path outside() const { return folder.path() / "outside"; }
    fs::path trash() const { return folder.path() / "data" / "Trash"; }

    TemporaryFolder folder;

private:
    std::optional<std::string> previous_;
};

TEST_F(WorkingCopyTrashingTest, MovesAWorkingTreeFileIntoTheTrashWithItsRecord) {
    const FileURL trashed =
        SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/victim.txt"));

    EXPECT_EQ(trashed.path(), (trash() / "files" / "victim.txt").native());
    EXPECT_FALSE(fs::exists(root() / "dir" / "victim.txt"));
    EXPECT_EQ(contentOf(trashed.path()), "in the working tree");
    const std::string info = contentOf(trash() / "info" / "victim.txt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (root() / "dir").native() + "/victim.txt\n"))
        << info;

    // A name taken in the Trash gets one of its own; a missing file is the system's error.
    std::ofstream(root() / "dir" / "victim.txt") << "again";
    EXPECT_EQ(
        SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/victim.txt")).path(),
        (trash() / "files" / "victim.txt 2").native());
    EXPECT_THROW(
        (void)SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/absent")),
        fs::filesystem_error);
}

TEST_F(WorkingCopyTrashingTest, RefusesPathsThatLeaveTheTreeOrPassALinkedFolder) {
    fs::create_directory_symlink(outside(), root() / "linked");
    std::ofstream(root() / "plain") << "a file, not a folder";
    for (const std::string& path : std::vector<std::string>{
             "", "../outside/victim.txt", "dir/../../outside/victim.txt", "dir//victim.txt",
             "/dir/victim.txt", "./dir/victim.txt", "linked/victim.txt", "plain/victim.txt",
             std::string("dir/victim.txt\0", 15)}) {
        try {
            (void)SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromBytes(path));
            ADD_FAILURE() << "moved " << path;
        } catch (const WorkingCopyTrashError& error) {
            EXPECT_EQ(error.kind, WorkingCopyTrashError::Kind::pathNotConfined) << path;
        }
    }
    EXPECT_TRUE(fs::exists(root() / "dir" / "victim.txt"));
    EXPECT_EQ(contentOf(outside() / "victim.txt"), "outside the working tree");
    EXPECT_FALSE(fs::exists(trash() / "files" / "victim.txt"));
}

TEST_F(WorkingCopyTrashingTest, FolderSwappedForALinkRightBeforeTheMoveDoesNotRedirectIt) {
    // The folder is replaced by a link to another folder holding a file of the same name after the
    // service has reached it and right before the move: the move still takes the file it reached.
    const SystemWorkingCopyTrashService service(
        [&](int parent, const std::string& name, const fs::path& original) -> std::optional<fs::path> {
            fs::rename(root() / "dir", root() / "dir-aside");
            fs::create_directory_symlink(outside(), root() / "dir");
            return moveToTrashOfItsFileSystemAt(parent, name, original, Date{0}).trashedPath;
        });

    const FileURL trashed = service.trashItem(root(), RepositoryPath::fromText("dir/victim.txt"));

    EXPECT_EQ(contentOf(trashed.path()), "in the working tree");
    EXPECT_EQ(contentOf(outside() / "victim.txt"), "outside the working tree");
    EXPECT_FALSE(fs::exists(root() / "dir-aside" / "victim.txt"));
}

TEST_F(WorkingCopyTrashingTest, MovesALinkItselfAndReportsAMissingReceiptApart) {
    fs::create_symlink(outside() / "victim.txt", root() / "dir" / "link");
    const FileURL trashed =
        SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/link"));
    EXPECT_TRUE(fs::is_symlink(trashed.path()));
    EXPECT_EQ(contentOf(outside() / "victim.txt"), "outside the working tree");

    bool moved = false;
    const SystemWorkingCopyTrashService withoutReceipt([&](int, const std::string&, const fs::path&) {
        moved = true;
        return std::optional<fs::path>();
    });
    try {
        (void)withoutReceipt.trashItem(root(), RepositoryPath::fromText("dir/victim.txt"));
        ADD_FAILURE() << "a move without a resulting place must fail";
    } catch (const WorkingCopyTrashError& error) {
        EXPECT_EQ(error.kind, WorkingCopyTrashError::Kind::receiptUnavailable);
    }
    EXPECT_TRUE(moved);
}

} // namespace working_copy_trashing_tests
} // namespace vandrel
