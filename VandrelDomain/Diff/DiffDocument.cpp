/*
 * Converts diffs between the compact form held in memory and the plain form written as JSON. In
 * memory a hunk has one string with the text of all its lines, and each line records an offset and
 * a length into it; the content types spell out every id and text. A hunk is encoded and hashed
 * through `content` and decoded through `make`, which checks ids, numbers and sizes before it
 * packs anything. A document keeps its raw text behind a shared pointer.
 */
#include "VandrelDomain/Diff/DiffDocument.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <limits>
#include <stdexcept>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto DiffLineContent::jsonFields() {
    using L = DiffLineContent;
    return std::tuple{jsonField("id", &L::id), jsonField("kind", &L::kind),
                      jsonField("oldLineNumber", &L::oldLineNumber),
                      jsonField("newLineNumber", &L::newLineNumber), jsonField("text", &L::text)};
}

constexpr auto DiffHunkContent::jsonFields() {
    using H = DiffHunkContent;
    return std::tuple{jsonField("id", &H::id), jsonField("header", &H::header),
                      jsonField("oldRange", &H::oldRange), jsonField("newRange", &H::newRange),
                      jsonField("lines", &H::lines)};
}

constexpr auto FileDiff::jsonFields() {
    return std::tuple{jsonField("oldPath", &FileDiff::oldPath), jsonField("newPath", &FileDiff::newPath),
                      jsonField("isBinary", &FileDiff::isBinary),
                      jsonField("headerLines", &FileDiff::headerLines), jsonField("hunks", &FileDiff::hunks)};
}

constexpr auto DiffDocumentContent::jsonFields() {
    return std::tuple{jsonField("rawText", &DiffDocumentContent::rawText),
                      jsonField("files", &DiffDocumentContent::files)};
}

// The casts narrow without any check, so the caller must have tested the ranges first, as
// `DiffHunk::make` does. An absent line number is stored as `absentNumber`, which lets hunk
// equality compare the stored numbers directly.
DiffLine DiffLine::make(DiffLineKind kind, std::optional<std::int64_t> oldLineNumber,
                        std::optional<std::int64_t> newLineNumber, std::size_t textOffset,
                        std::size_t textLength) noexcept {
    DiffLine line;
    line.textOffset = static_cast<std::uint32_t>(textOffset);
    line.textLength = static_cast<std::uint32_t>(textLength);
    line.kindValue = static_cast<std::uint32_t>(kind);
    line.oldNumber = oldLineNumber ? static_cast<std::int32_t>(*oldLineNumber) : absentNumber;
    line.newNumber = newLineNumber ? static_cast<std::int32_t>(*newLineNumber) : absentNumber;
    return line;
}

std::string DiffHunk::displayText(const DiffLine& line) const {
    return repairUTF8(text(line));
}

// Works in two passes: the first validates every line and adds up the sizes, the second copies.
// Bad input throws `std::invalid_argument` before any of the hunk is built.
DiffHunk DiffHunk::make(const DiffHunkContent& content) {
    std::size_t size = 0;
    for (std::size_t index = 0; index < content.lines.size(); ++index) {
        const DiffLineContent& line = content.lines[index];
        std::int64_t expectedID = 0;
        // Only the first id is kept in the hunk, so the others must follow from their position:
        // 40, 41, 42 is accepted, 40, 42 is refused. The sum is checked because a first id near
        // the 64-bit maximum would overflow.
        if (__builtin_add_overflow(content.lines.front().id, index, &expectedID)) {
            throw std::invalid_argument("The ids of a hunk's lines run past the largest id.");
        }
        if (line.id != expectedID) {
            throw std::invalid_argument("The ids of a hunk's lines do not count up one by one.");
        }
        if (!DiffLine::holdsLineNumber(line.oldLineNumber) ||
            !DiffLine::holdsLineNumber(line.newLineNumber) ||
            line.text.size() > DiffLine::largestTextLength) {
            throw std::invalid_argument("A line of the hunk is too long or has a line number out of range.");
        }
        // The extra one is the line feed written after each line: "ab" and "c" need 3 + 2 = 5
        // bytes.
        size += line.text.size() + 1;
    }
    // Offsets are stored in 32 bits. Bounding the total bounds each line's offset, so the casts in
    // `DiffLine::make` lose nothing.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("The lines of the hunk are too long.");
    }
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(size);
    DiffHunk hunk{.id = content.id,
                  .header = content.header,
                  .oldRange = content.oldRange,
                  .newRange = content.newRange,
                  .firstLineID = content.lines.empty() ? 0 : content.lines.front().id,
                  .lines = {},
                  .lineBytes = nullptr};
    hunk.lines.reserve(content.lines.size());
    for (const DiffLineContent& line : content.lines) {
        // The current size is the offset of the line about to be added, so this must run before
        // the append. For "ab" and "c" the offsets are 0 and 3, and the recorded lengths leave out
        // the line feeds.
        hunk.lines.push_back(DiffLine::make(line.kind, line.oldLineNumber, line.newLineNumber, bytes->size(),
                                            line.text.size()));
        bytes->append(line.text);
        bytes->push_back('\n');
    }
    hunk.lineBytes = std::move(bytes);
    return hunk;
}

// The reverse of `make`: passing the result back to it gives a hunk equal to this one. Every line
// text is copied.
DiffHunkContent DiffHunk::content() const {
    DiffHunkContent content{
        .id = id, .header = header, .oldRange = oldRange, .newRange = newRange, .lines = {}};
    content.lines.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const DiffLine& line = lines[index];
        content.lines.push_back(DiffLineContent{.id = lineID(index),
                                                .kind = line.kind(),
                                                .oldLineNumber = line.oldLineNumber(),
                                                .newLineNumber = line.newLineNumber(),
                                                .text = std::string(text(line))});
    }
    return content;
}

// Compares what the lines say, not where their bytes lie, so offsets play no part. The first line
// id matters only when there are lines, since `content` has no place for it in an empty hunk.
bool operator==(const DiffHunk& first, const DiffHunk& second) {
    if (first.id != second.id || first.header != second.header || first.oldRange != second.oldRange ||
        first.newRange != second.newRange || first.lines.size() != second.lines.size() ||
        (!first.lines.empty() && first.firstLineID != second.firstLineID)) {
        return false;
    }
    for (std::size_t index = 0; index < first.lines.size(); ++index) {
        const DiffLine& one = first.lines[index];
        const DiffLine& other = second.lines[index];
        if (one.kind() != other.kind() || one.oldNumber != other.oldNumber ||
            one.newNumber != other.newNumber || first.text(one) != second.text(other)) {
            return false;
        }
    }
    return true;
}

JSON JSONCoding<DiffHunk>::encode(const DiffHunk& hunk, const JSONEncoder& encoder) {
    return encoder.encode(hunk.content());
}

DiffHunk JSONCoding<DiffHunk>::decode(const JSON& json, JSONDecoder& decoder) {
    const auto content = decoder.decode<DiffHunkContent>(json);
    // Turns a refusal by `make` into a decoding error, so callers of the decoder meet one kind of
    // failure for malformed JSON and for inconsistent hunks.
    try {
        return DiffHunk::make(content);
    } catch (const std::invalid_argument& error) {
        decoder.failDataCorrupted(error.what());
    }
}

// The text is moved into a shared constant string, so copies of the document share it instead of
// duplicating it.
DiffDocument DiffDocument::make(std::string rawText, std::vector<FileDiff> files) {
    return DiffDocument{.rawTextBytes = std::make_shared<const std::string>(std::move(rawText)),
                        .files = std::move(files)};
}

const std::string& DiffDocument::rawText() const noexcept {
    // A document built without `make` may have no text pointer. The static string gives the
    // returned reference something lasting to refer to.
    static const std::string empty;
    return rawTextBytes ? *rawTextBytes : empty;
}

JSON JSONCoding<DiffDocument>::encode(const DiffDocument& document, const JSONEncoder& encoder) {
    return encoder.encode(DiffDocumentContent{.rawText = document.rawText(), .files = document.files});
}

DiffDocument JSONCoding<DiffDocument>::decode(const JSON& json, JSONDecoder& decoder) {
    auto content = decoder.decode<DiffDocumentContent>(json);
    return DiffDocument::make(std::move(content.rawText), std::move(content.files));
}

// A range is written as a two-element array, lower bound first: 3 to 7 becomes [3,7].
JSON JSONCoding<LineRange>::encode(const LineRange& range, const JSONEncoder& encoder) {
    return JSON::array({encoder.encode(range.lowerBound), encoder.encode(range.upperBound)});
}

LineRange JSONCoding<LineRange>::decode(const JSON& json, JSONDecoder& decoder) {
    decoder.require(json.is_array(), "array", json);
    std::array<std::int64_t, 2> bounds{};
    for (std::size_t index = 0; index < bounds.size(); ++index) {
        JSONDecoder::PathStep step(decoder, index);
        // Tested before the element is read, so an array that is too short gives a decoding error.
        // Elements after the second are ignored.
        if (index >= json.size()) {
            decoder.fail(DecodingError::Kind::valueNotFound, "Unkeyed container is at end.");
        }
        bounds[index] = decoder.decodeSignedInteger(json[index], std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max());
    }
    // Equal bounds pass, so [5,5] is a valid range, while [7,3] is refused.
    if (bounds[0] > bounds[1]) {
        decoder.failDataCorrupted("Cannot initialize Range with a lowerBound (" + std::to_string(bounds[0]) +
                                  ") greater than upperBound (" + std::to_string(bounds[1]) + ")");
    }
    return LineRange{bounds[0], bounds[1]};
}

const RepositoryPath& FileDiff::path() const noexcept {
    return newOrOldPath(newPath, oldPath);
}

// The first matching line wins. With the prefix "rename from ", the line "rename from a.txt" gives
// "a.txt"; a line equal to the prefix gives an empty value, not an absent one. The view points
// into `headerLines` and is valid only while that line is unchanged.
std::optional<std::string_view> FileDiff::headerValue(std::string_view prefix) const noexcept {
    for (const std::string& line : headerLines) {
        if (line.starts_with(prefix)) {
            return std::string_view(line).substr(prefix.size());
        }
    }
    return std::nullopt;
}

template struct JSONForm<DiffLineContent>;
template struct JSONForm<DiffHunkContent>;
template struct JSONForm<FileDiff>;
template struct JSONForm<DiffDocumentContent>;

} // namespace vandrel

// Hashing the content keeps this in step with equality: equal hunks have equal content even when
// their offsets differ. It copies all line texts, so the cost grows with the hunk.
std::size_t std::hash<vandrel::DiffHunk>::operator()(const vandrel::DiffHunk& hunk) const {
    return vandrel::hashValue(hunk.content());
}

std::size_t std::hash<vandrel::DiffDocument>::operator()(const vandrel::DiffDocument& document) const {
    // Hashes the text itself, not the pointer, so separately built documents with the same text
    // and files hash alike.
    std::size_t seed = vandrel::hashValue(document.rawText());
    vandrel::hashCombine(seed, vandrel::hashValue(document.files));
    return seed;
}
