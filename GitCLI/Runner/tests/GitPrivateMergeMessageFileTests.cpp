/*
 * Creates merge message files in a temporary folder and checks their names, bytes, permissions and
 * removal, and the error for a folder that does not exist.
 */
#include "GitCLI/Runner/GitPrivateMergeMessageFile.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace vandrel {
namespace git_private_merge_message_file_tests {

// Gives "" both for an empty file and for one that cannot be opened, so a test that expects ""
// needs a separate proof that the file exists.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(GitPrivateMergeMessageFileTests, CreatesOwnerOnlyFilesWithExactBytesUnderFreshNames) {
    const testing::TemporaryFolder folder;
    // The message is 31 bytes long; without the explicit length the string would end at the
    // embedded NUL, after 23 bytes.
    const std::string message = std::string("Merge topic\n\nbody with \0 and \xff\n", 31);
    const GitPrivateMergeMessageFile first = GitPrivateMergeMessageFile::create(message, folder.path());
    const GitPrivateMergeMessageFile empty = GitPrivateMergeMessageFile::create("", folder.path());

    EXPECT_NE(first.path, empty.path);
    EXPECT_EQ(first.path.parent_path(), folder.path());
    EXPECT_TRUE(first.path.filename().string().starts_with("vandrel-merge-message."));
    EXPECT_EQ(first.path.filename().string().size(), std::string("vandrel-merge-message.XXXXXX").size());
    EXPECT_EQ(contentsOf(first.path), message);
    EXPECT_EQ(contentsOf(empty.path), "");
    for (const auto& created : {first, empty}) {
        struct stat status {};
        ASSERT_EQ(::stat(created.path.c_str(), &status), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so those have to be
        // clear as well.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }

    first.remove();
    // A second removal of the same file must be harmless.
    first.remove();
    EXPECT_FALSE(std::filesystem::exists(first.path));
    empty.remove();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(GitPrivateMergeMessageFileTests, MissingFolderFailsWithItsErrnoAndLeavesNothing) {
    const testing::TemporaryFolder folder;
    try {
        static_cast<void>(GitPrivateMergeMessageFile::create("message", folder.path() / "missing"));
        FAIL() << "created a file in a missing folder";
    } catch (const std::system_error& error) {
        // Comparing with std::errc matches the portable meaning of ENOENT, whichever standard
        // error category carries the code.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace git_private_merge_message_file_tests
} // namespace vandrel
