#include "GitCLI/Parsers/UnifiedDiffParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::UnifiedDiffParser {
namespace {

constexpr std::string_view fileHeaderPrefix = "diff --git ";
constexpr std::string_view oldPathPrefix = "--- ";
constexpr std::string_view newPathPrefix = "+++ ";
constexpr std::string_view noNewlinePrefix = "\\ No newline";

std::optional<char> escapedByte(char escape) {
    switch (escape) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'v':
        return '\v';
    case 'f':
        return '\f';
    case 'r':
        return '\r';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return std::nullopt;
    }
}

bool isOctalDigit(char character) {
    return character >= '0' && character <= '7';
}

// A path without the "a/" or "b/" Git puts in front of it.
std::string_view withoutSidePrefix(std::string_view path) {
    if (path.starts_with("a/") || path.starts_with("b/")) {
        path.remove_prefix(2);
    }
    return path;
}

// The path of a "--- " or "+++ " line; nothing for /dev/null. Git ends an unquoted name that holds a
// space with a TAB, which is not part of the name.
std::optional<RepositoryPath> pathLinePath(std::string_view rest) {
    std::string bytes;
    if (rest.starts_with('"')) {
        auto unquoted = unquotedPatchPath(rest);
        bytes = unquoted ? std::move(*unquoted) : std::string(rest);
    } else {
        if (rest.ends_with('\t')) {
            rest.remove_suffix(1);
        }
        if (rest == "/dev/null") {
            return std::nullopt;
        }
        bytes = std::string(rest);
    }
    return RepositoryPath::fromBytes(withoutSidePrefix(bytes));
}

// A path of a "rename from " (and kin) line, written without side prefix.
RepositoryPath plainPath(std::string_view rest) {
    if (rest.starts_with('"')) {
        if (auto unquoted = unquotedPatchPath(rest)) {
            return RepositoryPath::fromBytes(*unquoted);
        }
    }
    return RepositoryPath::fromBytes(rest);
}

// The two names of a "diff --git a/old b/new" line. Unquoted names may hold spaces; when neither is
// quoted, both are the same name (Git writes rename and copy names in lines of their own).
std::optional<std::pair<std::string, std::string>> fileHeaderPaths(std::string_view rest) {
    if (rest.starts_with('"')) {
        std::size_t consumed = 0;
        auto first = unquotedPatchPath(rest, &consumed);
        if (!first || consumed >= rest.size() || rest[consumed] != ' ') {
            return std::nullopt;
        }
        const std::string_view secondText = rest.substr(consumed + 1);
        std::string second = secondText.starts_with('"')
                                 ? unquotedPatchPath(secondText).value_or(std::string(secondText))
                                 : std::string(secondText);
        return std::pair{std::move(*first), std::move(second)};
    }
    if (rest.ends_with('"')) {
        for (std::size_t space = rest.find(" \""); space != std::string_view::npos;
             space = rest.find(" \"", space + 1)) {
            std::size_t consumed = 0;
            auto second = unquotedPatchPath(rest.substr(space + 1), &consumed);
            if (second && space + 1 + consumed == rest.size()) {
                return std::pair{std::string(rest.substr(0, space)), std::move(*second)};
            }
        }
        return std::nullopt;
    }
    // "a/NAME b/NAME": the same name twice, so the line splits at its middle.
    if (rest.size() >= 5 && (rest.size() - 5) % 2 == 0) {
        const std::size_t nameLength = (rest.size() - 5) / 2;
        const std::string_view first = rest.substr(0, nameLength + 2);
        const std::string_view second = rest.substr(nameLength + 3);
        if (rest[nameLength + 2] == ' ' && first.substr(2) == second.substr(2)) {
            return std::pair{std::string(first), std::string(second)};
        }
    }
    const std::size_t separator = rest.rfind(" b/");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{std::string(rest.substr(0, separator)), std::string(rest.substr(separator + 1))};
}

struct FileBuilder {
    FileDiff diff;
    bool startedByFileHeader = false;
    bool sawOldPathLine = false;
    bool sawNewPathLine = false;
    std::optional<RepositoryPath> oldPathLine;
    std::optional<RepositoryPath> newPathLine;
    std::optional<RepositoryPath> sourcePath;      // "rename from " / "copy from "
    std::optional<RepositoryPath> destinationPath; // "rename to " / "copy to "
    std::optional<std::pair<std::string, std::string>> headerPaths;
    bool isNewFile = false;
    bool isDeletedFile = false;
};

class Parser {
public:
    // The lines of every hunk point into one copy of the output, which the document keeps as its text.
    explicit Parser(std::string_view bytes)
        : buffer_(std::make_shared<const std::string>(bytes)), bytes_(*buffer_) {}

    DiffDocument run() {
        std::size_t position = 0;
        while (position < bytes_.size()) {
            const std::string_view line = lineAt(position);
            position += line.size() + 1;
            if (line.starts_with("@@")) {
                if (auto header = hunkHeader(line)) {
                    position = readHunk(line, *header, position);
                    continue;
                }
            }
            readHeaderLine(line);
        }
        completeFile();
        return DiffDocument{.rawTextBytes = std::move(buffer_), .files = std::move(files_)};
    }

private:
    // The line that begins at `position`, without its line end (the last line may have none).
    std::string_view lineAt(std::size_t position) const noexcept {
        const char* begin = bytes_.data() + position;
        const std::size_t rest = bytes_.size() - position;
        const void* end = std::memchr(begin, '\n', rest);
        return {begin, end ? static_cast<std::size_t>(static_cast<const char*>(end) - begin) : rest};
    }

    void readHeaderLine(std::string_view line) {
        if (line.starts_with(fileHeaderPrefix)) {
            completeFile();
            file_.emplace();
            file_->startedByFileHeader = true;
            file_->diff.headerLines.emplace_back(line);
            file_->headerPaths = fileHeaderPaths(line.substr(fileHeaderPrefix.size()));
            return;
        }
        if (line.empty()) {
            return;
        }
        FileBuilder& file = currentFile();
        file.diff.headerLines.emplace_back(line);
        if (line.starts_with(oldPathPrefix)) {
            file.sawOldPathLine = true;
            file.oldPathLine = pathLinePath(line.substr(oldPathPrefix.size()));
        } else if (line.starts_with(newPathPrefix)) {
            file.sawNewPathLine = true;
            file.newPathLine = pathLinePath(line.substr(newPathPrefix.size()));
        } else if (line.starts_with("Binary files ") || line.starts_with("GIT binary patch")) {
            file.diff.isBinary = true;
        } else if (line.starts_with("rename from ")) {
            file.sourcePath = plainPath(line.substr(12));
        } else if (line.starts_with("copy from ")) {
            file.sourcePath = plainPath(line.substr(10));
        } else if (line.starts_with("rename to ")) {
            file.destinationPath = plainPath(line.substr(10));
        } else if (line.starts_with("copy to ")) {
            file.destinationPath = plainPath(line.substr(8));
        } else if (line.starts_with("new file mode ")) {
            file.isNewFile = true;
        } else if (line.starts_with("deleted file mode ")) {
            file.isDeletedFile = true;
        }
    }

    FileBuilder& currentFile() {
        if (!file_) {
            file_.emplace();
        }
        return *file_;
    }

    std::optional<std::pair<LineRange, LineRange>> hunkHeader(std::string_view line) const {
        std::array<std::string_view, 3> pieces;
        std::size_t count = 0;
        std::size_t position = 0;
        while (count < pieces.size() && position < line.size()) {
            const std::size_t start = line.find_first_not_of(' ', position);
            if (start == std::string_view::npos) {
                break;
            }
            const std::size_t end = std::min(line.find(' ', start), line.size());
            pieces[count++] = line.substr(start, end - start);
            position = end;
        }
        if (count < 3) {
            return std::nullopt;
        }
        auto oldRange = parseRange(pieces[1].substr(1));
        auto newRange = parseRange(pieces[2].substr(1));
        if (!oldRange || !newRange || !holdsLineNumbers(*oldRange) || !holdsLineNumbers(*newRange)) {
            return std::nullopt;
        }
        return std::pair{*oldRange, *newRange};
    }

    // Whether every line number of the range fits a line; Git never prints a range outside.
    static bool holdsLineNumbers(const LineRange& range) {
        return DiffLine::holdsLineNumber(range.lowerBound) && DiffLine::holdsLineNumber(range.upperBound);
    }

    // Reads the hunk whose header is `line` and whose lines begin at `position`, and returns where the
    // line after the hunk begins. Every line belongs to the hunk until its counts are used up: a removed
    // "-- x" reads "--- x" here and is no file header. Only a new file or hunk header, which no hunk line
    // can look like, ends a hunk that Git cut short. A "\ No newline" line, which counts for neither
    // side, also belongs to it once the counts are used up.
    std::size_t readHunk(std::string_view line, const std::pair<LineRange, LineRange>& ranges,
                         std::size_t position) {
        FileBuilder& file = currentFile();
        DiffHunk hunk{.id = static_cast<std::int64_t>(file.diff.hunks.size()),
                      .header = std::string(line),
                      .oldRange = ranges.first,
                      .newRange = ranges.second,
                      .firstLineID = nextLineID_,
                      .lines = {},
                      .lineBytes = buffer_};
        std::int64_t oldRemaining = std::max<std::int64_t>(ranges.first.count(), 0);
        std::int64_t newRemaining = std::max<std::int64_t>(ranges.second.count(), 0);
        // Whole-file diffs have hunks of a million lines, which would be moved on every growth of the
        // list. Room for as many lines as the counts allow (every line on one side only, and two
        // "\ No newline" lines) is taken at once, but no more than the rest of the output can hold in
        // lines of Git's, each at least a marker and a line end; a hunk cut short or miscounted grows
        // past it as usual. What stays unused is given back once the lines are read. One walk that finds
        // each line end once, and a copy of the list, cost less than counting the lines in a walk of
        // their own.
        const std::size_t restOfOutput = bytes_.size() - std::min(position, bytes_.size());
        const auto mostLines = static_cast<std::size_t>(oldRemaining + newRemaining + 2);
        hunk.lines.reserve(std::min(mostLines, restOfOutput / 2 + 1));
        std::int64_t oldLine = ranges.first.lowerBound;
        std::int64_t newLine = ranges.second.lowerBound;
        while (position < bytes_.size()) {
            const std::string_view text = lineAt(position);
            const bool isNoNewline = text.starts_with(noNewlinePrefix);
            if (oldRemaining > 0 || newRemaining > 0) {
                if (text.starts_with(fileHeaderPrefix) || (text.starts_with("@@") && hunkHeader(text))) {
                    break;
                }
            } else if (!isNoNewline) {
                break;
            }
            if (text.starts_with('+')) {
                hunk.lines.push_back(
                    DiffLine::make(DiffLineKind::addition, std::nullopt, newLine++, position, text.size()));
                --newRemaining;
            } else if (text.starts_with('-')) {
                hunk.lines.push_back(
                    DiffLine::make(DiffLineKind::deletion, oldLine++, std::nullopt, position, text.size()));
                --oldRemaining;
            } else if (isNoNewline) {
                hunk.lines.push_back(DiffLine::make(DiffLineKind::noNewline, std::nullopt, std::nullopt,
                                                    position, text.size()));
            } else {
                hunk.lines.push_back(
                    DiffLine::make(DiffLineKind::context, oldLine++, newLine++, position, text.size()));
                --oldRemaining;
                --newRemaining;
            }
            position += text.size() + 1;
        }
        // The document holds each list at its size: context lines count on both sides, so a hunk that
        // holds any leaves room unused.
        hunk.lines.shrink_to_fit();
        nextLineID_ += static_cast<std::int64_t>(hunk.lines.size());
        file.diff.hunks.push_back(std::move(hunk));
        return position;
    }

    void completeFile() {
        if (!file_) {
            return;
        }
        FileBuilder& file = *file_;
        const auto headerPath = [&](bool oldSide) -> std::optional<RepositoryPath> {
            if (!file.headerPaths) {
                return std::nullopt;
            }
            const std::string& path = oldSide ? file.headerPaths->first : file.headerPaths->second;
            return RepositoryPath::fromBytes(withoutSidePrefix(path));
        };
        if (file.sawOldPathLine) {
            file.diff.oldPath = std::move(file.oldPathLine);
        } else if (file.sourcePath) {
            file.diff.oldPath = std::move(file.sourcePath);
        } else if (!file.isNewFile) {
            file.diff.oldPath = headerPath(true);
        }
        if (file.sawNewPathLine) {
            file.diff.newPath = std::move(file.newPathLine);
        } else if (file.destinationPath) {
            file.diff.newPath = std::move(file.destinationPath);
        } else if (!file.isDeletedFile) {
            file.diff.newPath = headerPath(false);
        }
        // Lines before the first file header make no file unless they name a path themselves.
        if (file.startedByFileHeader || file.diff.oldPath || file.diff.newPath) {
            files_.push_back(std::move(file.diff));
        }
        file_.reset();
    }

    std::shared_ptr<const std::string> buffer_;
    std::string_view bytes_;
    std::vector<FileDiff> files_;
    std::optional<FileBuilder> file_;
    std::int64_t nextLineID_ = 0;
};

} // namespace

std::optional<LineRange> parseRange(std::string_view text) {
    std::array<std::int64_t, 2> numbers{};
    std::size_t count = 0;
    const std::size_t comma = text.find(',');
    const std::array<std::string_view, 2> parts = {
        text.substr(0, comma), comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1)};
    for (const std::string_view part : parts) {
        if (const auto number = part.empty() ? std::nullopt : parseSignedInteger(part)) {
            numbers[count++] = *number;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    const std::int64_t length = count == 2 ? numbers[1] : 1;
    std::int64_t upperBound = 0;
    if (__builtin_add_overflow(numbers[0], length, &upperBound)) {
        return std::nullopt;
    }
    return LineRange{.lowerBound = numbers[0], .upperBound = upperBound};
}

std::optional<std::string> unquotedPatchPath(std::string_view text, std::size_t* consumed) {
    if (!text.starts_with('"')) {
        if (consumed) {
            *consumed = text.size();
        }
        return std::string(text);
    }
    std::string bytes;
    std::size_t position = 1;
    while (position < text.size()) {
        const char character = text[position];
        if (character == '"') {
            if (consumed) {
                *consumed = position + 1;
            }
            return bytes;
        }
        if (character != '\\') {
            bytes.push_back(character);
            ++position;
            continue;
        }
        if (position + 1 >= text.size()) {
            return std::nullopt;
        }
        const char escape = text[position + 1];
        if (isOctalDigit(escape)) {
            if (position + 3 >= text.size() || !isOctalDigit(text[position + 2]) ||
                !isOctalDigit(text[position + 3])) {
                return std::nullopt;
            }
            const int value =
                (escape - '0') * 64 + (text[position + 2] - '0') * 8 + (text[position + 3] - '0');
            if (value > 0xFF) {
                return std::nullopt;
            }
            bytes.push_back(static_cast<char>(value));
            position += 4;
            continue;
        }
        const auto byte = escapedByte(escape);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(*byte);
        position += 2;
    }
    return std::nullopt;
}

DiffDocument parse(std::string_view bytes) {
    return Parser(bytes).run();
}

} // namespace vandrel::UnifiedDiffParser
