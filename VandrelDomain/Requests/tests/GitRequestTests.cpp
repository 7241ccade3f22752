/*
 * Holds GitRequest to its JSON form and to its pairing with GitResponse. One table,
 * representatives(), supplies a sample request for each case together with the case's name,
 * payload keys and answering response; the tests walk that table to check case order, encoding,
 * hashing and pairing. Stash operations and compare reads have no fixed answer in the table,
 * because the payload picks it, so the pairing test lists their steps separately. The remaining
 * tests use hand-written JSON or single requests for decoding errors, distinctness and the failure
 * raised for a mismatched response. Row order must match the case order.
 */
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Requests/GitResponsePairing.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel {
namespace git_request_tests {

using Kind = DecodingError::Kind;
using Request = GitRequest;
using Answer = GitResponse::Case;
// Both policies appear among the table's credential payloads, so the round trip is tried with
// either value.
constexpr auto interactive = CredentialInteractionPolicy::interactive;
constexpr auto silent = CredentialInteractionPolicy::silent;

// Repeats one digit forty times, the length of a SHA-1 name in hex: objectID('a') is forty letters
// a. Callers pass only 1 to 9 and a to f, and different digits give different ids, which keeps
// payloads apart.
GitObjectID objectID(char digit) {
    return GitObjectID{std::string(40, digit)};
}
// For paths the tests know to be good: value() throws when there is no URL, so a bad path stops
// the test instead of slipping through as an empty value.
FileURL fileURL(std::string_view path) {
    return FileURL::fromPath(path).value();
}
// The URL is the same for each remote name, so two destinations built here differ in the remote
// alone.
TagPushDestination destination(std::string_view remoteName) {
    return TagPushDestination{remote(remoteName), "https://example.com/app.git"};
}
// Shared by the diffOverview row and by the stash step ContentsOverview, which are both answered
// by a diff overview.
DiffComparison commitComparison() {
    return DiffComparison{DiffComparison::Commit{objectID('1'), objectID('2')}};
}
// Four rows carry this same range: mergeBase, rebaseReplayCount, rebaseMergeCommitCount and
// rebaseCommits. The first three have it as their whole payload, so only the case tells those
// requests apart.
RebaseRangeRequest rebaseRange() {
    return RebaseRangeRequest{.sourceObjectID = objectID('3'), .targetObjectID = objectID('4')};
}
// The counterpart for merges, used by mergeBases, mergeIncomingCount and mergeIncomingCommits. Its
// two ids differ from those of rebaseRange(), so a payload taken from the wrong range would show
// up in a comparison.
MergeRangeRequest mergeRange() {
    return MergeRangeRequest{.destinationObjectID = objectID('5'), .incomingObjectID = objectID('6')};
}

// What the tests expect of one request case. The table is built afresh on each call of
// representatives(), so a test may not rely on addresses of rows from another call.
struct Row {
    // Serves two checks: it must equal what caseName() returns and also be the single outer key of
    // the encoded request.
    std::string caseName;
    // The payload keys of the encoded case.
    std::vector<std::string> keys;
    // The sample itself; the other fields are expectations about it.
    Request request;
    // The response case that answers it; none where the payload decides.
    std::optional<Answer> answer;
};

// One request per case in declaration order, payloads differing from case to case.
std::vector<Row> representatives() {
    // The local branch is called reviewed and the remote one main, so that mixing up the two sides
    // of the push would change the value.
    const auto pushTarget =
        PushTarget{reference("refs/heads/reviewed"), RemoteBranchTarget{remote("origin"), branch("main")}};
    // A new request case needs a row here at the position of its declaration, and the two counts
    // of 76 in the coverage test must grow with it. Keys are listed in the order in which the JSON
    // object yields them, which is alphabetical with "_0" first, and not in the order of the
    // factory's arguments: forcePushRemoteObjectID takes destination, reference, credentials but
    // lists credentials, destination, reference. Leave the answer empty only where the payload
    // picks the response, as for stashOperation and compareRead; the pairing test must then cover
    // those payloads itself.
    return {
        {"automaticFetch",
         {"_0"},
         Request::automaticFetch(AutomaticFetchContext::make(
             fileURL("/home/dev/app"), fileURL("/home/dev/app/.git"), remote("origin"),
             reference("refs/heads/main"), reference("refs/remotes/origin/main"),
             "https://example.com/app.git", {"+refs/heads/*:refs/remotes/origin/*"}, "fingerprint", true)),
         Answer::completed},
        {"automaticFetchConfiguration", {}, Request::automaticFetchConfiguration(), Answer::configuration},
        {"automaticFetchStatus", {}, Request::automaticFetchStatus(), Answer::status},
        {"automaticFetchURLs",
         {"_0"},
         Request::automaticFetchURLs(remote("upstream")),
         Answer::automaticFetchURLs},
        {"version", {}, Request::version(), Answer::version},
        {"clone",
         {"_0"},
         Request::clone(CloneRequest{.remoteURL = "https://example.com/app.git",
                                     .destinationURL = fileURL("/home/dev/clone"),
                                     .branch = "main",
                                     .recurseSubmodules = true}),
         Answer::completed},
        {"status", {"includeIgnored"}, Request::status(true), Answer::status},
        {"ignoreCommonDirectory", {}, Request::ignoreCommonDirectory(), Answer::ignoreCommonDirectory},
        {"checkIgnored",
         {"_0"},
         Request::checkIgnored(RepositoryPath::fromText("build/out.o")),
         Answer::boolean},
        {"branchDeletionWorktrees", {}, Request::branchDeletionWorktrees(), Answer::branchDeletionWorktrees},
        {"branchDeletionCount",
         {"_0"},
         Request::branchDeletionCount(
             BranchDeletionCountRequest{objectID('7'), {objectID('8'), objectID('9')}}),
         Answer::count},
        {"branchDeletionRemoteMapping",
         {"_0"},
         Request::branchDeletionRemoteMapping(reference("refs/heads/topic")),
         Answer::branchDeletionRemoteMapping},
        {"branchDeletionRemoteObjectID",
         {"_0", "credentials"},
         Request::branchDeletionRemoteObjectID(
             BranchRemoteDeletionCandidate{.sourceReference = reference("refs/heads/gone"),
                                           .sourceObjectID = objectID('a'),
                                           .remote = remote("origin"),
                                           .reference = reference("refs/heads/gone"),
                                           .trackingReference = reference("refs/remotes/origin/gone"),
                                           .destination = destination("origin")},
             silent),
         Answer::branchDeletionRemoteObjectID},
        {"references", {}, Request::references(), Answer::references},
        {"stashes", {}, Request::stashes(), Answer::stashes},
        {"stashOperation",
         {"_0"},
         Request::stashOperation(StashGitOperation{StashGitOperation::Parents{objectID('b')}}),
         std::nullopt},
        {"compareRead",
         {"_0"},
         Request::compareRead(CompareGitRead{CompareGitRead::Overview{objectID('c'), objectID('d')}}),
         std::nullopt},
        {"remotes", {}, Request::remotes(), Answer::remotes},
        {"tagDetails", {"_0"}, Request::tagDetails(reference("refs/tags/v1")), Answer::tagDetails},
        {"prepareTagObject",
         {"_0"},
         Request::prepareTagObject(
             TagCreationRequest{.name = "v2",
                                .preview = TagCreationPreview{.targetObjectID = objectID('e'),
                                                              .signingRequired = false,
                                                              .annotationSigningRequired = true},
                                .annotation = "Release 2"}),
         Answer::tagDetails},
        {"tagObjectDirectory", {}, Request::tagObjectDirectory(), Answer::tagObjectDirectory},
        {"tagPreparationConfiguration", {}, Request::tagPreparationConfiguration(), Answer::configuration},
        {"tagPeeledObjectID",
         {"_0"},
         Request::tagPeeledObjectID(reference("refs/tags/v3")),
         Answer::objectID},
        {"tagObjectType", {"_0"}, Request::tagObjectType(objectID('f')), Answer::tagObjectType},
        {"tagSigningRequired", {}, Request::tagSigningRequired(), Answer::boolean},
        {"resolveTagCreationTarget", {"_0"}, Request::resolveTagCreationTarget("HEAD~2"), Answer::objectID},
        {"tagPushURLs", {"_0"}, Request::tagPushURLs(remote("tags-remote")), Answer::tagPushURLs},
        {"tagRemoteObjectID",
         {"_0", "credentials"},
         Request::tagRemoteObjectID(
             TagPushTarget{reference("refs/tags/v4"), objectID('1'), destination("tags")}, interactive),
         Answer::tagRemoteObjectID},
        {"forcePushRemoteObjectID",
         {"credentials", "destination", "reference"},
         Request::forcePushRemoteObjectID(destination("force"), reference("refs/heads/forced"), silent),
         Answer::forcePushRemoteObjectID},
        {"remoteTrackingUpdate",
         {"expectedObjectID", "newObjectID", "reference"},
         Request::remoteTrackingUpdate(reference("refs/remotes/origin/main"), objectID('3'), objectID('4')),
         Answer::completed},
        {"anyTrackedPath",
         {"pathspecs"},
         Request::anyTrackedPath({":(top,literal).gitmodules"}),
         Answer::boolean},
        {"lfsFiles", {}, Request::lfsFiles(), Answer::lfsFiles},
        {"submodules", {}, Request::submodules(), Answer::submodules},
        {"history",
         {"_0"},
         Request::history(
             HistoryRequest::make(HistoryScope::reference(reference("refs/heads/main")), 50, 100)),
         Answer::history},
        {"diffOverview",
         {"_0"},
         Request::diffOverview(DiffOverviewRequest{commitComparison()}),
         Answer::diffOverview},
        {"diff",
         {"_0"},
         Request::diff(DiffRequest{.comparison = DiffComparison{DiffComparison::IndexToHEAD{}},
                                   .path = RepositoryPath::fromText("src/main.cpp"),
                                   .context = DiffContext{DiffContext::Lines{5}},
                                   .whitespace = DiffWhitespacePolicy::ignoreAll}),
         Answer::diff},
        {"filePreviewHEAD", {}, Request::filePreviewHEAD(), Answer::filePreviewHEAD},
        {"filePreviewFileMode", {}, Request::filePreviewFileMode(), Answer::boolean},
        {"filePreviewAttributes",
         {"_0"},
         Request::filePreviewAttributes(RepositoryPath::fromText("image.png")),
         Answer::filePreviewAttributes},
        {"filePreviewAutoCRLF", {}, Request::filePreviewAutoCRLF(), Answer::boolean},
        {"filePreviewChanges",
         {"_0"},
         Request::filePreviewChanges(DiffComparison{DiffComparison::WorktreeToIndex{}}),
         Answer::filePreviewChanges},
        {"filePreviewBlobSize", {"_0"}, Request::filePreviewBlobSize(objectID('2')), Answer::count},
        {"filePreviewBlob", {"_0"}, Request::filePreviewBlob(objectID('3')), Answer::blob},
        {"filePreviewRaw",
         {"_0"},
         Request::filePreviewRaw(FilePreviewRawRequest{.before = ByteBuffer{{0x00, 0xff}},
                                                       .after = std::nullopt,
                                                       .oldPath = RepositoryPath::fromText("a.bin"),
                                                       .newPath = std::nullopt,
                                                       .oldMode = "100644",
                                                       .newMode = std::nullopt,
                                                       .context = DiffContext{DiffContext::Lines{3}},
                                                       .whitespace = DiffWhitespacePolicy::visible}),
         Answer::diff},
        {"conflictBlob",
         {"path", "stage"},
         Request::conflictBlob(RepositoryPath::fromText("c.txt"), 2),
         Answer::blob},
        {"conflictIndex",
         {"_0"},
         Request::conflictIndex(RepositoryPath::fromText("c.txt")),
         Answer::conflictIndex},
        {"workingCopyIndex",
         {"_0"},
         Request::workingCopyIndex(RepositoryPath::fromText("w.txt")),
         Answer::conflictIndex},
        {"conflictObject", {"_0"}, Request::conflictObject(objectID('4')), Answer::blob},
        {"conflictWorkingTreeObject",
         {"objectID", "path"},
         Request::conflictWorkingTreeObject(objectID('4'), RepositoryPath::fromText("c.txt")),
         Answer::blob},
        {"conflictResolutionObjectID",
         {"bytes", "path"},
         Request::conflictResolutionObjectID(RepositoryPath::fromText("c.txt"), {'a', '\n'}),
         Answer::objectID},
        {"stageConflictVersion",
         {"mode", "objectID", "path"},
         Request::stageConflictVersion(RepositoryPath::fromText("c.txt"), "100755", objectID('7')),
         Answer::completed},
        {"conflictMarkerSize",
         {"_0"},
         Request::conflictMarkerSize(RepositoryPath::fromText("c.txt")),
         Answer::count},
        {"clearFinishedMerge", {}, Request::clearFinishedMerge(), Answer::completed},
        {"configuration", {}, Request::configuration(), Answer::configuration},
        {"configurationRepositoryDirectory",
         {},
         Request::configurationRepositoryDirectory(),
         Answer::configurationRepositoryDirectory},
        {"configurationFile",
         {"_0"},
         Request::configurationFile(fileURL("/home/dev/.gitconfig")),
         Answer::configuration},
        {"mergeBase", {"_0"}, Request::mergeBase(rebaseRange()), Answer::objectID},
        {"resolveMergeReference",
         {"_0"},
         Request::resolveMergeReference(reference("refs/remotes/origin/feature")),
         Answer::mergeReference},
        {"mergeBases", {"_0"}, Request::mergeBases(mergeRange()), Answer::objectIDs},
        {"mergeIncomingCount", {"_0"}, Request::mergeIncomingCount(mergeRange()), Answer::count},
        {"mergeIncomingCommits",
         {"_0"},
         Request::mergeIncomingCommits(MergeCommitRequest::make(mergeRange(), 20, 40)),
         Answer::mergeCommits},
        {"mergeCommitParents", {"_0"}, Request::mergeCommitParents(objectID('5')), Answer::objectIDs},
        {"rebaseReplayCount", {"_0"}, Request::rebaseReplayCount(rebaseRange()), Answer::count},
        {"rebaseMergeCommitCount", {"_0"}, Request::rebaseMergeCommitCount(rebaseRange()), Answer::count},
        {"rebaseCommits",
         {"_0"},
         Request::rebaseCommits(RebaseCommitRequest::make(rebaseRange(), 25, 0)),
         Answer::rebaseCommits},
        {"verifyCommit", {"_0"}, Request::verifyCommit(objectID('6')), Answer::objectID},
        {"recoveryPatch",
         {"_0"},
         Request::recoveryPatch(RecoveryPatchRequest{
             RecoveryPatchScope::trackedWorktreePaths({RepositoryPath::fromText("kept.txt")})}),
         Answer::blob},
        {"recoveryObjectID",
         {"_0"},
         Request::recoveryObjectID(
             RecoveryObjectIDRequest::hidden(uuid("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"), "original")),
         Answer::objectID},
        {"sparseCheckoutEnabled", {}, Request::sparseCheckoutEnabled(), Answer::boolean},
        {"operationContext", {}, Request::operationContext(), Answer::operationContext},
        {"operationState", {}, Request::operationState(), Answer::operationState},
        {"workingTreeTop", {}, Request::workingTreeTop(), Answer::workingTreeTop},
        {"command",
         {"_0"},
         Request::command(RepositoryCommand::pushTarget(pushTarget, PushMode::setUpstream(), interactive)),
         Answer::completed},
        {"recoveryStagedEntries",
         {"against"},
         Request::recoveryStagedEntriesAgainst(objectID('d')),
         Answer::indexEntries},
        {"recoveryTree",
         {"_0"},
         Request::recoveryTree({RecoveryIndexEntry{
             .path = RepositoryPath::fromText("kept.txt"), .mode = "100644", .objectID = objectID('e')}}),
         Answer::objectID},
        {"conflictMergeFile",
         {"_0"},
         Request::conflictMergeFile(ConflictMergeFileRequest{.currentFile = "/tmp/ours",
                                                             .baseFile = "/tmp/base",
                                                             .otherFile = "/tmp/theirs",
                                                             .currentLabel = "HEAD",
                                                             .baseLabel = "base",
                                                             .otherLabel = "topic",
                                                             .markerSize = 7,
                                                             .style = "merge"}),
         Answer::blob},
    };
}

// Collects the keys in the object's own iteration order without sorting them, so comparisons
// against the result are sensitive to order. An object with no members gives an empty list, which
// is what rows without a payload expect.
std::vector<std::string> memberKeys(const JSON& object) {
    std::vector<std::string> keys;
    for (auto member = object.begin(); member != object.end(); ++member) {
        keys.push_back(member.key());
    }
    return keys;
}

// Ties three things together by position: the row in the table, the alternative in the request's
// variant and the enumerator of Request::Case. Moving a declaration in one of them without the
// others breaks this test.
TEST(GitRequestTests, RepresentativesCoverEveryCaseInDeclarationOrder) {
    const auto rows = representatives();
    // Fatal on purpose, since the loop below indexes by row and means little when a row is missing
    // or extra.
    ASSERT_EQ(rows.size(), 76U);
    // Counts the variant's alternatives at compile time. A case added to the variant but not to
    // the table fails here even though the table still has its 76 rows.
    ASSERT_EQ(std::variant_size_v<Request::Value>, 76U);
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const Request& request = rows[position].request;
        // Row 0 is automaticFetch and must hold alternative 0, row 1 automaticFetchConfiguration
        // alternative 1, and so on to conflictMergeFile at 75.
        EXPECT_EQ(request.value().index(), position) << rows[position].caseName;
        // The cast is meaningful only while the enumerators count up from 0 without gaps in the
        // order of the variant, which is just what this line pins down.
        EXPECT_EQ(request.requestCase(), static_cast<Request::Case>(position)) << rows[position].caseName;
        EXPECT_EQ(request.caseName(), rows[position].caseName);
    }
}

// Checks the encoded shape first and the round trip second. The shape check names the labels
// explicitly, so a label renamed in both directions of the coding is caught although the value
// would still come back equal.
TEST(GitRequestTests, EveryCaseEncodesUnderItsNameWithItsLabelsAndDecodesBackEqual) {
    std::unordered_set<Request> decodedRequests;
    for (const auto& row : representatives()) {
        const JSON json = JSONEncoder().encode(row.request);
        // One outer key and no other. It is an ASSERT because the next line looks the payload up
        // under that name, which fails by exception if the key is absent.
        ASSERT_EQ(memberKeys(json), std::vector<std::string>{row.caseName});
        // A case without a payload still encodes an object, an empty one, so its key list is
        // compared with an empty list.
        EXPECT_EQ(memberKeys(json.at(row.caseName)), row.keys) << row.caseName;

        // Goes through text and not through the JSON value above, so escaping and number
        // formatting are part of the round trip.
        const Request decoded = decodeJSONText<Request>(encodeJSONText(row.request));
        EXPECT_EQ(decoded, row.request) << row.caseName;
        // Equal requests must hash alike, or the set below could hold the same request twice and
        // its size would prove nothing.
        EXPECT_EQ(std::hash<Request>{}(decoded), std::hash<Request>{}(row.request)) << row.caseName;
        decodedRequests.insert(decoded);
    }
    // With 76 rows going in, 76 members coming out means that no two samples compare equal after
    // decoding, including those that carry the same payload.
    EXPECT_EQ(decodedRequests.size(), 76U);
}

// Requests that share an answer or a payload must not be merged, for instance when they serve as
// keys in a set. Each pair here differs in one respect only: the case or a single payload value.
TEST(GitRequestTests, CasesAskingForTheSameInformationStayDistinctValues) {
    EXPECT_EQ(encodeJSONText(Request::status(false)), R"({"status":{"includeIgnored":false}})");
    EXPECT_EQ(encodeJSONText(Request::status(true)), R"({"status":{"includeIgnored":true}})");
    EXPECT_NE(Request::status(false), Request::status(true));
    // Both are answered by the status response, yet the case is part of the value.
    EXPECT_NE(Request::automaticFetchStatus(), Request::status(false));
    EXPECT_EQ(encodeJSONText(Request::automaticFetchStatus()), R"({"automaticFetchStatus":{}})");
    // Neither has a payload and both are answered by a boolean, so the case is the sole difference
    // left.
    EXPECT_NE(Request::filePreviewFileMode(), Request::filePreviewAutoCRLF());
    // Same path and same answering case, conflictIndex; again only the request case separates
    // them.
    EXPECT_NE(Request::conflictIndex(RepositoryPath::fromText("a")),
              Request::workingCopyIndex(RepositoryPath::fromText("a")));
    // Here the case and the path agree and the stage number decides.
    EXPECT_NE(Request::conflictBlob(RepositoryPath::fromText("a"), 1),
              Request::conflictBlob(RepositoryPath::fromText("a"), 2));
}

// Only keys that name a known case are counted. Exactly one must be found, and whatever else the
// object holds does not matter.
TEST(GitRequestTests, DecodingNeedsExactlyOneCaseKeyAndIgnoresOthers) {
    EXPECT_EQ(decodeJSONText<Request>(R"({"references":{}})"), Request::references());
    // A case without a payload looks at none of the members inside its object, so extra content
    // there does no harm.
    EXPECT_EQ(decodeJSONText<Request>(R"({"references":{"anything":[1,2]}})"), Request::references());
    // The object has two keys but one known case, so the count is one and decoding goes on.
    EXPECT_EQ(decodeJSONText<Request>(R"({"stashes":{},"unknownCase":{}})"), Request::stashes());
    // The count is 0 for the empty object, for "Status", since names are case-sensitive, and for
    // "unknownCase"; it is 2 for status beside stashes. Both counts give the same error.
    for (const auto* text : {R"({})", R"({"status":{"includeIgnored":true},"stashes":{}})",
                             R"({"Status":{"includeIgnored":true}})", R"({"unknownCase":{}})"}) {
        expectDecodingFails<Request>(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
}

// Once the case is found, its payload is checked for being an object, for having its labels and
// for the type and content of each value. The error kind tells which of these went wrong.
TEST(GitRequestTests, DecodingFailsOnAMissingOrMalformedPayload) {
    const struct {
        // Outer JSON with exactly one known case, so that the failure comes from the payload and
        // not from the count of keys.
        const char* text;
        // A payload of null gives valueNotFound and an array typeMismatch, even for references,
        // which needs no labels. An absent label gives keyNotFound, a text where a boolean belongs
        // typeMismatch, and a value of the right JSON type with unacceptable content, such as the
        // ref name with two dots, dataCorrupted.
        Kind kind;
    } cases[] = {
        {R"({"references":null})", Kind::valueNotFound},
        {R"({"references":[]})", Kind::typeMismatch},
        {R"({"status":{}})", Kind::keyNotFound},
        {R"({"status":{"includeIgnored":"yes"}})", Kind::typeMismatch},
        // An unlabelled payload is found under "_0" only.
        {R"({"verifyCommit":{"objectID":"abc"}})", Kind::keyNotFound},
        {R"({"conflictBlob":{"path":{"bytes":[97]}}})", Kind::keyNotFound},
        {R"({"conflictBlob":{"stage":1}})", Kind::keyNotFound},
        {R"({"forcePushRemoteObjectID":{"destination":{"remote":"origin","url":"u"},"reference":"refs/heads/a"}})",
         Kind::keyNotFound},
        {R"({"forcePushRemoteObjectID":{"destination":{"remote":"origin","url":"u"},"credentials":"silent"}})",
         Kind::keyNotFound},
        {R"({"tagRemoteObjectID":{"credentials":"silent"}})", Kind::keyNotFound},
        {R"({"branchDeletionRemoteObjectID":{"credentials":"interactive"}})", Kind::keyNotFound},
        {R"({"configurationFile":{"_0":"https://example.com/config"}})", Kind::dataCorrupted},
        {R"({"tagDetails":{"_0":"refs/tags/bad..name"}})", Kind::dataCorrupted},
    };
    // Only the kind is compared here; the descriptions are left free to change.
    for (const auto& testCase : cases) {
        expectDecodingFails<Request>(testCase.text, testCase.kind);
    }
    // Unknown labels beside the required ones are ignored.
    EXPECT_EQ(decodeJSONText<Request>(R"({"tagPushURLs":{"_0":"origin","_1":2}})"),
              Request::tagPushURLs(remote("origin")));
    // Both labels of the credential cases are required.
    const auto tagTarget = encodeJSONText(
        TagPushTarget{reference("refs/tags/v1"), objectID('1'), TagPushDestination{remote("origin"), "u"}});
    // The target is complete and valid, so the missing credentials label alone causes the failure.
    // The table above covers the opposite gap, credentials without "_0".
    expectDecodingFails<Request>(R"({"tagRemoteObjectID":{"_0":)" + tagTarget + "}}", Kind::keyNotFound);
    // The same target with credentials added decodes, which shows that the failure just before was
    // not due to the target's text.
    EXPECT_EQ(decodeJSONText<Request>(R"({"tagRemoteObjectID":{"_0":)" + tagTarget +
                                      R"(,"credentials":"silent"}})"),
              Request::tagRemoteObjectID(TagPushTarget{reference("refs/tags/v1"), objectID('1'),
                                                       TagPushDestination{remote("origin"), "u"}},
                                         silent));
}

// A queued push names the branch the user reviewed: a HEAD moved meanwhile must not decide what is
// published, so the request carries the local reference and keeps it through the journal form.
TEST(GitRequestTests, QueuedPushCarriesItsReviewedLocalReference) {
    // Local and remote names differ, so a push that took its source from the remote branch's name
    // would be noticed.
    const PushTarget target{reference("refs/heads/reviewed"),
                            RemoteBranchTarget{remote("origin"), branch("main")}};
    const Request request =
        Request::command(RepositoryCommand::pushTarget(target, PushMode::normal(), interactive));
    const JSON json = JSONEncoder().encode(request);
    // Spells out the nesting: the request's case, its unlabelled payload, the command's case, its
    // payload, then the field. Each at() throws if its key is missing, so a changed layout fails
    // the test at that level.
    EXPECT_EQ(json.at("command").at("_0").at("pushTarget").at("_0").at("localReference"),
              "refs/heads/reviewed");

    const Request decoded = decodeJSONText<Request>(encodeJSONText(request));
    // std::get throws when the variant holds another alternative, so a request or command decoded
    // as the wrong case ends the test here.
    const auto& command = std::get<Request::Command>(decoded.value()).command;
    const auto& push = std::get<RepositoryCommand::PushTarget>(command.value);
    EXPECT_EQ(push.target.localReference, reference("refs/heads/reviewed"));
    // Both requests push to the same remote branch in the same mode with the same credentials.
    // Only the local reference differs, and that must be enough to make them unequal.
    EXPECT_NE(request, Request::command(RepositoryCommand::pushTarget(
                           PushTarget{reference("refs/heads/other"), target.remoteBranch}, PushMode::normal(),
                           interactive)));
}

// Every request is answered by exactly one case, and every response case answers some request.
TEST(GitRequestPairingTests, EveryRequestAndEveryStepPairsWithOneResponseCase) {
    // Gathers the response cases seen in all three tables of this test; the last check needs the
    // sum of them, so each loop has to add its own.
    std::set<Answer> used;
    for (const auto& row : representatives()) {
        // Skips stashOperation and compareRead, whose answers depend on the payload and are
        // checked step by step below.
        if (row.answer) {
            EXPECT_EQ(answeringResponseCase(row.request), *row.answer) << row.caseName;
            used.insert(*row.answer);
        }
    }

    using Step = StashGitOperation;
    using Index = StashPrivateIndexCommand;
    // There are 21 rows for 17 kinds of step, because PrivateIndex appears once for each of its
    // five commands. Its answer depends on the command inside: ReadTree, ReplaceEntries and Add
    // are answered by completed, WriteTree and CommitTree by an object id. A new step or command
    // needs its own row, or one of the coverage checks after the loop fails.
    const std::pair<Step::Value, Answer> stashSteps[] = {
        {Step::IndexEntries{}, Answer::stashEntries},
        {Step::TreeEntries{objectID('1')}, Answer::stashEntries},
        {Step::Parents{objectID('2')}, Answer::objectIDs},
        {Step::ContentsOverview{commitComparison()}, Answer::diffOverview},
        {Step::IntentToAdd{RepositoryPath::fromText("n.txt")}, Answer::boolean},
        {Step::IntentToAddPaths{}, Answer::stashIntentToAddPaths},
        {Step::IndexFlags{}, Answer::stashIndexFlags},
        {Step::FileMode{}, Answer::boolean},
        {Step::Attributes{RepositoryPath::fromText("a.txt")}, Answer::filePreviewAttributes},
        {Step::ConvertedBlob{RepositoryPath::fromText("b.txt"), {0x61}, true}, Answer::objectID},
        {Step::BatchAttributes{{RepositoryPath::fromText("a.txt")}}, Answer::filePreviewAttributes},
        {Step::BatchConvertedBlobs{{RepositoryPath::fromText("b.txt")}, true}, Answer::objectIDs},
        {Step::PrepareObjects{StashObjectPreparation{objectID('3'), {}, {}, {}, {}, {}, "m"}},
         Answer::stashObjects},
        {Step::Publish{objectID('4'), "message"}, Answer::completed},
        {Step::Apply{objectID('5'), true}, Answer::completed},
        {Step::Cleanup{objectID('6'), {}, false}, Answer::completed},
        {Step::PrivateIndex{Index{Index::ReadTree{std::nullopt}}}, Answer::completed},
        {Step::PrivateIndex{Index{Index::ReplaceEntries{{}, {}, 40}}}, Answer::completed},
        {Step::PrivateIndex{Index{Index::Add{{}, true}}}, Answer::completed},
        {Step::PrivateIndex{Index{Index::WriteTree{}}}, Answer::objectID},
        {Step::PrivateIndex{Index{Index::CommitTree{objectID('7'), {}, "m"}}}, Answer::objectID},
    };
    // Sets and not counters, since the five PrivateIndex rows must count as a single step.
    std::set<std::size_t> stepCases;
    std::set<std::size_t> indexCommands;
    for (const auto& [step, expected] : stashSteps) {
        // The step is wrapped into a full request, so the lookup has to go through the stash
        // payload to find the answer. A failure prints the index of the step's alternative, as
        // steps have no name here.
        EXPECT_EQ(answeringResponseCase(Request::stashOperation(Step{step})), expected) << step.index();
        used.insert(expected);
        stepCases.insert(step.index());
        // Only PrivateIndex holds a further variant; get_if gives null for the other steps, and
        // they add nothing to this set.
        if (const auto* privateIndex = std::get_if<Step::PrivateIndex>(&step)) {
            indexCommands.insert(privateIndex->command.value.index());
        }
    }
    // Proves that the table has at least one row for each step alternative, and the next line does
    // the same for the commands nested in PrivateIndex.
    EXPECT_EQ(stepCases.size(), std::variant_size_v<Step::Value>);
    EXPECT_EQ(indexCommands.size(), std::variant_size_v<Index::Value>);

    const CompareRangeRequest range{.objectIDA = objectID('8'), .objectIDB = objectID('9')};
    // One row per kind of read. The two that yield one object id, ResolveEndpoint and PeelCommit,
    // share an answer, while MergeBases is answered by a list of ids.
    const std::pair<CompareGitRead::Value, Answer> compareReads[] = {
        {CompareGitRead::ResolveEndpoint{CompareEndpoint::reference(reference("refs/heads/a"))},
         Answer::objectID},
        {CompareGitRead::PeelCommit{objectID('a')}, Answer::objectID},
        {CompareGitRead::MergeBases{range}, Answer::objectIDs},
        {CompareGitRead::UniqueCount{range, CompareSide::b}, Answer::count},
        {CompareGitRead::UniqueCommits{
             CompareCommitRequest{.range = range, .side = CompareSide::a, .skip = 0, .limit = 20}},
         Answer::compareCommits},
        {CompareGitRead::Overview{objectID('b'), objectID('c')}, Answer::diffOverview},
    };
    std::set<std::size_t> readCases;
    for (const auto& [read, expected] : compareReads) {
        EXPECT_EQ(answeringResponseCase(Request::compareRead(CompareGitRead{read})), expected)
            << read.index();
        // Needed for the final count: compareCommits is named as an answer only in this table.
        used.insert(expected);
        readCases.insert(read.index());
    }
    // A read added to the variant without a row above makes the set too small and fails here.
    EXPECT_EQ(readCases.size(), std::variant_size_v<CompareGitRead::Value>);

    // Fails when a response case exists that no request is answered by. The request table alone
    // would fall short: stashEntries, stashIntentToAddPaths, stashIndexFlags, stashObjects and
    // compareCommits come in only through the steps and reads.
    EXPECT_EQ(used.size(), std::variant_size_v<GitResponse::Value>);
}

// Two conditions must hold before a payload is handed out: the response has the case the receiver
// names, and that case is the one that answers the request. The three rejected calls break them in
// different ways, and each must raise the same failure with the sentence the caller passed in.
TEST(GitRequestPairingTests, ReceiverTakesOnlyTheAnsweringCaseAndFailsWithItsSentenceOtherwise) {
    const Request request = Request::configuration();
    const GitConfigurationEntry entry{.key = "core.bare",
                                      .value = "false",
                                      .scope = GitConfigurationEntry::Scope::local,
                                      .origin = "file:.git/config"};
    const GitResponse answered = GitResponse::configuration({entry});
    // The good path comes first: the typed payload is returned and its entries are the ones put
    // in, so the rejections below cannot be explained by a function that refuses everything.
    EXPECT_EQ(answeringResponse<GitResponse::Configuration>(request, answered,
                                                            unexpectedConfigurationResponseMessage)
                  .entries,
              std::vector<GitConfigurationEntry>{entry});

    // Runs a call that has to throw. Returning normally is reported as a failure of the test, and
    // an exception of another type is not caught here, so it fails the test as well.
    const auto expectFailure = [&](const auto& take) {
        try {
            take();
            // Records the failure without throwing, so it does not end up in the catch below.
            ADD_FAILURE() << "accepted a response that does not answer the request";
        } catch (const GitCommandFailure& failure) {
            // The failure carries the request that was asked, so a handler can tell which one got
            // the wrong answer.
            EXPECT_EQ(failure.request, request);
            // No exit code is given, as distinct from 0: the mismatch lies in the response and is
            // not an exit status reported by Git.
            EXPECT_EQ(failure.exitCode, std::nullopt);
            // Compares with the literal sentence and not with the constant passed in, so changing
            // the constant's wording fails here too.
            EXPECT_STREQ(failure.what(), "Git returned an unexpected configuration response.");
        }
    };
    // An empty list of another case is still no configuration.
    expectFailure([&] {
        (void)answeringResponse<GitResponse::Configuration>(request, GitResponse::automaticFetchURLs({}),
                                                            unexpectedConfigurationResponseMessage);
    });
    // This form names no payload type and returns nothing to read, so request and response alone
    // decide. A completed response does not answer a configuration request.
    expectFailure([&] {
        requireAnsweringResponse(request, GitResponse::completed(), unexpectedConfigurationResponseMessage);
    });
    // A receiver expecting a case its request is not answered by gets no payload either.
    expectFailure([&] {
        (void)answeringResponse<GitResponse::Count>(request, GitResponse::count(1),
                                                    unexpectedConfigurationResponseMessage);
    });

    // The request's name is put into the middle of a fixed sentence, so a reader of the message
    // can tell which local read went wrong.
    EXPECT_EQ(unexpectedLocalResponseMessage("references"),
              "Git returned an unexpected local references response.");
}

} // namespace git_request_tests
} // namespace vandrel
