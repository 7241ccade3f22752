#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// What a recovery artifact protects.
enum class RecoveryArtifactKind {
    trackedDiscard,
    hardReset,
    untrackedTrash,
    deletedBranch,
    deletedTag,
    movedTag,
    deletedStash,
    stashCreation,
    stashApply,
    retainedObject,
    legacyPatch,
    conflictResolution,
    ignoreRules,
};

constexpr auto rawValueTable(RecoveryArtifactKind) {
    using enum RecoveryArtifactKind;
    return std::array{
        std::pair{trackedDiscard, std::string_view("trackedDiscard")},
        std::pair{hardReset, std::string_view("hardReset")},
        std::pair{untrackedTrash, std::string_view("untrackedTrash")},
        std::pair{deletedBranch, std::string_view("deletedBranch")},
        std::pair{deletedTag, std::string_view("deletedTag")},
        std::pair{movedTag, std::string_view("movedTag")},
        std::pair{deletedStash, std::string_view("deletedStash")},
        std::pair{stashCreation, std::string_view("stashCreation")},
        std::pair{stashApply, std::string_view("stashApply")},
        std::pair{retainedObject, std::string_view("retainedObject")},
        std::pair{legacyPatch, std::string_view("legacyPatch")},
        std::pair{conflictResolution, std::string_view("conflictResolution")},
        std::pair{ignoreRules, std::string_view("ignoreRules")},
    };
}

// What one saved file of an artifact holds.
enum class RecoveryArtifactComponentKind {
    worktreeFile,
    trackedPatch,
    indexPatch,
    worktreePatch,
    trashItem,
    retainedReference,
    manifest,
    legacyPatch,
};

constexpr auto rawValueTable(RecoveryArtifactComponentKind) {
    using enum RecoveryArtifactComponentKind;
    return std::array{
        std::pair{worktreeFile, std::string_view("worktreeFile")},
        std::pair{trackedPatch, std::string_view("trackedPatch")},
        std::pair{indexPatch, std::string_view("indexPatch")},
        std::pair{worktreePatch, std::string_view("worktreePatch")},
        std::pair{trashItem, std::string_view("trashItem")},
        std::pair{retainedReference, std::string_view("retainedReference")},
        std::pair{manifest, std::string_view("manifest")},
        std::pair{legacyPatch, std::string_view("legacyPatch")},
    };
}

// Whether an artifact can be restored. Writers set `available`; the recovery catalog re-evaluates it
// before every use.
enum class RecoveryArtifactAvailability { available, missing, expired, corrupt, consumed };

constexpr auto rawValueTable(RecoveryArtifactAvailability) {
    using enum RecoveryArtifactAvailability;
    return std::array{
        std::pair{available, std::string_view("available")}, std::pair{missing, std::string_view("missing")},
        std::pair{expired, std::string_view("expired")},     std::pair{corrupt, std::string_view("corrupt")},
        std::pair{consumed, std::string_view("consumed")},
    };
}

// One saved file of a recovery artifact. `id` is its identifier.
struct RecoveryArtifactComponent {
    // Fresh and random per component.
    UUID id;
    RecoveryArtifactComponentKind kind;
    // The artifact's UUID in upper case, "/", and the file name, relative to the recovery folder; for
    // a `legacyPatch` component the absolute path of the older patch file instead.
    std::string relativePath;
    // SHA-256 of the file's bytes, 64 lower-case hexadecimal digits; absent for `legacyPatch`.
    std::optional<std::string> checksum;
    // Absent when the size could not be determined.
    std::optional<std::int64_t> byteCount;

    // Builds a component with a negative byte count stored as 0; an absent count stays absent.
    static RecoveryArtifactComponent make(UUID id, RecoveryArtifactComponentKind kind,
                                          std::string relativePath, std::optional<std::string> checksum,
                                          std::optional<std::int64_t> byteCount);

    // The relative path of the file `fileName` in the folder of artifact `artifactID`; no value for a
    // name that would not name a file directly inside that folder (empty, ".", "..", or holding "/"
    // or NUL).
    static std::optional<std::string> confinedRelativePath(UUID artifactID, std::string_view fileName);

    // True when acting on `relativePath` cannot touch anything but this component's own file: a plain
    // file name inside the folder of artifact `artifactID`, spelt with the identifier's upper-case text,
    // or, only for a `legacyPatch` component of a `legacyPatch` artifact, an absolute path without NUL.
    // A manifest is read from disk as it was stored, so this is checked before any file is touched.
    bool isConfined(UUID artifactID, RecoveryArtifactKind artifactKind) const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryArtifactComponent&, const RecoveryArtifactComponent&) = default;
};

extern template struct JSONForm<RecoveryArtifactComponent>;

// The description of one recovery artifact: the content of its "manifest.json", and what activity
// records carry so that the artifact can be offered for restoring. `id` is its identifier and is the
// identifier of the activity it belongs to.
struct RecoveryArtifactManifest {
    static constexpr std::int64_t currentVersion = 1;

    UUID id;
    std::int64_t version;
    RecoveryArtifactKind kind;
    // In the order written; later additions (stash checkpoints, Trash receipts) are appended.
    std::vector<RecoveryArtifactComponent> components;
    // `componentsChecksum(components)`; absent for manifests converted from older journal entries.
    std::optional<std::string> checksum;
    // Total size of the component files.
    std::int64_t byteCount;
    Date createdAt;
    Date expiresAt;
    RecoveryArtifactAvailability availability;

    // Builds a manifest with a negative byte count stored as 0.
    static RecoveryArtifactManifest make(UUID id, std::int64_t version, RecoveryArtifactKind kind,
                                         std::vector<RecoveryArtifactComponent> components,
                                         std::optional<std::string> checksum, std::int64_t byteCount,
                                         Date createdAt, Date expiresAt,
                                         RecoveryArtifactAvailability availability);

    // The name of the stored form in the artifact's folder.
    static constexpr std::string_view fileName = "manifest.json";

    // True when every component is confined to this artifact (see `RecoveryArtifactComponent::isConfined`).
    // Writers refuse a manifest for which it is false, and readers of stored manifests act on none.
    bool isConfined() const;

    // The stored form: compact JSON with sorted keys, UUIDs in upper case and dates as ISO 8601 text in
    // whole seconds.
    std::string storedText() const;
    // Reads the stored form exactly as stored: nothing is corrected or checked beyond the JSON form, so
    // a reader checks `isConfined` before it acts. Throws DecodingError.
    static RecoveryArtifactManifest fromStoredText(std::string_view text);

    // The integrity value over the component descriptions, in list order: SHA-256 (lower-case hex) of
    // one line "kind:relativePath:checksum: byteCount" per component, joined by line feeds. Dates, kind
    // and availability are left out, so re-evaluating availability never invalidates it.
    static std::string componentsChecksum(std::span<const RecoveryArtifactComponent> components);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RecoveryArtifactManifest&, const RecoveryArtifactManifest&) = default;
};

extern template struct JSONForm<RecoveryArtifactManifest>;

// A manifest that must not be written where it was asked to go.
class RecoveryArtifactManifestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the manifest's stored form as "manifest.json" into `artifactFolder`, atomically and readable by
// the owner only. The folder must be named after the manifest's identifier (its upper-case text), since
// component paths are resolved against the folder above it, and the manifest must be confined; otherwise
// nothing is written and RecoveryArtifactManifestRefused is thrown. File-system failures throw
// std::filesystem::filesystem_error.
void writeRecoveryArtifactManifest(const std::filesystem::path& artifactFolder,
                                   const RecoveryArtifactManifest& manifest);

} // namespace vandrel
