#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Points the user's data home, and so the Trash, into a temporary folder.
class WorkingCopyTrashingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previous_ = previous;
        }
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    }
    void TearDown() override {
        previous_ ? ::setenv("XDG_DATA_HOME", previous_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    }

    fs::path trash() const { return folder.path() / "data" / "Trash"; }

    TemporaryFolder folder;

private:
    std::optional<std::string> previous_;
};

TEST_F(WorkingCopyTrashingTest, MovesAFileIntoTheTrashWithItsRecord) {
    const fs::path item = folder.path() / "work" / "notes.txt";
    fs::create_directories(item.parent_path());
    std::ofstream(item) << "kept";

    const FileURL trashed =
        SystemWorkingCopyTrashService().trashItem(FileURL::fromPath(item.native()).value());

    EXPECT_EQ(trashed.path(), (trash() / "files" / "notes.txt").native());
    EXPECT_FALSE(fs::exists(item));
    std::ifstream contents(trashed.path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(contents), {}), "kept");
    EXPECT_TRUE(fs::is_regular_file(trash() / "info" / "notes.txt.trashinfo"));
}

TEST_F(WorkingCopyTrashingTest, PassesOnTheMovesErrorAndReportsAMissingReceiptApart) {
    const fs::path missing = folder.path() / "missing.txt";
    EXPECT_THROW(SystemWorkingCopyTrashService().trashItem(FileURL::fromPath(missing.native()).value()),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(trash() / "info" / "missing.txt.trashinfo"));

    bool moved = false;
    const SystemWorkingCopyTrashService withoutReceipt([&](const fs::path&) -> std::optional<fs::path> {
        moved = true;
        return std::nullopt;
    });
    try {
        (void)withoutReceipt.trashItem(FileURL::fromPath(missing.native()).value());
        ADD_FAILURE() << "a move without a resulting place must fail";
    } catch (const WorkingCopyTrashError& error) {
        EXPECT_EQ(error.kind, WorkingCopyTrashError::Kind::receiptUnavailable);
    }
    EXPECT_TRUE(moved);
}

} // namespace
} // namespace vandrel
