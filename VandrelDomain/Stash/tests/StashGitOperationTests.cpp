/*
 * Pins the JSON form of the stash operations, the private index commands nested in them and the
 * two object structs that go with them. Helpers build sample values, and the expected texts are
 * put together by hand from the same constants. A table test sends its cases through encoding,
 * decoding and a hash set, while the later tests give the decoder hand-written JSON to settle what
 * it accepts and which error kind it raises. No Git command runs here.
 */
#include "VandrelDomain/Stash/StashGitOperation.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace stash_git_operation_tests {

using Operation = StashGitOperation;
using Command = StashPrivateIndexCommand;

// Two different IDs of 40 digits, so that mixing up a tree and its parent changes the text. Both
// must stay above entryJSON, whose initialiser reads b40, because globals in one source file are
// initialised from top to bottom.
const std::string a40(40, 'a');
const std::string b40(40, 'b');

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// Mode, ID and stage are repeated by hand in entryJSON, so the two must change together.
StashIndexEntry entry(std::string_view bytes) {
    return StashIndexEntry{.path = path(bytes), .mode = "100755", .objectID = GitObjectID{b40}, .stage = 0};
}

// The untracked path is the single byte 0xFF, which is not valid UTF-8, so the sample survives a
// round trip only if paths travel as bytes.
StashObjectPreparation samplePreparation() {
    return StashObjectPreparation{.head = GitObjectID{a40},
                                  .indexEntries = {entry("x")},
                                  .trackedPaths = {path("x")},
                                  .untrackedPaths = {path("\xff")},
                                  .worktreeEntries = {entry("x")},
                                  .untrackedEntries = {entry("\xff")},
                                  .message = "On main: work"};
}

// The text of entry("x"), with keys in alphabetical order and the path as byte values, where x is
// 120.
const std::string entryJSON =
    R"({"mode":"100755","objectID":")" + b40 + R"(","path":{"bytes":[120]},"stage":0})";

TEST(StashGitOperationTests, EachCaseHasItsDomainJSONForm) {
    // A case without payload becomes an empty object, an unlabelled payload goes under _0, and an
    // absent optional loses its key: ReadTree without an ID gives {"readTree":{}}. Keys are
    // expected in alphabetical order, whatever the order of the fields in C++.
    const std::vector<std::pair<Operation, std::string>> cases{
        {Operation{Operation::IndexEntries{}}, R"({"indexEntries":{}})"},
        {Operation{Operation::TreeEntries{GitObjectID{a40}}}, R"({"treeEntries":{"_0":")" + a40 + R"("}})"},
        {Operation{Operation::Parents{GitObjectID{a40}}}, R"({"parents":{"_0":")" + a40 + R"("}})"},
        {Operation{Operation::ContentsOverview{
             DiffComparison{DiffComparison::Commit{std::nullopt, GitObjectID{a40}}}}},
         R"({"contentsOverview":{"_0":{"commit":{"commit":")" + a40 + R"("}}}})"},
        {Operation{Operation::IntentToAdd{path("\xff")}}, R"({"intentToAdd":{"_0":{"bytes":[255]}}})"},
        {Operation{Operation::IntentToAddPaths{}}, R"({"intentToAddPaths":{}})"},
        {Operation{Operation::IndexFlags{}}, R"({"indexFlags":{}})"},
        {Operation{Operation::FileMode{}}, R"({"fileMode":{}})"},
        {Operation{Operation::Attributes{path("a")}}, R"({"attributes":{"_0":{"bytes":[97]}}})"},
        {Operation{Operation::ConvertedBlob{path("a"), {0, 13, 10, 255}, true}},
         R"({"convertedBlob":{"bytes":[0,13,10,255],"path":{"bytes":[97]},"write":true}})"},
        {Operation{Operation::BatchAttributes{{path("a"), path("\xff")}}},
         R"({"batchAttributes":{"_0":[{"bytes":[97]},{"bytes":[255]}]}})"},
        {Operation{Operation::BatchConvertedBlobs{{path("a")}, true}},
         R"({"batchConvertedBlobs":{"paths":[{"bytes":[97]}],"write":true}})"},
        {Operation{Operation::PrepareObjects{samplePreparation()}},
         R"({"prepareObjects":{"_0":{"head":")" + a40 + R"(","indexEntries":[)" + entryJSON +
             R"(],"message":"On main: work","trackedPaths":[{"bytes":[120]}],"untrackedEntries":[)" +
             R"({"mode":"100755","objectID":")" + b40 +
             R"(","path":{"bytes":[255]},"stage":0}],"untrackedPaths":[{"bytes":[255]}],"worktreeEntries":[)" +
             entryJSON + R"(]}}})"},
        {Operation{Operation::Publish{GitObjectID{a40}, "On main: work"}},
         R"({"publish":{"message":"On main: work","objectID":")" + a40 + R"("}})"},
        {Operation{Operation::Apply{GitObjectID{a40}, false}},
         R"({"apply":{"objectID":")" + a40 + R"(","restoreIndex":false}})"},
        {Operation{Operation::Cleanup{GitObjectID{a40}, {path("a"), path("b")}, true}},
         R"({"cleanup":{"head":")" + a40 + R"(","paths":[{"bytes":[97]},{"bytes":[98]}],"worktree":true}})"},
        {Operation{Operation::PrivateIndex{Command{Command::ReadTree{std::nullopt}}}},
         R"({"privateIndex":{"_0":{"readTree":{}}}})"},
        {Operation{Operation::PrivateIndex{Command{Command::ReadTree{GitObjectID{a40}}}}},
         R"({"privateIndex":{"_0":{"readTree":{"_0":")" + a40 + R"("}}}})"},
        {Operation{Operation::PrivateIndex{Command{Command::ReplaceEntries{{path("x")}, {entry("x")}, 64}}}},
         R"({"privateIndex":{"_0":{"replaceEntries":{"entries":[)" + entryJSON +
             R"(],"objectIDLength":64,"paths":[{"bytes":[120]}]}}}})"},
        {Operation{Operation::PrivateIndex{Command{Command::Add{{path("x")}, true}}}},
         R"({"privateIndex":{"_0":{"add":{"paths":[{"bytes":[120]}],"trackedOnly":true}}}})"},
        {Operation{Operation::PrivateIndex{Command{Command::WriteTree{}}}},
         R"({"privateIndex":{"_0":{"writeTree":{}}}})"},
        {Operation{Operation::PrivateIndex{
             Command{Command::CommitTree{GitObjectID{a40}, {GitObjectID{b40}, GitObjectID{a40}}, "m"}}}},
         R"({"privateIndex":{"_0":{"commitTree":{"message":"m","parents":[")" + b40 + R"(",")" + a40 +
             R"("],"tree":")" + a40 + R"("}}}})"},
    };
    // Shows that equality and hash tell the cases apart, even TreeEntries and Parents, which carry
    // the same ID. An operation equal to an earlier one would leave the set smaller than the
    // table.
    std::unordered_set<Operation> distinct;
    for (const auto& [operation, text] : cases) {
        EXPECT_EQ(encodeJSONText(operation), text);
        // Turning the exception into a failure that names the text lets the loop go on to the
        // remaining cases.
        try {
            EXPECT_EQ(decodeJSONText<Operation>(text), operation) << text;
        } catch (const DecodingError& error) {
            ADD_FAILURE() << text << ": " << error.what();
        }
        distinct.insert(operation);
    }
    EXPECT_EQ(distinct.size(), cases.size());
}

TEST(StashGitOperationTests, DecodingCountsOnlyCaseKeysAndNeedsEveryPayloadLabel) {
    // Two known keys count as two, while an empty object and an unknown key both count as zero, so
    // all three end in the same message.
    for (const auto* text : {R"({"fileMode":{},"indexFlags":{}})", R"({})", R"({"stash":{}})"}) {
        expectDecodingFails<Operation>(text, DecodingError::Kind::typeMismatch,
                                       "Invalid number of keys found, expected one.");
    }
    expectDecodingFails<Command>(R"({"writeTree":{},"readTree":{}})", DecodingError::Kind::typeMismatch,
                                 "Invalid number of keys found, expected one.");
    // Extra keys are ignored beside the case key and inside its payload, so note does not raise
    // the count to two.
    EXPECT_EQ(decodeJSONText<Operation>(R"({"fileMode":{"ignored":1},"note":"x"})"),
              Operation{Operation::FileMode{}});

    // Errors inside a payload keep their own kind: a missing label is keyNotFound, a string in
    // place of a bool is typeMismatch, and 256, one more than a byte holds, is dataCorrupted.
    expectDecodingFails<Operation>(R"({"publish":{"objectID":"a"}})", DecodingError::Kind::keyNotFound);
    expectDecodingFails<Operation>(R"({"apply":{"objectID":"a","restoreIndex":"yes"}})",
                                   DecodingError::Kind::typeMismatch);
    expectDecodingFails<Operation>(R"({"convertedBlob":{"path":{"bytes":[]},"bytes":[256],"write":false}})",
                                   DecodingError::Kind::dataCorrupted);
    // This ID is required, unlike that of ReadTree, for which the same empty payload is valid.
    expectDecodingFails<Operation>(R"({"treeEntries":{}})", DecodingError::Kind::keyNotFound);
}

TEST(StashPreparedObjectsTests, UntrackedCommitIsOptional) {
    const StashPreparedObjects withoutUntracked{
        .index = GitObjectID{a40}, .worktree = GitObjectID{b40}, .untracked = std::nullopt};
    const std::string text = encodeJSONText(withoutUntracked);
    EXPECT_EQ(text, R"({"index":")" + a40 + R"(","worktree":")" + b40 + R"("})");
    EXPECT_EQ(decodeJSONText<StashPreparedObjects>(text), withoutUntracked);
    // An explicit null reads the same as a missing key, though the encoder writes the missing
    // form.
    EXPECT_EQ(
        decodeJSONText<StashPreparedObjects>(R"({"index":"i","worktree":"w","untracked":null})").untracked,
        std::nullopt);

    auto withUntracked = withoutUntracked;
    withUntracked.untracked = GitObjectID{a40};
    EXPECT_EQ(decodeJSONText<StashPreparedObjects>(encodeJSONText(withUntracked)), withUntracked);
    EXPECT_NE(withUntracked, withoutUntracked);
}

TEST(StashObjectPreparationTests, JSONRoundTripKeepsPathBytesAndEveryList) {
    const auto preparation = samplePreparation();
    const auto decoded = decodeJSONText<StashObjectPreparation>(encodeJSONText(preparation));
    EXPECT_EQ(decoded, preparation);
    // Comparing with a literal byte keeps this check independent of the equality operator.
    EXPECT_EQ(decoded.untrackedEntries.at(0).path.bytes, "\xff");
}

} // namespace stash_git_operation_tests
} // namespace vandrel
