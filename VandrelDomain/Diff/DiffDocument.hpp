#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

enum class DiffLineKind : std::uint8_t {
    context,
    addition,
    deletion,
    // Passed on unchanged like a context line by every derivation; Git's unified diff never holds one.
    metadata,
    // Git's "\ No newline at end of file", qualifying the line before it.
    noNewline,
};

constexpr auto rawValueTable(DiffLineKind) {
    using enum DiffLineKind;
    return std::array{
        std::pair{context, std::string_view("context")},
        std::pair{addition, std::string_view("addition")},
        std::pair{deletion, std::string_view("deletion")},
        std::pair{metadata, std::string_view("metadata")},
        std::pair{noNewline, std::string_view("noNewline")},
    };
}

// Texts of a diff are held as the exact bytes Git printed, not as decoded text: a line of a file in
// another encoding must reach a patch byte for byte, or staging it would write altered bytes into the
// index. Decoding, with ill-formed bytes replaced by U+FFFD, happens only where text is shown, and in
// the JSON form.

// One line of a hunk as the hunk stores it. Its bytes are not copied: they stay in the buffer the hunk
// shares with its document (Git's whole output for a parsed diff), and a diff of a million lines would
// otherwise hold each line twice. The line's id is its position (DiffHunk::lineID).
struct DiffLine {
    // Line numbers beyond this range do not occur in output Git can print within the output limits.
    static constexpr std::int64_t smallestLineNumber = std::numeric_limits<std::int32_t>::min() + 1;
    static constexpr std::int64_t largestLineNumber = std::numeric_limits<std::int32_t>::max();
    static constexpr std::size_t largestTextLength = (std::size_t{1} << 29) - 1;

    // Where the line's bytes (marker included, line end not) begin in its hunk's buffer.
    std::uint32_t textOffset = 0;
    std::uint32_t textLength : 29 = 0;
    std::uint32_t kindValue : 3 = 0;
    std::int32_t oldNumber = absentNumber;
    std::int32_t newNumber = absentNumber;

    DiffLineKind kind() const noexcept { return static_cast<DiffLineKind>(kindValue); }
    // Present for context and deletion lines.
    std::optional<std::int64_t> oldLineNumber() const noexcept { return lineNumber(oldNumber); }
    // Present for context and addition lines.
    std::optional<std::int64_t> newLineNumber() const noexcept { return lineNumber(newNumber); }

    // Whether a line can hold the number (or its absence).
    static bool holdsLineNumber(std::optional<std::int64_t> number) noexcept {
        return !number || (*number >= smallestLineNumber && *number <= largestLineNumber);
    }
    // A line of `kind` with the numbers; they must pass holdsLineNumber and the text must fit.
    static DiffLine make(DiffLineKind kind, std::optional<std::int64_t> oldLineNumber,
                         std::optional<std::int64_t> newLineNumber, std::size_t textOffset,
                         std::size_t textLength) noexcept;

private:
    static constexpr std::int32_t absentNumber = std::numeric_limits<std::int32_t>::min();
    static std::optional<std::int64_t> lineNumber(std::int32_t number) noexcept {
        return number == absentNumber ? std::nullopt : std::optional<std::int64_t>(number);
    }
};

// A line with its own bytes: how lines are written in the JSON form and given to DiffHunk::make.
struct DiffLineContent {
    // Unique within its document; selections and intraline spans name lines by it.
    std::int64_t id = 0;
    DiffLineKind kind = DiffLineKind::context;
    std::optional<std::int64_t> oldLineNumber;
    std::optional<std::int64_t> newLineNumber;
    // The whole line as printed, marker included ("+", "-", " " or the whole "\ No newline" text),
    // without its line end; raw bytes.
    std::string text;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffLineContent&, const DiffLineContent&) = default;
};

extern template struct JSONForm<DiffLineContent>;

// Half-open line range of a hunk side: from the start up to, not including, start plus count.
struct LineRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    std::int64_t count() const noexcept { return upperBound - lowerBound; }

    friend bool operator==(const LineRange&, const LineRange&) = default;
};

// [lowerBound, upperBound]; a lower bound above the upper bound is corrupted data.
template <>
struct JSONCoding<LineRange> {
    static JSON encode(const LineRange& range, const JSONEncoder& encoder);
    static LineRange decode(const JSON& json, JSONDecoder& decoder);
};

struct DiffHunkContent;

struct DiffHunk {
    // The hunk's position within its file, from 0.
    std::int64_t id = 0;
    // The whole "@@ -a,b +c,d @@ heading" line as printed; raw bytes.
    std::string header;
    LineRange oldRange;
    LineRange newRange;
    // The id of the first line; the others follow one by one.
    std::int64_t firstLineID = 0;
    std::vector<DiffLine> lines;
    // The bytes the lines point into; shared with the document and the other hunks of a parsed diff.
    std::shared_ptr<const std::string> lineBytes;

    std::int64_t lineID(std::size_t index) const noexcept {
        return firstLineID + static_cast<std::int64_t>(index);
    }
    // The line's bytes as printed, marker included, without line end.
    std::string_view text(const DiffLine& line) const noexcept {
        return std::string_view(*lineBytes).substr(line.textOffset, line.textLength);
    }
    // The line decoded for display, ill-formed bytes replaced by U+FFFD.
    std::string displayText(const DiffLine& line) const;

    // A hunk whose lines' bytes are gathered into a buffer of its own. The lines' ids must count up
    // one by one, and every line number must fit a line; else std::invalid_argument.
    static DiffHunk make(const DiffHunkContent& content);
    DiffHunkContent content() const;

    // Compares lines by their bytes, not by where they are stored.
    friend bool operator==(const DiffHunk& first, const DiffHunk& second);
};

// The JSON form of a hunk, with each line's bytes held by the line.
struct DiffHunkContent {
    std::int64_t id = 0;
    std::string header;
    LineRange oldRange;
    LineRange newRange;
    std::vector<DiffLineContent> lines;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffHunkContent&, const DiffHunkContent&) = default;
};

extern template struct JSONForm<DiffHunkContent>;

// The form of DiffHunkContent; a decoded hunk's lines must count up one by one.
template <>
struct JSONCoding<DiffHunk> {
    static JSON encode(const DiffHunk& hunk, const JSONEncoder& encoder);
    static DiffHunk decode(const JSON& json, JSONDecoder& decoder);
};

struct FileDiff {
    // Absent when the old side is "/dev/null".
    std::optional<RepositoryPath> oldPath;
    // Absent when the new side is "/dev/null".
    std::optional<RepositoryPath> newPath;
    // A binary file keeps Git's binary lines in `headerLines` and has no hunks.
    bool isBinary = false;
    // From the "diff --git " line up to the first hunk header, as printed, without line ends; raw bytes.
    std::vector<std::string> headerLines;
    std::vector<DiffHunk> hunks;

    // The new path, else the old path, else the empty path: how the diff surface names the file.
    const RepositoryPath& path() const noexcept;
    const RepositoryPath& id() const noexcept { return path(); }
    // What follows `prefix` on the first header line that begins with it ("old mode " gives "100755"),
    // as printed; nothing when no header line begins with it.
    std::optional<std::string_view> headerValue(std::string_view prefix) const noexcept;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

extern template struct JSONForm<FileDiff>;

// One parsed unified diff. Line ids count from 0 across all files and hunks of the document; within a
// hunk, old numbers run from the old range's start over context and deletion lines, new numbers from
// the new range's start over context and addition lines. The value holds whatever it is given.
struct DiffDocument {
    // The whole diff as printed (raw bytes); a parsed document's hunks point into the same buffer.
    std::shared_ptr<const std::string> rawTextBytes;
    std::vector<FileDiff> files;

    static DiffDocument make(std::string rawText, std::vector<FileDiff> files);
    const std::string& rawText() const noexcept;

    friend bool operator==(const DiffDocument& first, const DiffDocument& second) {
        return first.rawText() == second.rawText() && first.files == second.files;
    }
};

// The JSON form of a document: {"rawText", "files"}.
struct DiffDocumentContent {
    std::string rawText;
    std::vector<FileDiff> files;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<DiffDocumentContent>;

template <>
struct JSONCoding<DiffDocument> {
    static JSON encode(const DiffDocument& document, const JSONEncoder& encoder);
    static DiffDocument decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::DiffHunk> {
    std::size_t operator()(const vandrel::DiffHunk& hunk) const;
};

template <>
struct std::hash<vandrel::DiffDocument> {
    std::size_t operator()(const vandrel::DiffDocument& document) const;
};

template <>
struct std::hash<vandrel::LineRange> {
    std::size_t operator()(const vandrel::LineRange& range) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(range.lowerBound);
        vandrel::hashCombine(seed, std::hash<std::int64_t>{}(range.upperBound));
        return seed;
    }
};
