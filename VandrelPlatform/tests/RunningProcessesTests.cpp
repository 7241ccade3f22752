#include "TestSupport/AnotherUser.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelPlatform/RunningProcesses.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace running_processes_tests {

std::filesystem::path gitOnPath() {
    std::stringstream folders{std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "/usr/bin/git";
}

// What is found working below `folder`: program name, whether this program started it, directory.
std::vector<std::string> foundIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const RunningProcess& process : processesWorkingIn({folder})) {
        found.push_back(process.programName + (process.startedByThisProgram ? " child " : " other ") +
                        process.workingDirectory.string());
    }
    std::ranges::sort(found);
    return found;
}

// A shell that runs a Git which waits for its standard input; the runner writes it only once the call
// below returns. The shell is this program's child, the Git is not.
TEST(RunningProcessesTests, FindsTheProcessesWorkingBelowAFolderOnlyWhileTheyRun) {
    const testing::TemporaryFolder folder("vandrel-processes");
    const std::filesystem::path work = folder.path() / "work";
    const std::filesystem::path inner = work / "sub";
    // A folder whose name begins the working directory's path holds nothing of it.
    const std::filesystem::path sibling = folder.path() / "wor";
    std::filesystem::create_directories(inner);
    std::filesystem::create_directories(sibling);
    std::filesystem::create_symlink(work, folder.path() / "link");

    std::vector<std::string> whileRunning;
    std::vector<std::string> throughLink;
    std::vector<std::string> inSibling;
    const ProcessResult result =
        runProcess(ProcessLaunch{.executable = "/bin/sh",
                                 .arguments = {"-c", "'" + gitOnPath().string() + "' hash-object --stdin; :"},
                                 .environment = ProcessEnvironment::capture(),
                                 .workingDirectory = inner,
                                 .standardInput = std::string("held\n"),
                                 .standardOutputLimit = 4096,
                                 .standardError = CollectStandardError{.limit = 4096}},
                   {}, [&] {
                       // The shell may not have started its Git yet.
                       const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                       while (foundIn(work).size() < 2 && std::chrono::steady_clock::now() < giveUp) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       }
                       whileRunning = foundIn(work);
                       throughLink = foundIn(folder.path() / "link");
                       inSibling = foundIn(sibling);
                   });

    ASSERT_TRUE(result.termination.succeeded());
    // The shell is named by the program it runs, which "/bin/sh" may link to.
    const std::string shell = std::filesystem::canonical("/bin/sh").filename().string();
    std::vector<std::string> expected{"git other " + inner.string(), shell + " child " + inner.string()};
    std::ranges::sort(expected);
    EXPECT_EQ(whileRunning, expected);
    EXPECT_EQ(throughLink, expected);
    EXPECT_TRUE(inSibling.empty());
    EXPECT_TRUE(foundIn(work).empty());
}

// A Git of another user working in a folder of this one's. A program that is not root may read only its
// command name and status, and must not take it for a process that works nowhere.
TEST(RunningProcessesTests, AnotherUsersProcessWhoseFolderMayNotBeReadIsReportedAsUninspectable) {
    if (const std::optional<std::string> unavailable = testing::whyAnotherUsersProcessesAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    const testing::TemporaryFolder folder("vandrel-processes");
    const std::filesystem::path work = folder.path() / "work";
    std::filesystem::create_directories(work);
    testing::letAnotherUserThrough(folder.path());
    const auto isOthersGit = [](const RunningProcess& process) {
        return process.programName == "git" && !process.startedByThisProgram;
    };

    ProcessSurvey seenByRoot;
    ProcessSurvey seenByUser;
    const std::string git = "'" + gitOnPath().string() + "' hash-object --stdin";
    const ProcessResult result =
        runProcess(ProcessLaunch{.executable = "/bin/sh",
                                 .arguments = {"-c", testing::asAnotherUserInShell(git) + "; :"},
                                 .environment = ProcessEnvironment::capture(),
                                 .workingDirectory = work,
                                 .standardInput = std::string("held\n"),
                                 .standardOutputLimit = 4096,
                                 .standardError = CollectStandardError{.limit = 4096}},
                   {}, [&] {
                       // Until the shell has started its Git, and that has left setpriv behind.
                       const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                       for (;;) {
                           seenByRoot = surveyProcesses({work});
                           if (std::ranges::any_of(seenByRoot.workingIn, isOthersGit) ||
                               std::chrono::steady_clock::now() > giveUp) {
                               break;
                           }
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       }
                       testing::withoutTracingOtherUsers([&] { seenByUser = surveyProcesses({work}); });
                   });
    ASSERT_TRUE(result.termination.succeeded()) << result.standardError;

    const auto found = std::ranges::find_if(seenByRoot.workingIn, isOthersGit);
    ASSERT_NE(found, seenByRoot.workingIn.end());
    const UninspectableProcess othersGit{
        .processID = found->processID, .commandName = "git", .userID = testing::anotherUserID};
    EXPECT_FALSE(std::ranges::any_of(seenByRoot.uninspectable, [&](const UninspectableProcess& process) {
        return process.processID == othersGit.processID;
    }));
    EXPECT_FALSE(std::ranges::any_of(seenByUser.workingIn, isOthersGit));
    EXPECT_NE(std::ranges::find(seenByUser.uninspectable, othersGit), seenByUser.uninspectable.end());
    EXPECT_FALSE(seenByUser.processesHidden);
}

} // namespace running_processes_tests
} // namespace vandrel
