/*
 * Sends one GitResponse of each case through JSON text and back, then pins down the edges of that
 * format. A response is encoded as an object with a single key, the case name, whose value is
 * another object holding the payload under "_0". The table built by representatives() drives the
 * first test, which ties row position, variant index, Case value and case name together. The later
 * tests cover absent payloads, the error kind for malformed text, the full byte range and the
 * state of a response after a move. They share no state, so they can run in any order.
 */
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel {
namespace git_response_tests {

using Kind = DecodingError::Kind;
using Response = GitResponse;

// Repeats one hex digit forty times, the length of a SHA-1 object ID in text. Giving rows
// different digits keeps their IDs unequal, so a payload that ends up under the wrong case is
// noticed.
GitObjectID objectID(char digit) {
    return GitObjectID{std::string(40, digit)};
}
// Unwraps the result with value(), so the path has to be one that fromPath accepts. The callers
// here pass absolute paths that end in a slash.
FileURL folder(std::string_view path) {
    return FileURL::fromPath(path).value();
}

// One response per case in declaration order, with its case name; payloads differ from case to case.
std::vector<std::pair<std::string, Response>> representatives() {
    // Shared by the three stash rows that need a path: stashEntries, stashIntentToAddPaths and
    // stashIndexFlags.
    const RepositoryPath path = RepositoryPath::fromText("dir/file.txt");
    // Two branch fields are filled in so the round trip has something to lose. A status left as
    // constructed could still compare equal after a decoder had dropped its fields.
    RepositoryStatus status;
    status.branch.headName = "main";
    status.branch.aheadCount = 2;
    // A row's position is part of what is tested. A new case needs its row at the same place as
    // its alternative in the variant, because a row inserted elsewhere shifts the ones after it
    // and their index checks fail.
    return {
        {"configurationRepositoryDirectory",
         Response::configurationRepositoryDirectory(folder("/repo/.git/"))},
        {"automaticFetchURLs",
         Response::automaticFetchURLs({"https://example.com/a.git", "ssh://host/a.git"})},
        {"version", Response::version(SemanticVersion{.major = 2, .minor = 45, .patch = 1})},
        {"status", Response::status(status)},
        {"ignoreCommonDirectory", Response::ignoreCommonDirectory(folder("/repo/.git/common/"))},
        {"branchDeletionWorktrees",
         Response::branchDeletionWorktrees({BranchDeletionWorktree{.path = "/repo",
                                                                   .head = objectID('2'),
                                                                   .branch = reference("refs/heads/main"),
                                                                   .isBare = false}})},
        {"branchDeletionRemoteMapping", Response::branchDeletionRemoteMapping(BranchDeletionRemoteMapping{
                                            .reference = reference("refs/heads/topic"),
                                            .upstreamRemote = "origin",
                                            .upstreamReference = reference("refs/heads/topic"),
                                            .pushRemote = std::nullopt,
                                            .pushReference = std::nullopt})},
        {"forcePushRemoteObjectID", Response::forcePushRemoteObjectID(objectID('3'))},
        {"branchDeletionRemoteObjectID", Response::branchDeletionRemoteObjectID(objectID('0'))},
        {"references", Response::references({})},
        {"stashes", Response::stashes({})},
        {"stashEntries", Response::stashEntries({StashIndexEntry{
                             .path = path, .mode = "100644", .objectID = objectID('4'), .stage = 0}})},
        {"stashObjects", Response::stashObjects(StashPreparedObjects{
                             .index = objectID('5'), .worktree = objectID('6'), .untracked = std::nullopt})},
        {"stashIntentToAddPaths", Response::stashIntentToAddPaths({path})},
        {"stashIndexFlags", Response::stashIndexFlags({StashIndexFlags{.path = path, .flags = 0x4000}})},
        {"remotes", Response::remotes({})},
        {"tagDetails", Response::tagDetails(TagDetails{.reference = reference("refs/tags/v1"),
                                                       .objectID = objectID('7'),
                                                       .objectType = TagObjectType::tag,
                                                       .targetObjectID = objectID('8'),
                                                       .targetType = TagObjectType::commit,
                                                       .annotation = "Release",
                                                       .taggerName = "Dev",
                                                       .createdAt = Date{700000000}})},
        {"tagObjectDirectory", Response::tagObjectDirectory(folder("/repo/.git/objects/"))},
        {"tagObjectType", Response::tagObjectType(TagObjectType::tree)},
        {"tagPushURLs", Response::tagPushURLs({"https://example.com/push.git"})},
        {"tagRemoteObjectID", Response::tagRemoteObjectID(objectID('9'))},
        {"lfsFiles", Response::lfsFiles({})},
        {"submodules", Response::submodules({})},
        {"history", Response::history({})},
        {"diffOverview", Response::diffOverview(DiffOverview{})},
        {"diff", Response::diff(DiffDocument::make("diff --git a/x b/x\n", {}))},
        {"filePreviewHEAD", Response::filePreviewHEAD(objectID('a'))},
        {"filePreviewAttributes", Response::filePreviewAttributes({})},
        {"filePreviewChanges", Response::filePreviewChanges({})},
        {"blob", Response::blob({0x00, 0x7f, 0x80, 0xff})},
        {"conflictIndex", Response::conflictIndex(
                              {ConflictIndexEntry{.stage = 2, .mode = "100644", .objectID = objectID('b')}})},
        {"configuration",
         Response::configuration({GitConfigurationEntry{.key = "user.name",
                                                        .value = "Dev",
                                                        .scope = GitConfigurationEntry::Scope::global,
                                                        .origin = "file:/home/dev/.gitconfig"}})},
        {"objectID", Response::objectID(objectID('c'))},
        {"objectIDs", Response::objectIDs({objectID('d'), objectID('e')})},
        {"mergeReference", Response::mergeReference(
                               MergeResolvedReference{.reference = reference("refs/remotes/origin/feature"),
                                                      .referenceObjectID = objectID('f'),
                                                      .commitObjectID = objectID('f')})},
        {"mergeCommits", Response::mergeCommits({MergeCommit{.objectID = objectID('1'), .subject = "Add"}})},
        {"compareCommits",
         Response::compareCommits({CompareCommit{.objectID = objectID('2'), .subject = "Fix"}})},
        {"boolean", Response::boolean(true)},
        {"count", Response::count(3)},
        {"rebaseCommits", Response::rebaseCommits({})},
        {"operationContext", Response::operationContext(
                                 RepositoryOperationContext{.kind = RepositoryOperationKind::merge,
                                                            .phase = RepositoryOperationContextPhase::paused,
                                                            .origin = RepositoryOperationOrigin::external,
                                                            .branchReference = reference("refs/heads/main"),
                                                            .originalHEAD = objectID('3'),
                                                            .targetReference = std::nullopt,
                                                            .targetObjectID = std::nullopt,
                                                            .currentCommitObjectID = std::nullopt,
                                                            .currentCommitSubject = std::nullopt,
                                                            .step = std::nullopt,
                                                            .total = std::nullopt,
                                                            .merge = std::nullopt})},
        {"operationState",
         Response::operationState(RepositoryOperationState{RepositoryOperationState::Rebasing{2, 5}})},
        {"workingTreeTop", Response::workingTreeTop(folder("/repo/"))},
        {"completed", Response::completed()},
        {"indexEntries",
         Response::indexEntries({RecoveryIndexEntry{.path = RepositoryPath::fromText("a.txt"),
                                                    .mode = std::nullopt,
                                                    .objectID = GitObjectID{std::string(40, '0')}}},
                                {RepositoryPath::fromText("b.txt")})},
    };
}

// Walks the table once and checks each row in three steps: its position against the variant and
// the enum, the shape of its JSON, and its equality and hash after a trip through text.
TEST(GitResponseTests, EveryCaseEncodesUnderItsNameAndDecodesBackEqual) {
    const auto rows = representatives();
    // The two counts are pinned separately, so a new alternative fails here until both the table
    // and the numbers are updated. They are ASSERTs because the loop below would only report
    // confusing mismatches if the table and the variant had different lengths.
    ASSERT_EQ(rows.size(), 45U);
    ASSERT_EQ(std::variant_size_v<Response::Value>, 45U);
    // Collects the decoded values rather than the originals, so the size check after the loop also
    // speaks for what the decoder produced.
    std::unordered_set<Response> decodedResponses;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const auto& [caseName, response] = rows[position];
        // For example, "version" is the third row, so it must hold variant index 2, and the next
        // check expects Case value 2 as well. Reordering either the variant or the enum alone
        // breaks one of the two.
        EXPECT_EQ(response.value().index(), position) << caseName;
        EXPECT_EQ(response.responseCase(), static_cast<Response::Case>(position)) << caseName;
        EXPECT_EQ(response.caseName(), caseName);

        // Encodes to a JSON value first so that the keys can be inspected without depending on how
        // the text is laid out.
        const JSON json = JSONEncoder().encode(response);
        ASSERT_EQ(json.size(), 1U) << caseName;
        // Stops the test here if the key is absent, because the next check looks the key up with
        // at().
        ASSERT_TRUE(json.contains(caseName)) << caseName;
        // Every payload sits under "_0"; `completed` has none.
        EXPECT_EQ(json.at(caseName).size(), caseName == "completed" ? 0U : 1U) << caseName;

        // This trip goes through text rather than reusing the JSON value above, so writing and
        // parsing are covered too.
        const Response decoded = decodeJSONText<Response>(encodeJSONText(response));
        EXPECT_EQ(decoded, response) << caseName;
        // Equal values must hash equally, or the unordered set would fail to find a response that
        // it holds.
        EXPECT_EQ(std::hash<Response>{}(decoded), std::hash<Response>{}(response)) << caseName;
        decodedResponses.insert(decoded);
    }
    // A smaller set would mean that two cases compare equal. Rows such as references, stashes and
    // remotes are all built from {}, so the case itself has to take part in the comparison.
    EXPECT_EQ(decodedResponses.size(), 45U);
}

// Fixes the exact text for payloads that may be absent. The encoder leaves "_0" out, while the
// decoder takes both a missing "_0" and an explicit null as absent.
TEST(GitResponseTests, OptionalPayloadsAreLeftOutAndReadBackAbsent) {
    EXPECT_EQ(encodeJSONText(Response::count(3)), R"({"count":{"_0":3}})");
    EXPECT_EQ(encodeJSONText(Response::completed()), R"({"completed":{}})");
    EXPECT_EQ(encodeJSONText(Response::filePreviewHEAD(std::nullopt)), R"({"filePreviewHEAD":{}})");
    EXPECT_EQ(decodeJSONText<Response>(R"({"filePreviewHEAD":{}})"), Response::filePreviewHEAD(std::nullopt));
    EXPECT_EQ(decodeJSONText<Response>(R"({"filePreviewHEAD":{"_0":null}})"),
              Response::filePreviewHEAD(std::nullopt));
    // An optional struct payload follows the same rule as the optional object ID above.
    EXPECT_EQ(decodeJSONText<Response>(R"({"operationContext":{}})"),
              Response::operationContext(std::nullopt));
    EXPECT_EQ(encodeJSONText(Response::workingTreeTop(std::nullopt)), R"({"workingTreeTop":{}})");
    // A case without a payload ignores whatever its object contains, so neither "_0" nor an
    // unknown member makes decoding fail.
    EXPECT_EQ(decodeJSONText<Response>(R"({"completed":{"_0":1,"extra":true}})"), Response::completed());

    // Two absent object IDs of different cases are different answers.
    EXPECT_NE(Response::tagRemoteObjectID(std::nullopt), Response::forcePushRemoteObjectID(std::nullopt));
    // The text must keep the two apart as well. Both inner objects are empty, which leaves the
    // outer key as the only difference.
    EXPECT_NE(encodeJSONText(Response::tagRemoteObjectID(std::nullopt)),
              encodeJSONText(Response::forcePushRemoteObjectID(std::nullopt)));
    EXPECT_NE(Response::filePreviewHEAD(std::nullopt), Response::filePreviewHEAD(objectID('1')));
}

// Pins the error kind as well as the failure, since callers can tell the kinds apart.
TEST(GitResponseTests, DecodingRefusesAMissingPayloadAndAnythingButOneCaseKey) {
    // The payload of count is required, so the empty object that filePreviewHEAD accepts is an
    // error here.
    expectDecodingFails<Response>(R"({"count":{}})", Kind::keyNotFound);
    // A number of the wrong form counts as corrupted data, whereas the number given for a boolean
    // on the next line is a type mismatch: 1 is not read as true.
    expectDecodingFails<Response>(R"({"count":{"_0":-1.5}})", Kind::dataCorrupted);
    expectDecodingFails<Response>(R"({"boolean":{"_0":1}})", Kind::typeMismatch);
    // 256 is the first value that no longer fits in a byte, so it must be refused rather than
    // wrapped to 0.
    expectDecodingFails<Response>(R"({"blob":{"_0":[256]}})", Kind::dataCorrupted);
    // Although completed reads nothing from its object, the object itself has to be there.
    expectDecodingFails<Response>(R"({"completed":null})", Kind::valueNotFound);
    // Each text has a number of known keys other than one: none in the empty object, two in the
    // second, and none in the last two, where "Count" differs in letter case and "counts" is no
    // case name.
    for (const auto* text : {R"({})", R"({"count":{"_0":1},"boolean":{"_0":true}})", R"({"Count":{"_0":1}})",
                             R"({"counts":{"_0":1}})"}) {
        expectDecodingFails<Response>(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
    // Unknown keys are not counted. "Boolean" with a capital matches no case, which leaves count
    // as the single known key, and decoding succeeds.
    EXPECT_EQ(decodeJSONText<Response>(R"({"count":{"_0":1},"Boolean":{"_0":true}})"), Response::count(1));
}

// Covers all 256 values, including 0 and those above 127, which a detour through signed characters
// or text could damage.
TEST(GitResponseTests, BlobKeepsEveryByteValue) {
    std::vector<std::uint8_t> bytes;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    const Response blob = Response::blob(bytes);
    const Response decoded = decodeJSONText<Response>(encodeJSONText(blob));
    // Checked with ASSERT because std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<Response::Blob>(decoded.value()));
    EXPECT_EQ(std::get<Response::Blob>(decoded.value()).bytes, bytes);
}

// Pins that moving from a response leaves the source equal to the result, so code that still holds
// the source can read its case and payload.
TEST(GitResponseTests, CopiesShareTheCasesAndStayUsableAfterAMove) {
    Response original = Response::automaticFetchURLs({"https://example.com/a.git"});
    const Response moved = std::move(original);
    // No move leaves a response without its case.
    EXPECT_EQ(original, moved); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(original.caseName(), "automaticFetchURLs");
}

} // namespace git_response_tests
} // namespace vandrel
