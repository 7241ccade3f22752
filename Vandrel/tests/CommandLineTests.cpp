/*
 * Checks how the command line is read, how the program answers it, and which repositories the
 * named folders open. The tests of parsing and of sorting call the functions directly, the sorting
 * one with a lambda in Git's place. The other two run the built program in a temporary folder,
 * with an environment of their own and Qt's offscreen platform, and compare what it prints with
 * the text the program's own functions return. One of those runs ends by itself for each option;
 * the other is cut short by an exception once the awaited lines have come.
 */
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "Vandrel/CommandLine.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Process.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel {
namespace command_line_tests {

TEST(CommandLineTests, OnlyHelpAndVersionAreOptionsAndEverythingElseNamesAFolder) {
    using Action = CommandLine::Action;
    struct Case {
        const char* name;
        std::vector<const char*> arguments;
        Action action;
        std::vector<std::string> folders;
        // Filled only when the action is `refuse`: the first argument that could not be taken, as
        // it was typed.
        std::string refused;
    };
    // The first argument that settles the action wins: in "/work/app --hepl --help" the misspelt
    // option refuses the line before the help is reached. An action other than `start` leaves no
    // folders, even those named before it, so "/work/app --version" expects an empty list. After
    // "--" nothing is an option, and "--help" is kept as a folder.
    const std::vector<Case> cases{
        {"nothing", {}, Action::start, {}, ""},
        {"folders",
         {"/work/app", "relative", "./-dash"},
         Action::start,
         {"/work/app", "relative", "./-dash"},
         ""},
        {"help", {"--help"}, Action::showHelp, {}, ""},
        {"version after a folder", {"/work/app", "--version"}, Action::showVersion, {}, ""},
        {"an unknown long option", {"/work/app", "--hepl", "--help"}, Action::refuse, {}, "--hepl"},
        {"a short option", {"-h"}, Action::refuse, {}, "-h"},
        {"a platform option", {"-platform", "offscreen"}, Action::refuse, {}, "-platform"},
        {"a lone dash", {"-"}, Action::refuse, {}, "-"},
        {"folders after the end of the options", {"--", "--help", "-x"}, Action::start, {"--help", "-x"}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The arguments come without the program's name, as `main` passes them from `argv + 1` on.
        const CommandLine parsed = CommandLine::parse(test.arguments);
        EXPECT_EQ(parsed.action, test.action);
        EXPECT_EQ(parsed.repositoryPaths, test.folders);
        EXPECT_EQ(parsed.refusedArgument, test.refused);
    }
}

// The program itself answers the options and ends: nothing is opened, and no data folder is made.
TEST(CommandLineTests, TheProgramAnswersItsOptionsWithoutOpeningAWindow) {
    const testing::TemporaryFolder folder;
    // The test never makes this folder itself, so finding it at the end means that one of the
    // three runs did.
    const std::filesystem::path dataHome = folder.path() / "xdg-data";
    const std::vector<std::string> environment{
        "HOME=" + folder.path().string(),
        "XDG_DATA_HOME=" + dataHome.string(),
        "XDG_CONFIG_HOME=" + (folder.path() / "xdg-config").string(),
        "QT_QPA_PLATFORM=offscreen",
        "ASAN_OPTIONS=detect_leaks=0",
        "PATH=/usr/bin:/bin",
    };
    const auto run = [&](const std::string& argument) {
        return testing::runProcess({VANDREL_PROGRAM, argument}, folder.path(), environment);
    };

    const testing::ProcessResult help = run("--help");
    EXPECT_EQ(help.signal, 0);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.standardOutput, commandLineHelp());
    EXPECT_TRUE(help.standardError.empty()) << help.standardError;

    const testing::ProcessResult version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.standardOutput, commandLineVersion());
    // The comparison above takes both sides from the same function; this one pins the start of the
    // text itself.
    EXPECT_TRUE(version.standardOutput.starts_with("Vandrel ")) << version.standardOutput;

    const testing::ProcessResult refused = run("--frobnicate");
    EXPECT_EQ(refused.signal, 0);
    EXPECT_EQ(refused.exitCode, commandLineUsageExitStatus);
    EXPECT_TRUE(refused.standardOutput.empty()) << refused.standardOutput;
    EXPECT_EQ(refused.standardError, commandLineRefusal("--frobnicate"));
    EXPECT_NE(refused.standardError.find("--frobnicate"), std::string::npos);
    // The first line break has to be the last character. An empty text would pass, since both
    // sides would then be the largest `size_t`; the search for the option's name above rules that
    // out.
    EXPECT_EQ(refused.standardError.find('\n'), refused.standardError.size() - 1) << "one line";

    EXPECT_FALSE(std::filesystem::exists(dataHome)) << "a start that answered an option made its data folder";
}

// Each folder opens the repository Git names for it, spelt as the folder was named; a folder Git finds
// in no repository is refused, as is one that is not there, and a folder Git gives no answer for stays
// as named for its window to explain when it is a repository's root, and is refused as Open
// Repository… refuses it otherwise.
TEST(CommandLineTests, EachFolderNamedOpensTheRepositoryGitFindsAroundIt) {
    namespace fs = std::filesystem;
    const testing::TemporaryFolder folder;
    const fs::path root = fs::canonical(folder.path());
    const fs::path repository = root / "app";
    fs::create_directories(repository / "src" / "deep");
    fs::create_directories(root / "plain");
    // A bare repository as Open Repository… knows one.
    fs::create_directories(root / "bare.git" / "objects");
    fs::create_directories(root / "bare.git" / "refs");
    std::ofstream(root / "bare.git" / "HEAD") << "ref: refs/heads/main\n";
    fs::create_symlink(repository, root / "link");
    std::vector<fs::path> asked;
    // Git's answers, by the folder it is asked in: what a real Git answers is its runner's to show.
    const VandrelDependencies::FindWorkingTreeTop git = [&](const FileURL& url,
                                                            std::stop_token) -> std::optional<FileURL> {
        const fs::path in(url.path());
        asked.push_back(in);
        // Throwing stands for a Git that gives no answer, which is not the same as the empty
        // result below, where Git says that no repository is there. Only the first lets a bare
        // repository's root open as named.
        if (fs::canonical(in).string().starts_with((root / "bare.git").string())) {
            throw std::runtime_error("fatal: this operation must be run in a work tree");
        }
        // Links are resolved before comparing, so "link/src" is answered with the top of "app" and
        // a final slash. The sorting has to turn that back into "link", the spelling the user
        // gave, and drop the slash.
        if (fs::canonical(in).string().starts_with(repository.string())) {
            return FileURL::fromPath(repository.string() + "/");
        }
        return std::nullopt;
    };
    struct Case {
        const char* name;
        fs::path named;
        // Empty when the folder is refused; the loop then expects it among the refused, spelt as
        // it was named.
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases{
        {"the top", repository, {repository.string()}},
        {"the top with a final slash", repository.string() + "/", {repository.string()}},
        {"a folder deep inside", repository / "src" / "deep", {repository.string()}},
        {"a folder reached through a link", root / "link" / "src", {(root / "link").string()}},
        {"a repository's root Git gives no answer for", root / "bare.git", {(root / "bare.git").string()}},
        {"a folder inside it", root / "bare.git" / "refs", {}},
        {"a folder outside any repository", root / "plain", {}},
        {"a folder that is not there", root / "missing", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const NamedFolders sorted = sortNamedFolders({test.named.string()}, git);
        EXPECT_EQ(sorted.repositories, test.opened);
        EXPECT_EQ(sorted.refused, test.opened.empty() ? std::vector<std::string>{test.named.string()}
                                                      : std::vector<std::string>{});
    }
    // The table's questions were recorded too; only those of the next call are to be counted.
    asked.clear();
    // "plain", "src" and the top are asked about, and "missing" is not, which makes three
    // questions. "src" and the top both lead to "app", which is listed once.
    const NamedFolders several = sortNamedFolders({(root / "plain").string(), (repository / "src").string(),
                                                   repository.string(), (root / "missing").string()},
                                                  git);
    EXPECT_EQ(several.repositories, std::vector<std::string>{repository.string()})
        << "a repository opens once";
    EXPECT_EQ(several.refused,
              (std::vector<std::string>{(root / "plain").string(), (root / "missing").string()}));
    EXPECT_EQ(asked.size(), 3u) << "Git is not asked about a folder that is not there";
    // Without a Git to ask, an existing folder opens as named.
    EXPECT_EQ(sortNamedFolders({(root / "plain").string()}, {}).repositories,
              std::vector<std::string>{(root / "plain").string()});
}

// Qt is given none of the arguments: after "--", "-platform xcb" names two folders (one holds no
// repository, the other is not there), which the program refuses, where Qt took them for the X11
// platform, which cannot start without a display, and aborted the program.
TEST(CommandLineTests, AfterTheEndOfTheOptionsQtsOwnOptionsAreFoldersForTheProgram) {
    namespace fs = std::filesystem;
    const testing::TemporaryFolder folder;
    const fs::path root = fs::canonical(folder.path());
    fs::create_directories(root / "-platform");
    ProcessEnvironment environment;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"HOME", root.string()},
             {"XDG_DATA_HOME", (root / "xdg-data").string()},
             {"XDG_CONFIG_HOME", (root / "xdg-config").string()},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"ASAN_OPTIONS", "detect_leaks=0"},
             {"PATH", "/usr/bin:/bin"},
             // Git finds no repository around the test's folder, whatever holds it.
             {"GIT_CEILING_DIRECTORIES", root.string()},
         }) {
        environment.set(name, value);
    }
    // The program is given relative names and reports them with the full path below its working
    // directory.
    const std::vector<std::string> expected{commandLineFolderRefusal((root / "-platform").string()),
                                            commandLineFolderRefusal((root / "xcb").string())};
    // Thrown from the line callback to leave `runProcess` early. It does not derive from
    // `std::exception`, so the handler for real failures cannot take it.
    struct BothRefused {};
    std::vector<std::string> lines;
    const auto seen = [&](const std::string& line) {
        // The refusal's last character is its line break, which the collected lines do not carry.
        return std::ranges::find(lines, line.substr(0, line.size() - 1)) != lines.end();
    };
    ProcessLaunch launch{
        .executable = VANDREL_PROGRAM,
        .arguments = {"--", "-platform", "xcb"},
        .environment = environment,
        .workingDirectory = root,
        .standardOutputLimit = 1024 * 1024,
        .standardError = ReadStandardErrorLines{.onLine =
                                                    [&](std::string_view line) {
                                                        lines.emplace_back(line);
                                                        // Asked again after each line, so the two refusals
                                                        // may come in either order and with other output
                                                        // between them.
                                                        if (std::ranges::all_of(expected, seen)) {
                                                            // The program runs on: it is ended here.
                                                            throw BothRefused{};
                                                        }
                                                    }},
        .deadline = SystemClock::shared().monotonicNow() + std::chrono::minutes(2),
    };
    // Stays empty only when both refusals were seen. A program that ends by itself leaves its
    // signal or status here, "status 0" included, and so fails the test.
    std::string ended;
    try {
        const ProcessResult result = runProcess(launch);
        ended = result.termination.signal() ? "signal " + std::to_string(*result.termination.signal())
                                            : "status " + std::to_string(*result.termination.exitStatus());
    } catch (const BothRefused&) {
    } catch (const std::exception& error) {
        ended = error.what();
    }
    // All that the program wrote to its standard error, shown when a check below fails.
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    EXPECT_EQ(ended, "") << all;
    for (const std::string& line : expected) {
        EXPECT_TRUE(seen(line)) << line << all;
    }
}

} // namespace command_line_tests
} // namespace vandrel
