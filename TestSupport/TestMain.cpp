#include "VandrelPlatform/ProgramLifetime.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The data and configuration folders of a test program: its own, made fresh and removed at the end, so
// that what the code under test keeps there by default (recovery artifacts, items moved to the Trash,
// settings) never reaches the folders of whoever runs the tests. A test that needs other folders sets its
// own.
class PrivateUserFolders {
public:
    PrivateUserFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-test-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("vandrel tests: could not make their own data folder");
            std::exit(2);
        }
        folder_ = pattern;
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    }
    ~PrivateUserFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    std::filesystem::path folder_;
};

} // namespace

// The main of every test program. The tests run inside the program's lifetime, so a job that a test
// left cancelled but still running is waited for before static destruction.
int main(int argc, char** argv) {
    const PrivateUserFolders folders;
    const vandrel::ProgramLifetime lifetime;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
