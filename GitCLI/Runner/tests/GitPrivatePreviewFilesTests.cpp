/*
 * Checks how GitPrivatePreviewFiles::prepare writes the two sides of a file preview into a private
 * folder and builds the `git diff --no-index` command that compares them. A request goes in with
 * optional before and after bytes; the result carries the folder, the command and a remove() that
 * the caller has to call. The tests compare names, modes, bytes and arguments, then the size limit
 * and the clean-up after failures. The last test runs Git on the prepared command to show that the
 * pieces fit together.
 */
#include "GitCLI/Runner/GitPrivatePreviewFiles.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Process.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace git_private_preview_files_tests {

namespace fs = std::filesystem;
using FileError = GitPrivatePreviewFiles::FileError;

// Copies each byte of the view, so a std::string with embedded NULs arrives whole, while a plain
// literal would end at its first NUL.
ByteBuffer bytes(std::string_view text) {
    return ByteBuffer{.bytes = std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Builds a request with three context lines and visible white space unless told otherwise. A side
// given as nullopt is absent, which is not the same as a side with no bytes.
FilePreviewRawRequest rawRequest(std::optional<ByteBuffer> before, std::optional<ByteBuffer> after,
                                 DiffContext context = {DiffContext::Lines{3}},
                                 DiffWhitespacePolicy whitespace = DiffWhitespacePolicy::visible) {
    return FilePreviewRawRequest{.before = std::move(before),
                                 .after = std::move(after),
                                 .oldPath = std::nullopt,
                                 .newPath = std::nullopt,
                                 .oldMode = std::nullopt,
                                 .newMode = std::nullopt,
                                 .context = std::move(context),
                                 .whitespace = whitespace};
}

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value. If stat fails, the mode comes back as 0 and the caller's comparison fails too.
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool isEmptyFolder(const fs::path& path) {
    return fs::is_empty(path);
}

// Returns nullopt when the action succeeds, so comparing with a kind fails then as well.
// Exceptions other than FileError pass through.
template <class Action>
std::optional<FileError::Kind> fileErrorOf(Action action) {
    try {
        (void)action();
    } catch (const FileError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(GitPrivatePreviewFilesTests, WritesOwnerOnlySidesAndBuildsTheNoIndexDiff) {
    const testing::TemporaryFolder folder;
    // 14 bytes with a NUL and a 0xff inside, so a text conversion or a NUL-terminated write would
    // show up in the comparison below.
    const std::string before = std::string("<svg>\0\xff</svg>\n", 14);
    const GitPrivatePreviewFiles files =
        GitPrivatePreviewFiles::prepare(rawRequest(bytes(before), bytes("")), {}, folder.path());

    EXPECT_EQ(files.directory.parent_path(), folder.path());
    EXPECT_TRUE(files.directory.filename().string().starts_with("vandrel-image-raw."));
    // The folder name is a fixed prefix plus six characters that differ from one call to the next.
    EXPECT_EQ(files.directory.filename().string().size(), std::string("vandrel-image-raw.XXXXXX").size());
    // The folder is closed to other users too, so the sides are covered by its mode as well as by
    // their own.
    EXPECT_EQ(modeOf(files.directory), 0700u);
    for (const char* side : {"before", "after"}) {
        EXPECT_EQ(modeOf(files.directory / side), 0600u) << side;
    }
    EXPECT_EQ(contentsOf(files.directory / "before"), before);
    // The after side was given with no bytes, so it is still written as an empty file and named in
    // the command.
    EXPECT_EQ(contentsOf(files.directory / "after"), "");

    // Comparing the whole specification fixes the order of the arguments as well. The "--" has to
    // stand before the two paths, so that Git takes what follows as paths and not as options.
    const GitCommandSpecification expected{
        .arguments = {"--no-pager", "diff", "--no-index", "--no-ext-diff", "--no-textconv", "--no-color",
                      "--unified=3", "--", (files.directory / "before").string(),
                      (files.directory / "after").string()},
        .standardInput = std::nullopt,
        .disablesOptionalLocks = true,
        .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
        .editorPolicy = GitEditorPolicy::inherit,
        .messageFileContents = std::nullopt,
        .isLocalOnly = true,
    };
    EXPECT_EQ(files.invocation, expected);

    // Prepared again at once: a folder of its own.
    const GitPrivatePreviewFiles second =
        GitPrivatePreviewFiles::prepare(rawRequest(bytes(before), bytes("")), {}, folder.path());
    EXPECT_NE(second.directory, files.directory);

    files.remove();
    // Removing twice must do no harm, and the second folder has to survive the removal of the
    // first.
    files.remove();
    EXPECT_FALSE(fs::exists(files.directory));
    EXPECT_TRUE(fs::exists(second.directory / "before"));
}

TEST(GitPrivatePreviewFilesTests, ShapesArgumentsFromContextWhitespaceAndMissingSides) {
    struct Case {
        std::string name;
        FilePreviewRawRequest request;
        std::vector<std::string> optionsAfterColor;
        bool writesBefore;
        bool writesAfter;
    };
    // A negative context is raised to 0, and "whole file" becomes a context of 1000000 lines. The
    // flags in each row say which sides exist; an absent side must appear as /dev/null in the
    // command and must not leave a file.
    const std::vector<Case> cases = {
        {"negative context",
         rawRequest(bytes("a"), bytes("b"), {DiffContext::Lines{-4}}),
         {"--unified=0"},
         true,
         true},
        {"whole file, all white space ignored",
         rawRequest(bytes("a"), bytes("b"), {DiffContext::WholeFile{}}, DiffWhitespacePolicy::ignoreAll),
         {"--unified=1000000", "--ignore-all-space"},
         true,
         true},
        {"added", rawRequest(std::nullopt, bytes("b")), {"--unified=3"}, false, true},
        {"deleted", rawRequest(bytes("a"), std::nullopt), {"--unified=3"}, true, false},
    };
    const testing::TemporaryFolder folder;
    for (const Case& testCase : cases) {
        const GitPrivatePreviewFiles files =
            GitPrivatePreviewFiles::prepare(testCase.request, {}, folder.path());
        const std::vector<std::string>& arguments = files.invocation.arguments;
        // Six fixed arguments come first, up to --no-color, and three last: "--" and the two
        // paths. The "whole file" case has two options between them, so 11 arguments in all. The
        // check is fatal because the iterator arithmetic below relies on this size.
        ASSERT_EQ(arguments.size(), 6 + testCase.optionsAfterColor.size() + 3) << testCase.name;
        EXPECT_EQ(std::vector<std::string>(arguments.begin() + 6, arguments.end() - 3),
                  testCase.optionsAfterColor)
            << testCase.name;
        // With 11 arguments the before path is at index 9 and the after path at index 10.
        EXPECT_EQ(arguments[arguments.size() - 2],
                  testCase.writesBefore ? (files.directory / "before").string() : "/dev/null")
            << testCase.name;
        EXPECT_EQ(arguments.back(), testCase.writesAfter ? (files.directory / "after").string() : "/dev/null")
            << testCase.name;
        EXPECT_EQ(fs::exists(files.directory / "before"), testCase.writesBefore) << testCase.name;
        EXPECT_EQ(fs::exists(files.directory / "after"), testCase.writesAfter) << testCase.name;
        files.remove();
    }
}

TEST(GitPrivatePreviewFilesTests, RefusesOversizedSidesBeforeTouchingTheDisk) {
    const testing::TemporaryFolder folder;
    // The limit is 2 MiB, 2 * 1024 * 1024 bytes, and is inclusive. One byte more is refused.
    const ByteBuffer largest{.bytes = std::vector<std::uint8_t>(2'097'152, 'x')};
    const ByteBuffer tooLarge{.bytes = std::vector<std::uint8_t>(2'097'153, 'x')};

    // Both sides are at the limit and together make 4 MiB, so the limit counts for each side and
    // not for their sum.
    const GitPrivatePreviewFiles accepted =
        GitPrivatePreviewFiles::prepare(rawRequest(largest, largest), {}, folder.path());
    EXPECT_EQ(fs::file_size(accepted.directory / "after"), 2'097'152u);
    // Has to go now, because the end of the test expects an empty folder.
    accepted.remove();

    // The oversized side comes first in one request and second in the other, so both sides have to
    // be checked, also when before is absent.
    for (const auto& request : {rawRequest(tooLarge, largest), rawRequest(std::nullopt, tooLarge)}) {
        EXPECT_EQ(fileErrorOf([&] { return GitPrivatePreviewFiles::prepare(request, {}, folder.path()); }),
                  FileError::Kind::fileReadTooLarge);
    }
    EXPECT_TRUE(isEmptyFolder(folder.path()));
}

TEST(GitPrivatePreviewFilesTests, LeavesNothingBehindWhenPreparationFails) {
    const testing::TemporaryFolder folder;
    std::stop_source stopped;
    // Stopped before the call, so the outcome does not depend on timing.
    stopped.request_stop();
    EXPECT_THROW((void)GitPrivatePreviewFiles::prepare(rawRequest(std::nullopt, bytes("after")),
                                                       stopped.get_token(), folder.path()),
                 CancellationError);
    EXPECT_TRUE(isEmptyFolder(folder.path()));

    // A parent folder that does not exist is reported as a write error and is not created on the
    // way, which the check for an empty folder confirms.
    EXPECT_EQ(fileErrorOf([&] {
                  return GitPrivatePreviewFiles::prepare(rawRequest(bytes("a"), bytes("b")), {},
                                                         folder.path() / "missing");
              }),
              FileError::Kind::fileWriteUnknown);
    EXPECT_TRUE(isEmptyFolder(folder.path()));
}

TEST(GitPrivatePreviewFilesTests, GitComparesThePreparedSides) {
    const testing::TemporaryFolder folder;
    // Runs the prepared arguments as they are. The C locale keeps Git's wording independent of the
    // machine's language, and output is limited to 1 MiB.
    const auto runGit = [&folder](const GitCommandSpecification& invocation) {
        ProcessEnvironment environment = ProcessEnvironment::capture();
        environment.set("LC_ALL", "C");
        // Outside every repository: Git warns on standard error when the test's own folder belongs to
        // a repository it cannot open, and this run collects none.
        return runProcess(ProcessLaunch{.executable = "/usr/bin/git",
                                        .arguments = invocation.arguments,
                                        .environment = std::move(environment),
                                        .workingDirectory = folder.path(),
                                        .standardOutputLimit = 1 << 20});
    };

    const GitPrivatePreviewFiles changed = GitPrivatePreviewFiles::prepare(
        rawRequest(bytes("one\ntwo\n"), bytes("one\nthree\n")), {}, folder.path());
    const ProcessResult changedResult = runGit(changed.invocation);
    // A no-index diff that finds differences ends with status 1.
    EXPECT_EQ(changedResult.termination.exitStatus(), 1);
    // The shared line "one" is context, so the removed and added lines follow each other directly.
    EXPECT_NE(changedResult.standardOutput.find("-two\n+three\n"), std::string::npos)
        << changedResult.standardOutput;

    // With no before side Git compares /dev/null with the file and reports a newly created file,
    // which a pair of written files would not give.
    const GitPrivatePreviewFiles added =
        GitPrivatePreviewFiles::prepare(rawRequest(std::nullopt, bytes("new\n")), {}, folder.path());
    const ProcessResult addedResult = runGit(added.invocation);
    EXPECT_EQ(addedResult.termination.exitStatus(), 1);
    EXPECT_NE(addedResult.standardOutput.find("new file mode"), std::string::npos)
        << addedResult.standardOutput;
    EXPECT_NE(addedResult.standardOutput.find("+new\n"), std::string::npos);

    // Both folders lie in the same temporary folder, so it is empty only when each remove() has
    // cleared its own.
    changed.remove();
    added.remove();
    EXPECT_TRUE(isEmptyFolder(folder.path()));
}

} // namespace git_private_preview_files_tests
} // namespace vandrel
