/*
 * Codes the conflict types as JSON, builds the token that a resolution is checked against, and
 * turns the bytes of each side into text or a binary verdict. The sides stay byte vectors and are
 * looked at through views; a text accessor returns its own string. The marker scan stands apart
 * from the document: it needs only bytes and a marker length, and keeps no state between calls.
 * The field tables must come before the template instantiations at the end, which use them.
 */
#include "VandrelDomain/Diff/ConflictDocument.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ConflictIndexEntry::jsonFields() {
    using E = ConflictIndexEntry;
    return std::tuple{jsonField("stage", &E::stage), jsonField("mode", &E::mode),
                      jsonField("objectID", &E::objectID)};
}

constexpr auto ConflictFileVersion::jsonFields() {
    using V = ConflictFileVersion;
    return std::tuple{jsonField("device", &V::device),
                      jsonField("inode", &V::inode),
                      jsonField("mode", &V::mode),
                      jsonField("modificationSeconds", &V::modificationSeconds),
                      jsonField("modificationNanoseconds", &V::modificationNanoseconds),
                      jsonField("changeSeconds", &V::changeSeconds),
                      jsonField("changeNanoseconds", &V::changeNanoseconds),
                      jsonField("checksum", &V::checksum)};
}

constexpr auto StashConflictCorrelation::jsonFields() {
    return std::tuple{jsonField("sourceOID", &StashConflictCorrelation::sourceOID),
                      jsonField("correlationID", &StashConflictCorrelation::correlationID)};
}

constexpr auto ConflictResolutionToken::jsonFields() {
    using T = ConflictResolutionToken;
    // Only the marker size is listed with a default value, the same 7 that the struct and `make`
    // fall back to.
    return std::tuple{
        jsonField("canonicalRepositoryPath", &T::canonicalRepositoryPath),
        jsonField("path", &T::path),
        jsonField("expectedHEAD", &T::expectedHEAD),
        jsonField("operation", &T::operation),
        jsonField("stashCorrelation", &T::stashCorrelation),
        jsonField("indexEntries", &T::indexEntries),
        jsonField("worktreeVersion", &T::worktreeVersion),
        jsonDefaultedField("conflictMarkerSize", &T::conflictMarkerSize, defaultConflictMarkerSize)};
}

constexpr auto ConflictDocument::jsonFields() {
    using D = ConflictDocument;
    return std::tuple{jsonField("path", &D::path),
                      jsonField("base", &D::base),
                      jsonField("ours", &D::ours),
                      jsonField("theirs", &D::theirs),
                      jsonField("workingTree", &D::workingTree),
                      jsonField("resolutionToken", &D::resolutionToken)};
}

namespace {

// The view points into the vector's storage, so it must not outlive the vector or a change of its
// size.
std::string_view asBytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// NUL is itself well-formed UTF-8, so the validity test cannot stand in for the search. An empty
// side passes both tests and counts as text.
bool isBinarySide(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos || !isValidUTF8(bytes);
}

bool isLineBreak(char byte) {
    return byte == '\n' || byte == '\r';
}

// What may follow a run of marker characters: "<<<<<<< HEAD" has a space there, while "<<<<<<<x"
// is ordinary text.
bool endsMarker(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ';
}

} // namespace

ConflictResolutionToken ConflictResolutionToken::make(
    std::string canonicalRepositoryPath, RepositoryPath path, GitObjectID expectedHEAD,
    std::optional<RepositoryOperationContext> operation, std::vector<ConflictIndexEntry> indexEntries,
    std::optional<ConflictFileVersion> worktreeVersion,
    std::optional<StashConflictCorrelation> stashCorrelation, std::int64_t conflictMarkerSize) {
    // Because the correlation is cleared here, two tokens made during the same operation compare
    // equal even if the callers passed different correlations.
    if (operation) {
        stashCorrelation.reset();
    }
    return ConflictResolutionToken{.canonicalRepositoryPath = std::move(canonicalRepositoryPath),
                                   .path = std::move(path),
                                   .expectedHEAD = std::move(expectedHEAD),
                                   .operation = std::move(operation),
                                   .stashCorrelation = std::move(stashCorrelation),
                                   .indexEntries = std::move(indexEntries),
                                   .worktreeVersion = std::move(worktreeVersion),
                                   .conflictMarkerSize = conflictMarkerSize};
}

bool ConflictDocument::isBinary() const {
    return isBinarySide(asBytes(base)) || isBinarySide(asBytes(ours)) || isBinarySide(asBytes(theirs)) ||
           (workingTree && isBinarySide(asBytes(*workingTree)));
}

std::string ConflictDocument::baseText() const {
    return repairUTF8(asBytes(base));
}

std::string ConflictDocument::oursText() const {
    return repairUTF8(asBytes(ours));
}

std::string ConflictDocument::theirsText() const {
    return repairUTF8(asBytes(theirs));
}

std::optional<std::string> ConflictDocument::workingTreeText() const {
    // Ill-formed bytes make the text absent instead of being repaired as for the three sides. A
    // NUL alone does not, so a file can have text here while `isBinary` is true.
    if (!workingTree || !isValidUTF8(asBytes(*workingTree))) {
        return std::nullopt;
    }
    return std::string(asBytes(*workingTree));
}

bool ConflictMarkerValidation::containsConflictMarkers(std::span<const std::uint8_t> bytes,
                                                       std::int64_t markerSize) noexcept {
    return containsConflictMarkers(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), markerSize);
}

bool ConflictMarkerValidation::containsConflictMarkers(std::string_view bytes,
                                                       std::int64_t markerSize) noexcept {
    // A negative size cast straight to an unsigned type would become a huge length that no run
    // reaches, and every marker would go unseen.
    const auto markerLength = static_cast<std::size_t>(std::max<std::int64_t>(markerSize, 1));
    // The markers are ASCII, so they are found in any ASCII-compatible encoding; refusing to look at
    // anything that is not UTF-8 would let a Latin-1 file be staged with its markers still in it.
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    // `lineStart` is either 0 or the first byte after a group of line breaks, so a run is only
    // ever tested at the beginning of a line.
    std::size_t lineStart = 0;
    while (lineStart < bytes.size()) {
        const char first = bytes[lineStart];
        // Only the opening and closing markers count. A line of "=======" by itself is not
        // reported; it also occurs in plain text as a heading underline.
        if (first == '<' || first == '>') {
            std::size_t runEnd = lineStart;
            while (runEnd < bytes.size() && bytes[runEnd] == first) {
                ++runEnd;
            }
            // With a length of 7, "<<<<<<< HEAD" stops at index 7 on a space and matches, a run of
            // 8 matches too, and a run of 6 does not. The end test must come before the indexing,
            // since `runEnd` may equal the size.
            if (runEnd - lineStart >= markerLength && (runEnd == bytes.size() || endsMarker(bytes[runEnd]))) {
                return true;
            }
        }
        std::size_t position = lineStart;
        while (position < bytes.size() && !isLineBreak(bytes[position])) {
            ++position;
        }
        // Takes CRLF and blank lines in one go; a blank line cannot hold a marker, so none is
        // missed. Each round consumes at least one byte, which is what ends the outer loop.
        while (position < bytes.size() && isLineBreak(bytes[position])) {
            ++position;
        }
        lineStart = position;
    }
    return false;
}

// These match the `extern template` declarations in the header, so other sources link to the code
// generated here.
template struct JSONForm<ConflictIndexEntry>;
template struct JSONForm<ConflictFileVersion>;
template struct JSONForm<StashConflictCorrelation>;
template struct JSONForm<ConflictResolutionToken>;
template struct JSONForm<ConflictDocument>;

} // namespace vandrel
