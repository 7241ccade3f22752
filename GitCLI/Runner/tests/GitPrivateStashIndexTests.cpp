#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "GitCLI/Runner/tests/PreparationTestSupport.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vandrel {
namespace git_private_stash_index_tests {

using namespace preparation_testing;
using Operation = StashGitOperation;
using Private = StashPrivateIndexCommand;
using Words = std::vector<std::string>;

const std::string sha1(40, 'a');
const std::string sha256(64, 'b');

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

StashIndexEntry entry(std::string_view file, std::string mode = "100644", std::string id = sha1,
                      std::int64_t stage = 0) {
    return StashIndexEntry{
        .path = path(file), .mode = std::move(mode), .objectID = GitObjectID{std::move(id)}, .stage = stage};
}

Operation privateStep(Private::Value step) {
    return Operation{Operation::PrivateIndex{Private{std::move(step)}}};
}

unsigned modeOf(const std::filesystem::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

// The refusal sentence, or "" when the operation passes.
std::string refusalOf(const Operation& operation, bool ownsPrivateIndex = false) {
    try {
        validateStashPreparation(operation, ownsPrivateIndex);
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::stashes());
        EXPECT_EQ(failure.exitCode, std::nullopt);
        return failure.message;
    }
    return "";
}

TEST(GitPrivateStashIndexTests, BuildsTheExactCommandLineOfEveryStep) {
    const std::string prefix = "-c core.fsmonitor=false ";
    struct Case {
        Operation operation;
        std::string arguments; // joined by single spaces
        std::optional<std::string> input;
        bool disablesLocks;
    };
    const std::vector<Case> cases = {
        {Operation{Operation::TreeEntries{GitObjectID{sha1}}}, prefix + "ls-tree -r -z --full-tree " + sha1,
         std::nullopt, true},
        {Operation{Operation::Parents{GitObjectID{sha1}}}, prefix + "rev-list --parents -n 1 " + sha1 + " --",
         std::nullopt, true},
        {Operation{Operation::IntentToAdd{path("a b")}}, "--literal-pathspecs ls-files --debug -z -- a b",
         std::nullopt, true},
        {Operation{Operation::Attributes{path("x.txt")}}, prefix + "check-attr --all -z --stdin",
         std::string("x.txt\0", 6), true},
        {Operation{Operation::ConvertedBlob{.path = path("f"), .bytes = {'h', 'i'}, .write = true}},
         "hash-object -w --path f --stdin", "hi", true},
        {Operation{Operation::ConvertedBlob{.path = path("f"), .bytes = {}, .write = false}},
         "hash-object --path f --stdin", "", true},
        {Operation{Operation::BatchAttributes{{path("x.txt"), path("-a b")}}},
         prefix + "check-attr --all -z --stdin", std::string("x.txt\0-a b\0", 11), true},
        // One C-quoted path a line: a newline, a quote or a trailing carriage return stays in the name.
        {Operation{Operation::BatchConvertedBlobs{.paths = {path("f"), path("a\nb\"\r"), path("\xc3\xa9")},
                                                  .write = true}},
         "hash-object -w --stdin-paths", "\"f\"\n\"a\\012b\\\"\\015\"\n\"\\303\\251\"\n", true},
        {Operation{Operation::Publish{.objectID = GitObjectID{sha1}, .message = "On main: wip"}},
         prefix + "stash store --message On main: wip " + sha1, std::nullopt, false},
        {Operation{Operation::Apply{.objectID = GitObjectID{sha1}, .restoreIndex = true}},
         prefix + "-c stash.index=false stash apply --index " + sha1, std::nullopt, false},
        {Operation{Operation::Cleanup{
             .head = GitObjectID{sha1}, .paths = {path("a"), path("b/c")}, .worktree = true}},
         prefix + "--literal-pathspecs restore --source=" + sha1 +
             " --staged --worktree --pathspec-from-file=- --pathspec-file-nul",
         std::string("a\0b/c\0", 6), false},
        {privateStep(Private::ReadTree{GitObjectID{sha1}}), prefix + "read-tree " + sha1, std::nullopt,
         false},
        {privateStep(Private::ReadTree{std::nullopt}), prefix + "read-tree --empty", std::nullopt, false},
        {privateStep(Private::ReplaceEntries{.paths = {path("a"), path("b")},
                                             .entries = {entry("a", "100755", sha256)},
                                             .objectIDLength = 64}),
         prefix + "update-index -z --index-info",
         "0 " + std::string(64, '0') + "\ta" + std::string(1, '\0') + "0 " + std::string(64, '0') + "\tb" +
             std::string(1, '\0') + "100755 " + sha256 + "\ta" + std::string(1, '\0'),
         false},
        {privateStep(Private::ReplaceEntries{.paths = {}, .entries = {}, .objectIDLength = 40}),
         prefix + "update-index -z --index-info", "", false},
        {privateStep(Private::Add{.paths = {path("n")}, .trackedOnly = true}),
         prefix + "--literal-pathspecs add --update --pathspec-from-file=- --pathspec-file-nul",
         std::string("n\0", 2), false},
        {privateStep(Private::WriteTree{}), prefix + "write-tree", std::nullopt, false},
        {privateStep(Private::CommitTree{
             .tree = GitObjectID{sha1},
             .parents = {GitObjectID{"1" + sha1.substr(1)}, GitObjectID{"2" + sha1.substr(1)}},
             .message = "index on 11111111\n"}),
         prefix + "commit-tree " + sha1 + " -p 1" + sha1.substr(1) + " -p 2" + sha1.substr(1),
         "index on 11111111\n", false},
        {Operation{Operation::IndexEntries{}}, prefix + "ls-files --stage -z", std::nullopt, true},
        {Operation{Operation::IndexFlags{}}, prefix + "ls-files --debug -z", std::nullopt, true},
        {Operation{Operation::IntentToAddPaths{}}, prefix + "ls-files --debug -z", std::nullopt, true},
        {Operation{Operation::FileMode{}}, prefix + "config --bool --get core.filemode", std::nullopt, true},
    };
    for (const Case& test : cases) {
        const std::optional<GitCommandSpecification> invocation =
            GitPrivateStashIndex::invocation(test.operation);
        ASSERT_TRUE(invocation) << test.arguments;
        std::string joined;
        for (const std::string& argument : invocation->arguments) {
            joined += (joined.empty() ? "" : " ") + argument;
        }
        EXPECT_EQ(joined, test.arguments);
        EXPECT_EQ(invocation->standardInput, test.input) << test.arguments;
        EXPECT_EQ(invocation->disablesOptionalLocks, test.disablesLocks) << test.arguments;
        EXPECT_EQ(invocation->credentialInteractionPolicy, CredentialInteractionPolicy::silent);
        EXPECT_EQ(invocation->editorPolicy, GitEditorPolicy::inherit);
        EXPECT_EQ(invocation->messageFileContents, std::nullopt);
        EXPECT_TRUE(invocation->isLocalOnly) << test.arguments;
    }
    EXPECT_EQ(GitPrivateStashIndex::invocation(Operation{Operation::PrepareObjects{}}), std::nullopt);
}

TEST(GitPrivateStashIndexTests, AcceptsOnlyNormalisedDistinctPathsOutsideGitMetadata) {
    for (const std::string_view good : {"a", "dir/file", ".gitignore", ".GIT/x", "a/.git-keep", "..a", "é"}) {
        EXPECT_NO_THROW(validateStashPathSet({path(good)})) << good;
    }
    using namespace std::string_view_literals;
    for (const std::string_view bad :
         std::vector<std::string_view>{"", "/", "/a", "a/", "a//b", "./a", "a/./b", "../a", "a/..", ".git",
                                       "sub/.git/config", "a\0b"sv}) {
        try {
            validateStashPathSet({path(bad)});
            ADD_FAILURE() << "accepted " << bad;
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.message, stashPathSetInvalidMessage);
        }
    }
    EXPECT_THROW(validateStashPathSet({}), GitCommandFailure);
    EXPECT_THROW(validateStashPathSet({path("a"), path("b"), path("a")}), GitCommandFailure);
}

TEST(GitPrivateStashIndexTests, RefusesStepsThatAreNotExact) {
    const std::string ok;
    const StashObjectPreparation base{.head = GitObjectID{sha1},
                                      .indexEntries = {entry("t")},
                                      .trackedPaths = {path("t")},
                                      .untrackedPaths = {path("u")},
                                      .worktreeEntries = {entry("t")},
                                      .untrackedEntries = {entry("u")},
                                      .message = "On main: wip"};
    const auto prepare = [&](auto change) {
        StashObjectPreparation preparation = base;
        change(preparation);
        return Operation{Operation::PrepareObjects{std::move(preparation)}};
    };
    const std::string longest(maximumStashMessageBytes, 'm');
    const std::string tooLong(maximumStashMessageBytes + 1, 'm');
    const std::string id(stashObjectIDRequiredMessage), nothing(stashNothingToSaveMessage),
        paths(stashPathSetInvalidMessage), unsupported(stashIndexEntriesUnsupportedMessage),
        frozen(stashFrozenEntriesInvalidMessage);

    struct Case {
        Operation operation;
        std::string expected;
        bool ownsPrivateIndex = false;
    };
    const std::vector<Case> cases = {
        {Operation{Operation::TreeEntries{GitObjectID{"abc"}}}, id},
        {Operation{Operation::Apply{.objectID = GitObjectID{sha256}, .restoreIndex = false}}, ok},
        {Operation{Operation::ContentsOverview{DiffComparison{DiffComparison::IndexToHEAD{}}}},
         std::string(stashInspectionNeedsFrozenObjectsMessage)},
        {Operation{Operation::ContentsOverview{DiffComparison{
             DiffComparison::Commit{.parent = GitObjectID{"1234"}, .commit = GitObjectID{sha1}}}}},
         id},
        {Operation{Operation::Attributes{path("../x")}}, paths},
        {Operation{Operation::Publish{.objectID = GitObjectID{sha1}, .message = longest}}, ok},
        {Operation{Operation::Publish{.objectID = GitObjectID{sha1}, .message = tooLong}},
         std::string(stashMessageInvalidMessage)},
        {Operation{Operation::Publish{.objectID = GitObjectID{sha1}, .message = std::string("a\0", 2)}},
         std::string(stashMessageInvalidMessage)},
        {Operation{Operation::Cleanup{.head = GitObjectID{sha1}, .paths = {}, .worktree = false}}, paths},
        {privateStep(Private::WriteTree{}), std::string(stashPrivateIndexCapabilityMessage)},
        {privateStep(Private::WriteTree{}), ok, true},
        {Operation{Operation::FileMode{}}, ok},
        {prepare([](auto&) {}), ok},
        {prepare([&](auto& p) { p.message = longest; }), ok},
        {prepare([](auto& p) { p.head = GitObjectID{"HEAD"}; }), id},
        {prepare([&](auto& p) { p.message = tooLong; }), nothing},
        {prepare([](auto& p) { p.message = std::string("a\0", 2); }), nothing},
        {prepare([](auto& p) {
             p.trackedPaths.clear();
             p.untrackedPaths.clear();
         }),
         nothing},
        {prepare([](auto& p) {
             p.trackedPaths = {path("t"), path("a//b")};
         }),
         paths},
        {prepare([](auto& p) { p.indexEntries = {entry("elsewhere")}; }), unsupported},
        {prepare([](auto& p) { p.indexEntries = {entry("t", "100644", sha1, 2)}; }), unsupported},
        {prepare([](auto& p) { p.indexEntries = {entry("t", "120000")}; }), unsupported},
        {prepare([](auto& p) { p.indexEntries = {entry("t", "160000")}; }), unsupported},
        {prepare([](auto& p) {
             p.untrackedPaths = {path("t")};
             p.untrackedEntries = {entry("t")};
         }),
         unsupported},
        {prepare([](auto& p) { p.worktreeEntries = {entry("u")}; }), frozen},
        {prepare([](auto& p) { p.worktreeEntries = {entry("t", "100644", "abc")}; }), frozen},
        {prepare([](auto& p) { p.untrackedEntries = {}; }), frozen},
        {prepare([](auto& p) {
             p.worktreeEntries = {entry("t"), entry("t", "100755")};
         }),
         frozen},
        {prepare([](auto& p) {
             p.indexEntries = {entry("t"), entry("t")};
         }),
         frozen},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(refusalOf(cases[index].operation, cases[index].ownsPrivateIndex), cases[index].expected)
            << "case " << index;
    }
}

TEST(GitPrivateStashIndexTests, KeepsThePrivateFolderAndIndexFileToTheOwner) {
    const ScopedTemporaryDirectory temporary;
    const GitPrivateStashIndex index = GitPrivateStashIndex::create();
    EXPECT_EQ(index.directory.parent_path(), temporary.path());
    EXPECT_TRUE(index.directory.filename().string().starts_with("vandrel-stash-index."));
    EXPECT_EQ(modeOf(index.directory), 0700u);

    EXPECT_NO_THROW(index.restrictIndexPermissions());
    EXPECT_FALSE(std::filesystem::exists(index.indexFile()));
    std::ofstream(index.indexFile()) << "DIRC";
    std::filesystem::permissions(index.indexFile(), std::filesystem::perms::all);
    index.restrictIndexPermissions();
    EXPECT_EQ(modeOf(index.indexFile()), 0600u);

    index.remove();
    EXPECT_TRUE(temporary.holdsNoPrivateStore());
}

} // namespace git_private_stash_index_tests
} // namespace vandrel
