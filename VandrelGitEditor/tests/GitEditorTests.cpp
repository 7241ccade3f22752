/*
 * Runs the editor program through real Git commands and on its own, to show that Git goes on with
 * the text it prepared and that the program touches no file. The Git tests build a small
 * repository, put the program into the environment as the editor and read the resulting history.
 * The last test starts the program directly with several argument lists and compares the files'
 * bytes and modification times before and after.
 */
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace git_editor_tests {

using testing::ProcessResult;
using testing::runProcess;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

// The path of the built program comes from a macro that the build has to define.
constexpr const char* gitEditorProgram = VANDREL_GIT_EDITOR_PROGRAM;

/// The repository's git environment with `editor` in place of the fixture's own editor.
std::vector<std::string> environmentWithEditor(const TemporaryRepository& repository,
                                               const std::string& editor) {
    std::vector<std::string> environment;
    for (const std::string& entry : repository.gitEnvironment()) {
        // The old entries are taken out and not just followed by new ones, since with a name
        // listed twice it depends on the reader which value counts. GIT_MERGE_AUTOEDIT goes as
        // well because it can keep a merge from opening an editor at all.
        if (!entry.starts_with("GIT_EDITOR=") && !entry.starts_with("GIT_SEQUENCE_EDITOR=") &&
            !entry.starts_with("GIT_MERGE_AUTOEDIT=")) {
            environment.push_back(entry);
        }
    }
    environment.push_back("GIT_EDITOR=" + editor);
    environment.push_back("GIT_SEQUENCE_EDITOR=" + editor);
    return environment;
}

ProcessResult runGitWithEditor(const TemporaryRepository& repository, const std::string& editor,
                               std::vector<std::string> arguments) {
    // The arguments are taken by value, so putting the program name in front does not change the
    // caller's list.
    arguments.insert(arguments.begin(), "git");
    return runProcess(arguments, repository.path(), environmentWithEditor(repository, editor));
}

TEST(GitEditor, MergeGoesOnWithGitsOwnMessage) {
    auto repository = TemporaryRepository::create();
    repository.commitFile("base.txt", "base\n", "Base");
    repository.createBranch("side");
    repository.checkout("side");
    repository.commitFile("side.txt", "side\n", "Side");
    repository.checkout("main");
    // Both branches now have a commit of their own, so the merge needs a merge commit and a
    // message for it.
    repository.commitFile("main.txt", "main\n", "Main");
    const std::string before = repository.headObjectID();

    // An editor that fails stops the merge: Git does start the editor here.
    const ProcessResult refused =
        runGitWithEditor(repository, "false", {"merge", "--no-ff", "--edit", "side"});
    EXPECT_FALSE(refused.succeeded());
    // The refused merge has left its state in the repository. It has to be cleared before the
    // second merge can start, and the check below makes sure that the branch did not move.
    repository.tryGit({"merge", "--abort"});
    ASSERT_EQ(repository.headObjectID(), before);

    const ProcessResult merged =
        runGitWithEditor(repository, gitEditorProgram, {"merge", "--no-ff", "--edit", "side"});
    ASSERT_TRUE(merged.succeeded()) << merged.standardError;
    // Prints the subject and the parents. The subject is the text Git proposed itself, and the
    // first parent is the old head of main, the second the head of side.
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s%n%P"}),
              "Merge branch 'side'\n" + before + " " + repository.revParse("side") + "\n");
}

TEST(GitEditor, InteractiveRebaseRunsTheTodoListAsGitWroteIt) {
    auto repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "First");
    repository.createBranch("base");
    repository.commitFile("b.txt", "b\n", "Second");
    repository.commitFile("c.txt", "c\n", "Third");
    repository.checkout("base");
    repository.commitFile("d.txt", "d\n", "Elsewhere");
    // main holds First, Second and Third, and base holds First and Elsewhere. The rebase puts
    // Second and Third on top of Elsewhere, and the log lists the newest commit first.
    repository.checkout("main");

    const ProcessResult rebased = runGitWithEditor(repository, gitEditorProgram, {"rebase", "-i", "base"});
    ASSERT_TRUE(rebased.succeeded()) << rebased.standardError;
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "Third\nSecond\nElsewhere\nFirst\n");
}

TEST(GitEditor, ExitsAtOnceLeavingEveryFileAsItWas) {
    const TemporaryFolder folder;
    const auto message = folder.path() / "COMMIT_EDITMSG";
    const auto todo = folder.path() / "git-rebase-todo";
    const auto missing = folder.path() / "missing";
    // The second text has a CRLF, a byte that is not UTF-8 and no newline at its end, so an editor
    // that read and rewrote the file as text would probably change it. Binary mode keeps the
    // stream from converting anything.
    for (const auto& [path, bytes] : {std::pair{message, std::string("Message\n\n# comment\n")},
                                      std::pair{todo, std::string("pick 0123abc First\r\n\xFF")}}) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // written before the time of the file is read below.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    struct stat messageBefore {};
    ASSERT_EQ(::stat(message.c_str(), &messageBefore), 0);

    const std::vector<std::vector<std::string>> commandLines = {
        {gitEditorProgram},
        {gitEditorProgram, message.string()},
        {gitEditorProgram, message.string(), todo.string(), missing.string()},
        {gitEditorProgram, missing.string()},
    };
    for (const auto& commandLine : commandLines) {
        SCOPED_TRACE(testing::describeCommandLine(commandLine));
        // The child gets this one variable as its environment. It turns off the leak check of a
        // build with AddressSanitizer, and a build without it ignores the variable.
        const ProcessResult result = runProcess(commandLine, folder.path(), {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_TRUE(result.succeeded()) << result.describeStatus();
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");
    }

    std::ifstream messageFile(message, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(messageFile), {}), "Message\n\n# comment\n");
    std::ifstream todoFile(todo, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(todoFile), {}), "pick 0123abc First\r\n\xFF");
    struct stat messageAfter {};
    ASSERT_EQ(::stat(message.c_str(), &messageAfter), 0);
    // Equal bytes alone would not show that the file was left alone, as a rewrite with the same
    // content gives equal bytes; the time, down to the nanosecond, would differ.
    EXPECT_EQ(messageAfter.st_mtim.tv_sec, messageBefore.st_mtim.tv_sec);
    EXPECT_EQ(messageAfter.st_mtim.tv_nsec, messageBefore.st_mtim.tv_nsec);
    // An editor that opened its argument for writing would have created this file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace git_editor_tests
} // namespace vandrel
