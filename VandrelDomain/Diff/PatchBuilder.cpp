#include "VandrelDomain/Diff/PatchBuilder.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vandrel {

// Field table of the selection this file codes.
constexpr auto PatchSelection::jsonFields() {
    return std::tuple{jsonByteTextField("patch", "patchBase64", &PatchSelection::patch),
                      jsonField("reverse", &PatchSelection::reverse),
                      jsonField("madeWithoutContext", &PatchSelection::madeWithoutContext)};
}

} // namespace vandrel

namespace vandrel::PatchBuilder {
namespace {

constexpr std::string_view noNewlinePrefix = "\\ No newline";

// Header lines that change the file entry itself rather than its lines. Applied to the index, they
// would rename, copy or re-mode the entry along with the chosen lines, and undo that in reverse.
constexpr std::array fileEntryHeaderPrefixes{
    std::string_view("old mode "),         std::string_view("new mode "),
    std::string_view("rename from "),      std::string_view("rename to "),
    std::string_view("copy from "),        std::string_view("copy to "),
    std::string_view("similarity index "), std::string_view("dissimilarity index "),
};

bool needsQuoting(const RepositoryPath& path) {
    return std::any_of(path.bytes.begin(), path.bytes.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7F || byte == '"' || byte == '\\';
    });
}

bool isChange(const DiffLine& line) {
    return line.kind() == DiffLineKind::addition || line.kind() == DiffLineKind::deletion;
}

bool hasChange(const DiffHunk& hunk) {
    return std::any_of(hunk.lines.begin(), hunk.lines.end(), isChange);
}

// A hunk of a diff read with zero lines of context (or one that changes every line of its file).
bool isWithoutContext(const DiffHunk& hunk) {
    return std::none_of(hunk.lines.begin(), hunk.lines.end(),
                        [](const DiffLine& line) { return line.kind() == DiffLineKind::context; });
}

// Where the side the patch yields starts when Git applies the hunk alone, for a hunk that carries no
// line Git could find it by. Git takes that start, less one, as the line where the hunk's first line of
// the side it is applied to stands, or, where that side has no line, the line before which the hunk's
// lines go.
std::int64_t startAppliedAlone(std::int64_t appliedToStart, std::int64_t appliedToCount) {
    return appliedToCount > 0 ? appliedToStart : appliedToStart + 1;
}

// The "@@ -a,b +c,d @@" line of a patch hunk with the given counts. Applied to the old side (staging),
// the old start is the hunk's own; in reverse (unstaging), the new start is.
std::string hunkHeaderLine(const DiffHunk& hunk, std::int64_t oldCount, std::int64_t newCount, bool reverse,
                           bool withoutContext, std::string_view tail) {
    std::int64_t oldStart = hunk.oldRange.lowerBound;
    std::int64_t newStart = hunk.newRange.lowerBound;
    if (withoutContext) {
        if (reverse) {
            oldStart = startAppliedAlone(newStart, newCount);
        } else {
            newStart = startAppliedAlone(oldStart, oldCount);
        }
    }
    std::string line;
    line.append("@@ -")
        .append(std::to_string(oldStart))
        .append(",")
        .append(std::to_string(oldCount))
        .append(" +")
        .append(std::to_string(newStart))
        .append(",")
        .append(std::to_string(newCount))
        .append(" @@")
        .append(tail);
    return line;
}

std::optional<bool> withoutContextMark(bool withoutContext) {
    return withoutContext ? std::optional<bool>(true) : std::nullopt;
}

// Whether the changes of this hunk are all the file's changes (the hunk may or may not be listed in the
// file's hunks).
bool isOnlyChangedHunk(const FileDiff& file, const DiffHunk& hunk) {
    return std::none_of(file.hunks.begin(), file.hunks.end(),
                        [&](const DiffHunk& other) { return other.id != hunk.id && hasChange(other); });
}

void appendLine(std::string& patch, std::string_view line) {
    patch.append(line);
    patch.push_back('\n');
}

std::optional<std::vector<std::string>> headerAsGiven(const FileDiff& file) {
    if (!file.headerLines.empty()) {
        return file.headerLines;
    }
    return fileHeaderLines(file.oldPath, file.newPath);
}

// A plain change of one file, named on both sides by its path in the index the patch is applied to:
// the old side when staging, the new side (what the index holds now) when unstaging.
std::optional<std::vector<std::string>> indexSideHeader(const FileDiff& file, bool reverse) {
    const std::optional<RepositoryPath>& preferred = reverse ? file.newPath : file.oldPath;
    const std::optional<RepositoryPath>& path = preferred ? preferred : reverse ? file.oldPath : file.newPath;
    return fileHeaderLines(path, path);
}

// The file header of a patch of some of the file's changes (all of them when `coversWholeFile`).
std::optional<std::vector<std::string>> selectionHeader(const FileDiff& file, bool reverse,
                                                        bool coversWholeFile) {
    const bool createsFile = !file.oldPath && file.newPath;
    const bool deletesFile = file.oldPath && !file.newPath;
    if (createsFile || deletesFile) {
        // The patch removes the index entry when its result side is /dev/null: staging the deletion of a
        // file, or unstaging a new file. Git refuses a removal whose result keeps lines, so part of such
        // a file is changed in place instead. The other way round, the header creates the entry from
        // the chosen lines, which is what a selection of part of the file asks for.
        const bool removesEntry = reverse ? createsFile : deletesFile;
        if (!removesEntry || coversWholeFile) {
            return headerAsGiven(file);
        }
        return indexSideHeader(file, reverse);
    }
    const bool changesEntry =
        file.oldPath != file.newPath ||
        std::any_of(file.headerLines.begin(), file.headerLines.end(), [](std::string_view line) {
            return std::any_of(fileEntryHeaderPrefixes.begin(), fileEntryHeaderPrefixes.end(),
                               [&](std::string_view prefix) { return line.starts_with(prefix); });
        });
    return changesEntry ? indexSideHeader(file, reverse) : headerAsGiven(file);
}

void appendFileHeader(std::string& patch, const std::vector<std::string>& header) {
    for (const std::string& line : header) {
        appendLine(patch, line);
    }
}

std::size_t hunkBytes(const DiffHunk& hunk) {
    std::size_t bytes = hunk.header.size() + 1;
    for (const DiffLine& line : hunk.lines) {
        bytes += line.textLength + 1;
    }
    return bytes;
}

// What follows the second "@@" of a hunk header (the section heading, leading space included).
std::string_view headerTail(std::string_view header) {
    const std::size_t first = header.find("@@");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t second = header.find("@@", first + 2);
    if (second == std::string_view::npos) {
        return {};
    }
    return header.substr(second + 2);
}

// One line of a partial hunk, written as `lead` followed by `content`. Git's line marker is one byte,
// so an unselected change kept as context replaces exactly that byte and its content stays byte for
// byte, even when it begins with a combining mark.
struct BodyLine {
    std::string_view lead;
    std::string_view content;
    bool onOldSide = false;
    bool onNewSide = false;
    // The "\ No newline" marker that followed the line in the hunk; empty when the line has a line end.
    std::string_view noNewlineMarker{};
};

// Which sides of the hunk a written line belongs to, as Git counts them.
BodyLine bodyLine(std::string_view lead, std::string_view content) {
    const std::string_view first = lead.empty() ? content : lead;
    const bool isMarker = first.starts_with(noNewlinePrefix);
    return BodyLine{.lead = lead,
                    .content = content,
                    .onOldSide = !isMarker && !first.starts_with("+"),
                    .onNewSide = !isMarker && !first.starts_with("-")};
}

BodyLine fileLine(std::string_view text) {
    const std::size_t leadSize = std::min<std::size_t>(text.size(), 1);
    return bodyLine(text.substr(0, leadSize), text.substr(leadSize));
}

BodyLine changeKeptAsContext(std::string_view text) {
    return bodyLine(" ", text.substr(std::min<std::size_t>(text.size(), 1)));
}

} // namespace

std::optional<std::vector<std::string>> fileHeaderLines(const std::optional<RepositoryPath>& oldPath,
                                                        const std::optional<RepositoryPath>& newPath) {
    if ((oldPath && needsQuoting(*oldPath)) || (newPath && needsQuoting(*newPath))) {
        return std::nullopt;
    }
    // Written as their bytes, not as decoded text: a path in another encoding decoded with replacement
    // characters would name a file that does not exist.
    const std::string* oldName = oldPath ? &oldPath->bytes : nullptr;
    const std::string* newName = newPath ? &newPath->bytes : nullptr;
    static const std::string unknown = "unknown";
    const std::string& first = oldName ? *oldName : newName ? *newName : unknown;
    const std::string& second = newName ? *newName : oldName ? *oldName : unknown;
    return std::vector<std::string>{
        "diff --git a/" + first + " b/" + second,
        oldName ? "--- a/" + *oldName : std::string("--- /dev/null"),
        newName ? "+++ b/" + *newName : std::string("+++ /dev/null"),
    };
}

std::optional<PatchSelection> hunkPatch(const FileDiff& file, const DiffHunk& hunk, bool reverse) {
    if (file.isBinary || !hasChange(hunk)) {
        return std::nullopt;
    }
    const auto header = selectionHeader(file, reverse, isOnlyChangedHunk(file, hunk));
    if (!header) {
        return std::nullopt;
    }
    const bool withoutContext = isWithoutContext(hunk);
    std::string patch;
    patch.reserve(hunkBytes(hunk) + 256);
    appendFileHeader(patch, *header);
    appendLine(patch, withoutContext ? hunkHeaderLine(hunk, hunk.oldRange.count(), hunk.newRange.count(),
                                                      reverse, true, headerTail(hunk.header))
                                     : hunk.header);
    for (const DiffLine& line : hunk.lines) {
        appendLine(patch, hunk.text(line));
    }
    return PatchSelection{.patch = std::move(patch),
                          .reverse = reverse,
                          .madeWithoutContext = withoutContextMark(withoutContext)};
}

std::optional<PatchSelection> linePatch(const FileDiff& file, const DiffHunk& hunk,
                                        const std::unordered_set<std::int64_t>& selectedLineIDs,
                                        bool reverse) {
    if (selectedLineIDs.empty() || file.isBinary) {
        return std::nullopt;
    }
    // A line's id is its position in the hunk, counted from the hunk's first id.
    const auto isSelected = [&](const DiffLine& line) {
        return selectedLineIDs.contains(hunk.lineID(static_cast<std::size_t>(&line - hunk.lines.data())));
    };
    if (std::none_of(hunk.lines.begin(), hunk.lines.end(),
                     [&](const DiffLine& line) { return isChange(line) && isSelected(line); })) {
        return std::nullopt;
    }

    // The body must match the index it is applied to: the hunk's old side when staging, its new side
    // when unstaging. An unselected change of that side stays as context; one of the other side is
    // left out.
    std::vector<BodyLine> lines;
    lines.reserve(hunk.lines.size());
    bool selectsEveryChange = true;
    // The body line that the hunk's previous line became, when it was a line of the file.
    std::optional<std::size_t> previousFileLine;
    for (const DiffLine& line : hunk.lines) {
        switch (line.kind()) {
        case DiffLineKind::context:
            previousFileLine = lines.size();
            lines.push_back(fileLine(hunk.text(line)));
            break;
        case DiffLineKind::metadata:
            // Not a line of the file: a marker after it qualifies nothing that can be written.
            previousFileLine.reset();
            lines.push_back(bodyLine({}, hunk.text(line)));
            break;
        case DiffLineKind::addition:
        case DiffLineKind::deletion:
            previousFileLine.reset();
            if (isSelected(line)) {
                previousFileLine = lines.size();
                lines.push_back(fileLine(hunk.text(line)));
            } else {
                selectsEveryChange = false;
                if ((line.kind() == DiffLineKind::addition) == reverse) {
                    previousFileLine = lines.size();
                    lines.push_back(changeKeptAsContext(hunk.text(line)));
                }
            }
            break;
        case DiffLineKind::noNewline:
            if (previousFileLine) {
                lines[*previousFileLine].noNewlineMarker = hunk.text(line);
            }
            previousFileLine.reset();
            break;
        }
    }

    const auto header = selectionHeader(file, reverse, selectsEveryChange && isOnlyChangedHunk(file, hunk));
    if (!header) {
        return std::nullopt;
    }

    std::size_t lastOnOldSide = lines.size();
    std::size_t lastOnNewSide = lines.size();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].onOldSide) {
            lastOnOldSide = index;
        }
        if (lines[index].onNewSide) {
            lastOnNewSide = index;
        }
    }

    std::string body;
    body.reserve(hunkBytes(hunk) + 64);
    std::int64_t oldCount = 0;
    std::int64_t newCount = 0;
    // Counted by the first character of each written line, as Git counts a hunk's lines.
    const auto write = [&](const BodyLine& line) {
        body.append(line.lead).append(line.content).push_back('\n');
        oldCount += line.onOldSide ? 1 : 0;
        newCount += line.onNewSide ? 1 : 0;
    };
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const BodyLine& line = lines[index];
        if (line.noNewlineMarker.empty()) {
            write(line);
            continue;
        }
        // A line without a line end keeps its marker on a side where it is still the last line. Where
        // lines of that side now follow it, it gains a line end: a marker there would glue the next line
        // onto it.
        const bool lastOfOldSide = line.onOldSide && index == lastOnOldSide;
        const bool lastOfNewSide = line.onNewSide && index == lastOnNewSide;
        if (line.onOldSide && line.onNewSide && lastOfOldSide != lastOfNewSide) {
            // A context line that stays last on one side only: its removal and its re-addition, the
            // marker after the one that stays last.
            write(bodyLine("-", line.content));
            if (lastOfOldSide) {
                appendLine(body, line.noNewlineMarker);
            }
            write(bodyLine("+", line.content));
            if (lastOfNewSide) {
                appendLine(body, line.noNewlineMarker);
            }
            continue;
        }
        write(line);
        if (lastOfOldSide || lastOfNewSide) {
            appendLine(body, line.noNewlineMarker);
        }
    }

    const bool withoutContext = isWithoutContext(hunk);
    std::string patch;
    patch.reserve(body.size() + hunk.header.size() + 256);
    appendFileHeader(patch, *header);
    appendLine(patch,
               hunkHeaderLine(hunk, oldCount, newCount, reverse, withoutContext, headerTail(hunk.header)));
    patch.append(body);
    return PatchSelection{.patch = std::move(patch),
                          .reverse = reverse,
                          .madeWithoutContext = withoutContextMark(withoutContext)};
}

} // namespace vandrel::PatchBuilder

namespace vandrel {

template struct JSONForm<PatchSelection>;

} // namespace vandrel
