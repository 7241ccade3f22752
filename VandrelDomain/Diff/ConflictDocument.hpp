#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/ConflictMarkerSize.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vandrel {

// One unmerged index entry of a conflicted path.
struct ConflictIndexEntry {
    // 1 the common ancestor (base), 2 ours, 3 theirs.
    std::int64_t stage = 0;
    // Octal, as Git prints it ("100644").
    std::string mode;
    GitObjectID objectID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ConflictIndexEntry&, const ConflictIndexEntry&) = default;
};

extern template struct JSONForm<ConflictIndexEntry>;

// The identity of a working-tree file at the moment it was read: its file-system identity, mode, times
// and a digest of the bytes read from the same open file. Any difference means the file may have
// changed since.
struct ConflictFileVersion {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    // Type and permission bits as the file status reports them.
    std::uint16_t mode = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    // SHA-256 of the bytes, lower-case hexadecimal.
    std::string checksum;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ConflictFileVersion&, const ConflictFileVersion&) = default;
};

extern template struct JSONForm<ConflictFileVersion>;

// Ties a conflict to the stash application that produced it.
struct StashConflictCorrelation {
    GitObjectID sourceOID;
    UUID correlationID;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashConflictCorrelation&, const StashConflictCorrelation&) = default;
};

extern template struct JSONForm<StashConflictCorrelation>;

// The exact repository state a conflict document was read from. Saving a resolution presents it, and
// equality with a freshly built token is the whole staleness check, so every field counts.
struct ConflictResolutionToken {
    // The repository folder the session was opened with, symbolic links resolved.
    std::string canonicalRepositoryPath;
    RepositoryPath path;
    GitObjectID expectedHEAD;
    std::optional<RepositoryOperationContext> operation;
    // Present only when no operation is in progress.
    std::optional<StashConflictCorrelation> stashCorrelation;
    // In the order read.
    std::vector<ConflictIndexEntry> indexEntries;
    // Absent when no file exists at `path`.
    std::optional<ConflictFileVersion> worktreeVersion;
    // The length of the markers Git wrote into the file (its conflict-marker-size attribute).
    std::int64_t conflictMarkerSize = defaultConflictMarkerSize;

    // Stores everything as given, except that a stash correlation is dropped when an operation is in
    // progress: the conflict then belongs to the operation.
    static ConflictResolutionToken make(std::string canonicalRepositoryPath, RepositoryPath path,
                                        GitObjectID expectedHEAD,
                                        std::optional<RepositoryOperationContext> operation,
                                        std::vector<ConflictIndexEntry> indexEntries,
                                        std::optional<ConflictFileVersion> worktreeVersion,
                                        std::optional<StashConflictCorrelation> stashCorrelation,
                                        std::int64_t conflictMarkerSize = defaultConflictMarkerSize);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ConflictResolutionToken&, const ConflictResolutionToken&) = default;
};

extern template struct JSONForm<ConflictResolutionToken>;

// Everything the conflict resolver shows for one conflicted path. An empty side and a missing stage look
// alike here; the token's index entries tell which stages exist.
struct ConflictDocument {
    RepositoryPath path;
    std::vector<std::uint8_t> base;
    std::vector<std::uint8_t> ours;
    std::vector<std::uint8_t> theirs;
    // Absent when no file exists at `path`.
    std::optional<std::vector<std::uint8_t>> workingTree;
    // A document without a token cannot be saved.
    std::optional<ConflictResolutionToken> resolutionToken;

    // Whether the document cannot be resolved as text: some side (the working file counting as empty
    // when absent) holds a NUL byte or is not valid UTF-8.
    bool isBinary() const;

    // The side decoded as UTF-8, every ill-formed sequence replaced by U+FFFD.
    std::string baseText() const;
    std::string oursText() const;
    std::string theirsText() const;
    // The working file as text; absent when there is none or it is not valid UTF-8 (nothing replaced).
    std::optional<std::string> workingTreeText() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ConflictDocument&, const ConflictDocument&) = default;
};

extern template struct JSONForm<ConflictDocument>;

struct ConflictMarkerValidation {
    // Whether some line begins with a run of at least `markerSize` "<" or ">" (seven unless the file's
    // conflict-marker-size says otherwise; less than one counts as one) that ends the data or is
    // followed by a tab, line feed, carriage return or space. The bytes are scanned as they are, without
    // decoding, so a result in a legacy 8-bit encoding is checked too; only data holding a NUL byte is
    // treated as binary and never reported. Single pass; nothing is copied.
    static bool containsConflictMarkers(std::span<const std::uint8_t> bytes,
                                        std::int64_t markerSize = defaultConflictMarkerSize) noexcept;
    static bool containsConflictMarkers(std::string_view bytes,
                                        std::int64_t markerSize = defaultConflictMarkerSize) noexcept;
};

} // namespace vandrel
