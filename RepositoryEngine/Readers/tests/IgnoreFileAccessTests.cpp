/*
 * Checks IgnoreFileAccess on real files: how it finds a rule, appends one in the file's own line
 * ending, and replaces the file without losing its metadata or another program's edit. Writing
 * takes two steps, a snapshot and then appendRule with the bytes and version from it, which is how
 * a change in between is noticed. The shared destination is .gitignore in the work tree, and the
 * local one lies in the info folder of the Git directory. Failures are compared by message, and
 * several tests also look for temporary files left behind.
 */
#include "RepositoryEngine/Readers/IgnoreFileAccess.hpp"
#include "RepositoryEngine/Readers/tests/WorkingFileTestSupport.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace ignore_file_access_tests {

using testing::accessFailure;
using testing::TemporaryRepository;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the set-ID and sticky bits: 0102664 becomes 02664. If lstat fails, the test is marked
// as failed and the result is 0.
mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

std::string attribute(const std::filesystem::path& path, const char* name) {
    std::array<char, 256> value{};
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    return size < 0 ? std::string("<none>") : std::string(value.data(), static_cast<std::size_t>(size));
}

// A POSIX access control list in the kernel's extended-attribute form (version 2): the owner, one named
// user, the owning group, the mask and others, each with the given permission bits.
std::string accessControlList(std::uint32_t namedUser) {
    std::string blob;
    // Copies the value in the machine's own byte order. The kernel's format is little-endian, so
    // the result is right on little-endian machines.
    const auto append = [&blob](auto value) {
        blob.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    append(std::uint32_t{2});
    const std::uint32_t unnamed = 0xFFFFFFFF;
    // The entries stand in the ascending tag order that the kernel expects, and only the named
    // user carries a real ID. Permission 6 is read and write, 4 is read. Each entry takes 2 + 2 +
    // 4 bytes, so the list is 4 + 5 * 8 = 44 bytes long.
    for (const auto& [tag, permissions, id] :
         {std::array<std::uint32_t, 3>{0x01, 6, unnamed}, std::array<std::uint32_t, 3>{0x02, 6, namedUser},
          std::array<std::uint32_t, 3>{0x04, 6, unnamed}, std::array<std::uint32_t, 3>{0x10, 6, unnamed},
          std::array<std::uint32_t, 3>{0x20, 4, unnamed}}) {
        // The casts set the size as well as the type: append writes sizeof value bytes, and a
        // 32-bit tag would shift everything after it.
        append(static_cast<std::uint16_t>(tag));
        append(static_cast<std::uint16_t>(permissions));
        append(id);
    }
    return blob;
}

// GoogleTest builds a new fixture object for each test, so every test has its own repository and
// may leave files of any kind in it.
class IgnoreFileAccessTests : public ::testing::Test {
protected:
    FileURL workTree() const { return FileURL::fromPath(repository.path().string()).value(); }
    FileURL commonDirectory() const { return FileURL::fromPath(repository.gitDirectory().string()).value(); }
    std::filesystem::path gitignore() const { return repository.path() / ".gitignore"; }

    IgnoreFileAccess::Snapshot snapshot() const {
        return IgnoreFileAccess::snapshot(workTree(), IgnoreDestination::shared);
    }
    // Appends the way the session does: a fresh snapshot, then the rule on its bytes and version.
    void append(std::string_view pattern) const {
        const IgnoreFileAccess::Snapshot seen = snapshot();
        IgnoreFileAccess::appendRule(workTree(), IgnoreDestination::shared, pattern, seen.bytes,
                                     seen.version);
    }
    // Expected to be empty after successes and failures alike: a name found here is a temporary
    // file that was not renamed or removed.
    std::vector<std::string> temporaryFiles(const std::filesystem::path& folder) const {
        return testing::namesStartingWith(folder, IgnoreFileAccess::temporaryPrefix);
    }

    TemporaryRepository repository = TemporaryRepository::create();
};

TEST_F(IgnoreFileAccessTests, FindsARuleOnlyAsAWholeLine) {
    struct Case {
        std::string_view bytes;
        bool contains;
    };
    // A line may end in LF, in CRLF or with the file. Only one CR belongs to the line ending, so
    // "build/\r\r\n" leaves "build/\r", which is a different rule. Trailing spaces and letter case
    // count as well.
    for (const Case& line : {Case{"build/\n", true}, Case{"a\r\nbuild/\r\n", true}, Case{"a\nbuild/", true},
                             Case{"build/ \n", false}, Case{"Build/\n", false}, Case{"build/\r\r\n", false},
                             Case{"#build/\n", false}, Case{"", false}}) {
        SCOPED_TRACE(std::string(line.bytes));
        EXPECT_EQ(IgnoreFileAccess::containsRule("build/", bytesOf(line.bytes)), line.contains);
    }
}

TEST_F(IgnoreFileAccessTests, AppendsInTheFilesOwnNewline) {
    struct Case {
        std::string_view bytes;
        std::string_view appended;
    };
    // An unfinished last line is completed first, so "a" becomes "a\n*.o\n" and not "a*.o\n". In
    // the mixed file "a\nb\r\n" the rule gets LF, so the ending of the last line does not decide.
    for (const Case& file : {Case{"", "*.o\n"}, Case{"a\n", "a\n*.o\n"}, Case{"a", "a\n*.o\n"},
                             Case{"a\r\nb", "a\r\nb\r\n*.o\r\n"}, Case{"a\nb\r\n", "a\nb\r\n*.o\n"},
                             Case{"a\r\n", "a\r\n*.o\r\n"}}) {
        SCOPED_TRACE(std::string(file.bytes));
        EXPECT_EQ(textOf(IgnoreFileAccess::appendingRule("*.o", bytesOf(file.bytes))), file.appended);
    }
}

TEST_F(IgnoreFileAccessTests, CreatesAMissingIgnoreFileAndExcludeDirectory) {
    // A missing file is no failure. It gives a default snapshot, and the append that follows
    // creates the file from it.
    EXPECT_EQ(snapshot(), IgnoreFileAccess::Snapshot{});
    append("*.log");
    EXPECT_EQ(repository.readFile(".gitignore"), "*.log\n");
    EXPECT_EQ(permissionsOf(gitignore()), 0644U);

    const std::filesystem::path info = repository.gitDirectory() / "info";
    // With the whole folder gone, the snapshot must still succeed and the append has to create the
    // folder before the file.
    std::filesystem::remove_all(info);
    EXPECT_EQ(IgnoreFileAccess::snapshot(commonDirectory(), IgnoreDestination::local),
              IgnoreFileAccess::Snapshot{});
    // Empty bytes and no version tell appendRule that the caller saw no file.
    IgnoreFileAccess::appendRule(commonDirectory(), IgnoreDestination::local, "/secret", {}, std::nullopt);
    EXPECT_EQ(permissionsOf(info), 0755U);
    EXPECT_EQ(textOf(IgnoreFileAccess::snapshot(commonDirectory(), IgnoreDestination::local).bytes),
              "/secret\n");
    EXPECT_TRUE(temporaryFiles(info).empty());
    EXPECT_TRUE(temporaryFiles(repository.path()).empty());
}

// Each case puts something at .gitignore that must not be replaced, and expects reading and
// appending to refuse it with the same message and to leave it as it was.
TEST_F(IgnoreFileAccessTests, RefusesFilesItCannotReplaceSafelyAndWritesNothing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string_view message;
    };
    const std::filesystem::path info = repository.gitDirectory() / "info";
    // Replacing one of two hard links would leave the other name on the old contents. A FIFO is a
    // trap of its own: a plain blocking open for reading waits until a writer appears, and the
    // test would hang.
    const std::vector<Case> cases{
        {"two links",
         [&] {
             repository.writeFile(".gitignore", "a\n");
             std::filesystem::create_hard_link(gitignore(), repository.path() / "second-link");
         },
         IgnoreFileAccess::unsupportedFileMessage},
        {"symbolic link",
         [&] {
             repository.writeFile("elsewhere", "a\n");
             std::filesystem::create_symlink("elsewhere", gitignore());
         },
         IgnoreFileAccess::fileUnreadableMessage},
        {"directory", [&] { std::filesystem::create_directory(gitignore()); },
         IgnoreFileAccess::unsupportedFileMessage},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(gitignore().c_str(), 0644), 0); },
         IgnoreFileAccess::unsupportedFileMessage},
        {"not UTF-8", [&] { repository.writeFile(".gitignore", "caf\xE9\n"); },
         IgnoreFileAccess::notTextMessage},
        {"NUL byte", [&] { repository.writeFile(".gitignore", std::string("a\0b\n", 4)); },
         IgnoreFileAccess::notTextMessage},
        {"over the limit",
         [&] {
             repository.writeFile(".gitignore", "");
             // Growing the file fills it with NUL bytes, so it is not text either. The expected
             // message is the one for unsupported files, which means that the size has to be
             // checked before the contents.
             std::filesystem::resize_file(gitignore(), IgnoreFileAccess::maximumFileBytes + 1);
         },
         IgnoreFileAccess::unsupportedFileMessage},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        // remove_all accepts a missing path, empties a directory and deletes a link without
        // touching its target, so each case starts without a .gitignore whatever the last one
        // left.
        std::filesystem::remove_all(gitignore());
        std::filesystem::remove(repository.path() / "second-link");
        refused.arrange();
        // Does not follow links, so a link that was replaced by a regular file would be noticed
        // below.
        const auto before = std::filesystem::symlink_status(gitignore()).type();

        EXPECT_EQ(accessFailure([&] { (void)snapshot(); }), refused.message);
        // The arguments claim that there is no file, which is wrong in each case. The refusal must
        // still name the file's kind or contents and not report a change, so those checks come
        // first.
        EXPECT_EQ(accessFailure([&] {
                      IgnoreFileAccess::appendRule(workTree(), IgnoreDestination::shared, "x", {},
                                                   std::nullopt);
                  }),
                  refused.message);
        EXPECT_EQ(std::filesystem::symlink_status(gitignore()).type(), before);
        EXPECT_TRUE(temporaryFiles(repository.path()).empty());
    }
    // The target of the symbolic link kept its text, so nothing was written through the link.
    EXPECT_EQ(repository.readFile("elsewhere"), "a\n");

    std::filesystem::remove_all(info);
    std::filesystem::create_directory(repository.temporaryFolder() / "outside");
    // The info folder itself is now a link that leads out of the repository. Both calls must
    // refuse it, and the empty target folder shows that neither the rule nor a temporary file was
    // written there.
    std::filesystem::create_directory_symlink(repository.temporaryFolder() / "outside", info);
    EXPECT_EQ(
        accessFailure([&] { (void)IgnoreFileAccess::snapshot(commonDirectory(), IgnoreDestination::local); }),
        IgnoreFileAccess::excludeDirectoryUnreadableMessage);
    EXPECT_EQ(accessFailure([&] {
                  IgnoreFileAccess::appendRule(commonDirectory(), IgnoreDestination::local, "x", {},
                                               std::nullopt);
              }),
              IgnoreFileAccess::excludeDirectoryUnreadableMessage);
    EXPECT_TRUE(std::filesystem::is_empty(repository.temporaryFolder() / "outside"));
}

TEST_F(IgnoreFileAccessTests, HoldsToTheOneMegabyteLimitForReadsAndWrites) {
    const std::size_t limit = IgnoreFileAccess::maximumFileBytes;
    std::string full(limit, 'a');
    full.back() = '\n';
    repository.writeFile(".gitignore", full);
    EXPECT_EQ(snapshot().bytes.size(), limit);
    // The file is full, and "b\n" would bring it to the limit plus 2. The size of the result
    // counts, not that of the file as read.
    EXPECT_EQ(accessFailure([&] { append("b"); }), IgnoreFileAccess::tooLargeMessage);

    // "b\n" makes the composed file exactly the limit.
    repository.writeFile(".gitignore", full.substr(0, limit - 3) + "\n");
    // The file now holds limit - 3 characters and a newline, which is limit - 2 bytes.
    append("b");
    EXPECT_EQ(std::filesystem::file_size(gitignore()), limit);
}

TEST_F(IgnoreFileAccessTests, RefusesAnAppendWhenTheFileChangedSinceItsSnapshot) {
    repository.writeFile(".gitignore", "a\n");
    const IgnoreFileAccess::Snapshot seen = snapshot();
    // Same bytes, size and modification time: only the status-change time tells.
    testing::rewriteRestoringTimes(gitignore(), "a\n");

    // Equal contents do not excuse the rewrite: the version from the snapshot no longer matches,
    // and that alone must stop the append.
    EXPECT_EQ(accessFailure([&] {
                  IgnoreFileAccess::appendRule(workTree(), IgnoreDestination::shared, "b", seen.bytes,
                                               seen.version);
              }),
              IgnoreFileAccess::changedMessage);
    EXPECT_EQ(repository.readFile(".gitignore"), "a\n");

    // A file created where the caller saw none.
    std::filesystem::remove(gitignore());
    // This snapshot has seen no file, so appending with it is allowed only while there still is
    // none. Otherwise the new file would overwrite the line "theirs".
    const IgnoreFileAccess::Snapshot none = snapshot();
    repository.writeFile(".gitignore", "theirs\n");
    EXPECT_EQ(accessFailure([&] {
                  IgnoreFileAccess::appendRule(workTree(), IgnoreDestination::shared, "b", none.bytes,
                                               none.version);
              }),
              IgnoreFileAccess::changedMessage);
    EXPECT_EQ(repository.readFile(".gitignore"), "theirs\n");
    EXPECT_TRUE(temporaryFiles(repository.path()).empty());
}

// The append has to carry the old file's metadata over to the new contents: setgid bit, access
// control list and user attributes.
TEST_F(IgnoreFileAccessTests, KeepsSpecialPermissionBitsAccessControlListAndUserAttributes) {
    repository.writeFile(".gitignore", "a\n");
    const std::string acl = accessControlList(4242);
    // The user ID is stored as a number and need not belong to an account. The file system must
    // support access control lists and user attributes, or the test stops at these assertions.
    ASSERT_EQ(::setxattr(gitignore().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ASSERT_EQ(::setxattr(gitignore().c_str(), "user.origin", "kept", 4, 0), 0);
    // The mode is set after the list, since storing a list can change the mode bits. With a list
    // present the group digit sets its mask, so the list is read back only after this step and
    // compared in that form.
    std::filesystem::permissions(gitignore(), static_cast<std::filesystem::perms>(02664));
    const std::string aclBefore = attribute(gitignore(), "system.posix_acl_access");

    append("b");

    EXPECT_EQ(repository.readFile(".gitignore"), "a\nb\n");
    EXPECT_EQ(permissionsOf(gitignore()), 02664U);
    EXPECT_EQ(attribute(gitignore(), "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(attribute(gitignore(), "user.origin"), "kept");
}

TEST_F(IgnoreFileAccessTests, WorksInDirectoriesWithSpacesDashesNewlinesAndNonUTF8Names) {
    for (const std::string& name : {std::string("with space"), std::string("-leading-dash"),
                                    std::string("new\nline"), std::string("latin1-\xE9\xFF")}) {
        SCOPED_TRACE(name);
        // The folder is outside the work tree and is no repository: a shared ignore file needs
        // nothing but a directory.
        const std::filesystem::path folder = repository.temporaryFolder() / name;
        std::filesystem::create_directory(folder);
        const FileURL url = FileURL::fromPath(folder.string()).value();
        // The rule begins with a dash and contains a backslash, and must be written exactly as
        // given, with no escaping added.
        IgnoreFileAccess::appendRule(url, IgnoreDestination::shared, "-leading\\ rule", {}, std::nullopt);
        const IgnoreFileAccess::Snapshot written = IgnoreFileAccess::snapshot(url, IgnoreDestination::shared);
        // The first append changed the file, so the second needs the new snapshot's bytes and
        // version. Here the é is two bytes of valid UTF-8, unlike the lone \xE9 that is refused as
        // not being text.
        IgnoreFileAccess::appendRule(url, IgnoreDestination::shared, "caf\xC3\xA9/", written.bytes,
                                     written.version);
        EXPECT_EQ(textOf(IgnoreFileAccess::snapshot(url, IgnoreDestination::shared).bytes),
                  "-leading\\ rule\ncaf\xC3\xA9/\n");
    }
}

} // namespace ignore_file_access_tests
} // namespace vandrel
