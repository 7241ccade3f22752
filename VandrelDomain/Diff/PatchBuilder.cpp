#include "VandrelDomain/Diff/PatchBuilder.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <string_view>

namespace vandrel::PatchBuilder {
namespace {

constexpr std::string_view noNewlinePrefix = "\\ No newline";

bool needsQuoting(const RepositoryPath& path) {
    return std::any_of(path.bytes.begin(), path.bytes.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7F || byte == '"' || byte == '\\';
    });
}

bool isChange(const DiffLine& line) {
    return line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion;
}

void appendLine(std::string& patch, std::string_view line) {
    patch.append(line);
    patch.push_back('\n');
}

// Appends the file's own header lines, or built ones; false when no header can name the file safely.
bool appendFileHeader(std::string& patch, const FileDiff& file) {
    if (!file.headerLines.empty()) {
        for (const std::string& line : file.headerLines) {
            appendLine(patch, line);
        }
        return true;
    }
    const auto built = fileHeaderLines(file.oldPath, file.newPath);
    if (!built) {
        return false;
    }
    for (const std::string& line : *built) {
        appendLine(patch, line);
    }
    return true;
}

std::size_t hunkBytes(const DiffHunk& hunk) {
    std::size_t bytes = hunk.header.size() + 1;
    for (const DiffLine& line : hunk.lines) {
        bytes += line.text.size() + 1;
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

// An unselected change kept as context: Git's marker is one byte, so exactly that byte is replaced and
// the content stays byte for byte, even when it begins with a combining mark.
void appendAsContext(std::string& body, std::string_view text) {
    body.push_back(' ');
    if (!text.empty()) {
        body.append(text.substr(1));
    }
    body.push_back('\n');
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
    if (file.isBinary || std::none_of(hunk.lines.begin(), hunk.lines.end(), isChange)) {
        return std::nullopt;
    }
    std::string patch;
    patch.reserve(hunkBytes(hunk) + 256);
    if (!appendFileHeader(patch, file)) {
        return std::nullopt;
    }
    appendLine(patch, hunk.header);
    for (const DiffLine& line : hunk.lines) {
        appendLine(patch, line.text);
    }
    return PatchSelection{std::move(patch), reverse};
}

std::optional<PatchSelection> linePatch(const FileDiff& file, const DiffHunk& hunk,
                                        const std::unordered_set<std::int64_t>& selectedLineIDs,
                                        bool reverse) {
    if (selectedLineIDs.empty() || file.isBinary) {
        return std::nullopt;
    }
    const auto isSelected = [&](const DiffLine& line) { return selectedLineIDs.contains(line.id); };
    if (std::none_of(hunk.lines.begin(), hunk.lines.end(),
                     [&](const DiffLine& line) { return isChange(line) && isSelected(line); })) {
        return std::nullopt;
    }

    std::string body;
    body.reserve(hunkBytes(hunk));
    std::int64_t oldCount = 0;
    std::int64_t newCount = 0;
    // Counted by the first character of each written line, as Git counts a hunk's lines.
    const auto keep = [&](std::string_view text) {
        appendLine(body, text);
        if (text.starts_with(noNewlinePrefix)) {
            return;
        }
        if (!text.starts_with("+")) {
            ++oldCount;
        }
        if (!text.starts_with("-")) {
            ++newCount;
        }
    };
    bool previousKeptAsChange = false;
    for (const DiffLine& line : hunk.lines) {
        switch (line.kind) {
        case DiffLineKind::context:
        case DiffLineKind::metadata:
            keep(line.text);
            previousKeptAsChange = false;
            break;
        case DiffLineKind::addition:
        case DiffLineKind::deletion:
            if (isSelected(line)) {
                keep(line.text);
                previousKeptAsChange = true;
            } else {
                // The body must match the index it is applied to: the hunk's old side when staging,
                // its new side when unstaging. An unselected change of that side stays as context; one
                // of the other side is left out.
                if ((line.kind == DiffLineKind::addition) == reverse) {
                    appendAsContext(body, line.text);
                    ++oldCount;
                    ++newCount;
                }
                previousKeptAsChange = false;
            }
            break;
        case DiffLineKind::noNewline:
            // The marker qualifies the line before it and is kept only after a kept change.
            if (previousKeptAsChange) {
                keep(line.text);
            }
            break;
        }
    }

    std::string patch;
    patch.reserve(body.size() + hunk.header.size() + 256);
    if (!appendFileHeader(patch, file)) {
        return std::nullopt;
    }
    patch.append("@@ -")
        .append(std::to_string(hunk.oldRange.lowerBound))
        .append(",")
        .append(std::to_string(oldCount))
        .append(" +")
        .append(std::to_string(hunk.newRange.lowerBound))
        .append(",")
        .append(std::to_string(newCount))
        .append(" @@")
        .append(headerTail(hunk.header));
    patch.push_back('\n');
    patch.append(body);
    return PatchSelection{std::move(patch), reverse};
}

} // namespace vandrel::PatchBuilder

namespace vandrel {

template struct JSONForm<PatchSelection>;

} // namespace vandrel
