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
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {
namespace running_processes_tests {

using namespace std::string_view_literals;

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
    text += " arguments";
    if (!process.arguments) {
        text += " (unread)";
    }
    for (const std::string& argument : process.arguments.value_or(std::vector<std::string>{})) {
        text += " [" + argument + "]";
    }
    text += !process.sharesMountNamespace   ? " namespace (unread)"
            : *process.sharesMountNamespace ? " this namespace"
                                            : " another namespace";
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
        .files = {other, held},
        .commandLine = true};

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
    EXPECT_EQ(git->arguments, (std::vector<std::string>{gitOnPath().string(), "hash-object", "--stdin"}));
    EXPECT_EQ(git->sharesMountNamespace, true);
    // It was started through the shell this program started.
    EXPECT_FALSE(git->startedByThisProgram);
    EXPECT_TRUE(git->startedByCommand && *git->startedByCommand != git->processID);
    EXPECT_EQ(
        git->startedThrough,
        (std::vector<ProcessNames>{{.programName = std::filesystem::canonical("/bin/sh").filename().string(),
                                    .commandName = "sh"}}));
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
                                      .openFiles = std::nullopt,
                                      .arguments = git->arguments,
                                      .sharesMountNamespace = std::nullopt}));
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
                                      .openFiles = std::nullopt,
                                      .arguments = std::vector<std::string>{},
                                      .sharesMountNamespace = std::nullopt}));
    EXPECT_FALSE(seenByUser.processesHidden);
}

// A process table laid out as the kernel lays out /proc, holding this program's mount namespace (as
// "self") and one process of each of `processes`, each a Git that works in /work.
struct FakeProcess {
    int processID = 0;
    std::string mountNamespace;
};

void layOutProcessTable(const std::filesystem::path& table, const std::optional<std::string>& ownNamespace,
                        const std::vector<FakeProcess>& processes) {
    namespace fs = std::filesystem;
    fs::create_directories(table / "1");
    if (ownNamespace) {
        fs::create_directories(table / "self/ns");
        fs::create_symlink(*ownNamespace, table / "self/ns/mnt");
    }
    for (const FakeProcess& process : processes) {
        const fs::path folder = table / std::to_string(process.processID);
        fs::create_directories(folder / "ns");
        fs::create_directories(folder / "fd");
        fs::create_symlink(process.mountNamespace, folder / "ns/mnt");
        fs::create_symlink("/usr/bin/git", folder / "exe");
        fs::create_symlink("/work", folder / "cwd");
        std::ofstream(folder / "comm") << "git\n";
        std::ofstream(folder / "stat") << process.processID << " (git) S 1 1 1 0 -1 0 0 0 0 0\n";
        std::ofstream(folder / "status") << "Name:\tgit\nUid:\t1000\t1000\t1000\t1000\n";
        std::ofstream(folder / "environ") << "GIT_DIR=/work/.git\0"sv;
        std::ofstream(folder / "cmdline") << "git\0-C\0/work\0status\0"sv;
    }
}

// Whether each process shares this program's mount namespace, as read from a laid-out process table;
// a table without this program's namespace is a kernel's without namespaces.
TEST(RunningProcessesTests, TellsTheProcessesInAnotherMountNamespaceApart) {
    const testing::TemporaryFolder folder("vandrel-processes");
    const std::vector<FakeProcess> processes{{.processID = 101, .mountNamespace = "mnt:[4026531841]"},
                                             {.processID = 102, .mountNamespace = "mnt:[4026532172]"}};
    const ProcessQuestions questions{
        .looksInto = [](const ProcessNames& names) { return names.commandName == "git"; },
        .environmentVariables = {"GIT_DIR"},
        .files = {},
        .commandLine = true};
    struct Case {
        const char* name;
        std::optional<std::string> ownNamespace;
        std::vector<std::optional<bool>> shares;
    };
    const Case cases[] = {
        {"this program's namespace read", "mnt:[4026531841]", {true, false}},
        {"no namespaces", std::nullopt, {true, true}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::filesystem::path table = folder.path() / (entry.ownNamespace ? "namespaces" : "none");
        layOutProcessTable(table, entry.ownNamespace, processes);
        ProcessSurvey survey = surveyProcesses(questions, table);
        std::ranges::sort(survey.processes, {}, &ProcessReport::processID);
        EXPECT_FALSE(survey.processesHidden);
        ASSERT_EQ(survey.processes.size(), processes.size());
        for (std::size_t index = 0; index < processes.size(); ++index) {
            const ProcessReport& process = survey.processes[index];
            EXPECT_EQ(process.processID, processes[index].processID);
            EXPECT_EQ(process.sharesMountNamespace, entry.shares[index]) << process.processID;
            EXPECT_EQ(process.workingDirectory, std::filesystem::path("/work"));
            EXPECT_EQ(process.userID, 1000u);
            EXPECT_EQ(process.environment,
                      (std::vector<EnvironmentValue>{{.name = "GIT_DIR", .value = "/work/.git"}}));
            EXPECT_EQ(process.arguments, (std::vector<std::string>{"git", "-C", "/work", "status"}));
        }
    }
}

// How a shell may be started in a mount namespace of its own with a bind mount: "unshare --mount" as
// root, in a user namespace of its own otherwise; the reason when neither may here.
struct BindMountShell {
    std::optional<std::string> unshare;
    std::string whyUnavailable;
};

BindMountShell bindMountShell(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "probe");
    BindMountShell found;
    for (const std::string unshare : {"unshare --mount", "unshare --user --map-root-user --mount"}) {
        const ProcessResult probe =
            runProcess(ProcessLaunch{.executable = "/bin/sh",
                                     .arguments = {"-c", unshare + " sh -c 'mount --bind \"$0\" \"$0\"' '" +
                                                             (folder / "probe").string() + "'"},
                                     .environment = ProcessEnvironment::capture(),
                                     .workingDirectory = folder,
                                     .standardOutputLimit = 4096,
                                     .standardError = CollectStandardError{.limit = 4096}});
        if (probe.termination.succeeded()) {
            found.unshare = unshare;
            return found;
        }
        found.whyUnavailable += unshare + ": " + probe.standardError;
    }
    return found;
}

// A process that works in a folder through a bind mount of its own mount namespace, where this program
// sees an empty folder: the folders it reaches, by its working directory and by paths absolute,
// relative, through a link or leading past what exists, are told by the identities of the folder that
// is mounted there, and once it has ended it reaches none.
TEST(RunningProcessesTests, TheFoldersAProcessReachesThroughAnotherPathAreToldByTheirIdentities) {
    const testing::TemporaryFolder folder("vandrel-processes");
    const std::filesystem::path real = folder.path() / "real";
    const std::filesystem::path bound = folder.path() / "bound";
    std::filesystem::create_directories(real / "sub");
    std::filesystem::create_directories(bound);
    std::ofstream(real / "sub/file") << "file\n";
    std::filesystem::create_symlink(bound, folder.path() / "link");
    const BindMountShell shell = bindMountShell(folder.path());
    if (!shell.unshare) {
        GTEST_SKIP() << "no bind mount in a mount namespace of its own here: " << shell.whyUnavailable;
    }
    // The process tells its number through a pipe, which the test's read waits on.
    const std::filesystem::path told = folder.path() / "told";
    ASSERT_EQ(::mkfifo(told.c_str(), 0600), 0);
    int processID = 0;
    std::vector<std::optional<std::vector<FileIdentity>>> chains;
    std::optional<std::vector<FileIdentity>> ownChain;
    const ProcessResult result = runProcess(
        ProcessLaunch{.executable = "/bin/sh",
                      .arguments = {"-c", *shell.unshare +
                                              " sh -c 'mount --bind \"$0\" \"$1\" && cd \"$1/sub\" && "
                                              "echo $$ > \"$2\" && exec cat' '" +
                                              real.string() + "' '" + bound.string() + "' '" + told.string() +
                                              "'"},
                      .environment = ProcessEnvironment::capture(),
                      .workingDirectory = folder.path(),
                      .standardInput = std::string("held\n"),
                      .standardOutputLimit = 4096,
                      .standardError = CollectStandardError{.limit = 4096}},
        {}, [&] {
            std::ifstream(told) >> processID;
            for (const auto& [path, from] :
                 std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>>{
                     {".", std::nullopt},
                     {bound / "sub", std::nullopt},
                     {"../sub", std::nullopt},
                     {"sub", bound},
                     {folder.path() / "link/sub", std::nullopt},
                     {bound / "sub/missing/deeper", std::nullopt},
                     {bound / "sub/file", std::nullopt},
                 }) {
                chains.push_back(folderChainSeenBy(processID, path, from));
            }
            ownChain = folderChainSeenBy(static_cast<int>(::getpid()), bound / "sub", std::nullopt);
        });
    ASSERT_TRUE(result.termination.succeeded()) << result.standardError;
    ASSERT_EQ(chains.size(), 7U);
    const std::vector<FileIdentity> folders{identityOf(real / "sub"), identityOf(real)};
    for (std::size_t index = 0; index + 1 < chains.size(); ++index) {
        ASSERT_TRUE(chains[index]) << index;
        ASSERT_GE(chains[index]->size(), 3U) << index;
        EXPECT_EQ(std::vector<FileIdentity>(chains[index]->begin(), chains[index]->begin() + 2), folders)
            << index;
        // Above the mount, the folder it is mounted on lies in the test's folder, up to the root.
        EXPECT_EQ((*chains[index])[2], identityOf(folder.path())) << index;
        EXPECT_EQ(chains[index]->back(), identityOf("/")) << index;
    }
    ASSERT_TRUE(chains.back() && chains.back()->size() >= 2);
    EXPECT_EQ(chains.back()->front(), identityOf(real / "sub/file"));
    EXPECT_EQ((*chains.back())[1], identityOf(real / "sub"));
    // In this program's namespace the mount is not there: the path leads no further than the empty folder.
    ASSERT_TRUE(ownChain && !ownChain->empty());
    EXPECT_EQ(ownChain->front(), identityOf(bound));
    EXPECT_EQ(folderChainSeenBy(processID, ".", std::nullopt), std::vector<FileIdentity>{});
}

} // namespace running_processes_tests
} // namespace vandrel
