/*
 * Cuts raw Git output into pieces, fields and records and turns them into checked values.
 * Splitting yields views into the caller's bytes, which must therefore outlive the pieces, while
 * decodedText and the object ID functions return strings of their own. SeparatedRecordReader keeps
 * its position between calls and fills each record through readNULEndedFields. The object ID,
 * commit and raw diff readers refuse the whole input for one bad record, whereas the record reader
 * hands an unfinished record on for its caller to judge.
 */
#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

#include <array>
#include <charconv>
#include <limits>

namespace vandrel {

// A separator at the very end yields no empty last piece, but neighbouring separators do yield an
// empty one: with ',' as separator, "a,b," gives "a" and "b", and "a,,b" gives "a", an empty piece
// and "b". Callers that count pieces rely on this.
std::optional<std::string_view> ByteSplitter::next() noexcept {
    if (position_ >= bytes_.size()) {
        return std::nullopt;
    }
    const std::size_t end = bytes_.find(separator_, position_);
    if (end == std::string_view::npos) {
        const std::string_view piece = bytes_.substr(position_);
        position_ = bytes_.size();
        return piece;
    }
    const std::string_view piece = bytes_.substr(position_, end - position_);
    position_ = end + 1;
    return piece;
}

std::vector<std::string_view> splitBytes(std::string_view bytes, char separator) {
    std::vector<std::string_view> pieces;
    ByteSplitter splitter(bytes, separator);
    while (const auto piece = splitter.next()) {
        pieces.push_back(*piece);
    }
    return pieces;
}

// Moves `position` past each NUL it reads. If the bytes run out before `count` fields are
// complete, the rest, possibly empty, becomes the unterminated tail instead of a field, so a
// caller can tell a cut-off field from a complete one.
void readNULEndedFields(std::string_view bytes, std::size_t& position, std::size_t count,
                        SeparatedRecord& record) {
    while (record.fields.size() < count) {
        const std::size_t end = bytes.find('\0', position);
        if (end == std::string_view::npos) {
            record.unterminatedTail = bytes.substr(std::min(position, bytes.size()));
            position = bytes.size();
            return;
        }
        record.fields.push_back(bytes.substr(position, end - position));
        position = end + 1;
    }
}

SeparatedRecordReader::SeparatedRecordReader(std::string_view bytes, std::size_t fieldCount) noexcept
    : bytes_(bytes), fieldCount_(fieldCount) {
    // Without any separator, find gives the largest value and min turns it into the end of the
    // bytes: everything is then leading bytes and next() returns nothing.
    position_ = std::min(bytes.find(recordSeparator), bytes.size());
    leading_ = bytes.substr(0, position_);
}

std::optional<SeparatedRecord> SeparatedRecordReader::next() {
    // position_ stands on a separator here. A record made only of line breaks (left between two
    // separators) is no record at all.
    while (position_ < bytes_.size()) {
        const std::size_t content = bytes_.find_first_not_of("\r\n", position_ + 1);
        if (content == std::string_view::npos) {
            position_ = bytes_.size();
        } else if (bytes_[content] == recordSeparator) {
            position_ = content;
        } else {
            break;
        }
    }
    if (position_ >= bytes_.size()) {
        return std::nullopt;
    }
    std::size_t position = position_ + 1;
    SeparatedRecord record;
    record.fields.reserve(fieldCount_);
    readNULEndedFields(bytes_, position, fieldCount_, record);
    // The search for the next record starts behind the fields just read, so a separator byte
    // inside a field does not begin a record.
    position_ = std::min(bytes_.find(recordSeparator, position), bytes_.size());
    return record;
}

// Refuses spaces, control characters, Git's special characters and any path component ending in
// ".lock" before GitReferenceName::make has the last word.
std::optional<GitReferenceName> validatedReferenceName(std::string_view text) {
    if (containsSpaceOrControlCharacter(text)) {
        return std::nullopt;
    }
    if (text.find_first_of("~^:?*[\\") != std::string_view::npos) {
        return std::nullopt;
    }
    constexpr std::string_view lockSuffix = ".lock";
    std::size_t start = 0;
    // Each component is tested, not just the end of the name: "a.lock/b" fails on its first piece.
    // The loop ends because the last piece sets start to size + 1.
    while (start <= text.size()) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        const std::string_view piece = text.substr(start, slash - start);
        if (piece.size() >= lockSuffix.size() && piece.ends_with(lockSuffix)) {
            return std::nullopt;
        }
        start = slash + 1;
    }
    return GitReferenceName::make(text);
}

std::optional<std::string> normalizedFullObjectID(std::string_view text) {
    if (!isFullObjectID(text)) {
        return std::nullopt;
    }
    std::string lowered(text);
    // Only A to F need lowering, as the check above has already limited the text to a full object
    // ID. IDs that differ only in case therefore compare equal afterwards.
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'F') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

namespace {

// The length of the line break at `position` (every break the platform's line splitting knows), or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte == '\r') {
        // A carriage return and line feed together are one break of two bytes.
        return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    }
    if (byte == '\n' || byte == '\v' || byte == '\f') {
        return 1;
    }
    const std::string_view rest = text.substr(position);
    // The UTF-8 forms of U+0085 here, and of U+2028 and U+2029 below, are compared as whole
    // sequences, since their single bytes also occur in other characters.
    if (rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

} // namespace

std::optional<std::vector<std::string>> parseObjectIDLines(std::string_view text) {
    std::vector<std::string> objectIDs;
    std::size_t lineStart = 0;
    std::size_t position = 0;
    // Takes the text from lineStart up to `end`. An empty line succeeds without adding anything;
    // false means a line that is no full object ID and makes the whole parse fail.
    const auto takeLine = [&](std::size_t end) {
        if (end == lineStart) {
            return true;
        }
        auto objectID = normalizedFullObjectID(text.substr(lineStart, end - lineStart));
        if (!objectID) {
            return false;
        }
        objectIDs.push_back(std::move(*objectID));
        return true;
    };
    while (position < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, position);
        if (breakLength == 0) {
            ++position;
            continue;
        }
        if (!takeLine(position)) {
            return std::nullopt;
        }
        position += breakLength;
        lineStart = position;
    }
    // The last line may lack a line break, so it is taken here; after a final break it is empty
    // and adds nothing.
    if (!takeLine(text.size())) {
        return std::nullopt;
    }
    return objectIDs;
}

std::optional<std::vector<MergeCommit>> parseCommitRecords(std::string_view bytes) {
    SeparatedRecordReader reader(bytes, 2);
    // Line breaks may stand before the first record, but other bytes there mean the output is not
    // a commit listing.
    if (reader.leadingBytes().find_first_not_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<MergeCommit> commits;
    while (auto record = reader.next()) {
        // An unterminated tail does not count as a field, so a subject without its final NUL
        // refuses the whole input.
        if (record->fields.size() < 2) {
            return std::nullopt;
        }
        auto objectID = normalizedFullObjectID(decodedText(record->fields[0]));
        if (!objectID) {
            return std::nullopt;
        }
        commits.push_back(MergeCommit{.objectID = GitObjectID{std::move(*objectID)},
                                      .subject = decodedText(record->fields[1])});
    }
    return commits;
}

std::optional<std::int64_t> parseSignedInteger(std::string_view text) noexcept {
    // std::from_chars accepts a minus but no plus, so one plus is removed by hand. The check after
    // it keeps "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to fill the whole text: "12x" stops early and is refused, as is a value too
    // large for 64 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseDigits(std::string_view text) noexcept {
    // Rules out signs, which parseSignedInteger would accept; overflow is still left to that
    // function.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return parseSignedInteger(text);
}

std::optional<Date> parseUnixDate(std::string_view text) noexcept {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    // Read as a floating-point number, so a fraction such as "1.5" is accepted as well as whole
    // seconds.
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return Date::fromUnixSeconds(seconds);
}

std::string decodedText(std::string_view bytes) {
    return repairUTF8(bytes);
}

std::optional<std::vector<RawDiffRecord>> parseRawDiffRecords(std::string_view output) {
    const auto isMode = [](std::string_view mode) {
        return mode.size() == 6 && mode.find_first_not_of("01234567") == std::string_view::npos;
    };
    std::vector<RawDiffRecord> records;
    std::size_t position = 0;
    while (position < output.size()) {
        const std::size_t headerEnd = output.find('\0', position);
        const std::size_t pathEnd =
            headerEnd == std::string_view::npos ? headerEnd : output.find('\0', headerEnd + 1);
        // A record is a header and a path, each NUL-ended; if either end is absent, the output was
        // cut off and nothing is returned.
        if (pathEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view header = output.substr(position, headerEnd - position);
        const std::string_view path = output.substr(headerEnd + 1, pathEnd - headerEnd - 1);
        position = pathEnd + 1;
        if (header.size() < 2 || header.front() != ':') {
            return std::nullopt;
        }
        const std::vector<std::string_view> fields = splitBytes(header.substr(1), ' ');
        // Without the colon, a header has exactly five words: old mode, new mode, old ID, new ID
        // and status. The emptiness test must precede the calls to front(). Renames and copies are
        // refused because they carry a second path, which this loop would take for the next
        // header.
        if (fields.size() != 5 || path.empty() || fields[4].empty() || !isMode(fields[0]) ||
            !isMode(fields[1]) || !isFullObjectID(fields[2]) || !isFullObjectID(fields[3]) ||
            fields[4].front() == 'R' || fields[4].front() == 'C') {
            return std::nullopt;
        }
        records.push_back(RawDiffRecord{.oldMode = fields[0],
                                        .newMode = fields[1],
                                        .oldObjectID = fields[2],
                                        .newObjectID = fields[3],
                                        .status = fields[4],
                                        .path = path});
    }
    return records;
}

} // namespace vandrel
