#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

// The command tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace command_arguments_tests {

using Arguments = std::vector<std::string>;
using testing::TemporaryRepository;

const std::string commitA(40, 'a');
const std::string commitB(40, 'b');
const std::string commitC(40, 'c');

GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

GitCommandSpecification build(RepositoryCommand::Value command) {
    auto invocation = GitCommandSpecification::forCommand(RepositoryCommand(std::move(command)));
    EXPECT_TRUE(invocation.has_value());
    return invocation.value_or(GitCommandSpecification{});
}

TagPushDestination destination(std::string url) {
    return {.remote = remote("origin"), .url = std::move(url)};
}

RemoteBranchTarget remoteMain() {
    return {.remote = remote("origin"), .branch = branch("main")};
}

vandrel::PushTarget pushOfMain() {
    return {.localReference = reference("refs/heads/main"), .remoteBranch = remoteMain()};
}

TagCreationRequest tagRequest(std::optional<std::string> annotation, bool signingRequired) {
    return {.name = "v1",
            .preview = {.targetObjectID = id(commitA), .signingRequired = signingRequired},
            .annotation = std::move(annotation)};
}

TEST(CommandArguments, BuildsTheTabledVectors) {
    using C = RepositoryCommand;
    const std::string notUTF8 = "caf\xE9.txt";
    const std::vector<std::string> guardedPrefix{
        "-c",         "push.followTags=false", "push",        "--porcelain",
        "--progress", "--no-follow-tags",      "--no-mirror", "--recurse-submodules=no"};
    auto withPrefix = [&](std::initializer_list<std::string> rest) {
        Arguments arguments = guardedPrefix;
        arguments.insert(arguments.end(), rest);
        return arguments;
    };
    const struct {
        const char* name;
        RepositoryCommand::Value command;
        Arguments arguments;
    } cases[] = {
        {"stage",
         C::Stage{{RepositoryPath::fromBytes("a b"), RepositoryPath::fromBytes(notUTF8)}},
         {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"}},
        {"stage nothing", C::Stage{}, {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"}},
        {"unstage", C::Unstage{{RepositoryPath::fromBytes("x")}}, {"update-index", "-z", "--index-info"}},
        {"discard",
         C::Discard{{RepositoryPath::fromBytes("x")}},
         {"--literal-pathspecs", "restore", "--worktree", "--pathspec-from-file=-", "--pathspec-file-nul"}},
        {"apply cached reverse",
         C::ApplyPatch{.selection = {.patch = "p", .reverse = true}, .cached = true},
         {"apply", "--whitespace=nowarn", "--recount", "--cached", "--reverse"}},
        {"apply a selection of a diff without context",
         C::ApplyPatch{.selection = {.patch = "@@ -4,1 +4,2 @@\n a\n+b\n", .madeWithoutContext = true},
                       .cached = true},
         {"apply", "--whitespace=nowarn", "--recount", "--cached", "--unidiff-zero"}},
        {"apply a selection with context",
         C::ApplyPatch{.selection = {.patch = "@@ -4,1 +4,2 @@\n a\n+b\n"}, .cached = true},
         {"apply", "--whitespace=nowarn", "--recount", "--cached"}},
        {"commit with identity",
         C::Commit{.message = "m", .amend = true, .identity = GitIdentity{.name = "N", .email = "e@x"}},
         {"-c", "user.name=N", "-c", "user.email=e@x", "commit", "--amend", "-m", "m"}},
        {"commit with incomplete identity",
         C::Commit{.message = "m", .identity = GitIdentity{.name = "N", .email = ""}},
         {"commit", "-m", "m"}},
        {"create and switch",
         C::CreateBranch{.name = "topic", .startPoint = "main", .checkout = true},
         {"switch", "-c", "topic", "--end-of-options", "main"}},
        {"create branch", C::CreateBranch{.name = "topic"}, {"branch", "topic"}},
        {"checkout", C::Checkout{.reference = "main"}, {"switch", "--end-of-options", "main"}},
        {"checkout commit to branch",
         C::CheckoutCommit{.target = {.objectID = id(commitA), .expectedCurrentHEAD = id(commitB)},
                           .destination =
                               CommitCheckoutDestination::localBranch(reference("refs/heads/main"))},
         {"switch", "--no-guess", "main"}},
        {"checkout commit detached",
         C::CheckoutCommit{.target = {.objectID = id(commitA), .expectedCurrentHEAD = id(commitB)},
                           .destination = CommitCheckoutDestination::detached()},
         {"switch", "--detach", commitA}},
        {"checkout commit as tracking branch",
         C::CheckoutCommit{.target = {.objectID = id(commitA), .expectedCurrentHEAD = id(commitB)},
                           .destination =
                               CommitCheckoutDestination::createTrackingBranch(branch("t"), remoteMain())},
         {"switch", "--no-track", "-c", "t", commitA}},
        {"delete branch", C::DeleteBranch{.name = "old"}, {"branch", "-d", "--", "old"}},
        {"force delete branch", C::DeleteBranch{.name = "old", .force = true}, {"branch", "-D", "--", "old"}},
        {"unset upstream",
         C::SetUpstream{.local = reference("refs/heads/main")},
         {"branch", "--unset-upstream", "main"}},
        {"set upstream",
         C::SetUpstream{.local = reference("refs/heads/main"),
                        .upstream = reference("refs/remotes/origin/main")},
         {"branch", "--set-upstream-to=refs/remotes/origin/main", "main"}},
        {"plain tag",
         C::CreateTag{.name = "v1", .target = "main", .message = "note"},
         {"tag", "-a", "-m", "note", "--", "v1", "main"}},
        {"verified tag without annotation",
         C::CreateVerifiedTag{tagRequest(std::nullopt, false)},
         {"tag", "--no-sign", "--", "v1", commitA}},
        {"verified tag with annotation",
         C::CreateVerifiedTag{tagRequest("notes", false)},
         {"tag", "--no-sign", "--annotate", "--file=-", "--cleanup=verbatim", "--", "v1", commitA}},
        {"signed tag",
         C::CreateVerifiedTag{tagRequest("notes", true)},
         {"tag", "--sign", "--file=-", "--cleanup=verbatim", "--", "v1", commitA}},
        {"move tag",
         C::MoveVerifiedTag{reference("refs/tags/v1"), id(commitA), id(commitB)},
         {"update-ref", "--no-deref", "refs/tags/v1", commitB, commitA}},
        {"delete verified tag",
         C::DeleteVerifiedTag{reference("refs/tags/v1"), id(commitA)},
         {"update-ref", "--no-deref", "-d", "refs/tags/v1", commitA}},
        {"fetch", C::Fetch{.remote = "origin", .prune = true}, {"fetch", "--progress", "--prune", "origin"}},
        {"pull",
         C::Pull{.remote = "origin", .branch = "main"},
         {"pull", "--progress", "--no-rebase", "origin", "refs/heads/main"}},
        {"push", C::Push{.setUpstream = true}, {"push", "--progress", "--set-upstream"}},
        {"push branch",
         C::Push{.remote = "origin", .branch = "main", .setUpstream = true},
         {"push", "--progress", "--set-upstream", "origin", "refs/heads/main:refs/heads/main"}},
        {"lfs push", C::LFSPush{.remote = "origin", .reference = "main"}, {"lfs", "push", "origin", "main"}},
        {"fetch all",
         C::FetchTarget{.target = vandrel::FetchTarget::all()},
         {"fetch", "--progress", "--all"}},
        {"pull target",
         C::PullTarget{.target = {.remoteBranch = remoteMain(), .strategy = PullStrategy::rebase}},
         {"pull", "--progress", "--rebase", "origin", "main"}},
        {"push target",
         C::PushTarget{.target = pushOfMain(), .mode = PushMode::normal()},
         {"push", "--progress", "origin", "refs/heads/main:refs/heads/main"}},
        {"force push target",
         C::ForcePushTarget{.target = {.pushTarget = pushOfMain(),
                                       .localObjectID = id(commitA),
                                       .expectedRemoteObjectID = id(commitB),
                                       .destination = destination("/srv/r.git")}},
         withPrefix({"--force-with-lease=refs/heads/main:" + commitB, "--", "/srv/r.git",
                     commitA + ":refs/heads/main"})},
        {"push tag",
         C::PushTag{.target = {.reference = reference("refs/tags/v1"),
                               .objectID = id(commitA),
                               .destination = destination("/srv/r.git")}},
         withPrefix({"--", "/srv/r.git", commitA + ":refs/tags/v1"})},
        {"start merge",
         C::StartMerge{.target = {.destinationReference = reference("refs/heads/main"),
                                  .expectedHEADObjectID = id(commitA),
                                  .incomingReference = reference("refs/heads/topic"),
                                  .incomingReferenceObjectID = id(commitB),
                                  .incomingCommitObjectID = id(commitB)},
                       .mode = MergeMode::alwaysCreateCommit},
         {"-c", "branch.main.mergeOptions=", "merge", "--no-ff", "--no-squash", "--commit", "--no-edit",
          "--no-autostash", "--no-overwrite-ignore", "--no-rerere-autoupdate", "--strategy=ort", "--no-log",
          commitB}},
        {"rebase onto target",
         C::Rebase{RebaseAction::startTarget({.sourceReference = reference("refs/heads/topic"),
                                              .expectedSourceObjectID = id(commitA),
                                              .targetReference = reference("refs/heads/main"),
                                              .targetObjectID = id(commitB)})},
         {"rebase", "--no-autostash", "--no-rebase-merges", "--no-update-refs", "--no-fork-point",
          "--empty=drop", "--no-reapply-cherry-picks", commitB}},
        {"rebase onto text", C::Rebase{RebaseAction::start("main")}, {"rebase", "--end-of-options", "main"}},
        {"reset", C::Reset{.reference = "HEAD~1", .mode = ResetMode::soft}, {"reset", "--soft", "HEAD~1"}},
        {"global unset",
         C::SetConfiguration{.key = "user.name", .scope = ConfigurationScope::global},
         {"config", "--global", "--unset-all", "--", "user.name"}},
        {"global replace of every value",
         C::SetConfiguration{.key = "url.a.insteadOf",
                             .value = "b",
                             .scope = ConfigurationScope::global,
                             .mode = ConfigurationWriteMode::replaceAll},
         {"config", "--global", "--replace-all", "--", "url.a.insteadOf", "b"}},
        {"worktree value added",
         C::SetConfiguration{.key = "remote.o.fetch",
                             .value = "-x",
                             .scope = ConfigurationScope::worktree,
                             .mode = ConfigurationWriteMode::add},
         {"config", "--worktree", "--add", "--", "remote.o.fetch", "-x"}},
        {"submodule update",
         C::SubmoduleUpdate{.paths = {RepositoryPath::fromBytes("lib")}, .recursive = true},
         {"submodule", "update", "--init", "--recursive", "--", "lib"}},
        {"delete recovery reference",
         C::UpdateRecoveryReference{
             {.target = RecoveryReferenceTarget::localBranch(reference("refs/heads/old")),
              .expectedOldObjectID = id(commitA)}},
         {"update-ref", "--no-deref", "-d", "refs/heads/old", commitA}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(build(testCase.command).arguments, testCase.arguments) << testCase.name;
    }
}

TEST(CommandArguments, SetsSwitchesAndStandardInputPerRow) {
    using C = RepositoryCommand;
    const GitCommandSpecification patch = build(C::ApplyPatch{.selection = {.patch = "diff text"}});
    EXPECT_EQ(patch.standardInput, "diff text");
    EXPECT_EQ(patch.credentialInteractionPolicy, CredentialInteractionPolicy::interactive);

    const GitCommandSpecification merge =
        build(C::StartMerge{.target = {.destinationReference = reference("refs/heads/main"),
                                       .expectedHEADObjectID = id(commitA),
                                       .incomingReference = reference("refs/heads/topic"),
                                       .incomingReferenceObjectID = id(commitB),
                                       .incomingCommitObjectID = id(commitB)},
                            .message = "Merge topic"});
    EXPECT_EQ(merge.messageFileContents, "Merge topic");
    EXPECT_EQ(merge.credentialInteractionPolicy, CredentialInteractionPolicy::silent);
    EXPECT_EQ(merge.editorPolicy, GitEditorPolicy::vandrel);
    EXPECT_TRUE(merge.isLocalOnly);
    EXPECT_FALSE(merge.disablesOptionalLocks);

    const GitCommandSpecification signedTag = build(C::CreateVerifiedTag{tagRequest("notes", true)});
    EXPECT_EQ(signedTag.standardInput, "notes\n");
    EXPECT_FALSE(build(C::CreateVerifiedTag{tagRequest(std::nullopt, false)}).standardInput.has_value());

    EXPECT_EQ(build(C::Rebase{RebaseAction::continueRebase()}).editorPolicy, GitEditorPolicy::vandrel);
    EXPECT_EQ(build(C::Rebase{RebaseAction::skip()}).editorPolicy, GitEditorPolicy::inherit);
    EXPECT_EQ(build(C::FetchTarget{.target = vandrel::FetchTarget::all(),
                                   .credentials = CredentialInteractionPolicy::silent})
                  .credentialInteractionPolicy,
              CredentialInteractionPolicy::silent);

    for (RepositoryCommand::Value retired :
         {RepositoryCommand::Value{C::StashPush{}}, RepositoryCommand::Value{C::StashApply{}},
          RepositoryCommand::Value{C::StashDrop{}}, RepositoryCommand::Value{C::Merge{}},
          RepositoryCommand::Value{C::MergeContinue{}}, RepositoryCommand::Value{C::MergeAbort{}}}) {
        EXPECT_FALSE(GitCommandSpecification::forCommand(RepositoryCommand(retired)).has_value());
    }
}

TEST(CommandArguments, PathListsGoOnStandardInputOrIntoRunsOfBoundedLength) {
    using C = RepositoryCommand;
    // Far more than a command line holds: about 3.5 MB of paths, one of them not UTF-8 and one that
    // would be a pattern if it were not literal.
    std::vector<RepositoryPath> paths{RepositoryPath::fromBytes("caf\xE9 *.txt")};
    std::string expectedInput = paths.front().bytes + '\0';
    for (int index = 0; index < 100'000; ++index) {
        paths.push_back(RepositoryPath::fromBytes("folder/subfolder/file-" + std::to_string(index) + ".txt"));
        expectedInput += paths.back().bytes + '\0';
    }

    const struct {
        const char* name;
        RepositoryCommand::Value command;
        Arguments arguments;
    } pathspecCommands[] = {
        {"stage", C::Stage{paths}, {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"}},
        {"discard",
         C::Discard{paths},
         {"--literal-pathspecs", "restore", "--worktree", "--pathspec-from-file=-", "--pathspec-file-nul"}},
    };
    for (const auto& testCase : pathspecCommands) {
        const std::vector<GitCommandSpecification> runs =
            GitCommandSpecification::forCommandRuns(RepositoryCommand(testCase.command));
        ASSERT_EQ(runs.size(), 1u) << testCase.name;
        EXPECT_EQ(runs.front().arguments, testCase.arguments) << testCase.name;
        EXPECT_EQ(runs.front().standardInput, expectedInput) << testCase.name;
    }
    // The index lines of an Unstage come from a read of the staged changes at run time.
    const std::vector<GitCommandSpecification> unstage =
        GitCommandSpecification::forCommandRuns(RepositoryCommand(C::Unstage{paths}));
    ASSERT_EQ(unstage.size(), 1u);
    EXPECT_EQ(unstage.front().arguments, (Arguments{"update-index", "-z", "--index-info"}));

    const struct {
        const char* name;
        RepositoryCommand::Value command;
        Arguments words;
    } submoduleCommands[] = {
        {"init", C::SubmoduleInit{paths}, {"submodule", "init", "--"}},
        {"update", C::SubmoduleUpdate{paths, true}, {"submodule", "update", "--init", "--recursive", "--"}},
        {"sync", C::SubmoduleSync{paths, false}, {"submodule", "sync", "--"}},
    };
    for (const auto& testCase : submoduleCommands) {
        const std::vector<GitCommandSpecification> runs =
            GitCommandSpecification::forCommandRuns(RepositoryCommand(testCase.command));
        EXPECT_GT(runs.size(), 1u) << testCase.name;
        std::vector<RepositoryPath> named;
        for (const GitCommandSpecification& run : runs) {
            std::size_t bytes = 0;
            for (const std::string& argument : run.arguments) {
                bytes += argument.size() + 1 + sizeof(char*);
            }
            EXPECT_LT(bytes, 64u * 1024u) << testCase.name;
            ASSERT_GT(run.arguments.size(), testCase.words.size()) << testCase.name;
            EXPECT_TRUE(std::equal(testCase.words.begin(), testCase.words.end(), run.arguments.begin()))
                << testCase.name;
            for (auto argument = run.arguments.begin() + static_cast<std::ptrdiff_t>(testCase.words.size());
                 argument != run.arguments.end(); ++argument) {
                named.push_back(RepositoryPath::fromBytes(*argument));
            }
        }
        EXPECT_EQ(named, paths) << testCase.name;
    }

    // A short list, and an empty one that names every submodule, stay one run.
    const RepositoryCommand fewSubmodules(C::SubmoduleSync{{RepositoryPath::fromBytes("lib")}, true});
    EXPECT_EQ(GitCommandSpecification::forCommandRuns(fewSubmodules),
              std::vector{*GitCommandSpecification::forCommand(fewSubmodules)});
    EXPECT_EQ(GitCommandSpecification::forCommandRuns(RepositoryCommand(C::SubmoduleInit{})).at(0).arguments,
              (Arguments{"submodule", "init", "--"}));
    EXPECT_TRUE(GitCommandSpecification::forCommandRuns(RepositoryCommand(C::StashDrop{})).empty());
}

void expectRefused(const RepositoryCommand::Value& value, std::string_view message, const char* name) {
    const RepositoryCommand command(value);
    try {
        (void)GitCommandSpecification::forCommand(command);
        ADD_FAILURE() << name << " was not refused";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, message) << name;
        EXPECT_FALSE(failure.exitCode.has_value()) << name;
        EXPECT_EQ(failure.request, GitRequest::command(command)) << name;
    }
}

TEST(CommandArguments, UnstagingInputGivesSelectedPathsTheirHEADEntriesBack) {
    const std::string head(40, 'a');
    const std::string index(40, 'b');
    const std::string zero(40, '0');
    const auto record = [&](std::string_view headMode, std::string_view headObject, std::string_view status,
                            std::string_view path) {
        return ":" + std::string(headMode) + " 100644 " + std::string(headObject) + " " + index + " " +
               std::string(status) + '\0' + std::string(path) + '\0';
    };
    const std::string output = record("100644", head, "M", "kept.txt") + record("000000", zero, "A", "new") +
                               record("100755", head, "D", "dir/sub/gone") +
                               record("100644", head, "U", "both") + record("100644", head, "M", "other");
    const auto paths = [](std::initializer_list<const char*> names) {
        std::vector<RepositoryPath> result;
        for (const char* name : names) {
            result.push_back(RepositoryPath::fromBytes(name));
        }
        return result;
    };
    EXPECT_EQ(
        GitCommandSpecification::unstagingInput(output, paths({"kept.txt", "new", "dir/", "both", "x"})),
        "100644 " + head + "\tkept.txt" + '\0' + "0 " + zero + "\tnew" + '\0' + "100755 " + head +
            "\tdir/sub/gone" + '\0' + "100644 " + head + "\tboth" + '\0');
    EXPECT_EQ(GitCommandSpecification::unstagingInput("", paths({"a"})), "");

    for (const std::string& malformed :
         {std::string(":100644 100644 ") + head, record("100644", head, "M", ""),
          record("10064", head, "M", "p"), record("100644", "abc", "M", "p"),
          record("100644", head, "R100", "p"),
          "100644 100644 " + head + " " + index + " M" + '\0' + "p" + '\0'}) {
        EXPECT_FALSE(GitCommandSpecification::unstagingInput(malformed, paths({"p"}))) << malformed;
    }
}

TEST(CommandArguments, RefusesValuesGitWouldReadAsOptions) {
    using C = RepositoryCommand;
    const struct {
        const char* name;
        RepositoryCommand::Value command;
    } cases[] = {
        {"reset target", C::Reset{.reference = "--hard", .mode = ResetMode::soft}},
        {"empty reset target", C::Reset{.reference = ""}},
        {"checkout", C::Checkout{.reference = "--orphan=x"}},
        {"branch name", C::CreateBranch{.name = "-f"}},
        {"start point", C::CreateBranch{.name = "b", .startPoint = "--track"}},
        {"deleted branch", C::DeleteBranch{.name = "-r"}},
        {"tag name", C::CreateTag{.name = "--list"}},
        {"tag target", C::CreateTag{.name = "v1", .target = "-s"}},
        {"deleted tag", C::DeleteTag{.name = "-l"}},
        {"rebase onto", C::Rebase{RebaseAction::start("--exec=touch x")}},
        {"fetch remote", C::Fetch{.remote = "--upload-pack=touch x"}},
        {"pull branch", C::Pull{.remote = "origin", .branch = "--force"}},
        {"push remote", C::Push{.remote = "--mirror"}},
        {"lfs pull remote", C::LFSPull{.remote = "--include=*"}},
        {"lfs push reference", C::LFSPush{.remote = "origin", .reference = "--all"}},
        {"control byte", C::Checkout{.reference = "main\nHEAD"}},
        {"configuration key with a line feed", C::SetConfiguration{.key = "user.name\nx", .value = "a"}},
        {"unset key with a line feed", C::SetConfiguration{.key = "user.name\nx"}},
        {"configuration file key",
         C::AddConfigurationFileValue{
             .fileURL = FileURL::fromPath("/tmp/x.gitconfig").value(), .key = "a.b\nc", .value = "v"}},
    };
    for (const auto& testCase : cases) {
        expectRefused(testCase.command, unsafeGitArgumentMessage, testCase.name);
    }
}

// Remote and branch fields take names only: Git reads ":" and a leading "+" as refspecs and other
// remote texts as addresses.
TEST(CommandArguments, RefusesRefspecsAndAddressesInRemoteAndBranchFields) {
    using C = RepositoryCommand;
    const struct {
        const char* name;
        RepositoryCommand::Value command;
    } cases[] = {
        {"push deleting", C::Push{.remote = "origin", .branch = ":victim"}},
        {"push forcing", C::Push{.remote = "origin", .branch = "+main:diverged"}},
        {"push elsewhere", C::Push{.remote = "origin", .branch = "main:other"}},
        {"push forced name", C::Push{.remote = "origin", .branch = "+main"}},
        {"push refspec remote", C::Push{.remote = "HEAD:refs/heads/main"}},
        {"pull forcing", C::Pull{.remote = "origin", .branch = "+main:main"}},
        {"fetch refspec remote", C::Fetch{.remote = "HEAD:refs/heads/main"}},
        {"fetch path", C::Fetch{.remote = "../other.git"}},
        {"fetch ssh address", C::Fetch{.remote = "git@example.com:team/r.git"}},
        {"lfs pull address", C::LFSPull{.remote = "https://example.com/r.git"}},
        {"lfs push refspec", C::LFSPush{.remote = "origin", .reference = "main:other"}},
        {"lfs push remote", C::LFSPush{.remote = ":victim", .reference = "main"}},
    };
    for (const auto& testCase : cases) {
        expectRefused(testCase.command, refspecArgumentMessage, testCase.name);
    }
    EXPECT_TRUE(isPlainRemoteName("upstream-2"));
    EXPECT_TRUE(isPlainRemoteName("team/origin"));
    EXPECT_TRUE(isPlainLFSPushReference("HEAD"));
    EXPECT_TRUE(isPlainLFSPushReference("refs/heads/main"));
}

TEST(CommandArguments, RefusesObjectIDsThatAreNotFull) {
    using C = RepositoryCommand;
    const struct {
        const char* name;
        RepositoryCommand::Value command;
    } cases[] = {
        {"abbreviated cherry-pick", C::CherryPick{id("abc1234")}},
        {"option as revert", C::Revert{id("--no-commit")}},
        {"moved tag", C::MoveVerifiedTag{reference("refs/tags/v1"), id(commitA), id("abc1234")}},
        {"recovery reference", C::UpdateRecoveryReference{{.target = RecoveryReferenceTarget::localBranch(
                                                               reference("refs/heads/x")),
                                                           .newObjectID = id("abc1234"),
                                                           .expectedOldObjectID = id(commitA)}}},
        {"restored stash",
         C::RestoreDroppedStash{
             {.objectID = id("HEAD"), .activityID = uuid("00000000-0000-0000-0000-000000000001")}}},
    };
    for (const auto& testCase : cases) {
        expectRefused(testCase.command, abbreviatedObjectIDMessage, testCase.name);
    }
}

TEST(CommandArguments, NeverPutsCredentialsOfARemoteAddressOnTheCommandLine) {
    using C = RepositoryCommand;
    for (const std::string url :
         {"https://user:secret@example.com/r.git", "HTTP://token@example.com/r.git"}) {
        expectRefused(C::PushTag{.target = {.reference = reference("refs/tags/v1"),
                                            .objectID = id(commitA),
                                            .destination = destination(url)}},
                      credentialRemoteAddressMessage, url.c_str());
        expectRefused(C::Fetch{.remote = url}, credentialRemoteAddressMessage, url.c_str());
    }
    // An "@" after the host, or an SSH user name, is no secret on the command line.
    EXPECT_FALSE(remoteAddressCarriesCredentials("https://example.com/@team/r.git"));
    EXPECT_FALSE(remoteAddressCarriesCredentials("git@example.com:team/r.git"));
    // Only a password is a secret of the address; a user name alone is not.
    EXPECT_TRUE(remoteAddressCarriesPassword("https://user:secret@example.com/r.git"));
    EXPECT_TRUE(remoteAddressCarriesPassword("HTTP://user:p@ss@example.com/r.git"));
    EXPECT_FALSE(remoteAddressCarriesPassword("https://org@example.com/r.git"));
    EXPECT_FALSE(remoteAddressCarriesPassword("https://example.com/a:b@c/r.git"));
}

TEST(CommandArguments, RefusesARecoveryReferenceOutsideItsTargets) {
    expectRefused(RepositoryCommand::UpdateRecoveryReference{{.target = RecoveryReferenceTarget::localBranch(
                                                                  reference("refs/remotes/origin/x")),
                                                              .newObjectID = id(commitA)}},
                  RecoveryReferenceUpdate::invalidTargetMessage,
                  "remote-tracking target"); // Without the old object it expects, a deletion or a move of the
                                             // user's branch or tag could erase
    // work that arrived after the review.
    expectRefused(RepositoryCommand::UpdateRecoveryReference{{.target = RecoveryReferenceTarget::localBranch(
                                                                  reference("refs/heads/old"))}},
                  RecoveryReferenceUpdate::unguardedChangeMessage, "unguarded deletion");
    expectRefused(
        RepositoryCommand::UpdateRecoveryReference{
            {.target = RecoveryReferenceTarget::tag(reference("refs/tags/v1")), .newObjectID = id(commitA)}},
        RecoveryReferenceUpdate::unguardedChangeMessage, "unguarded tag move");
}

// What the refusals above keep from happening: each value, given to Git unchecked, changes the repository.
TEST(CommandArguments, RefusedValuesWouldHaveHarmedARealRepository) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("file", "one\n", "first");
    repository.commitFile("file", "two\n", "second");
    repository.writeFile("file", "uncommitted\n");

    // "reset --soft --hard" is a hard reset: the uncommitted text is gone.
    repository.git({"reset", "--soft", "--hard"});
    EXPECT_EQ(repository.readFile("file"), "two\n");

    // A seven-digit ID that is also a branch name resolves to the branch, not to the commit.
    const std::string abbreviation = first.substr(0, 7);
    repository.createBranch(abbreviation, "HEAD");
    EXPECT_EQ(repository.revParse(abbreviation), repository.headObjectID());
    EXPECT_NE(repository.revParse(abbreviation), first);
}

TEST(CommandArguments, PushTargetPushesItsOwnBranchEvenAfterASwitch) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "one\n", "first");
    TemporaryRepository remoteRepository = repository.makeBareRemote("origin");
    const std::string mainTip = repository.commitFile("file", "two\n", "second on main");
    repository.createBranch("other", "HEAD~1");
    repository.checkout("other");
    repository.commitFile("other", "x\n", "on other");

    const GitCommandSpecification invocation =
        build(RepositoryCommand::PushTarget{.target = pushOfMain(), .mode = PushMode::normal()});
    const testing::ProcessResult result = repository.tryGit(invocation.arguments);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(remoteRepository.revParse("refs/heads/main"), mainTip);
}

} // namespace command_arguments_tests
} // namespace vandrel
