/*
 * Checks that a file's status reveals a rewrite and that readToEnd respects its size limit,
 * whatever the chunk size and the room reserved. Each test opens the folder, then the file
 * relative to that descriptor, and reads into a vector. Reading moves a descriptor's position, so
 * each read case opens the file anew.
 */
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "RepositoryEngine/Readers/tests/WorkingFileTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {
namespace working_file_access_tests {

// What a reader compares before and after the bytes: a rewrite that puts the times back still shows in
// the status-change time, which no system call can set.
TEST(WorkingFileAccessTests, StatusTellsAFileRewrittenWithItsTimesRestored) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "file";
    std::ofstream(path) << "same bytes";
    const WorkingFileDescriptor directory = WorkingFileAccess::openDirectory(folder.path().string());
    // Opened before the rewrite, which happens in place: the descriptor still refers to the same
    // file afterwards, so both statuses describe one file.
    const WorkingFileDescriptor opened = WorkingFileAccess::openFileAt(directory.get(), "file");
    const std::optional<WorkingFileStatus> before = WorkingFileAccess::status(opened.get());
    ASSERT_TRUE(before);

    // The text is the same too, so neither size nor content gives the rewrite away.
    testing::rewriteRestoringTimes(path, "same bytes");
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(WorkingFileAccess::readToEnd(opened.get(), 4, 1024, bytes),
              WorkingFileAccess::ReadResult::complete);
    const std::optional<WorkingFileStatus> after = WorkingFileAccess::status(opened.get());

    ASSERT_TRUE(after);
    EXPECT_EQ(after->modificationSeconds, before->modificationSeconds);
    EXPECT_EQ(after->modificationNanoseconds, before->modificationNanoseconds);
    EXPECT_FALSE(after->sameVersion(*before));
}

TEST(WorkingFileAccessTests, ReadStopsBeforeAChunkThatPassesTheLimit) {
    const testing::TemporaryFolder folder;
    std::ofstream(folder.path() / "file") << "0123456789";
    const WorkingFileDescriptor directory = WorkingFileAccess::openDirectory(folder.path().string());
    // The file has 10 bytes and is read in chunks of 4. A limit of 10 lets the last 2 in; with 9
    // the total stands at 8 when they would make it 10, so the read stops.
    for (const auto& [limit, result] :
         {std::pair{std::size_t{10}, WorkingFileAccess::ReadResult::complete},
          std::pair{std::size_t{9}, WorkingFileAccess::ReadResult::exceedsLimit}}) {
        const WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory.get(), "file");
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(WorkingFileAccess::readToEnd(file.get(), 4, limit, bytes), result) << limit;
        EXPECT_LE(bytes.size(), limit);
    }
}

// Callers reserve the size the file had; the read fills that room and goes on past it when the file
// is longer, and a chunk over the limit is still not kept.
TEST(WorkingFileAccessTests, ReadFillsTheReservedRoomAndReadsOnPastIt) {
    const testing::TemporaryFolder folder;
    std::ofstream(folder.path() / "file") << "0123456789";
    const WorkingFileDescriptor directory = WorkingFileAccess::openDirectory(folder.path().string());
    // `reserved` is capacity, not size, and `bytes` is what the vector must hold afterwards, after
    // a refusal as well.
    struct Case {
        std::size_t reserved;
        std::size_t chunk;
        std::size_t limit;
        WorkingFileAccess::ReadResult result;
        std::string_view bytes;
    };
    // With 4 reserved and a limit of 9, the first read fills the room with "0123"; the other 6
    // bytes would make 10 and are dropped. With 10 reserved, the first read already passes 9, so
    // nothing is kept. With 100 reserved, the chunk of 4 sets the pace: two chunks stay and the
    // last 2 bytes are dropped.
    for (const Case& read : {Case{10, 65'536, 100, WorkingFileAccess::ReadResult::complete, "0123456789"},
                             Case{4, 65'536, 100, WorkingFileAccess::ReadResult::complete, "0123456789"},
                             Case{100, 3, 100, WorkingFileAccess::ReadResult::complete, "0123456789"},
                             Case{0, 65'536, 100, WorkingFileAccess::ReadResult::complete, "0123456789"},
                             Case{10, 65'536, 9, WorkingFileAccess::ReadResult::exceedsLimit, ""},
                             Case{4, 65'536, 9, WorkingFileAccess::ReadResult::exceedsLimit, "0123"},
                             Case{100, 4, 9, WorkingFileAccess::ReadResult::exceedsLimit, "01234567"}}) {
        SCOPED_TRACE(::testing::Message() << read.reserved << " " << read.chunk << " " << read.limit);
        const WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory.get(), "file");
        std::vector<std::uint8_t> bytes;
        // The vector stays empty and only gains room. The standard allows more capacity than asked
        // for, and the "0123" case counts on getting exactly 4.
        bytes.reserve(read.reserved);
        EXPECT_EQ(WorkingFileAccess::readToEnd(file.get(), read.chunk, read.limit, bytes), read.result);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read.bytes);
    }
}

} // namespace working_file_access_tests
} // namespace vandrel
