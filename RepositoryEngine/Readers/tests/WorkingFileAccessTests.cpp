#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "RepositoryEngine/Readers/tests/WorkingFileTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vandrel {
namespace working_file_access_tests {

// What a reader compares before and after the bytes: a rewrite that puts the times back still shows in
// the status-change time, which no system call can set.
TEST(WorkingFileAccessTests, StatusTellsAFileRewrittenWithItsTimesRestored) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "file";
    std::ofstream(path) << "same bytes";
    const WorkingFileDescriptor directory = WorkingFileAccess::openDirectory(folder.path().string());
    const WorkingFileDescriptor opened = WorkingFileAccess::openFileAt(directory.get(), "file");
    const std::optional<WorkingFileStatus> before = WorkingFileAccess::status(opened.get());
    ASSERT_TRUE(before);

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
    for (const auto& [limit, result] :
         {std::pair{std::size_t{10}, WorkingFileAccess::ReadResult::complete},
          std::pair{std::size_t{9}, WorkingFileAccess::ReadResult::exceedsLimit}}) {
        const WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory.get(), "file");
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(WorkingFileAccess::readToEnd(file.get(), 4, limit, bytes), result) << limit;
        EXPECT_LE(bytes.size(), limit);
    }
}

} // namespace working_file_access_tests
} // namespace vandrel
