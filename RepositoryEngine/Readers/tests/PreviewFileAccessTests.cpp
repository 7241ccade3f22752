/*
 * Runs PreviewFileAccess::snapshot on real files, symbolic links and a FIFO, and checks the
 * content, identity and mode it reports. Tests create their entries in the fixture's temporary
 * folder, then ask for them by a path relative to it. Ill-formed paths end in a FileReadError,
 * while a missing, linked, non-regular or oversized file yields a Snapshot whose content tells
 * what stood in the way.
 */
#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "RepositoryEngine/Readers/PreviewFileAccess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace preview_file_access_tests {

class PreviewFileAccessTests : public ::testing::Test {
protected:
    PreviewFileAccess::Snapshot snapshot(std::string_view path) const {
        return PreviewFileAccess::snapshot(FileURL::fromPath(folder.path().string()).value(),
                                           RepositoryPath::fromBytes(path), {});
    }
    // Parent folders come first because an ofstream does not create them. The stream is a
    // temporary, closed at the end of its statement, so the bytes are in the file before a
    // snapshot is taken.
    void write(const std::string& path, const std::string& bytes) const {
        std::filesystem::create_directories((folder.path() / path).parent_path());
        std::ofstream(folder.path() / path, std::ios::binary) << bytes;
    }

    testing::TemporaryFolder folder;
};

TEST_F(PreviewFileAccessTests, RefusesPathsThatCouldLeaveTheRepository) {
    // "a/../b" would resolve inside the repository and is refused all the same. The last path
    // needs its explicit length of 3: without it the string would end at the NUL and become the
    // valid path "a".
    for (const std::string& path :
         {std::string(""), std::string("a//b"), std::string("/a"), std::string("a/"), std::string("./a"),
          std::string("a/../b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(path);
        try {
            (void)snapshot(path);
            ADD_FAILURE() << "path accepted";
        } catch (const FileReadError& error) {
            EXPECT_EQ(error.message, "The image path is not a safe repository-relative path.");
        }
    }
}

TEST_F(PreviewFileAccessTests, DescribesWhatIsNotAReadableRegularFile) {
    write("dir/file.txt", "x");
    std::filesystem::create_directory_symlink(folder.path() / "dir", folder.path() / "linked");
    std::filesystem::create_symlink("dir/file.txt", folder.path() / "link.txt");

    EXPECT_EQ(snapshot("missing.txt"),
              (PreviewFileAccess::Snapshot{
                  .content = {FilePreviewContent::Absent{}}, .identity = "absent", .mode = std::nullopt}));
    EXPECT_EQ(snapshot("nowhere/missing.txt").identity, "absent");

    // The file behind the link exists and is regular, so the refusal comes from the linked folder
    // alone.
    const PreviewFileAccess::Snapshot behindLink = snapshot("linked/file.txt");
    EXPECT_EQ(behindLink.content,
              (FilePreviewContent{FilePreviewContent::Unavailable{
                  "The image path contains a symbolic link or non-directory component."}}));
    EXPECT_TRUE(behindLink.identity.starts_with("parent:"));
    EXPECT_FALSE(behindLink.mode);

    const PreviewFileAccess::Snapshot link = snapshot("link.txt");
    EXPECT_EQ(link.content, (FilePreviewContent{FilePreviewContent::Unavailable{
                                "Only regular files can be previewed. Symbolic links are not followed."}}));
    // The mode is octal text without a leading zero: 120 for a symbolic link, then its
    // permissions. For the folder and the FIFO only the type digits are compared, since the umask
    // decides the rest.
    EXPECT_EQ(link.mode, "120777");
    EXPECT_EQ(snapshot("dir").mode->substr(0, 2), "40");

    // Opening a FIFO for reading would wait for a writer; it is described, never opened.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0644), 0);
    const PreviewFileAccess::Snapshot fifo = snapshot("fifo");
    EXPECT_EQ(fifo.content, link.content);
    EXPECT_EQ(fifo.mode->substr(0, 2), "10");
}

TEST_F(PreviewFileAccessTests, ReadsNamesWithSpacesDashesNewlinesAndNonUTF8Bytes) {
    for (const std::string& name : {std::string("with space"), std::string("-leading-dash"),
                                    std::string("new\nline"), std::string("latin1-\xE9\xFF")}) {
        SCOPED_TRACE(name);
        // The name serves as folder and file, so its odd bytes occur in both a parent and the last
        // component.
        write(name + "/" + name, name);
        EXPECT_EQ(snapshot(name + "/" + name).content,
                  (FilePreviewContent{FilePreviewContent::Data{ByteBuffer{{name.begin(), name.end()}}}}));
    }
}

TEST_F(PreviewFileAccessTests, ReadsUpToTheLimitAndIdentifiesTheBytes) {
    // 20 * 1024 * 1024 bytes. The limit is inclusive: a file of exactly this size is read, one
    // byte more is refused.
    const std::size_t limit = 20'971'520;
    write("exact.bin", std::string(limit, 'a'));
    write("over.bin", std::string(limit + 1, 'a'));
    write("empty.txt", "");

    const PreviewFileAccess::Snapshot exact = snapshot("exact.bin");
    // Must stop the test on failure, because std::get below throws when another alternative is
    // held.
    ASSERT_TRUE(std::holds_alternative<FilePreviewContent::Data>(exact.content.value));
    EXPECT_EQ(std::get<FilePreviewContent::Data>(exact.content.value).bytes.bytes.size(), limit);
    EXPECT_EQ(exact.mode, "100644");

    EXPECT_EQ(
        snapshot("over.bin").content,
        (FilePreviewContent{FilePreviewContent::Unavailable{"The image exceeds the 20 MiB preview limit."}}));

    const PreviewFileAccess::Snapshot empty = snapshot("empty.txt");
    // An empty file is Data without bytes, distinct from Absent.
    EXPECT_EQ(empty.content, (FilePreviewContent{FilePreviewContent::Data{}}));
    EXPECT_TRUE(empty.identity.ends_with(":" + sha256Hex("")));
    EXPECT_EQ(snapshot("empty.txt"), empty);
}

} // namespace preview_file_access_tests
} // namespace vandrel
