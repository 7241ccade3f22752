#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

enum class DiffLineKind {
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
struct DiffLine {
    // Unique within its document; selections and intraline spans name lines by it.
    std::int64_t id = 0;
    DiffLineKind kind = DiffLineKind::context;
    // Present for context and deletion lines.
    std::optional<std::int64_t> oldLineNumber;
    // Present for context and addition lines.
    std::optional<std::int64_t> newLineNumber;
    // The whole line as printed, marker included ("+", "-", " " or the whole "\ No newline" text),
    // without its line end; raw bytes.
    std::string text;

    // The line decoded for display, ill-formed bytes replaced by U+FFFD.
    std::string displayText() const;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("id", &DiffLine::id), jsonField("kind", &DiffLine::kind),
                          jsonField("oldLineNumber", &DiffLine::oldLineNumber),
                          jsonField("newLineNumber", &DiffLine::newLineNumber),
                          jsonField("text", &DiffLine::text)};
    }

    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

extern template struct JSONForm<DiffLine>;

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

struct DiffHunk {
    // The hunk's position within its file, from 0.
    std::int64_t id = 0;
    // The whole "@@ -a,b +c,d @@ heading" line as printed; raw bytes.
    std::string header;
    LineRange oldRange;
    LineRange newRange;
    std::vector<DiffLine> lines;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("id", &DiffHunk::id), jsonField("header", &DiffHunk::header),
                          jsonField("oldRange", &DiffHunk::oldRange),
                          jsonField("newRange", &DiffHunk::newRange), jsonField("lines", &DiffHunk::lines)};
    }

    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

extern template struct JSONForm<DiffHunk>;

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

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("oldPath", &FileDiff::oldPath), jsonField("newPath", &FileDiff::newPath),
                          jsonField("isBinary", &FileDiff::isBinary),
                          jsonField("headerLines", &FileDiff::headerLines),
                          jsonField("hunks", &FileDiff::hunks)};
    }

    friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

extern template struct JSONForm<FileDiff>;

// One parsed unified diff. Line ids count from 0 across all files and hunks of the document; within a
// hunk, old numbers run from the old range's start over context and deletion lines, new numbers from
// the new range's start over context and addition lines. The value holds whatever it is given.
struct DiffDocument {
    // The whole diff as printed; raw bytes.
    std::string rawText;
    std::vector<FileDiff> files;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("rawText", &DiffDocument::rawText),
                          jsonField("files", &DiffDocument::files)};
    }

    friend bool operator==(const DiffDocument&, const DiffDocument&) = default;
};

extern template struct JSONForm<DiffDocument>;

} // namespace vandrel

template <>
struct std::hash<vandrel::LineRange> {
    std::size_t operator()(const vandrel::LineRange& range) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(range.lowerBound);
        vandrel::hashCombine(seed, std::hash<std::int64_t>{}(range.upperBound));
        return seed;
    }
};
