/*
 * Exercises the Trash service on real files: the working tree, a folder outside it and the Trash
 * all lie in one temporary folder, and XDG_DATA_HOME steers the moves there. The fixture plants a
 * file of the same name inside and outside the tree, so its text tells which one a move took. The
 * tests then look at the disk as well as at the returned value: the source, the Trash content, its
 * record and the untouched outside file. Two tests hand the service a move function of their own,
 * to act right before the move or to withhold its result.
 */
#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Trash.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel {
namespace working_copy_trashing_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// A missing or unreadable file gives an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Points the user's data home, and so the Trash, into a temporary folder beside a working tree.
class WorkingCopyTrashingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied because the pointer from getenv may not survive the setenv below;
        // previous_ stays empty when the variable was not set.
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
        // The environment belongs to the whole process, so later tests would see the temporary
        // path if it stayed. A variable that was absent is removed rather than set to an empty
        // text.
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

    // Only the last name is kept in the Trash: the file from "dir" lies directly under "files".
    EXPECT_EQ(trashed.path(), (trash() / "files" / "victim.txt").native());
    EXPECT_FALSE(fs::exists(root() / "dir" / "victim.txt"));
    EXPECT_EQ(contentOf(trashed.path()), "in the working tree");
    const std::string info = contentOf(trash() / "info" / "victim.txt.trashinfo");
    // Compared as a prefix, since further lines of the record may follow the path.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (root() / "dir").native() + "/victim.txt\n"))
        << info;

    // A name taken in the Trash gets one of its own; a missing file is the system's error.
    std::ofstream(root() / "dir" / "victim.txt") << "again";
    // The first "victim.txt" is still in the Trash, so the second one arrives as "victim.txt 2"
    // and does not overwrite it.
    EXPECT_EQ(
        SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/victim.txt")).path(),
        (trash() / "files" / "victim.txt 2").native());
    EXPECT_THROW(
        (void)SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/absent")),
        fs::filesystem_error);
}

TEST_F(WorkingCopyTrashingTest, RefusesPathsThatLeaveTheTreeOrPassALinkedFolder) {
    // The outside folder holds a victim.txt, so "linked/victim.txt" names a real file that would
    // move if the link were followed.
    fs::create_directory_symlink(outside(), root() / "linked");
    std::ofstream(root() / "plain") << "a file, not a folder";
    // Both paths with ".." lead to the existing outside file. "dir//victim.txt" and
    // "./dir/victim.txt" would lead to the inner one and are refused all the same for their form.
    // The last path needs its explicit length: the 14 visible characters and the NUL make 15
    // bytes, and without the length the text would end before the NUL and name an ordinary file.
    for (const std::string& path : std::vector<std::string>{
             "", "../outside/victim.txt", "dir/../../outside/victim.txt", "dir//victim.txt",
             "/dir/victim.txt", "./dir/victim.txt", "linked/victim.txt", "plain/victim.txt",
             std::string("dir/victim.txt\0", 15)}) {
        try {
            (void)SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromBytes(path));
            // Reached only when nothing was thrown; it records the failure and lets the loop go on
            // to the other paths. An exception of another type leaves the loop and fails the test.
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
            // From here on the path "dir/victim.txt" leads to the outside file, while `parent`
            // still refers to the folder now named "dir-aside". A move that resolved `original`
            // again would take the wrong file.
            fs::rename(root() / "dir", root() / "dir-aside");
            fs::create_directory_symlink(outside(), root() / "dir");
            return moveToTrashOfItsFileSystemAt(parent, name, original, Date{0}).trashedPath;
        });

    const FileURL trashed = service.trashItem(root(), RepositoryPath::fromText("dir/victim.txt"));

    EXPECT_EQ(contentOf(trashed.path()), "in the working tree");
    EXPECT_EQ(contentOf(outside() / "victim.txt"), "outside the working tree");
    // The file is gone from the renamed folder, so it was moved and not merely copied.
    EXPECT_FALSE(fs::exists(root() / "dir-aside" / "victim.txt"));
}

TEST_F(WorkingCopyTrashingTest, MovesALinkItselfAndReportsAMissingReceiptApart) {
    // Here the link is the last part of the path and is moved as an item of its own, unlike a
    // linked folder on the way, which is refused.
    fs::create_symlink(outside() / "victim.txt", root() / "dir" / "link");
    const FileURL trashed =
        SystemWorkingCopyTrashService().trashItem(root(), RepositoryPath::fromText("dir/link"));
    // is_symlink does not follow the link, so a moved copy of its target would not pass.
    EXPECT_TRUE(fs::is_symlink(trashed.path()));
    EXPECT_EQ(contentOf(outside() / "victim.txt"), "outside the working tree");

    bool moved = false;
    // This move function does nothing but note its call and return no place, as a move would whose
    // destination is unknown.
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
    // Shows that the error came after the move function was called, not from an earlier refusal of
    // the path.
    EXPECT_TRUE(moved);
}

TEST_F(WorkingCopyTrashingTest, ABatchMovesEachEntryWithItsRecordAndStopsAtTheFirstItCannotMove) {
    // The order matters: the entries at 1 and 2 lie under "dir", so linking that folder stops the
    // batch at 1, after "a.txt" has moved.
    const std::vector<std::string> names{"a.txt", "dir/b c.txt", "dir/deeper/c.txt", "d.txt", "e.txt"};
    struct Case {
        std::string name;
        // The entry of `names` the batch stops at; none when all are moved.
        std::optional<std::size_t> stopsAt;
        // Whether it stops there because the check refuses it, or because the move fails.
        bool refusedByCheck = false;
    };
    const std::vector<Case> cases{
        {"every entry moved", std::nullopt},
        {"an entry the check refuses", 2, true},
        {"an entry that cannot be moved", 1, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case starts with no Trash. Leftovers would change the names given there and the
        // record count: after the first case's five records, the second would count seven instead
        // of two.
        fs::remove_all(trash());
        std::vector<RepositoryPath> paths;
        for (const std::string& name : names) {
            fs::create_directories((root() / name).parent_path());
            std::ofstream(root() / name) << "content of " << name;
            paths.push_back(RepositoryPath::fromText(name));
        }
        if (each.stopsAt && !each.refusedByCheck) {
            // A folder on the way that is a link to elsewhere: the move is refused, nothing moves.
            fs::remove_all(root() / "dir");
            fs::create_directory_symlink(outside(), root() / "dir");
            std::ofstream(outside() / "b c.txt") << "outside the working tree";
        }
        std::vector<std::string> checked;

        const WorkingCopyTrashBatch batch =
            SystemWorkingCopyTrashService().trashItems(root(), paths, [&](const RepositoryPath& path) {
                // Noted before the possible throw, so a refused entry counts as checked too.
                checked.push_back(path.bytes);
                if (each.refusedByCheck && path == paths[*each.stopsAt]) {
                    throw std::runtime_error("refused");
                }
            });

        // The index of the stopping entry is also the number of entries moved before it.
        const std::size_t moved = each.stopsAt.value_or(names.size());
        // The check sees the moved entries and the one the batch stops at, but none after it.
        // Stopping at 2 gives three checked names; with all five moved, min(6, 5) keeps the range
        // inside `names`.
        EXPECT_EQ(checked, std::vector(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                          moved + 1, names.size()))));
        // Must end the test on a mismatch, because the loop below indexes batch.trashed up to
        // `moved`.
        ASSERT_EQ(batch.trashed.size(), moved);
        for (std::size_t index = 0; index < moved; ++index) {
            const WorkingCopyTrashBatch::Trashed& item = batch.trashed[index];
            EXPECT_EQ(item.path, paths[index]);
            EXPECT_FALSE(fs::exists(root() / names[index]));
            EXPECT_EQ(contentOf(item.trashURL.path()), "content of " + names[index]);
            const fs::path trashed(item.trashURL.path());
            EXPECT_EQ(trashed.parent_path(), trash() / "files");
            const std::string info =
                contentOf(trash() / "info" / (trashed.filename().string() + ".trashinfo"));
            // Only the root is compared, so how the rest of the path is written, such as the space
            // in "b c.txt", is left open.
            EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + root().native() + "/")) << info;
        }
        // The stopping entry itself belongs to the remaining ones: stopping at 1 leaves four.
        EXPECT_EQ(batch.remaining,
                  std::vector(paths.begin() + static_cast<std::ptrdiff_t>(moved), paths.end()));
        EXPECT_EQ(static_cast<bool>(batch.failure), each.stopsAt.has_value());
        const bool linked = each.stopsAt && !each.refusedByCheck;
        if (linked) {
            EXPECT_THROW(std::rethrow_exception(batch.failure), WorkingCopyTrashError);
            EXPECT_EQ(contentOf(outside() / "b c.txt"), "outside the working tree");
        }
        for (std::size_t index = moved; index < names.size(); ++index) {
            // In the linked case the setup deleted the files under "dir", so only "d.txt" and
            // "e.txt" can still be checked there.
            if (!(linked && names[index].starts_with("dir/"))) {
                EXPECT_EQ(contentOf(root() / names[index]), "content of " + names[index]);
            }
        }
        std::size_t records = 0;
        for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(trash() / "info")) {
            ++records;
        }
        // An entry that was not moved must leave no record behind. Every case moves at least
        // "a.txt", so the "info" folder exists to be listed.
        EXPECT_EQ(records, moved);
        if (linked) {
            // Removes the link itself, not the folder it leads to; otherwise a case added after
            // this one would write its "dir" files outside the tree.
            fs::remove(root() / "dir");
        }
    }
}

} // namespace working_copy_trashing_tests
} // namespace vandrel
