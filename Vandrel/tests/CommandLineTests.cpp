#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "Vandrel/CommandLine.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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
        std::string refused;
    };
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
        const CommandLine parsed = CommandLine::parse(test.arguments);
        EXPECT_EQ(parsed.action, test.action);
        EXPECT_EQ(parsed.repositoryPaths, test.folders);
        EXPECT_EQ(parsed.refusedArgument, test.refused);
    }
}

// The program itself answers the options and ends: nothing is opened, and no data folder is made.
TEST(CommandLineTests, TheProgramAnswersItsOptionsWithoutOpeningAWindow) {
    const testing::TemporaryFolder folder;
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
    EXPECT_TRUE(version.standardOutput.starts_with("Vandrel ")) << version.standardOutput;

    const testing::ProcessResult refused = run("--frobnicate");
    EXPECT_EQ(refused.signal, 0);
    EXPECT_EQ(refused.exitCode, commandLineUsageExitStatus);
    EXPECT_TRUE(refused.standardOutput.empty()) << refused.standardOutput;
    EXPECT_EQ(refused.standardError, commandLineRefusal("--frobnicate"));
    EXPECT_NE(refused.standardError.find("--frobnicate"), std::string::npos);
    EXPECT_EQ(refused.standardError.find('\n'), refused.standardError.size() - 1) << "one line";

    EXPECT_FALSE(std::filesystem::exists(dataHome)) << "a start that answered an option made its data folder";
}

// A shell standing in a subfolder of a repository hands that subfolder over; its window is the
// repository's, never one whose operation-state read fails on a folder without ".git".
TEST(CommandLineTests, AFolderInsideAWorkingTreeOpensTheWorkingTreesTop) {
    namespace fs = std::filesystem;
    const testing::TemporaryFolder folder;
    const fs::path root = folder.path() / "app";
    const fs::path worktree = root / "linked";
    fs::create_directories(root / ".git" / "objects");
    fs::create_directories(root / "src" / "deep");
    fs::create_directories(worktree / "docs");
    std::ofstream(worktree / ".git") << "gitdir: " << (root / ".git" / "worktrees" / "linked").string() << "\n";
    fs::create_directories(folder.path() / "plain" / "sub");
    struct Case {
        fs::path given;
        fs::path opened;
    };
    std::vector<Case> cases{
        {root, root},
        {root / "src", root},
        {root / "src" / "deep", root},
        {root / ".git", root},
        {worktree / "docs", worktree},
        {worktree, worktree},
        {root / "src" / "missing", root / "src" / "missing"},
    };
    // Outside any working tree a folder stays itself (unless the temporary folder lies in one).
    if (repositoryFolder(folder.path().string()) == folder.path().string()) {
        cases.push_back({folder.path() / "plain" / "sub", folder.path() / "plain" / "sub"});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.given.string());
        EXPECT_EQ(repositoryFolder(test.given.string()), test.opened.string());
    }
}

} // namespace command_line_tests
} // namespace vandrel
