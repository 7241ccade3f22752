/*
 * Checks the shared building blocks for reading Git output: splitting at a byte, validating
 * reference names and object IDs, and reading ID lines and short commit records. The first tests
 * use fixed strings to mark where input is accepted, skipped or refused. The last one puts the
 * separator byte into real commit and tag messages and reads them back through the commit, rebase,
 * history and reference parsers, which must agree on the number of entries.
 */
#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "GitCLI/Parsers/GitReferenceParser.hpp"
#include "TestSupport/TemporaryRepository.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace git_output_records_tests {

using namespace std::string_literals;
using testing::TemporaryRepository;

const std::string fullID(40, 'a');

TEST(GitOutputRecordsTests, SplitBytesKeepsInnerEmptyPiecesButNotTheOneAfterAFinalSeparator) {
    EXPECT_TRUE(splitBytes("", '\0').empty());
    // The closing NUL ends "b" and starts no further piece, so output with and without a final
    // separator gives the same list.
    EXPECT_EQ(splitBytes("a\0\0b\0"s, '\0'), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(splitBytes("a\0b"s, '\0'), (std::vector<std::string_view>{"a", "b"}));
}

TEST(GitOutputRecordsTests, ValidatedReferenceNameAcceptsOnlyFullNamesUnderGitsRules) {
    for (const std::string_view accepted :
         {"refs/heads/main", "refs/remotes/origin/feature/x", "refs/tags/v1"}) {
        EXPECT_TRUE(validatedReferenceName(accepted)) << accepted;
    }
    // Some of these are names Git itself allows, such as refs/notes/x and HEAD, but just full
    // names under heads, remotes and tags pass. The .lock ending is refused in a middle part as
    // well as at the end.
    for (const std::string_view refused :
         {"refs/heads/x.lock", "refs/heads/x.lock/y", "refs/heads/a..b", "refs/heads/a@{1}",
          "refs/heads/a//b", "refs/heads/.hidden", "refs/heads/x/", "refs/heads/x.", "refs/heads/a:b",
          "refs/notes/x", "HEAD", "main", "refs/heads/a b", "refs/heads/a\x7f", "refs/heads/a~1",
          "refs/heads/a[b"}) {
        EXPECT_FALSE(validatedReferenceName(refused)) << refused;
    }
}

TEST(GitOutputRecordsTests, NormalizedFullObjectIDLowersFullNamesAndRefusesAnythingElse) {
    // Upper-case digits are lowered, so equal IDs compare equal as text. Lengths 40 and 64 are the
    // hex forms of SHA-1 and SHA-256.
    EXPECT_EQ(normalizedFullObjectID(std::string(40, 'A')), std::string(40, 'a'));
    EXPECT_EQ(normalizedFullObjectID(std::string(64, '0')), std::string(64, '0'));
    // Lengths one off are refused, as is a non-hex digit at the right length. The ID with a line
    // break shows that nothing is trimmed.
    for (const std::string& refused : {std::string(39, 'a'), std::string(41, 'a'), std::string(63, 'a'),
                                       std::string(39, 'a') + "g", fullID + "\n", std::string()}) {
        EXPECT_FALSE(normalizedFullObjectID(refused)) << refused;
    }
}

TEST(GitOutputRecordsTests, ParseObjectIDLinesIsAllOrNothing) {
    const std::string upper(40, 'B');
    // Blank lines are skipped, and the carriage return before a line feed is not part of the ID.
    EXPECT_EQ(parseObjectIDLines(fullID + "\n\n" + upper + "\r\n"),
              (std::vector<std::string>{fullID, std::string(40, 'b')}));
    // One bad line discards the good one before it, so a caller never gets part of a list.
    EXPECT_FALSE(parseObjectIDLines(fullID + "\nabc\n"));
    // No output is a valid empty list, distinct from the empty optional of a refusal.
    EXPECT_EQ(parseObjectIDLines(""), std::vector<std::string>());
}

TEST(GitOutputRecordsTests, ParseCommitRecordsReadsRecordsAndRefusesIncompleteOnes) {
    const auto commits =
        parseCommitRecords("\x1e" + fullID + "\0first\0\n"s + "\x1e\n\x1e" + fullID + "\0\0\n"s);
    ASSERT_TRUE(commits);
    ASSERT_EQ(commits->size(), 2u);
    EXPECT_EQ((*commits)[0].subject, "first");
    EXPECT_EQ((*commits)[1].subject, "");
    EXPECT_EQ(parseCommitRecords("")->size(), 0u);
    // The subject has no closing NUL, so the record counts as cut off and the whole result is
    // refused.
    EXPECT_FALSE(parseCommitRecords("\x1e" + fullID + "\0only one\n"s));
    // The literal is split because a hex escape takes in each hex digit that follows, and
    // "abc1234" begins with such digits.
    EXPECT_FALSE(parseCommitRecords("\x1e"
                                    "abc1234\0subject\0\n"s));
    // The byte FF is not valid UTF-8 and becomes the replacement character, encoded as EF BF BD.
    EXPECT_EQ(parseCommitRecords("\x1e" + fullID + "\0bad \xff\0\n"s)->at(0).subject, "bad \xEF\xBF\xBD");
}

// A commit message is outside input: any fetched commit may hold the record separator in its subject.
TEST(GitOutputRecordsTests, SeparatorInsideSubjectNeitherHidesNorSplitsCommits) {
    auto repository = TemporaryRepository::create();
    const std::string first = repository.commitEmpty("before");
    // The subject ends in a separator and a full object ID, just like the start of a record, so a
    // careless split would report a fourth commit.
    const std::string marked = repository.commitEmpty("odd \x1e subject \x1e" + fullID);
    const std::string last = repository.commitEmpty("after");

    const auto records =
        parseCommitRecords(repository.git({"log", "--date-order", "--no-show-signature", "-n", "10",
                                           "--skip=0", std::string(shortCommitFormatArgument), "HEAD"}));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].objectID.text(), last);
    EXPECT_EQ((*records)[1].objectID.text(), marked);
    EXPECT_EQ((*records)[1].subject, "odd \x1e subject \x1e" + fullID);
    EXPECT_EQ((*records)[2].objectID.text(), first);

    const auto rebaseList = parseSeparatedRecords(
        repository.git({"log", "-n", "10", std::string(shortCommitFormatArgument), "HEAD"}));
    ASSERT_EQ(rebaseList.size(), 3u);
    EXPECT_EQ(rebaseList[1].subject, "odd \x1e subject \x1e" + fullID);

    const auto history = GitHistoryParser::parse(repository.git(
        {"log", "--date-order", "--decorate=full", "--no-show-signature", "-n", "10", "--skip=0",
         std::string(GitHistoryParser::formatArgument), "--ignore-missing", "HEAD"}));
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].objectID.text(), marked);
    EXPECT_EQ(history[1].subject, "odd \x1e subject \x1e" + fullID);
    EXPECT_EQ(history[2].objectID.text(), first);

    repository.createTag("marked", marked, "tag \x1e note");
    const auto references = GitReferenceParser::parse(repository.git(
        {"for-each-ref", std::string(GitReferenceParser::formatArgument), "refs/heads", "refs/tags"}));
    // Git sorts by full name, so refs/heads/main comes first and the tag second.
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[1].fullName, "refs/tags/marked");
    EXPECT_EQ(references[1].sync.tipSubject, "tag \x1e note");
}

} // namespace git_output_records_tests
} // namespace vandrel
