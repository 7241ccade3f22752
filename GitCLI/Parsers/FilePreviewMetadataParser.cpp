/*
 * Turns the bytes Git prints for a single-file preview into typed values. Attribute answers and
 * change records are NUL-separated and read strictly: both are cut into pieces by the same helper,
 * and malformed input ends in refuse, so a caller gets a whole list or an exception and never a
 * part. The pieces are views into the caller's bytes and are valid only while those live. The
 * patch takes another path: UnifiedDiffParser supplies the hunks, and the header above them is
 * written anew from the request.
 */
#include "GitCLI/Parsers/FilePreviewMetadataParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "GitCLI/Parsers/UnifiedDiffParser.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace vandrel {
namespace {

// Git's modes for an absent side, a regular file, an executable, a symbolic link and a submodule.
// A record with another mode is refused as a whole.
constexpr std::array<std::string_view, 5> rawModes = {"000000", "100644", "100755", "120000", "160000"};
constexpr std::string_view absentMode = "000000";
// U is listed although unmerged records are dropped, because such a record must still be well
// formed for the reader to step over it.
constexpr std::string_view changeStatusLetters = "ACDMRTU";
constexpr std::string_view defaultFileMode = "100644";
// The name a patch uses when the request names no path at all.
constexpr std::string_view unnamedPreviewPath = "image";

// As this does not return, the checks that call it act as guards: code after a bounds check can
// index the pieces without an else branch.
[[noreturn]] void refuse() {
    throw FilePreviewMetadataError();
}

bool isRawMode(std::string_view mode) {
    return std::find(rawModes.begin(), rawModes.end(), mode) != rawModes.end();
}

// Empty text also counts as all zero, so the length has to be checked first, as the change reader
// does with isFullObjectID.
bool isAllZero(std::string_view objectName) {
    return objectName.find_first_not_of('0') == std::string_view::npos;
}

// The output without its final NUL, cut at every NUL with every piece kept, a last empty one included;
// empty output gives no pieces.
std::vector<std::string_view> piecesBeforeFinalNUL(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    if (bytes.empty()) {
        return pieces;
    }
    // The last byte is cut off without a look, so callers first make sure it is a NUL. "a\0b\0"
    // gives "a" and "b", and "a\0\0" gives "a" and an empty piece. A lone NUL gives one empty
    // piece, which both readers then refuse.
    const std::string_view body = bytes.substr(0, bytes.size() - 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('\0', start);
        if (end == std::string_view::npos) {
            pieces.push_back(body.substr(start));
            return pieces;
        }
        pieces.push_back(body.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

namespace {

using AttributeValues = std::array<FilePreviewAttributeValue, 6>;

// The values of one path from its records, pieces[begin, end) in threes.
AttributeValues attributeValues(const std::vector<std::string_view>& pieces, std::size_t begin,
                                std::size_t end) {
    // The slots are indexed by the enumeration's numeric value, and the loop at the end casts the
    // index back, so the six values have to run from 0 to 5 without a gap.
    std::array<std::optional<std::string>, 6> recorded;
    for (std::size_t index = begin; index < end; index += 3) {
        const std::string_view name = pieces[index + 1];
        const std::string_view value = pieces[index + 2];
        // Checked before the name is looked up, so bad text is refused even in an attribute that
        // would be skipped.
        if (!isValidUTF8(name) || !isValidUTF8(value)) {
            refuse();
        }
        const auto attribute = enumerationFromRawValue<FilePreviewAttribute>(name);
        // With --all Git reports whatever attributes the path has, so a name outside the six is
        // normal and no reason to refuse.
        if (!attribute) {
            continue;
        }
        auto& slot = recorded[static_cast<std::size_t>(*attribute)];
        // The same attribute twice for one path leaves no way to tell which value holds, so
        // neither is taken.
        if (slot) {
            refuse();
        }
        slot = std::string(value);
    }
    AttributeValues values;
    for (std::size_t index = 0; index < values.size(); ++index) {
        values[index] = FilePreviewAttributeValue{.attribute = static_cast<FilePreviewAttribute>(index),
                                                  .value = recorded[index].value_or("unspecified"),
                                                  .isSpecified = recorded[index].has_value()};
    }
    return values;
}

std::vector<std::string_view> attributeRecords(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() != '\0') {
        refuse();
    }
    std::vector<std::string_view> pieces = piecesBeforeFinalNUL(bytes);
    // Each record is path, name and value. This check is what lets the later loops step by three
    // and read two pieces ahead without leaving the list. Empty output passes with no pieces,
    // meaning that no path has attributes.
    if (pieces.size() % 3 != 0) {
        refuse();
    }
    return pieces;
}

} // namespace

std::array<FilePreviewAttributeValue, 6> parseFilePreviewAttributes(std::string_view bytes,
                                                                    const RepositoryPath& path) {
    // One list is made per path, so front() exists. Records of any other path are refused there as
    // left over.
    return parseFilePreviewAttributeLists(bytes, {path}).front();
}

std::vector<std::array<FilePreviewAttributeValue, 6>>
parseFilePreviewAttributeLists(std::string_view bytes, const std::vector<RepositoryPath>& paths) {
    const std::vector<std::string_view> pieces = attributeRecords(bytes);
    std::vector<AttributeValues> lists;
    lists.reserve(paths.size());
    // Git answers path by path in the order asked, and says nothing of a path without attributes.
    std::size_t index = 0;
    // For paths a, b and c with two records, none and one, index goes from 0 to 6, stays at 6 and
    // ends at 9. The empty range of b yields six unspecified values. The walk never goes back, so
    // a path listed twice would get its values only the first time.
    for (const RepositoryPath& path : paths) {
        const std::size_t begin = index;
        while (index < pieces.size() && pieces[index] == path.bytes) {
            index += 3;
        }
        lists.push_back(attributeValues(pieces, begin, index));
    }
    // What is left belongs to a path that was not asked for or came out of order.
    if (index != pieces.size()) {
        refuse();
    }
    return lists;
}

std::vector<FilePreviewChange> parseFilePreviewChanges(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (bytes.back() != '\0') {
        refuse();
    }
    const std::vector<std::string_view> pieces = piecesBeforeFinalNUL(bytes);
    std::vector<FilePreviewChange> changes;
    std::size_t index = 0;
    while (index < pieces.size()) {
        std::vector<std::string_view> fields;
        // Empty fields are dropped, so a run of spaces counts as one separator.
        for (const std::string_view field : splitBytes(pieces[index], ' ')) {
            if (!field.empty()) {
                fields.push_back(field);
            }
        }
        if (fields.size() != 5 || !fields[0].starts_with(':')) {
            refuse();
        }
        const std::string oldMode = decodedText(fields[0].substr(1));
        const std::string newMode = decodedText(fields[1]);
        if (!isRawMode(oldMode) || !isRawMode(newMode)) {
            refuse();
        }
        const std::string_view oldObject = fields[2];
        const std::string_view newObject = fields[3];
        if (!isFullObjectID(oldObject) || !isFullObjectID(newObject)) {
            refuse();
        }
        const std::string_view status = fields[4];
        // Only the first letter is checked and used, since Git adds a similarity score to renames
        // and copies, as in "R100".
        if (status.empty() || changeStatusLetters.find(status.front()) == std::string_view::npos) {
            refuse();
        }
        if (index + 1 >= pieces.size() || pieces[index + 1].empty()) {
            refuse();
        }
        const std::string_view path = pieces[index + 1];
        // Without a rename or copy both sides share the one path in the record.
        std::string_view secondPath = path;
        // Renames and copies take three pieces and the rest two. The index moves on here, before
        // the remaining checks, so that the continue for unmerged records cannot meet the same
        // record again.
        if (status.front() == 'R' || status.front() == 'C') {
            if (index + 2 >= pieces.size() || pieces[index + 2].empty()) {
                refuse();
            }
            secondPath = pieces[index + 2];
            index += 3;
        } else {
            index += 2;
        }
        // Mode and object ID must agree on whether a side exists. An added file has mode 000000
        // and a zero ID on its old side; a zero ID beside 100644 is refused.
        if ((oldMode == absentMode) != isAllZero(oldObject) ||
            (newMode == absentMode) != isAllZero(newObject)) {
            refuse();
        }
        if (status.front() == 'U') {
            continue;
        }
        const bool oldAbsent = oldMode == absentMode;
        const bool newAbsent = newMode == absentMode;
        // An absent side has neither path nor object ID but keeps its mode text "000000".
        changes.push_back(FilePreviewChange{
            .oldPath = oldAbsent ? std::nullopt : std::optional(RepositoryPath::fromBytes(path)),
            .newPath = newAbsent ? std::nullopt : std::optional(RepositoryPath::fromBytes(secondPath)),
            .oldObjectID = oldAbsent ? std::nullopt : std::optional(GitObjectID{std::string(oldObject)}),
            .newObjectID = newAbsent ? std::nullopt : std::optional(GitObjectID{std::string(newObject)}),
            .oldMode = oldMode,
            .newMode = newMode,
        });
    }
    return changes;
}

std::string quotedPatchPath(std::string_view pathBytes) {
    std::string quoted = "\"";
    for (const char character : pathBytes) {
        // Plain char may be signed, and bytes from 0x80 up would then be negative. As unsigned
        // values the two bytes of "é" become \303\251.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '\\') {
            quoted += "\\\\";
        } else if (character == '"') {
            quoted += "\\\"";
        } else if (byte < 0x20 || byte > 0x7E) {
            // Room for the backslash, three octal digits and the closing NUL; the largest byte
            // gives \377.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(byte));
            quoted += escaped;
        } else {
            quoted.push_back(character);
        }
    }
    quoted.push_back('"');
    return quoted;
}

DiffDocument parseFilePreviewPatch(std::string_view bytes, const FilePreviewRawRequest& request) {
    DiffDocument parsed = UnifiedDiffParser::parse(bytes);
    // Hunks of every parsed file go into one list, and the parsed file headers are left behind
    // because they name the private files that were compared.
    std::vector<DiffHunk> hunks;
    for (FileDiff& file : parsed.files) {
        std::move(file.hunks.begin(), file.hunks.end(), std::back_inserter(hunks));
    }
    const RepositoryPath unnamed = RepositoryPath::fromText(unnamedPreviewPath);
    // A missing path is replaced by that of the other side, then by the placeholder. Since
    // value_or returns by value, the conditional makes a temporary, and binding it to this
    // reference keeps it alive until the function ends.
    const RepositoryPath& firstName = request.oldPath ? *request.oldPath : request.newPath.value_or(unnamed);
    const RepositoryPath& secondName = request.newPath ? *request.newPath : request.oldPath.value_or(unnamed);
    const std::string firstSide = "a/" + firstName.bytes;
    const std::string secondSide = "b/" + secondName.bytes;

    std::vector<std::string> headerLines;
    headerLines.push_back("diff --git " + quotedPatchPath(firstSide) + " " + quotedPatchPath(secondSide));
    // Which versions are present decides the kind of header: no earlier one means a new file, no
    // later one a deletion. If neither is present, the first branch wins.
    if (!request.before) {
        headerLines.push_back("new file mode " + request.newMode.value_or(std::string(defaultFileMode)));
    } else if (!request.after) {
        headerLines.push_back("deleted file mode " + request.oldMode.value_or(std::string(defaultFileMode)));
    } else {
        if (request.oldPath != request.newPath) {
            headerLines.push_back("rename from " + quotedPatchPath(firstName.bytes));
            headerLines.push_back("rename to " + quotedPatchPath(secondName.bytes));
        }
        if (request.oldMode && request.newMode && *request.oldMode != *request.newMode) {
            headerLines.push_back("old mode " + *request.oldMode);
            headerLines.push_back("new mode " + *request.newMode);
        }
    }
    // As in Git's own patches, the two file lines appear only when hunks follow; a pure rename or
    // mode change has none.
    if (!hunks.empty()) {
        headerLines.push_back("--- " +
                              (request.before ? quotedPatchPath(firstSide) : std::string("/dev/null")));
        headerLines.push_back("+++ " +
                              (request.after ? quotedPatchPath(secondSide) : std::string("/dev/null")));
    }

    std::string rawText;
    for (const std::string& line : headerLines) {
        rawText += line;
        rawText.push_back('\n');
    }
    for (const DiffHunk& hunk : hunks) {
        rawText += hunk.header;
        rawText.push_back('\n');
        for (const DiffLine& line : hunk.lines) {
            rawText += hunk.text(line);
            rawText.push_back('\n');
        }
    }
    // The moves come last because the raw text above is put together from both the header lines
    // and the hunks.
    FileDiff file{.oldPath = request.oldPath,
                  .newPath = request.newPath,
                  .isBinary = false,
                  .headerLines = std::move(headerLines),
                  .hunks = std::move(hunks)};
    return DiffDocument::make(std::move(rawText), {std::move(file)});
}

} // namespace vandrel
