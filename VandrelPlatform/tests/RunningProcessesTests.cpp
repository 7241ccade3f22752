#include "TestSupport/AnotherUser.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelPlatform/RunningProcesses.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

FileIdentity identityOf(const std::filesystem::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return FileIdentity{.device = static_cast<std::uint64_t>(status.st_dev),
                        .inode = static_cast<std::uint64_t>(status.st_ino)};
}

// The report of the Git that is not this program's child and works in `folder`, if the survey has one.
// One line naming what a report holds, for comparisons whose failure shows both sides.
std::string described(const ProcessReport& process) {
    std::string text = "process " + std::to_string(process.processID) + " program " +
                       process.names.programName.value_or("(unread)") + " command " +
                       process.names.commandName + " user " +
                       (process.userID ? std::to_string(*process.userID) : "(unread)") +
                       (process.startedByThisProgram ? " child" : " other") + " in " +
                       (process.workingDirectory ? process.workingDirectory->string() : "(unread)");
    text += " environment";
    if (!process.environment) {
        text += " (unread)";
    }
    for (const EnvironmentValue& variable : process.environment.value_or(std::vector<EnvironmentValue>{})) {
        text += " " + variable.name + "=" + variable.value;
    }
    text += " open";
    if (!process.openFiles) {
        text += " (unread)";
    }
    for (const FileIdentity& file : process.openFiles.value_or(std::vector<FileIdentity>{})) {
        text += " " + std::to_string(file.device) + ":" + std::to_string(file.inode);
    }
    return text;
}

std::optional<ProcessReport> gitWorkingIn(const ProcessSurvey& survey, const std::filesystem::path& folder) {
    const auto found = std::ranges::find_if(survey.processes, [&](const ProcessReport& process) {
        return process.names.commandName == "git" && !process.startedByThisProgram &&
               process.workingDirectory == folder;
    });
    return found == survey.processes.end() ? std::nullopt : std::optional<ProcessReport>(*found);
}

// A Git started by a shell with variables of its own and a file open beside its standard streams, as
// this program sees it, and as a thread sees it that may not look into a process of root.
TEST(RunningProcessesTests, ReportsTheAskedEnvironmentValuesAndOpenFilesOfTheProcessesItLooksInto) {
    const testing::TemporaryFolder folder("vandrel-processes");
    const std::filesystem::path work = std::filesystem::canonical(folder.path()) / "work";
    std::filesystem::create_directories(work);
    for (const char* name : {"held.txt", "other.txt"}) {
        std::ofstream(work / name) << name;
    }
    const FileIdentity held = identityOf(work / "held.txt");
    const FileIdentity other = identityOf(work / "other.txt");
    ProcessEnvironment environment = ProcessEnvironment::capture();
    environment.set("VANDREL_ASKED", "a=b c");
    environment.set("VANDREL_EMPTY", "");
    environment.remove("VANDREL_UNSET");
    environment.set("VANDREL_NOT_ASKED", "x");
    const ProcessQuestions questions{
        .looksInto = [](const ProcessNames& names) { return names.commandName == "git"; },
        .environmentVariables = {"VANDREL_UNSET", "VANDREL_EMPTY", "VANDREL_ASKED"},
        .files = {other, held}};

    ProcessSurvey seen;
    std::optional<ProcessSurvey> seenClosed;
    const ProcessResult result = runProcess(
        ProcessLaunch{.executable = "/bin/sh",
                      .arguments = {"-c", "'" + gitOnPath().string() + "' hash-object --stdin 3<held.txt; :"},
                      .environment = environment,
                      .workingDirectory = work,
                      .standardInput = std::string("held\n"),
                      .standardOutputLimit = 4096,
                      .standardError = CollectStandardError{.limit = 4096}},
        {}, [&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                seen = surveyProcesses(questions);
                if (gitWorkingIn(seen, work) || std::chrono::steady_clock::now() > giveUp) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!testing::whyClosedProcessesOfThisUserAreUnavailable()) {
                testing::withoutTracingOtherUsers([&] { seenClosed = surveyProcesses(questions); });
            }
        });
    ASSERT_TRUE(result.termination.succeeded()) << result.standardError;

    const std::optional<ProcessReport> git = gitWorkingIn(seen, work);
    ASSERT_TRUE(git);
    EXPECT_EQ(git->names, (ProcessNames{.programName = "git", .commandName = "git"}));
    EXPECT_EQ(git->userID, static_cast<std::uint32_t>(::geteuid()));
    // Only the asked variables that are set, in the order asked, and only the asked files it holds.
    EXPECT_EQ(git->environment, (std::vector<EnvironmentValue>{{.name = "VANDREL_EMPTY", .value = ""},
                                                               {.name = "VANDREL_ASKED", .value = "a=b c"}}));
    EXPECT_EQ(git->openFiles, std::vector<FileIdentity>{held});
    // The shell that started it is not looked into.
    EXPECT_TRUE(std::ranges::all_of(
        seen.processes, [](const ProcessReport& process) { return process.names.commandName == "git"; }));

    if (const std::optional<std::string> unavailable =
            testing::whyClosedProcessesOfThisUserAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    ASSERT_TRUE(seenClosed);
    const auto closed = std::ranges::find_if(seenClosed->processes, [&](const ProcessReport& process) {
        return process.processID == git->processID;
    });
    ASSERT_NE(closed, seenClosed->processes.end());
    // Some kernels let the environment be read by whoever may read the process's files, which root
    // may without the capability.
    EXPECT_EQ(described(*closed),
              described(ProcessReport{.processID = git->processID,
                                      .names = {.programName = std::nullopt, .commandName = "git"},
                                      .userID = git->userID,
                                      .startedByThisProgram = false,
                                      .workingDirectory = std::nullopt,
                                      .environment = closed->environment,
                                      .openFiles = std::nullopt}));
    EXPECT_TRUE(!closed->environment || closed->environment == git->environment);
}

// A Git of another user working in a folder of this one's. A program that is not root may read only its
// command name and status, and must not take it for a process that works nowhere.
TEST(RunningProcessesTests, AnotherUsersProcessIsReportedWithNothingThatMayNotBeRead) {
    if (const std::optional<std::string> unavailable = testing::whyAnotherUsersProcessesAreUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    const testing::TemporaryFolder folder("vandrel-processes");
    const std::filesystem::path work = std::filesystem::canonical(folder.path()) / "work";
    std::filesystem::create_directories(work);
    testing::letAnotherUserThrough(folder.path());
    const ProcessQuestions questions{
        .looksInto = {}, .environmentVariables = {"PATH"}, .files = {identityOf(work)}};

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
                           seenByRoot = surveyProcesses(questions);
                           if (gitWorkingIn(seenByRoot, work) || std::chrono::steady_clock::now() > giveUp) {
                               break;
                           }
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       }
                       testing::withoutTracingOtherUsers([&] { seenByUser = surveyProcesses(questions); });
                   });
    ASSERT_TRUE(result.termination.succeeded()) << result.standardError;

    const std::optional<ProcessReport> found = gitWorkingIn(seenByRoot, work);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->userID, testing::anotherUserID);
    EXPECT_TRUE(found->environment && found->openFiles);
    const auto asSeenByUser = std::ranges::find_if(seenByUser.processes, [&](const ProcessReport& process) {
        return process.processID == found->processID;
    });
    ASSERT_NE(asSeenByUser, seenByUser.processes.end());
    EXPECT_EQ(described(*asSeenByUser),
              described(ProcessReport{.processID = found->processID,
                                      .names = {.programName = std::nullopt, .commandName = "git"},
                                      .userID = testing::anotherUserID,
                                      .startedByThisProgram = false,
                                      .workingDirectory = std::nullopt,
                                      .environment = asSeenByUser->environment,
                                      .openFiles = std::nullopt}));
    EXPECT_FALSE(seenByUser.processesHidden);
}

} // namespace running_processes_tests
} // namespace vandrel
