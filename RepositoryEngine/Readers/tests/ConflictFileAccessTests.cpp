/*
 * Exercises reading and saving of files in a conflicted repository against a real temporary
 * directory, real links and a real FIFO. Each test gets a fixture with its own repository; its
 * small helpers turn byte paths into calls, so the test bodies read as snapshot, change, save. A
 * snapshot yields bytes and a version, and a later save hands that version back as the state the
 * caller believes is on disk. Refusals are compared by their exact message, which shows which
 * check stopped the call and not merely that one did.
 */
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Readers/tests/WorkingFileTestSupport.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace conflict_file_access_tests {

using testing::accessFailure;
using testing::TemporaryRepository;

// Takes the length from the view, so zero bytes inside the text are kept, and a byte such as 0xE9
// arrives as 233 even where char is signed.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The sentence a read refused with, none when it read.
std::optional<std::string> refusalOf(const std::function<void()>& read) {
    // Only FileAccessError counts as a refusal; any other exception passes through and fails the
    // test that called this.
    try {
        read();
    } catch (const FileAccessError& error) {
        return error.message;
    }
    return std::nullopt;
}

class ConflictFileAccessTests : public ::testing::Test {
protected:
    FileURL url() const { return FileURL::fromPath(repository.path().string()).value(); }

    // With allowsMissingParent false, an absent parent folder is a refusal; with true it gives the
    // same result as an absent file.
    ConflictFileAccess::Snapshot snapshot(std::string_view path, bool allowsMissingParent = false) const {
        return ConflictFileAccess::snapshot(url(), RepositoryPath::fromBytes(path), allowsMissingParent);
    }
    // An empty expected value means the caller saw no file at this path, so the save may only
    // create one, not replace one.
    void write(std::string_view path, const std::optional<ConflictFileVersion>& expected,
               std::string_view contents, std::uint16_t mode = 0644) const {
        ConflictFileAccess::writeResolution(url(), RepositoryPath::fromBytes(path), expected,
                                            bytesOf(contents), mode);
    }
    std::filesystem::path file(std::string_view path) const { return repository.path() / path; }
    // Uses lstat so that a link would be reported as itself, not as its target. The mask 07777
    // keeps the set-user-ID, set-group-ID and sticky bits beside the usual nine, so a stray 04000
    // would show up in a comparison with 0755.
    mode_t permissions(std::string_view path) const {
        struct stat status {};
        EXPECT_EQ(::lstat(file(path).c_str(), &status), 0);
        return status.st_mode & 07777;
    }
    // The folder is relative to the repository root, so a test that saves into a subfolder has to
    // name it here.
    std::vector<std::string> temporaryFiles(std::string_view folder = ".") const {
        return testing::namesStartingWith(repository.path() / folder, ConflictFileAccess::temporaryPrefix);
    }

    // GoogleTest builds a new fixture object for each test, so the tests share no files and may
    // run in any order.
    TemporaryRepository repository = TemporaryRepository::create();
};

TEST_F(ConflictFileAccessTests, RefusesUnsafePathsBeforeOpeningAnything) {
    // A root that does not exist would fail with its own sentence if it were opened first.
    const FileURL nowhere = FileURL::fromPath((repository.path() / "no-such-root").string()).value();
    // The last path needs its explicit length: without it the string would end at the zero byte
    // and become "a", a valid path that would get past the path check and fail on the root
    // instead.
    for (const std::string& path :
         {std::string(""), std::string("a//b"), std::string("/a"), std::string("a/"), std::string("./a"),
          std::string("a/../b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(accessFailure([&] {
                      (void)ConflictFileAccess::snapshot(nowhere, RepositoryPath::fromBytes(path), true);
                  }),
                  ConflictFileAccess::unsafePathMessage);
        EXPECT_EQ(accessFailure([&] {
                      ConflictFileAccess::writeResolution(nowhere, RepositoryPath::fromBytes(path),
                                                          std::nullopt, bytesOf("x"), 0644);
                  }),
                  ConflictFileAccess::unsafePathMessage);
    }
    // The control for the loop above: a valid path with the same root does reach the opening of
    // the root and fails there, so the earlier messages prove the order of the checks.
    EXPECT_EQ(accessFailure(
                  [&] { (void)ConflictFileAccess::snapshot(nowhere, RepositoryPath::fromBytes("a"), true); }),
              ConflictFileAccess::rootUnreadableMessage);
}

TEST_F(ConflictFileAccessTests, FollowsNoLinkBelowTheRootAndReadsNothingButRegularFiles) {
    repository.writeFile("dir/file.txt", "content");
    std::filesystem::create_directory_symlink(repository.path() / "dir", repository.path() / "linked");
    std::filesystem::create_symlink("dir/file.txt", repository.path() / "link.txt");
    std::filesystem::create_directory(repository.path() / "folder");
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0644), 0);

    // Reading below a root opened once refuses and reads exactly as reading through the root's path.
    const WorkingFileDescriptor root = WorkingFileAccess::openRoot(url());
    // Every read through the lambda below uses this descriptor, so the test stops here if the root
    // did not open.
    ASSERT_TRUE(root.isOpen());
    const auto under = [&](std::string_view path, bool allowsMissingParent = false) {
        return ConflictFileAccess::snapshotUnder(root.get(), RepositoryPath::fromBytes(path),
                                                 allowsMissingParent);
    };

    // A FIFO opened for reading without O_NONBLOCK would wait here for a writer forever.
    struct Case {
        std::string path;
        std::string_view message;
    };
    // The message depends on where the path goes wrong. A link, a regular file or nothing in a
    // folder's place fails as the parent; a link as the last name fails as the file; a FIFO or
    // folder as the last name is found but is of an unsupported kind.
    for (const Case& refused : {Case{"linked/file.txt", ConflictFileAccess::parentUnreadableMessage},
                                Case{"dir/file.txt/x", ConflictFileAccess::parentUnreadableMessage},
                                Case{"missing/file.txt", ConflictFileAccess::parentUnreadableMessage},
                                Case{"link.txt", ConflictFileAccess::fileUnreadableMessage},
                                Case{"fifo", ConflictFileAccess::unsupportedFileMessage},
                                Case{"folder", ConflictFileAccess::unsupportedFileMessage}}) {
        SCOPED_TRACE(refused.path);
        EXPECT_EQ(accessFailure([&] { (void)snapshot(refused.path); }), refused.message);
        EXPECT_EQ(accessFailure([&] { (void)under(refused.path); }), refused.message);
        // The save claims that no file is there, yet fails with the read's message and not with
        // changedMessage, so the kind of file is judged before the versions are compared.
        EXPECT_EQ(accessFailure([&] { write(refused.path, std::nullopt, "x"); }), refused.message);
    }
    // The refused save through link.txt must neither have replaced the link nor have written to
    // its target.
    EXPECT_EQ(std::filesystem::read_symlink(repository.path() / "link.txt"), "dir/file.txt");
    EXPECT_EQ(repository.readFile("dir/file.txt"), "content");

    // The flag covers only the parent: dir/missing.txt counts as missing without it because dir
    // exists, while missing/file.txt needs it.
    EXPECT_EQ(snapshot("missing/file.txt", true), ConflictFileAccess::Snapshot::missing());
    EXPECT_EQ(snapshot("dir/missing.txt"), ConflictFileAccess::Snapshot::missing());
    EXPECT_EQ(under("missing/file.txt", true), ConflictFileAccess::Snapshot::missing());
    EXPECT_EQ(under("missing/deeper/file.txt", true), ConflictFileAccess::Snapshot::missing());
    EXPECT_EQ(under("dir/missing.txt"), ConflictFileAccess::Snapshot::missing());
    EXPECT_EQ(under("dir/file.txt"), snapshot("dir/file.txt"));
    // A path without a folder part has no parent to open below the root, so it is checked
    // separately.
    repository.writeFile("top.txt", "top");
    EXPECT_EQ(under("top.txt"), snapshot("top.txt"));

    // Links above and at the root are the user's choice of where the repository lives.
    const std::filesystem::path alias = repository.temporaryFolder() / "alias";
    std::filesystem::create_directory_symlink(repository.path(), alias);
    const ConflictFileAccess::Snapshot throughAlias = ConflictFileAccess::snapshot(
        FileURL::fromPath(alias.string()).value(), RepositoryPath::fromBytes("dir/file.txt"), false);
    EXPECT_EQ(throughAlias.bytes, bytesOf("content"));
}

// A batch reader keeps the folder of the last file open; whatever came before, each read gives what
// snapshotUnder gives for that path alone, refusals included.
TEST_F(ConflictFileAccessTests, AFolderKeepingReaderReadsEachFileAsAReadBelowTheRootAlone) {
    repository.writeFile("a/one.txt", "one");
    repository.writeFile("a/two.txt", "two");
    repository.writeFile("a/b/deep.txt", "deep");
    repository.writeFile("c/three.txt", "three");
    repository.writeFile("top.txt", "top");
    std::filesystem::create_directory_symlink(repository.path() / "a", repository.path() / "linked");
    const WorkingFileDescriptor root = WorkingFileAccess::openRoot(url());
    ASSERT_TRUE(root.isOpen());
    ConflictFileAccess::FolderKeepingReader reader(root.get());

    struct Read {
        std::string path;
        bool allowsMissingParent = true;
    };
    // The order is the point of this list. It repeats a folder, goes from a to a/b and back, and
    // puts a good read after a link, a missing folder, a file used as a folder and a malformed
    // path, so a folder wrongly kept or lost after a refusal would show in the next read. Missing
    // parents are allowed except where false is given.
    for (const Read& read :
         {Read{"a/one.txt"}, Read{"a/two.txt"}, Read{"a/missing.txt"}, Read{"a/b/deep.txt"}, Read{"a/two.txt"},
          Read{"linked/one.txt"}, Read{"a/one.txt"}, Read{"missing/file.txt"}, Read{"missing/file.txt", false},
          Read{"a/one.txt/x"}, Read{"a/one.txt"}, Read{"a//two.txt"}, Read{"top.txt"}, Read{"c/three.txt"},
          Read{"a/b/deep.txt"}}) {
        SCOPED_TRACE(read.path);
        const RepositoryPath path = RepositoryPath::fromBytes(read.path);
        const auto alone = [&] {
            return ConflictFileAccess::snapshotUnder(root.get(), path, read.allowsMissingParent);
        };
        const auto kept = [&] { return reader.snapshot(path, read.allowsMissingParent); };
        // The read that keeps nothing sets the expectation. Where it succeeds, the keeping reader
        // runs twice in a row, so a repeated read of the same path is covered too.
        const std::optional<std::string> refusal = refusalOf([&] { (void)alone(); });
        EXPECT_EQ(refusalOf([&] { (void)kept(); }), refusal);
        if (!refusal) {
            EXPECT_EQ(kept(), alone());
        }
    }
    // Compares with literal bytes, since the loop only shows that the two ways of reading agree
    // with each other.
    EXPECT_EQ(reader.snapshot(RepositoryPath::fromBytes("a/b/deep.txt"), false).bytes, bytesOf("deep"));
}

TEST_F(ConflictFileAccessTests, VersionHoldsTheStatusAndChecksumOfTheBytesRead) {
    repository.writeFile("empty", "");
    repository.writeFile("abc", "abc");

    const ConflictFileAccess::Snapshot empty = snapshot("empty");
    // An empty file still has bytes, an empty vector, and a version; that sets it apart from a
    // missing file.
    EXPECT_EQ(empty.bytes, std::vector<std::uint8_t>{});
    ASSERT_TRUE(empty.version);
    EXPECT_EQ(empty.version->checksum, sha256Hex(""));

    const ConflictFileAccess::Snapshot abc = snapshot("abc");
    struct stat status {};
    ASSERT_EQ(::lstat(file("abc").c_str(), &status), 0);
    // The mode holds the file type as well as the permissions: a regular file with 0644 gives
    // 0100644, which still fits in 16 bits. The checksum is written out, so this check does not
    // lean on sha256Hex as the one for the empty file does.
    EXPECT_EQ(abc.version,
              (ConflictFileVersion{.device = static_cast<std::int64_t>(status.st_dev),
                                   .inode = status.st_ino,
                                   .mode = static_cast<std::uint16_t>(status.st_mode),
                                   .modificationSeconds = status.st_mtim.tv_sec,
                                   .modificationNanoseconds = status.st_mtim.tv_nsec,
                                   .changeSeconds = status.st_ctim.tv_sec,
                                   .changeNanoseconds = status.st_ctim.tv_nsec,
                                   .checksum =
                                       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));

    // Each byte becomes two lower-case digits, leading zero included: 0x00 gives "00" and 0x0F
    // gives "0f".
    EXPECT_EQ(ConflictFileAccess::hexDigest(std::vector<std::uint8_t>{0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
}

TEST_F(ConflictFileAccessTests, ReadsAFileOfExactlyTheLimitAndRefusesOneByteMore) {
    // Sparse files: the size is what counts, and they cost no disk.
    repository.writeFile("exact.bin", "");
    repository.writeFile("over.bin", "");
    std::filesystem::resize_file(file("exact.bin"), ConflictFileAccess::maximumFileBytes);
    std::filesystem::resize_file(file("over.bin"), ConflictFileAccess::maximumFileBytes + 1);

    EXPECT_EQ(snapshot("exact.bin").bytes->size(), ConflictFileAccess::maximumFileBytes);
    EXPECT_EQ(accessFailure([&] { (void)snapshot("over.bin"); }), ConflictFileAccess::unsupportedFileMessage);
}

TEST_F(ConflictFileAccessTests, CreatesAMissingFileWithOnlyThePermissionBitsAndLeavesNoTemporaryFile) {
    std::filesystem::create_directory(file("dir"));
    // Of 04755 only 0755 may reach the file; the set-user-ID bit 04000 has to be dropped.
    write("dir/new.sh", std::nullopt, "#!/bin/sh\n", 04755);

    EXPECT_EQ(repository.readFile("dir/new.sh"), "#!/bin/sh\n");
    EXPECT_EQ(permissions("dir/new.sh"), 0755U);
    EXPECT_TRUE(temporaryFiles("dir").empty());

    // Empty contents are a valid resolution and must create an empty file, not be taken for a
    // deletion.
    write("dir/empty", std::nullopt, "", 0600);
    EXPECT_EQ(repository.readFile("dir/empty"), "");
}

TEST_F(ConflictFileAccessTests, ReplacesTheNamedFileOnlyAndLeavesOtherLinksWithTheOldContent) {
    repository.writeFile("file.txt", "<<<<<<< ours\n");
    // Both names share one inode here. Writing into the file in place would change both, while
    // putting a new file under one name leaves the other with the old bytes.
    std::filesystem::create_hard_link(file("file.txt"), file("other-link.txt"));

    const ConflictFileAccess::Snapshot seen = snapshot("file.txt");
    // The new mode comes from the argument, not from the file being replaced.
    write("file.txt", seen.version, "resolved\n", 0640);

    EXPECT_EQ(repository.readFile("file.txt"), "resolved\n");
    EXPECT_EQ(permissions("file.txt"), 0640U);
    EXPECT_EQ(repository.readFile("other-link.txt"), "<<<<<<< ours\n");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(ConflictFileAccessTests, RefusesASaveWhenTheFileIsNotTheVersionTheCallerSaw) {
    struct Case {
        std::string name;
        // Changes the file after the caller's snapshot; returns what the file must hold afterwards.
        std::function<std::optional<std::string>(const std::filesystem::path&)> change;
        // When false, the version handed to the save stays empty, meaning the caller saw no file.
        bool callerSawAFile = true;
    };
    const std::vector<Case> cases{
        {"disappeared",
         [](const std::filesystem::path& path) -> std::optional<std::string> {
             std::filesystem::remove(path);
             return std::nullopt;
         }},
        {"appeared",
         [this](const std::filesystem::path&) -> std::optional<std::string> {
             repository.writeFile("file.txt", "theirs");
             return "theirs";
         },
         false},
        {"touched",
         [](const std::filesystem::path& path) -> std::optional<std::string> {
             // File times advance in steps, so a change made too soon after the snapshot could
             // carry the same change time. The bytes stay "ours", so the refusal has to come from
             // the status and not from the checksum.
             testing::awaitNewChangeTime(path);
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                        std::chrono::seconds(1));
             return "ours";
         }},
        // Same bytes, same size, modification time put back: only the status-change time differs.
        {"rewritten with its times restored",
         [](const std::filesystem::path& path) -> std::optional<std::string> {
             testing::rewriteRestoringTimes(path, "ours");
             return "ours";
         }},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        // Clears what the previous case left; removing a file that is not there is no error, so
        // the first case passes too.
        std::filesystem::remove(file("file.txt"));
        std::optional<ConflictFileVersion> seen;
        if (change.callerSawAFile) {
            repository.writeFile("file.txt", "ours");
            seen = snapshot("file.txt").version;
        }
        // Has to run between the snapshot and the save, as it plays the other program that changes
        // the file in that gap.
        const std::optional<std::string> expected = change.change(file("file.txt"));

        EXPECT_EQ(accessFailure([&] { write("file.txt", seen, "resolved"); }),
                  ConflictFileAccess::changedMessage);
        // A file that disappeared must not be brought back by the refused save.
        EXPECT_EQ(std::filesystem::exists(file("file.txt")), expected.has_value());
        if (expected) {
            EXPECT_EQ(repository.readFile("file.txt"), *expected);
        }
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

// A file another program creates after the last check, while the caller expected none, stays as it is.
TEST_F(ConflictFileAccessTests, AResolutionForAMissingFileNeverReplacesOneCreatedBeforeItsInstall) {
    const WorkingFileDescriptor directory = WorkingFileAccess::openDirectory(repository.path().string());
    ASSERT_TRUE(directory.isOpen());
    // Staging and installing are called separately so that a file can be created between them.
    // Staging succeeds because new.txt is still absent at that moment.
    ConflictFileAccess::StagedResolution staged = ConflictFileAccess::stageResolution(
        directory.get(), "new.txt", std::nullopt, bytesOf("resolved"), 0644);
    repository.writeFile("new.txt", "created by another program");

    // The message is the install's own and not changedMessage: the name was taken after the
    // version check, so the install step itself has to refuse to overwrite.
    EXPECT_EQ(accessFailure([&] { ConflictFileAccess::installStaged(std::move(staged)); }),
              ConflictFileAccess::installFailedMessage);
    EXPECT_EQ(repository.readFile("new.txt"), "created by another program");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(ConflictFileAccessTests, HandlesNamesWithSpacesDashesNewlinesAndNonUTF8Bytes) {
    // The last name is not valid UTF-8, as the byte 0xFF never occurs in it, so paths have to pass
    // through as plain bytes.
    for (const std::string& name : {std::string("with space"), std::string("-leading-dash"),
                                    std::string("new\nline"), std::string("latin1-\xE9\xFF")}) {
        SCOPED_TRACE(name);
        // Uses the name as folder and as file, so both the opening of the parent and the handling
        // of the last name meet the odd bytes.
        const std::string path = name + "/" + name;
        std::filesystem::create_directory(file(name));
        write(path, std::nullopt, "first");
        const ConflictFileAccess::Snapshot first = snapshot(path);
        EXPECT_EQ(first.bytes, bytesOf("first"));
        // The first save created the file; this one replaces it and so needs the version just
        // read.
        write(path, first.version, "second");
        EXPECT_EQ(snapshot(path).bytes, bytesOf("second"));
    }
}

} // namespace conflict_file_access_tests
} // namespace vandrel
