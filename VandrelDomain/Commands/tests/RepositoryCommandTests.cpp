/*
 * Checks the JSON form, equality, hashing and derived properties of RepositoryCommand, a variant
 * whose cases are built through static factory functions. Small fixture builders feed two tables
 * of rows, each pairing a command with the results expected of it. One table holds a value per
 * variant case, in variant order, and drives the coverage and round-trip tests; the other adds
 * values whose remote name, destructiveness or credentials turn on the payload. The
 * derived-property test runs over both tables joined together. The remaining tests carry their own
 * small tables for exact JSON text, absent optionals, decoding errors and inequality. A new case
 * needs a row at its variant position and a higher count in the tests that state it.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel {
namespace repository_command_tests {

using Kind = DecodingError::Kind;
using Command = RepositoryCommand;
// Row uses this value as its default, so it is also the policy expected of commands that take no
// credentials argument.
constexpr auto interactive = CredentialInteractionPolicy::interactive;
// The representative rows that take a credentials argument pass this one, because a lost or
// ignored argument would otherwise look the same as the interactive default.
constexpr auto silent = CredentialInteractionPolicy::silent;

// Calls value() on the result of make, so the branch text has to be one that GitBranchName
// accepts.
RemoteBranchTarget remoteBranch(std::string_view remoteName, std::string_view branch) {
    return RemoteBranchTarget{remote(remoteName), GitBranchName::make(branch).value()};
}
// A distinct full object ID per digit.
GitObjectID objectID(char digit) {
    // Forty characters is the length of a SHA-1 object ID in hex, so the argument should be a hex
    // digit: objectID('a') is forty letters a. The parentheses matter, since std::string{40,
    // digit} would pick the initializer-list constructor and give a string of two characters.
    return GitObjectID{std::string(40, digit)};
}
// Keeps the order and any duplicates of the arguments, which the inequality test relies on when it
// compares {"a", "b"} with {"b", "a"}.
std::vector<RepositoryPath> paths(std::initializer_list<std::string_view> texts) {
    std::vector<RepositoryPath> result;
    for (const auto text : texts) {
        result.push_back(RepositoryPath::fromText(text));
    }
    return result;
}
// One fixed ID shared by the merge receipt, the hidden recovery reference and the stash restore,
// so repeated calls of the builders give equal values.
const UUID activity = UUID::parse("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5").value();

// The three IDs differ so that a codec which mixes up two of these fields fails the round trip.
// mergedCommitPush repeats the references and the IDs '1' and '3' in its receipt, so change both
// together.
MergeTarget mergeTarget() {
    return MergeTarget{.destinationReference = reference("refs/heads/main"),
                       .expectedHEADObjectID = objectID('1'),
                       .incomingReference = reference("refs/remotes/origin/feature"),
                       .incomingReferenceObjectID = objectID('2'),
                       .incomingCommitObjectID = objectID('3')};
}

// Only the expected HEAD varies between callers: completeMerge passes '4' and abortMerge passes
// '7', which keeps their two tokens unequal.
MergeOperationToken mergeToken(char head) {
    return MergeOperationToken{.destinationReference = reference("refs/heads/main"),
                               .expectedHEADObjectID = objectID(head),
                               .originalHEADObjectID = objectID('5'),
                               .incomingCommitObjectID = objectID('6')};
}

// The push target's remote branch and the destination name different remotes on purpose: the remote a
// reviewed push talks to is the destination's.
ForcePushTarget forcePush() {
    // The rows built from this value expect "force-remote" as the remote name, so an
    // implementation that read "origin" from the push target would fail them.
    return ForcePushTarget{
        .pushTarget = PushTarget{reference("refs/heads/topic"), remoteBranch("origin", "topic")},
        .localObjectID = objectID('7'),
        .expectedRemoteObjectID = objectID('8'),
        .destination = TagPushDestination{remote("force-remote"), "https://example.com/force.git"},
        .canonicalRepositoryPath = "/home/dev/app",
        .configurationToken = "token-force"};
}

// Pairs a plan with the receipt of the merge it planned. As with forcePush, the two remotes
// differ: the push target says "origin", the destination says "merge-remote", and the rows expect
// the latter.
MergedCommitPushTarget mergedCommitPush() {
    MergePushPlan plan{.mergeTarget = mergeTarget(),
                       .pushTarget = PushTarget{reference("refs/heads/main"), remoteBranch("origin", "main")},
                       .destination =
                           TagPushDestination{remote("merge-remote"), "https://example.com/merge.git"},
                       .canonicalRepositoryPath = "/home/dev/app",
                       .configurationToken = "token-merge"};
    // The receipt agrees with the plan on destination, incoming reference, incoming commit '3' and
    // starting HEAD '1'. Only the resulting HEAD '9' is new, and it differs from both, as it would
    // after a merge that made a commit.
    MergeReceipt receipt{.id = activity,
                         .outcome = MergeReceiptOutcome::merged,
                         .destinationReference = reference("refs/heads/main"),
                         .incomingReference = reference("refs/remotes/origin/feature"),
                         .incomingCommitObjectID = objectID('3'),
                         .originalHEAD = objectID('1'),
                         .resultingHEAD = objectID('9')};
    // Both locals are non-const so that they can be moved into the result; neither is used
    // afterwards.
    return MergedCommitPushTarget{std::move(plan), std::move(receipt)};
}

// The source and tracking IDs, 'a' and 'b', differ so that swapping them would show. The candidate
// names the remote "origin" twice, yet the deleteRemoteBranch row expects no remote name from the
// command: carrying a remote in the payload is not enough for remoteName() to report it.
BranchRemoteDeletionTarget remoteDeletion() {
    return BranchRemoteDeletionTarget{
        BranchRemoteDeletionCandidate{
            .sourceReference = reference("refs/heads/gone"),
            .sourceObjectID = objectID('a'),
            .remote = remote("origin"),
            .reference = reference("refs/heads/gone"),
            .trackingReference = reference("refs/remotes/origin/gone"),
            .destination = TagPushDestination{remote("origin"), "https://example.com/app.git"}},
        objectID('b')};
}

// One command together with what the tests expect of it. The expectations are written out by hand
// rather than computed from the command, so that they stay independent of the code being tested.
struct Row {
    // The defaults describe a command with no remote name that is not destructive and is
    // interactive. The arguments are positional, so a row that expects silent credentials must
    // also spell out the remote name and the destructive flag before it.
    Row(std::string caseName, std::vector<std::string> keys, Command command,
        std::optional<std::string> remoteName = std::nullopt, bool isDestructive = false,
        CredentialInteractionPolicy credentials = interactive)
        : caseName(std::move(caseName)), keys(std::move(keys)), command(std::move(command)),
          remoteName(std::move(remoteName)), isDestructive(isDestructive), credentials(credentials) {}

    // Serves as the expected top-level JSON key of the encoded command as well as the label in
    // failure messages, so its spelling and letter case matter.
    std::string caseName;
    // The payload keys of the encoded case, every optional present.
    std::vector<std::string> keys;
    // The round-trip test compares the decoded value with this one, and the coverage test reads
    // its variant index.
    Command command;
    // The expected result of remoteName(), which is not the same as a remote mentioned in the
    // payload. The fetch row passes "origin" as plain text and expects nothing here, while the
    // fetchTarget row expects "fetch-remote".
    std::optional<std::string> remoteName;
    // The expected result of isDestructive(). It can depend on the payload: pushTarget is
    // destructive with a lease, but not in normal or set-upstream mode.
    bool isDestructive;
    // The expected result of credentialInteractionPolicy().
    CredentialInteractionPolicy credentials;
};

// One value per case in declaration order, with payload values that differ from case to case and
// every optional present.
std::vector<Row> representatives() {
    // Position matters here: row n must hold variant alternative n, and payloadDependentRows picks
    // the pushTag row by its index 14, counted from zero. Inserting a case before it shifts that
    // index. The setConfiguration row lists no "mode" key because the write mode is left at its
    // default, which is not encoded. Rows are copied out of the initializer list, so Row and
    // Command have to stay copyable.
    return {
        {"stage", {"paths"}, Command::stage(paths({"a.txt", "dir/b c.txt"}))},
        {"unstage", {"paths"}, Command::unstage(paths({"u.txt"}))},
        {"applyPatch",
         {"_0", "cached"},
         Command::applyPatch(PatchSelection{"diff --git a/x b/x\n@@ -1 +1 @@\n-a\n+b\n", true}, true)},
        {"discard", {"paths"}, Command::discard(paths({"d.txt"})), std::nullopt, true},
        {"commit",
         {"amend", "identity", "message"},
         Command::commit("Amended message", true, GitIdentity{"Dev", "dev@example.com"})},
        {"createBranch", {"checkout", "name", "startPoint"}, Command::createBranch("topic", "main~2", true)},
        {"checkout", {"reference"}, Command::checkout("release")},
        {"checkoutCommit",
         {"destination", "target"},
         Command::checkoutCommit(
             CommitCheckoutTarget{objectID('c'), objectID('d')},
             CommitCheckoutDestination::createTrackingBranch(GitBranchName::make("tracking").value(),
                                                             remoteBranch("origin", "tracking")))},
        {"deleteBranch", {"force", "name"}, Command::deleteBranch("old", true), std::nullopt, true},
        {"deleteVerifiedBranch",
         {"_0"},
         Command::deleteVerifiedBranch(
             LocalBranchDeletionTarget{reference("refs/heads/stale"), objectID('e'), true}),
         std::nullopt,
         true},
        {"deleteRemoteBranch", {"_0"}, Command::deleteRemoteBranch(remoteDeletion()), std::nullopt, true},
        {"createTag", {"message", "name", "target"}, Command::createTag("v1", "HEAD~1", "Release 1")},
        {"createVerifiedTag",
         {"_0"},
         Command::createVerifiedTag(TagCreationRequest{.name = "v2",
                                                       .preview = {.targetObjectID = objectID('f'),
                                                                   .signingRequired = true,
                                                                   .annotationSigningRequired = false},
                                                       .annotation = "Signed release"})},
        {"moveVerifiedTag",
         {"expectedObjectID", "newObjectID", "reference"},
         Command::moveVerifiedTag(reference("refs/tags/v1"), objectID('1'), objectID('2')),
         std::nullopt,
         true},
        {"pushTag",
         {"_0", "credentials"},
         Command::pushTag(
             TagPushTarget{reference("refs/tags/v3"), objectID('3'),
                           TagPushDestination{remote("tags-remote"), "https://example.com/tags.git"}},
             silent),
         "tags-remote",
         false,
         silent},
        {"deleteTag", {"name"}, Command::deleteTag("v0"), std::nullopt, true},
        {"deleteVerifiedTag",
         {"expectedObjectID", "reference"},
         Command::deleteVerifiedTag(reference("refs/tags/v0.1"), objectID('4')),
         std::nullopt,
         true},
        {"stashPush", {"includeUntracked", "message"}, Command::stashPush("WIP", true)},
        {"stashApply", {"index", "reinstateIndex"}, Command::stashApply(3, true)},
        {"stashDrop", {"index"}, Command::stashDrop(2), std::nullopt, true},
        {"fetch", {"prune", "remote"}, Command::fetch("origin", true)},
        {"pull", {"branch", "rebase", "remote"}, Command::pull("upstream", "main", true)},
        {"push",
         {"branch", "forceWithLease", "remote", "setUpstream"},
         Command::push("origin", "topic", true, false)},
        {"fetchTarget",
         {"_0", "credentials", "prune"},
         Command::fetchTarget(FetchTarget::remote(remote("fetch-remote")), true, silent),
         "fetch-remote",
         false,
         silent},
        {"pullTarget",
         {"_0", "credentials"},
         Command::pullTarget(PullTarget{remoteBranch("pull-remote", "main"), PullStrategy::rebase}, silent),
         "pull-remote",
         false,
         silent},
        {"pushTarget",
         {"_0", "credentials", "mode"},
         Command::pushTarget(PushTarget{reference("refs/heads/topic"), remoteBranch("push-remote", "topic")},
                             PushMode::forceWithLease(objectID('5')), silent),
         "push-remote",
         true,
         silent},
        {"forcePushTarget",
         {"_0", "credentials"},
         Command::forcePushTarget(forcePush(), silent),
         "force-remote",
         true,
         silent},
        {"pushMergedCommit",
         {"_0", "credentials"},
         Command::pushMergedCommit(mergedCommitPush(), silent),
         "merge-remote",
         false,
         silent},
        {"setUpstream",
         {"local", "upstream"},
         Command::setUpstream(reference("refs/heads/topic"), reference("refs/remotes/origin/topic"))},
        {"startMerge",
         {"message", "mode", "target"},
         Command::startMerge(mergeTarget(), MergeMode::alwaysCreateCommit, "Merge feature")},
        {"completeMerge", {"message", "token"}, Command::completeMerge(mergeToken('4'), "Complete merge")},
        {"abortMerge", {"token"}, Command::abortMerge(mergeToken('7'))},
        {"merge", {"noFastForward", "reference"}, Command::merge("feature", true)},
        {"mergeContinue", {}, Command::mergeContinue()},
        {"mergeAbort", {}, Command::mergeAbort()},
        {"rebase",
         {"_0"},
         Command::rebase(
             RebaseAction::startTarget(RebaseTarget{.sourceReference = reference("refs/heads/topic"),
                                                    .expectedSourceObjectID = objectID('6'),
                                                    .targetReference = reference("refs/heads/main"),
                                                    .targetObjectID = objectID('7')}))},
        {"cherryPick", {"objectID"}, Command::cherryPick(objectID('8'))},
        {"cherryPickContinue", {}, Command::cherryPickContinue()},
        {"cherryPickAbort", {}, Command::cherryPickAbort()},
        {"revert", {"objectID"}, Command::revert(objectID('9'))},
        {"revertContinue", {}, Command::revertContinue()},
        {"revertAbort", {}, Command::revertAbort()},
        {"reset", {"mode", "reference"}, Command::reset("HEAD~3", ResetMode::hard), std::nullopt, true},
        {"lfsInstall", {"local"}, Command::lfsInstall(true)},
        {"lfsPull", {"remote"}, Command::lfsPull("lfs-origin")},
        {"lfsPush", {"reference", "remote"}, Command::lfsPush("lfs-upstream", "refs/heads/main")},
        {"submoduleInit", {"paths"}, Command::submoduleInit(paths({"modules/a"}))},
        {"submoduleUpdate", {"paths", "recursive"}, Command::submoduleUpdate(paths({"modules/b"}), true)},
        {"submoduleSync", {"paths", "recursive"}, Command::submoduleSync(paths({"modules/c"}), true)},
        {"setConfiguration",
         {"key", "scope", "value"},
         Command::setConfiguration("user.name", "Dev", ConfigurationScope::global)},
        {"addConfigurationFileValue",
         {"fileURL", "key", "value"},
         Command::addConfigurationFileValue(FileURL::fromPath("/home/dev/.config/git/config").value(),
                                            "include.path", "~/extra.gitconfig")},
        {"applyRecoveryPatch",
         {"_0"},
         Command::applyRecoveryPatch(
             RecoveryPatchApplication{{0x64, 0x69, 0xff}, RecoveryPatchDestination::indexAndWorktree, true})},
        {"updateRecoveryReference",
         {"_0"},
         Command::updateRecoveryReference(RecoveryReferenceUpdate{
             RecoveryReferenceTarget::hidden(activity, "original"), objectID('a'), objectID('b')})},
        {"restoreDroppedStash",
         {"_0"},
         Command::restoreDroppedStash(RecoveryStashRestore{objectID('c'), activity})},
        {"restoreRecoveryIndex",
         {"_0"},
         Command::restoreRecoveryIndex(RecoveryIndexRestore{
             .entries = {RecoveryIndexEntry{
                 .path = RepositoryPath::fromText("a.txt"), .mode = "100644", .objectID = objectID('d')}},
             .intentToAddPaths = {RepositoryPath::fromText("b.txt")}})},
    };
}

// Further values whose derived properties depend on a payload rather than on the case alone.
std::vector<Row> payloadDependentRows() {
    // Shared by the normal and set-upstream rows, so that these differ in mode and credentials but
    // not in target.
    const PushTarget pushTarget{reference("refs/heads/topic"), remoteBranch("push-remote", "topic")};
    // The key lists stay empty because only the derived-property test reads these rows, and it
    // does not look at keys. They probe single choices: fetching all remotes gives no remote name,
    // push is destructive with the flags false, true but not with both false, and reset is
    // destructive in soft and mixed mode as well as hard. The pushTag row borrows its target from
    // representatives(); std::get throws std::bad_variant_access if position 14 holds another
    // case.
    return {
        {"fetchTarget",
         {},
         Command::fetchTarget(FetchTarget::all(), true, silent),
         std::nullopt,
         false,
         silent},
        {"fetchTarget",
         {},
         Command::fetchTarget(FetchTarget::remote(remote("origin")), false, interactive),
         "origin"},
        {"pushTarget", {}, Command::pushTarget(pushTarget, PushMode::normal(), interactive), "push-remote"},
        {"pushTarget",
         {},
         Command::pushTarget(pushTarget, PushMode::setUpstream(), silent),
         "push-remote",
         false,
         silent},
        {"push", {}, Command::push("origin", "topic", false, true), std::nullopt, true},
        {"push", {}, Command::push(std::nullopt, std::nullopt, false, false)},
        {"reset", {}, Command::reset("HEAD~1", ResetMode::soft), std::nullopt, true},
        {"reset", {}, Command::reset("HEAD~1", ResetMode::mixed), std::nullopt, true},
        {"commit", {}, Command::commit("Plain", false, std::nullopt)},
        {"pushTag",
         {},
         Command::pushTag(std::get<Command::PushTag>(representatives()[14].command.value).target,
                          interactive),
         "tags-remote"},
        {"pullTarget",
         {},
         Command::pullTarget(PullTarget{remoteBranch("pull-remote", "main"), PullStrategy::merge},
                             interactive),
         "pull-remote"},
        {"forcePushTarget", {}, Command::forcePushTarget(forcePush(), interactive), "force-remote", true},
        {"pushMergedCommit", {}, Command::pushMergedCommit(mergedCommitPush(), interactive), "merge-remote"},
    };
}

// Returns the keys in the object's own iteration order. The round-trip test compares them with a
// sorted list, so it counts on JSON objects iterating in sorted key order.
std::vector<std::string> memberKeys(const JSON& object) {
    std::vector<std::string> keys;
    for (auto member = object.begin(); member != object.end(); ++member) {
        keys.push_back(member.key());
    }
    return keys;
}

// Passes only if decoding throws a DecodingError. Any other exception type leaves this function
// and is reported by the test framework. An absent kind or an empty description switches off that
// part of the check.
void expectDecodingFails(std::string_view text, std::optional<Kind> kind, std::string_view description = {}) {
    try {
        (void)decodeJSONText<Command>(text);
        // Reached only when decoding succeeded. ADD_FAILURE records the failure without ending the
        // test, so a caller's loop goes on to its next text.
        ADD_FAILURE() << "decoded " << text;
    } catch (const DecodingError& error) {
        if (kind) {
            EXPECT_EQ(error.kind, *kind) << text;
        }
        if (!description.empty()) {
            EXPECT_EQ(error.description, description) << text;
        }
    }
}

// The three checks work together: as many rows as variant alternatives, and each row's index equal
// to its position, means that no case is missing or listed twice.
TEST(RepositoryCommandTests, RepresentativesCoverEveryCaseInDeclarationOrder) {
    const auto rows = representatives();
    // The count is stated twice, for the table and for the variant, so adding an alternative
    // without a row fails here at once.
    ASSERT_EQ(rows.size(), 55U);
    ASSERT_EQ(std::variant_size_v<Command::Value>, 55U);
    for (std::size_t position = 0; position < rows.size(); ++position) {
        // If two rows were swapped, both positions would fail, each naming the row found there.
        EXPECT_EQ(rows[position].command.value.index(), position) << rows[position].caseName;
    }
}

TEST(RepositoryCommandTests, EveryCaseEncodesUnderItsNameWithItsLabelsAndDecodesBackEqual) {
    // Collects the decoded values to show at the end that no two cases collapse into one.
    std::unordered_set<Command> decodedCommands;
    for (const auto& row : representatives()) {
        const JSON json = JSONEncoder().encode(row.command);
        // Exactly one top-level key is allowed. This is an ASSERT because the lookup by case name
        // below depends on that key being there.
        ASSERT_EQ(memberKeys(json), std::vector<std::string>{row.caseName});
        // Sorts a copy, because the row is const, so the table may list its keys in any order.
        std::vector<std::string> expectedKeys = row.keys;
        std::sort(expectedKeys.begin(), expectedKeys.end());
        EXPECT_EQ(memberKeys(json.at(row.caseName)), expectedKeys) << row.caseName;

        // Goes through text rather than the JSON value above, so writing and parsing are covered
        // along with the conversion.
        const Command decoded = decodeJSONText<Command>(encodeJSONText(row.command));
        EXPECT_EQ(decoded, row.command) << row.caseName;
        // Equal commands must have equal hashes, or unordered containers would treat them as
        // different keys. The reverse is not required, so hashes of different commands are not
        // compared.
        EXPECT_EQ(std::hash<Command>{}(decoded), std::hash<Command>{}(row.command)) << row.caseName;
        decodedCommands.insert(decoded);
    }
    // A smaller number would mean that two rows decoded to equal commands, for example if equality
    // ignored which case is held.
    EXPECT_EQ(decodedCommands.size(), 55U);
}

TEST(RepositoryCommandTests, PayloadsKeepTheirOwnFormsInsideTheCase) {
    // Pins the exact text, so renaming a key or changing a nested form fails here even when
    // encoder and decoder still agree with each other. The selection keeps its own object under
    // "_0" instead of being merged with "cached".
    EXPECT_EQ(encodeJSONText(Command::applyPatch(PatchSelection{"p", true}, false)),
              R"({"applyPatch":{"_0":{"patch":"p","reverse":true},"cached":false}})");
    // A case without payload still writes an empty object, which the decoder in turn requires.
    EXPECT_EQ(encodeJSONText(Command::mergeContinue()), R"({"mergeContinue":{}})");
    // A path is written as its bytes, not as text: "ab" becomes 97 and 98.
    EXPECT_EQ(encodeJSONText(Command::stage(paths({"ab"}))), R"({"stage":{"paths":[{"bytes":[97,98]}]}})");
    // The nested choice uses the same shape as the command itself, a single key holding an object.
    EXPECT_EQ(encodeJSONText(Command::fetchTarget(FetchTarget::all(), false, silent)),
              R"({"fetchTarget":{"_0":{"all":{}},"credentials":"silent","prune":false}})");
    // The file URL is written as a percent-encoded string, so the space in "/tmp/a b" becomes %20.
    EXPECT_EQ(
        encodeJSONText(Command::addConfigurationFileValue(FileURL::fromPath("/tmp/a b").value(), "k", "v")),
        R"({"addConfigurationFileValue":{"fileURL":"file:///tmp/a%20b","key":"k","value":"v"}})");
}

// In the literals here, each \xE9 is followed by a dot, a space or a backslash. A hex escape takes
// in every hex digit after it, so a letter from a to f placed straight after one would change the
// byte.
TEST(RepositoryCommandTests, PatchBytesSurviveTheJournalFormByteForByte) {
    // A Latin-1 file: "é" is the single byte 0xE9, which is not UTF-8.
    const std::string patch = "diff --git a/caf\xE9.txt b/caf\xE9.txt\n--- a/caf\xE9.txt\n+++ b/caf\xE9.txt\n"
                              "@@ -1 +1 @@\n-caf\xE9\n+caf\xE9 au lait\n";
    // The exact text written for such a patch is not pinned here; what counts is that the same
    // bytes come back.
    const Command command = Command::applyPatch(PatchSelection{patch, false}, true);
    const std::string text = encodeJSONText(command, JSONDateForm::iso8601);
    const Command decoded = decodeJSONText<Command>(text, JSONDateForm::iso8601);
    // Stops the test before std::get, which would throw if decoding had produced another case.
    ASSERT_TRUE(std::holds_alternative<Command::ApplyPatch>(decoded.value));
    // Compares the raw patch first, so a damaged byte shows up in the patch itself and not just as
    // two unequal commands.
    EXPECT_EQ(std::get<Command::ApplyPatch>(decoded.value).selection.patch, patch);
    EXPECT_EQ(decoded, command);

    // Valid UTF-8 keeps the plain text form.
    const Command utf8 = Command::applyPatch(PatchSelection{"+caf\xC3\xA9\n", true}, false);
    EXPECT_EQ(encodeJSONText(utf8),
              "{\"applyPatch\":{\"_0\":{\"patch\":\"+caf\xC3\xA9\\n\",\"reverse\":true},"
              "\"cached\":false}}");
    EXPECT_EQ(decodeJSONText<Command>(encodeJSONText(utf8)), utf8);
}

TEST(RepositoryCommandTests, AbsentOptionalsAreLeftOutAndReadBackAbsentFromMissingOrNull) {
    // Each entry gives a command, the text it must encode to, and the same text with explicit
    // nulls. The last two entries also show the write mode: it is absent when left at its default
    // and written as "mode":"add" otherwise. The add entry has no absent optional, so its two
    // texts are the same.
    const struct {
        Command command;
        std::string expected;
        std::string withNulls;
    } cases[] = {
        {Command::commit("m", false, std::nullopt), R"({"commit":{"amend":false,"message":"m"}})",
         R"({"commit":{"amend":false,"message":"m","identity":null}})"},
        {Command::createBranch("b", std::nullopt, false), R"({"createBranch":{"checkout":false,"name":"b"}})",
         R"({"createBranch":{"checkout":false,"name":"b","startPoint":null}})"},
        {Command::createTag("t", std::nullopt, std::nullopt), R"({"createTag":{"name":"t"}})",
         R"({"createTag":{"name":"t","target":null,"message":null}})"},
        {Command::stashPush(std::nullopt, false), R"({"stashPush":{"includeUntracked":false}})",
         R"({"stashPush":{"includeUntracked":false,"message":null}})"},
        {Command::fetch(std::nullopt, false), R"({"fetch":{"prune":false}})",
         R"({"fetch":{"prune":false,"remote":null}})"},
        {Command::pull(std::nullopt, std::nullopt, false), R"({"pull":{"rebase":false}})",
         R"({"pull":{"rebase":false,"remote":null,"branch":null}})"},
        {Command::push(std::nullopt, std::nullopt, false, false),
         R"({"push":{"forceWithLease":false,"setUpstream":false}})",
         R"({"push":{"forceWithLease":false,"setUpstream":false,"remote":null,"branch":null}})"},
        {Command::setUpstream(reference("refs/heads/a"), std::nullopt),
         R"({"setUpstream":{"local":"refs/heads/a"}})",
         R"({"setUpstream":{"local":"refs/heads/a","upstream":null}})"},
        {Command::lfsPull(std::nullopt), R"({"lfsPull":{}})", R"({"lfsPull":{"remote":null}})"},
        {Command::setConfiguration("k", std::nullopt, ConfigurationScope::local),
         R"({"setConfiguration":{"key":"k","scope":"local"}})",
         R"({"setConfiguration":{"key":"k","scope":"local","value":null}})"},
        {Command::setConfiguration("k", "v", ConfigurationScope::global, ConfigurationWriteMode::add),
         R"({"setConfiguration":{"key":"k","mode":"add","scope":"global","value":"v"}})",
         R"({"setConfiguration":{"key":"k","mode":"add","scope":"global","value":"v"}})"},
    };
    for (const auto& testCase : cases) {
        // Encoding must drop the key altogether; null is accepted on reading but is not what gets
        // written.
        EXPECT_EQ(encodeJSONText(testCase.command), testCase.expected);
        EXPECT_EQ(decodeJSONText<Command>(testCase.expected), testCase.command) << testCase.expected;
        EXPECT_EQ(decodeJSONText<Command>(testCase.withNulls), testCase.command) << testCase.withNulls;
    }

    // Here the absence is checked by looking up the key, so the nested merge target does not have
    // to be spelled out as text.
    const Command startMerge =
        Command::startMerge(mergeTarget(), MergeMode::fastForwardWhenPossible, std::nullopt);
    const JSON json = JSONEncoder().encode(startMerge);
    EXPECT_FALSE(json.at("startMerge").contains("message"));
    // Decodes straight from the JSON value, a route that the text-based checks above do not take.
    EXPECT_EQ(JSONDecoder().decode<Command>(json), startMerge);
}

TEST(RepositoryCommandTests, DecodingIgnoresUnknownMembersButNeedsExactlyOneCaseKey) {
    EXPECT_EQ(decodeJSONText<Command>(R"({"mergeContinue":{"extra":1}})"), Command::mergeContinue());
    // Only recognised case keys are counted, so an unknown key beside a known one does no harm,
    // while an unknown key alone counts as none.
    EXPECT_EQ(decodeJSONText<Command>(R"({"mergeContinue":{},"unknownCase":{}})"), Command::mergeContinue());
    EXPECT_EQ(decodeJSONText<Command>(R"({"lfsInstall":{"local":true,"global":false}})"),
              Command::lfsInstall(true));

    // In turn: two known keys, no key, a key with the wrong letter case, and an unknown key. That
    // makes two, zero, zero and zero recognised keys, and each must give the same error
    // description.
    for (const auto* text : {R"({"fetch":{"prune":true},"pull":{"rebase":false}})", R"({})",
                             R"({"Fetch":{"prune":true}})", R"({"unknownCase":{}})"}) {
        expectDecodingFails(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
    // A command wrapped in an array fails on the outer type. Only the kind is checked here, not
    // the wording.
    expectDecodingFails(R"([{"fetch":{"prune":true}}])", Kind::typeMismatch);
}

// The path checks tell absent from unusable. A missing key is reported at the object that should
// hold it, so omitting "cached" gives "applyPatch", whereas a null or malformed value is reported
// at the member itself, as in "applyPatch.cached".
TEST(RepositoryCommandTests, DecodingFailsOnAMissingRequiredOrMalformedPayload) {
    const struct {
        const char* text;
        // Left empty where only the location of the failure is checked, as for the null payload of
        // mergeContinue.
        std::optional<Kind> kind;
        // The keys leading to the failure, outermost first and joined by dots.
        const char* path;
    } cases[] = {
        // A case without payload still needs an object.
        {R"({"mergeContinue":null})", std::nullopt, "mergeContinue"},
        {R"({"mergeContinue":"x"})", Kind::typeMismatch, "mergeContinue"},
        // The unlabelled payload is found under "_0" only.
        {R"({"applyPatch":{"selection":{"patch":"p","reverse":false},"cached":true}})", Kind::keyNotFound,
         "applyPatch"},
        {R"({"applyPatch":{"_0":{"patch":"p","reverse":false}}})", Kind::keyNotFound, "applyPatch"},
        {R"({"applyPatch":{"_0":{"patch":"p","reverse":false},"cached":null}})", Kind::valueNotFound,
         "applyPatch.cached"},
        {R"({"stashDrop":{}})", Kind::keyNotFound, "stashDrop"},
        {R"({"fetchTarget":{"_0":{"all":{}},"prune":true}})", Kind::keyNotFound, "fetchTarget"},
        {R"({"fetchTarget":{"_0":{"all":{}},"prune":true,"credentials":"Silent"}})", Kind::dataCorrupted,
         "fetchTarget.credentials"},
        {R"({"commit":{"message":"m","amend":1}})", Kind::typeMismatch, "commit.amend"},
        {R"({"moveVerifiedTag":{"reference":"refs/tags/bad..name","expectedObjectID":"1","newObjectID":"2"}})",
         Kind::dataCorrupted, "moveVerifiedTag.reference"},
        {R"({"setUpstream":{"local":"refs/heads/a","upstream":"main"}})", Kind::dataCorrupted,
         "setUpstream.upstream"},
        {R"({"addConfigurationFileValue":{"fileURL":"https://example.com/config","key":"k","value":"v"}})",
         Kind::dataCorrupted, "addConfigurationFileValue.fileURL"},
    };
    // A row that fails does not stop the loop, so one run reports all rows that are wrong.
    for (const auto& testCase : cases) {
        try {
            (void)decodeJSONText<Command>(testCase.text);
            ADD_FAILURE() << "decoded " << testCase.text;
        } catch (const DecodingError& error) {
            if (testCase.kind) {
                EXPECT_EQ(error.kind, *testCase.kind) << testCase.text;
            }
            // Checked for every row, including the one that leaves the kind open.
            EXPECT_EQ(error.pathText(), testCase.path) << testCase.text;
        }
    }
}

TEST(RepositoryCommandTests, DerivedPropertiesFollowTheCaseAndItsPayload) {
    // Not const, because the payload-dependent rows are appended before the loop.
    auto rows = representatives();
    const auto extra = payloadDependentRows();
    rows.insert(rows.end(), extra.begin(), extra.end());
    for (const auto& row : rows) {
        const auto name = row.command.remoteName();
        // Turns the remote name into an optional string so it can be compared with the row. An
        // absent name stays distinct from an empty one.
        EXPECT_EQ(name ? std::optional<std::string>(name->rawValue()) : std::nullopt, row.remoteName)
            << row.caseName;
        EXPECT_EQ(row.command.isDestructive(), row.isDestructive) << row.caseName;
        EXPECT_EQ(row.command.credentialInteractionPolicy(), row.credentials) << row.caseName;
    }
}

TEST(RepositoryCommandTests, CommandsDifferingInAnyPayloadFieldAreUnequal) {
    // Each pair differs in one respect: a credentials policy, a flag, an absent value against an
    // empty one, the order of paths, or the case itself. The absent against empty pairs matter
    // because fetch with no remote and fetch with "" must not be taken for the same command.
    const std::pair<Command, Command> pairs[] = {
        {Command::fetchTarget(FetchTarget::all(), true, silent),
         Command::fetchTarget(FetchTarget::all(), true, interactive)},
        {Command::fetchTarget(FetchTarget::all(), true, silent),
         Command::fetchTarget(FetchTarget::all(), false, silent)},
        {Command::commit("m", false, std::nullopt), Command::commit("m", false, GitIdentity{"", ""})},
        {Command::stage(paths({"a", "b"})), Command::stage(paths({"b", "a"}))},
        {Command::fetch(std::nullopt, false), Command::fetch("", false)},
        // Same payload shape, different case.
        {Command::submoduleUpdate(paths({"m"}), true), Command::submoduleSync(paths({"m"}), true)},
        {Command::cherryPickAbort(), Command::revertAbort()},
    };
    for (const auto& [first, second] : pairs) {
        // Prints both commands as JSON, since the pairs carry no label of their own.
        EXPECT_NE(first, second) << encodeJSONText(first) << " vs " << encodeJSONText(second);
        // Guards against an equality that is simply false for everything, which would satisfy the
        // check above. The copy is a separate object, so comparing addresses would not pass
        // either.
        EXPECT_EQ(first, Command(first));
    }
}

} // namespace repository_command_tests
} // namespace vandrel
