#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/WorkingTree/RebasePreview.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::GitHistoryParser {

// The log format this parser reads: per commit 0x1E, then object ID, parents, author name, author
// e-mail, author time, decorations, subject, signature letter and committer time, each NUL-ended.
inline constexpr std::string_view formatArgument =
    "--format=%x1e%H%x00%P%x00%an%x00%ae%x00%at%x00%D%x00%s%x00%G?%x00%ct%x00";

// Reads the history read's output (records begun by 0x1E, nine NUL-ended fields each). Records that
// cannot be read are left out; the others keep Git's order.
std::vector<CommitSummary> parse(std::string_view bytes);

// One record's fields, or nothing when it names no commit.
std::optional<CommitSummary> parseRecord(const std::vector<std::string_view>& fields);

// Reads the same output as it arrives, record by record, with exactly the results `parse` gives for
// the whole: a record is taken once its last field has arrived (or the output has ended), so a record
// split across two pieces of output reads as one.
class RecordStream {
public:
    // The next piece of output.
    void append(std::string_view bytes);
    // No more output will come: an unfinished last record is read as `parse` reads it.
    void endOfOutput();

    // Takes the next record into `commit` (nothing for a record that cannot be read, which `parse`
    // leaves out) and returns true; false when the next record needs more output, or once the output
    // has ended and every record was taken.
    bool takeRecord(std::optional<CommitSummary>& commit);

    // The output has ended and every record was taken.
    bool isExhausted() const;

private:
    std::string buffer_;
    // Where reading goes on; either on a record's separator or in bytes that belong to no record.
    std::size_t position_ = 0;
    bool onSeparator_ = false;
    bool ended_ = false;
};

} // namespace vandrel::GitHistoryParser

namespace vandrel {

// Reads the rebase commit list (records begun by 0x1E: object ID, NUL, subject, NUL).
std::vector<RebaseCommit> parseSeparatedRecords(std::string_view bytes);

} // namespace vandrel
