/*
 * Exercises whole-file replacement on a real folder that each test creates for itself. A test
 * writes through writeFileAtomically or an AtomicFileReplacement, then reads back the content, the
 * mode bits or the sorted folder listing. The listing matters as much as the content: a temporary
 * file left beside the target shows up there as an extra name. Modes are checked after writes
 * under a chosen umask, since the umask of the process would otherwise take part in the result.
 */
#include "TestSupport/ScopedUmask.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/AtomicFile.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace atomic_file_tests {

using testing::ScopedUmask;
namespace fs = std::filesystem;

// A file that cannot be opened also reads as an empty string, so a comparison with "" does not
// prove that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type: 0100600 becomes 0600.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Sorted because directory iteration has no specified order; names starting with a dot are
// included.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFileTests, WritesExactBytesWithExactModeAndLeavesNoTemporaryFile) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / "manifest.json";
    // The length is explicit because of the zero byte: seven characters of JSON, the zero and 0xFF
    // make 9.
    const std::string bytes("{\"a\":1}\0\xFF", 9);
    {
        const ScopedUmask umask(0);
        writeFileAtomically(path, bytes, 0600);
    }
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(modeOf(path), 0600u);

    // A narrowing umask does not change the mode asked for, and a second write replaces the first
    // whole, with the new mode.
    {
        // Creating a file with 0640 under this umask would give 0640 & ~077 = 0600, so the 0640
        // expected below has to be set regardless of it.
        const ScopedUmask umask(077);
        writeFileAtomically(path, "new", 0640);
    }
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(modeOf(path), 0640u);
    writeFileAtomically(path, "", 0600);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"manifest.json"});
}

TEST(AtomicFileTests, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    testing::TemporaryFolder folder;
    const fs::path elsewhere = folder.path() / "elsewhere";
    writeFileAtomically(elsewhere, "keep", 0600);
    const fs::path path = folder.path() / "manifest.json";
    fs::create_symlink(elsewhere, path);

    writeFileAtomically(path, "written", 0600);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(readFile(path), "written");
    EXPECT_EQ(readFile(elsewhere), "keep");
}

TEST(AtomicFileTests, FailureThrowsAndLeavesTheFolderAsItWas) {
    testing::TemporaryFolder folder;
    // The folder does not exist.
    EXPECT_THROW(writeFileAtomically(folder.path() / "missing" / "file", "x", 0600), fs::filesystem_error);
    // The target is a folder: the rename fails after the temporary file was written.
    fs::create_directory(folder.path() / "occupied");
    EXPECT_THROW(writeFileAtomically(folder.path() / "occupied", "x", 0600), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(folder.path() / "occupied"));
    // No file name at all.
    EXPECT_THROW(writeFileAtomically(folder.path() / "", "x", 0600), fs::filesystem_error);
    // The listing also shows that the temporary file of the failed rename was removed.
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"occupied"});
}

TEST(AtomicFileTests, ReplacementIsCreatedWithItsModeAndReachesThePathOnlyOnCommit) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / "settings";
    writeFileAtomically(path, "old", 0644);
    {
        const ScopedUmask umask(0);
        AtomicFileReplacement replacement(path, 0600);
        // A rename is atomic only within one file system, which is why the temporary file has to
        // sit beside its target.
        EXPECT_EQ(replacement.temporaryPath().parent_path(), folder.path());
        EXPECT_EQ(modeOf(replacement.temporaryPath()), 0600u);
        EXPECT_EQ(readFile(replacement.temporaryPath()), "");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it before the commit.
        std::ofstream(replacement.temporaryPath(), std::ios::binary) << "new";
        EXPECT_EQ(readFile(path), "old");
        replacement.commit();
    }
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"settings"});

    // Abandoned: the file stays as it was and the temporary file goes.
    {
        AtomicFileReplacement replacement(path, 0600);
        std::ofstream(replacement.temporaryPath(), std::ios::binary) << "half";
    }
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"settings"});

    // The constructor already creates the temporary file, so a missing folder fails here and not
    // at commit.
    EXPECT_THROW(AtomicFileReplacement(folder.path() / "missing" / "file", 0600), fs::filesystem_error);
}

TEST(AtomicFileTests, RemovesOnlyTheLeftoverTemporaryFilesOfItsOwnFile) {
    testing::TemporaryFolder folder;
    for (const char* name : {"journal.json", ".journal.json.tmp-1A2B", ".journal.json.tmp-",
                             ".other.json.tmp-3C4D", "journal.json.tmp-5E6F"}) {
        std::ofstream(folder.path() / name) << "x";
    }
    // Of the names above just .journal.json.tmp-1A2B goes. A leftover needs the leading dot, this
    // file's name and at least one character after the dash.
    removeLeftoverTemporaryFiles(folder.path() / "journal.json");
    EXPECT_EQ(entriesOf(folder.path()),
              (std::vector<std::string>{".journal.json.tmp-", ".other.json.tmp-3C4D", "journal.json",
                                        "journal.json.tmp-5E6F"}));
    // A folder that is not there is no failure.
    removeLeftoverTemporaryFiles(folder.path() / "missing" / "journal.json");
}

} // namespace atomic_file_tests
} // namespace vandrel
