/*
 * Checks that a folder's lock admits one holder at a time across processes, by setting this test
 * process against a separate probe program. A probe is either run to its end for its exit status
 * and error text, or kept running beside the test through RunningProbe, whose pipes order the
 * steps: a line read from it shows that it holds the lock, and closing its input lets it end. The
 * scopes of the lock objects decide when this process holds the lock and when it has let go.
 */
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/SingleInstanceLock.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {
namespace single_instance_lock_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// The status the probe returns for AnotherInstanceRunningError. Its other failures give 1 and
// wrong usage 2, so 3 tells a refusal from a breakdown.
constexpr int refusedStatus = 3;

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// The probe taking the lock in `folder` and giving it back at once.
testing::ProcessResult tryLockInAnotherProcess(const fs::path& folder) {
    return testing::runProcess({VANDREL_SINGLE_INSTANCE_PROBE, "try", folder.native()}, fs::current_path(),
                               inheritedEnvironment());
}

// The probe running beside the test, with its standard input and output on pipes; it runs until its
// input is closed (or it is killed) and is waited for when this object ends.
class RunningProbe {
public:
    explicit RunningProbe(std::vector<std::string> arguments) {
        int input[2];
        int output[2];
        // Close-on-exec keeps these four descriptors out of the child, while the copies that dup2
        // puts on its descriptors 0 and 1 lose the flag and survive. Without the flag the child
        // would hold the writing end of its own input and never see that input end.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        arguments.insert(arguments.begin(), VANDREL_SINGLE_INSTANCE_PROBE);
        // The pointers lead into the strings of `arguments`, so the program's name has to be
        // inserted before they are collected: an insertion may move the strings.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        // Only the test's own ends stay open here. With the probe's writing end closed above,
        // reading the output ends once the probe has gone, instead of blocking.
        input_ = input[1];
        output_ = output[0];
        // posix_spawn returns its error number rather than setting errno. The destructor does not
        // run for a constructor that throws, so the remaining pipe ends are closed here.
        if (error != 0) {
            process_ = -1;
            closePipes();
            throw std::system_error(error, std::generic_category(), "posix_spawn");
        }
    }
    ~RunningProbe() { (void)finish(); }
    RunningProbe(const RunningProbe&) = delete;
    RunningProbe& operator=(const RunningProbe&) = delete;

    // One line of the probe's output, without its line feed; empty when the probe ended first.
    std::string readLine() const {
        std::string line;
        char character = 0;
        // Reading byte by byte takes nothing beyond the line feed, so a later call starts at the
        // next line.
        while (::read(output_, &character, 1) == 1 && character != '\n') {
            line.push_back(character);
        }
        return line;
    }

    void kill() const { ::kill(process_, SIGKILL); }

    // Closes the probe's input and waits for it; its wait status.
    int finish() {
        // The end of its input is what lets a holding or waiting probe quit, so the pipes are
        // closed before the wait; the other order would block forever.
        closePipes();
        int status = 0;
        if (process_ > 0) {
            while (::waitpid(process_, &status, 0) < 0 && errno == EINTR) {
            }
            // Makes a repeated call harmless: the destructor's call after an explicit finish waits
            // for nothing and returns 0.
            process_ = -1;
        }
        return status;
    }

private:
    void closePipes() {
        for (int* descriptor : {&input_, &output_}) {
            if (*descriptor >= 0) {
                ::close(std::exchange(*descriptor, -1));
            }
        }
    }

    pid_t process_ = -1;
    int input_ = -1;
    int output_ = -1;
};

TEST(SingleInstanceLockTests, RefusesASecondProcessWhileHeldAndAdmitsItAfterwards) {
    const TemporaryFolder folder;
    // Neither of the two nested folders is there yet, so taking the lock has to create them.
    const fs::path data = folder.path() / "data" / "vandrel";
    {
        const SingleInstanceLock lock(data);
        EXPECT_EQ(fs::status(lock.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);

        const testing::ProcessResult refused = tryLockInAnotherProcess(data);
        EXPECT_EQ(refused.exitCode, refusedStatus)
            << refused.describeStatus() << ": " << refused.standardError;
        EXPECT_EQ(refused.standardError, anotherInstanceRunningMessage);
    }
    const testing::ProcessResult admitted = tryLockInAnotherProcess(data);
    EXPECT_TRUE(admitted.succeeded()) << admitted.describeStatus() << ": " << admitted.standardError;
}

TEST(SingleInstanceLockTests, RefusesThisProcessWhileAnotherHoldsItUntilThatOneEndsHoweverItEnds) {
    const TemporaryFolder folder;
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed" : "holder quit");
        RunningProbe holder({"hold", folder.path().native()});
        // The line arrives only after the probe has the lock; without this wait the test could
        // take it first.
        ASSERT_EQ(holder.readLine(), "held");
        try {
            const SingleInstanceLock lock(folder.path());
            ADD_FAILURE() << "the lock was taken while another process held it";
        } catch (const AnotherInstanceRunningError& error) {
            EXPECT_EQ(error.what(), anotherInstanceRunningMessage);
        }
        // SIGKILL lets no destructor run in the holder, so in that round the lock must come free
        // through the end of the process alone.
        if (killed) {
            holder.kill();
        }
        (void)holder.finish();
        // The lock file stays behind; only the holder's lock counted.
        EXPECT_TRUE(fs::exists(folder.path() / SingleInstanceLock::fileName));
        EXPECT_NO_THROW(SingleInstanceLock{folder.path()});
    }
}

TEST(SingleInstanceLockTests, ChildProcessesDoNotKeepTheLockAfterTheHolderLetsGo) {
    const TemporaryFolder folder;
    std::optional<SingleInstanceLock> lock(folder.path());
    // Started while the lock is held and still running after the reset, so a lock descriptor it
    // had inherited would make the next probe exit with 3.
    RunningProbe child({"wait"});
    lock.reset();
    const testing::ProcessResult admitted = tryLockInAnotherProcess(folder.path());
    EXPECT_TRUE(admitted.succeeded()) << admitted.describeStatus() << ": " << admitted.standardError;
}

TEST(SingleInstanceLockTests, ReportsAFolderThatCannotBeMadeAsAFileSystemError) {
    const TemporaryFolder folder;
    // A regular file stands where a parent folder is needed, so `file / "data"` cannot be created.
    const fs::path file = folder.path() / "file";
    {
        std::FILE* created = std::fopen(file.c_str(), "w");
        ASSERT_NE(created, nullptr);
        std::fclose(created);
    }
    EXPECT_THROW(SingleInstanceLock{file / "data"}, fs::filesystem_error);
}

} // namespace single_instance_lock_tests
} // namespace vandrel
