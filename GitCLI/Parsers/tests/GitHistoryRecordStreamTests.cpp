/*
 * Feeds the same git log output to RecordStream in small pieces and to GitHistoryParser::parse as
 * a whole, and expects equal commits from both. readInPieces drains the stream after each append
 * and again once the end of output is announced, because a shortened last record can only be told
 * from an unfinished one at that point. recordCount gives a separate count from
 * SeparatedRecordReader, so records that yield no commit are compared as well.
 */
#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_history_record_stream_tests {

using namespace std::string_literals;

// Builds nine fields: object ID, no parents, name, mail, author time, decoration, subject,
// signature letter and committer time. Passing an empty `end` leaves a record of eight fields.
std::string record(char letter, std::string subject, std::string end = "200\0\n"s) {
    // The literal is broken before 100 because "\0100" would be read as an octal escape instead of
    // a NUL followed by digits.
    return "\x1e"s + std::string(40, letter) +
           "\0\0Ada\0ada@example.invalid\0"
           "100\0refs/heads/main\0"s +
           subject + "\0N\0"s + end;
}

struct Reading {
    std::vector<CommitSummary> commits;
    std::size_t records = 0;
};

// Feeds the output in pieces of `pieceSize` bytes, taking every record that is ready after each piece.
Reading readInPieces(const std::string& output, std::size_t pieceSize) {
    Reading reading;
    GitHistoryParser::RecordStream stream;
    const auto takeReady = [&] {
        std::optional<CommitSummary> commit;
        while (stream.takeRecord(commit)) {
            // Counted before looking at the commit, since a record can be taken and still leave it
            // empty.
            ++reading.records;
            if (commit) {
                reading.commits.push_back(*commit);
            }
        }
    };
    for (std::size_t start = 0; start < output.size(); start += pieceSize) {
        stream.append(std::string_view(output).substr(start, pieceSize));
        takeReady();
    }
    // Having no bytes left is not the end: even for empty output the stream waits for endOfOutput.
    EXPECT_FALSE(stream.isExhausted());
    stream.endOfOutput();
    takeReady();
    EXPECT_TRUE(stream.isExhausted());
    return reading;
}

std::size_t recordCount(const std::string& output) {
    std::size_t count = 0;
    // Nine is the number of fields that record() writes with its default end.
    SeparatedRecordReader reader(output, 9);
    while (reader.next()) {
        ++count;
    }
    return count;
}

TEST(GitHistoryRecordStreamTests, ReadsOutputInAnyPiecesExactlyAsTheWholeIsRead) {
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"empty", ""},
        {"plain", record('a', "first") + record('b', "second") + record('c', "third")},
        {"separator inside a subject", record('a', "one\x1etwo") + record('b', "\x1e")},
        {"bytes before the first record and line-break-only records",
         "warning\n"s + record('a', "first") + "\x1e\r\n\n" + record('b', "second")},
        {"a record that names no commit",
         record('a', "first") + "\x1e\0\0\0\0\0\0\0\0\0\n"s + record('b', "x")},
        {"a last record with eight fields", record('a', "first") + record('b', "last", "")},
        {"a last record cut inside a field",
         record('a', "first") + "\x1e"s + std::string(40, 'b') + "\0par"s},
        {"a last record of only its separator", record('a', "first") + "\x1e"},
    };
    for (const auto& [name, output] : outputs) {
        SCOPED_TRACE(name);
        const std::vector<CommitSummary> whole = GitHistoryParser::parse(output);
        // Size 1 cuts inside each field, and the last size hands over the whole output at once.
        // The max keeps the step above zero when the output is empty.
        for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64},
                                            std::max<std::size_t>(output.size(), 1)}) {
            SCOPED_TRACE(pieceSize);
            const Reading reading = readInPieces(output, pieceSize);
            EXPECT_EQ(reading.commits, whole);
            EXPECT_EQ(reading.records, recordCount(output));
        }
    }
}

TEST(GitHistoryRecordStreamTests, HoldsARecordBackUntilItsLastFieldHasArrived) {
    const std::string output = record('a', "first") + record('b', "second");
    GitHistoryParser::RecordStream stream;
    std::optional<CommitSummary> commit;
    // Everything of the first record but the NUL after its committer time.
    const std::size_t firstEnd = output.find('\x1e', 1);
    // Each record here is 100 bytes, so firstEnd is 100 and this piece is bytes 0 to 97, ending in
    // "200". Without the NUL at 98 the time could still gain digits.
    stream.append(std::string_view(output).substr(0, firstEnd - 2));
    EXPECT_FALSE(stream.takeRecord(commit));
    stream.append(std::string_view(output).substr(firstEnd - 2));
    ASSERT_TRUE(stream.takeRecord(commit));
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->subject, "first");
    EXPECT_EQ(commit->committedAt, Date::fromUnixSeconds(200));
    ASSERT_TRUE(stream.takeRecord(commit));
    EXPECT_EQ(commit->subject, "second");
    EXPECT_FALSE(stream.takeRecord(commit));
    // Both records are taken, but endOfOutput was not called, so more could follow.
    EXPECT_FALSE(stream.isExhausted());
}

} // namespace git_history_record_stream_tests
} // namespace vandrel
