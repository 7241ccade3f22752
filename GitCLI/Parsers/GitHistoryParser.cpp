#include "GitCLI/Parsers/GitHistoryParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>

namespace vandrel::GitHistoryParser {
namespace {

constexpr std::size_t historyFieldCount = 9;

GitObjectIDList parentIDs(std::string_view field) {
    GitObjectIDList parents;
    for (const std::string_view piece : splitBytes(field, ' ')) {
        if (!piece.empty()) {
            parents.push_back(GitObjectID{decodedText(piece)});
        }
    }
    return parents;
}

// Decorations are separated by ", "; the space (never a line break) around each is dropped.
std::vector<std::string> decorations(std::string_view field) {
    std::vector<std::string> names;
    if (field.empty()) {
        return names;
    }
    const std::string text = decodedText(field);
    for (std::string_view piece : splitBytes(text, ',')) {
        const std::size_t start = piece.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            continue;
        }
        piece = piece.substr(start, piece.find_last_not_of(" \t") - start + 1);
        names.emplace_back(piece);
    }
    return names;
}

SignatureStatus signatureStatus(std::string_view field) {
    return enumerationFromRawValue<SignatureStatus>(field).value_or(SignatureStatus::unknown);
}

// A missing final NUL still leaves the start of the last field.
std::optional<CommitSummary> commitOf(SeparatedRecord& record) {
    if (record.unterminatedTail && !record.unterminatedTail->empty()) {
        record.fields.push_back(*record.unterminatedTail);
    }
    return parseRecord(record.fields);
}

} // namespace

std::optional<CommitSummary> parseRecord(const std::vector<std::string_view>& fields) {
    if (fields.size() < historyFieldCount - 1) {
        return std::nullopt;
    }
    const std::string objectID(trimWhitespaceAndNewlines(decodedText(fields[0])));
    if (objectID.empty()) {
        return std::nullopt;
    }
    std::optional<Date> committedAt;
    if (fields.size() >= historyFieldCount) {
        committedAt = parseUnixDate(fields[8]);
    }
    return CommitSummary::make(
        GitObjectID{objectID}, parentIDs(fields[1]), decodedText(fields[2]), decodedText(fields[3]),
        parseUnixDate(fields[4]).value_or(Date::fromUnixSeconds(0)), decorations(fields[5]),
        decodedText(fields[6]), signatureStatus(fields[7]), committedAt);
}

std::vector<CommitSummary> parse(std::string_view bytes) {
    // Sized once from the record marks: a page is held for as long as it is shown, and growth by
    // doubling would leave up to half of it unused.
    std::vector<CommitSummary> commits;
    commits.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), recordSeparator)));
    SeparatedRecordReader reader(bytes, historyFieldCount);
    while (auto record = reader.next()) {
        if (auto commit = commitOf(*record)) {
            commits.push_back(std::move(*commit));
        }
    }
    return commits;
}

void RecordStream::append(std::string_view bytes) {
    // What lies before the reading position is done with; it goes once it is most of the buffer.
    if (position_ > 0 && position_ * 2 >= buffer_.size()) {
        buffer_.erase(0, position_);
        position_ = 0;
    }
    buffer_.append(bytes);
}

void RecordStream::endOfOutput() {
    ended_ = true;
}

bool RecordStream::isExhausted() const {
    return ended_ && !onSeparator_ &&
           std::string_view(buffer_).find(recordSeparator, position_) == std::string_view::npos;
}

// Follows SeparatedRecordReader step by step, waiting wherever its next step would look past the
// bytes that have arrived.
bool RecordStream::takeRecord(std::optional<CommitSummary>& commit) {
    const std::string_view bytes(buffer_);
    if (!onSeparator_) {
        const std::size_t separator = bytes.find(recordSeparator, position_);
        if (separator == std::string_view::npos) {
            // Nothing of these bytes belongs to a record.
            position_ = bytes.size();
            return false;
        }
        position_ = separator;
        onSeparator_ = true;
    }
    // A record made only of line breaks is no record.
    while (true) {
        const std::size_t content = bytes.find_first_not_of("\r\n", position_ + 1);
        if (content == std::string_view::npos) {
            if (ended_) {
                onSeparator_ = false;
                position_ = bytes.size();
            }
            return false;
        }
        if (bytes[content] != recordSeparator) {
            break;
        }
        position_ = content;
    }
    std::size_t end = position_ + 1;
    for (std::size_t field = 0; field < historyFieldCount; ++field) {
        const std::size_t nul = bytes.find('\0', end);
        if (nul == std::string_view::npos) {
            end = bytes.size();
            if (!ended_) {
                return false;
            }
            break;
        }
        end = nul + 1;
    }
    SeparatedRecordReader reader(bytes.substr(position_, end - position_), historyFieldCount);
    std::optional<SeparatedRecord> record = reader.next();
    commit = record ? commitOf(*record) : std::nullopt;
    position_ = end;
    onSeparator_ = false;
    return true;
}

} // namespace vandrel::GitHistoryParser

namespace vandrel {

std::vector<RebaseCommit> parseSeparatedRecords(std::string_view bytes) {
    std::vector<RebaseCommit> commits;
    SeparatedRecordReader reader(bytes, 2);
    while (auto record = reader.next()) {
        // A missing final NUL still leaves the subject as a (possibly empty) last piece.
        if (record->unterminatedTail) {
            record->fields.push_back(*record->unterminatedTail);
        }
        if (record->fields.size() < 2) {
            continue;
        }
        const std::string objectID(trimWhitespaceAndNewlines(decodedText(record->fields[0])));
        if (objectID.empty()) {
            continue;
        }
        commits.push_back(
            RebaseCommit{.objectID = GitObjectID{objectID}, .subject = decodedText(record->fields[1])});
    }
    return commits;
}

} // namespace vandrel
