#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

struct StashRecoveryCheckpoint;

// One component handed to the catalog: what the bytes are, the file name wanted for them (sanitised
// before use) and the exact bytes.
struct RecoveryArtifactInput {
    RecoveryArtifactComponentKind kind;
    std::string fileName;
    std::string bytes;

    friend bool operator==(const RecoveryArtifactInput&, const RecoveryArtifactInput&) = default;
};

// The catalog's own refusals. File-system failures are not wrapped: they reach the caller as
// std::filesystem::filesystem_error.
class RecoveryArtifactCatalogError : public std::exception {
public:
    enum class Kind { componentTooLarge, catalogFull, componentMissing, checksumMismatch };

    static constexpr std::string_view catalogFullMessage =
        "Vandrel recovery storage is full. Export or remove older artifacts before retrying.";
    static constexpr std::string_view componentMissingMessage =
        "The recovery component is no longer available.";
    static constexpr std::string_view checksumMismatchMessage =
        "The recovery component checksum does not match its manifest.";

    // A component above the size limit; `byteCount` is its size.
    static RecoveryArtifactCatalogError componentTooLarge(std::int64_t byteCount);
    static RecoveryArtifactCatalogError catalogFull();
    static RecoveryArtifactCatalogError componentMissing();
    static RecoveryArtifactCatalogError checksumMismatch();

    Kind kind() const noexcept { return kind_; }
    // The refused component's size for `componentTooLarge`, 0 for every other kind.
    std::int64_t byteCount() const noexcept { return byteCount_; }
    // The full sentence the user sees.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const RecoveryArtifactCatalogError& a, const RecoveryArtifactCatalogError& b) {
        return a.kind_ == b.kind_ && a.byteCount_ == b.byteCount_;
    }

private:
    RecoveryArtifactCatalogError(Kind kind, std::int64_t byteCount, std::string message)
        : kind_(kind), byteCount_(byteCount), message_(std::move(message)) {}

    Kind kind_;
    std::int64_t byteCount_;
    std::string message_;
};

// Keeps recovery artifacts on disk: under the root, one folder per artifact named by its identifier in
// upper case (0700), holding one file per component and "manifest.json" (all 0600). A component is
// created once under its own name and synced; the manifest is written through a temporary file and a
// rename, last, so a folder without one is a creation that did not finish.
//
// The size of what is stored and the expiry of each manifest are remembered between calls, each with
// the status that shows it unchanged (see StatusKey), so that a call reads again only the folders and
// manifests changed since, by this instance or any other writer.
//
// Each instance runs its calls one at a time, and every call runs to its end without waiting on anything
// else; several instances may share one root without a lock between them, since artifacts never share a
// folder. Only a creation purges expired artifacts.
class RecoveryArtifactCatalog {
public:
    static constexpr std::int64_t maximumComponentBytes = 134'217'728;
    // The limit on everything under the root after a write. A size equal to a limit is accepted.
    static constexpr std::int64_t maximumStorageBytes = 1'073'741'824;
    // The limit on one Trash receipt file; a larger one is refused as catalogFull.
    static constexpr std::int64_t maximumReceiptBytes = 65'536;
    static constexpr int defaultRetentionDays = 30;

    // Where a stash creation put one working-copy file in the Trash.
    struct Receipt {
        // The file's path in the working copy.
        RepositoryPath path;
        FileURL trashURL;

        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    // `rootURL` is standardised (dot and double-dot components resolved); retention days below 1 count
    // as 1. `clock` supplies the moment for the calls that are not given one, and must outlive the
    // catalog. Touches no file.
    RecoveryArtifactCatalog(std::filesystem::path rootURL, int retentionDays,
                            const Clock& clock = SystemClock::shared());

    RecoveryArtifactCatalog(const RecoveryArtifactCatalog&) = delete;
    RecoveryArtifactCatalog& operator=(const RecoveryArtifactCatalog&) = delete;

    // "Recovery" in the application's data folder.
    static std::filesystem::path defaultRootURL();

    const std::filesystem::path& rootURL() const noexcept { return rootURL_; }
    // How long an artifact is kept, in seconds.
    double retentionInterval() const noexcept { return retentionInterval_; }

    // Writes a new artifact `id` of `kind` with one file per input, in order, and its manifest, and
    // returns that manifest (expiring at `now` plus the retention). Before anything is written, refuses
    // an input above maximumComponentBytes (componentTooLarge, the first such input's size); then makes
    // the root, purges expired artifacts and refuses with catalogFull when everything stored plus the
    // inputs would exceed maximumStorageBytes. A failure after that leaves the files already written;
    // two inputs stored under one name fail so (std::filesystem::filesystem_error) in a new folder.
    RecoveryArtifactManifest createArtifact(UUID id, RecoveryArtifactKind kind,
                                            std::span<const RecoveryArtifactInput> inputs, Date now);
    // The same at the clock's present moment.
    RecoveryArtifactManifest createArtifact(UUID id, RecoveryArtifactKind kind,
                                            std::span<const RecoveryArtifactInput> inputs);

    // An artifact written one component at a time, so that its writer holds no more than one
    // component's bytes (see beginArtifact). Ended without `finish`, it removes its folder with every
    // file it wrote. It must not outlive its catalog.
    class Creation {
    public:
        Creation(Creation&& other) noexcept;
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;
        Creation& operator=(Creation&&) = delete;
        ~Creation();

        // Writes one component of `kind` as the file `fileName` (sanitised), created once. Refuses,
        // before it writes, a component above maximumComponentBytes (componentTooLarge) and one that
        // would take everything stored above maximumStorageBytes (catalogFull): what the catalog held
        // when the creation began and the components added since.
        void add(RecoveryArtifactComponentKind kind, std::string_view fileName, std::string_view bytes);
        // Makes the components durable, writes the manifest, which lists them in the order they were
        // added, and returns it. Once.
        RecoveryArtifactManifest finish();

    private:
        friend class RecoveryArtifactCatalog;
        Creation(RecoveryArtifactCatalog& catalog, UUID id, RecoveryArtifactKind kind, Date now,
                 std::int64_t storedBeforeByteCount);

        RecoveryArtifactCatalog* catalog_;
        UUID id_;
        RecoveryArtifactKind kind_;
        Date now_;
        std::vector<RecoveryArtifactComponent> components_;
        // Everything stored when the creation began.
        std::int64_t storedBeforeByteCount_ = 0;
        // The bytes of the components added.
        std::int64_t byteCount_ = 0;
        bool ended_ = false;
    };

    // Starts the artifact `id` of `kind`, expiring at `now` plus the retention, whose components follow
    // one at a time: makes the root, purges expired artifacts, makes the artifact's folder, which must
    // not exist yet (std::filesystem::filesystem_error otherwise), and measures what is stored.
    [[nodiscard]] Creation beginArtifact(UUID id, RecoveryArtifactKind kind, Date now);

    // Whether the catalog holds a folder for the artifact `id`: a finished artifact, or a creation not
    // yet finished or purged.
    bool holdsArtifact(const UUID& id) const;

    // ---- reading and checking an artifact ----
    // Every read works from the caller's manifest (the one kept with the activity record, or the one the
    // last extension returned), never from the "manifest.json" on disk.

    // A copy of `manifest` whose availability is decided anew at `moment`: expired when it expired
    // strictly before; corrupt when its digest does not cover its components, or a component file has
    // another size or digest, or the component records none; missing when a component leads outside
    // the root or its file cannot be read; available otherwise. Writes nothing and never throws.
    RecoveryArtifactManifest evaluateAvailability(const RecoveryArtifactManifest& manifest,
                                                  Date moment) const;
    // The bytes of the component's file. Throws componentMissing for a path outside the root,
    // checksumMismatch when the size, or a recorded digest, differs (a component without a size is
    // refused), and the read's std::filesystem::filesystem_error otherwise (an absent file too).
    std::string readComponent(const RecoveryArtifactComponent& component) const;
    // The component's file, which exists. Throws componentMissing.
    std::filesystem::path requireFile(const RecoveryArtifactComponent& component) const;
    // Whether `bytes` have the component's recorded size and digest; false when it records either not.
    static bool componentMatches(std::string_view bytes, const RecoveryArtifactComponent& component);

    // ---- extending an artifact ----
    // Each writes one new file into the artifact's folder, created once and never replaced (0600), adds
    // it as the last component and rewrites "manifest.json" atomically, keeping the creation and expiry
    // dates; the manifest returned is the one to hand to the next extension and to keep with the
    // activity. A manifest that is not the catalog's own, unchanged, (wrong kind, digest absent or not
    // covering its components, a component outside the artifact's folder) is refused with
    // checksumMismatch before anything is written, and so is an outdated one: its new file name exists
    // already. A storage total above maximumStorageBytes after the write is refused with catalogFull.
    // Neither the root nor the retention is checked: an expired artifact still on disk is extended.

    // Saves the next "stash-checkpoint-<n>.json" of a stash creation or application artifact. Refuses
    // object IDs that are not full (checksumMismatch) and a checkpoint above maximumComponentBytes
    // (componentTooLarge).
    RecoveryArtifactManifest appendStashCheckpoint(const StashRecoveryCheckpoint& checkpoint,
                                                   const RecoveryArtifactManifest& manifest);
    // Saves "trash-receipt.json", where the one file of an untrackedTrash artifact went in the Trash.
    // A second receipt is refused (checksumMismatch); one above maximumReceiptBytes is catalogFull.
    RecoveryArtifactManifest recordTrashReceipt(const FileURL& trashURL,
                                                const RecoveryArtifactManifest& manifest);
    // Saves the next "stash-trash-receipt-<n>.json" of a stash creation artifact. One above
    // maximumReceiptBytes is catalogFull.
    RecoveryArtifactManifest recordStashTrashReceipt(const RepositoryPath& path, const FileURL& trashURL,
                                                     const RecoveryArtifactManifest& manifest);
    // Saves the receipts of a batch of moves as the next "stash-trash-receipt-<n>.json" files of a stash
    // creation artifact, one a receipt in their order, with one rewrite of the manifest. All or none are
    // recorded: one above maximumReceiptBytes, or all of them above the storage limit, is catalogFull
    // before anything is written. No receipts give back `manifest` once it is checked.
    RecoveryArtifactManifest recordStashTrashReceipts(std::span<const Receipt> receipts,
                                                      const RecoveryArtifactManifest& manifest);

    // Saves `bytes` as the new file `fileName` (sanitised), a component of kind manifest, of a
    // trackedDiscard artifact: what an action records of its own end once Git has run. One above
    // maximumComponentBytes is componentTooLarge.
    RecoveryArtifactManifest appendRecord(std::string_view fileName, std::string_view bytes,
                                          const RecoveryArtifactManifest& manifest);

    // Removes every artifact whose manifest expired strictly before `now`, and every folder named like
    // an artifact that has no readable manifest and was last changed longer than the retention before
    // `now` (a creation that never finished). Anything else is left alone, and a removal that fails is
    // ignored. The identifiers of the folders it removes are written to purgedRecordFileName first;
    // when that fails nothing is removed. Never throws.
    void purgeExpired(Date now) noexcept;

    // The record under the root of the artifacts purged there, kept for a year: the hidden references
    // of those artifacts are this catalog's to release, and those of any other identifier may be
    // another catalog's over the same repository. One line each: the identifier and the purge's moment
    // in whole seconds since 2001. A root written before the record existed simply has none.
    static constexpr std::string_view purgedRecordFileName = ".purged-artifacts";
    // The identifiers the record holds, read now; none when it cannot be read.
    std::unordered_set<UUID> purgedArtifacts() const noexcept;

    // The size of every regular file under the root, hidden ones included (links and folders count
    // nothing). A root that cannot be read counts 0; a failure inside it throws. A folder whose status
    // is unchanged since it was last measured counts what it counted then, unless a file in it was
    // written after the folder's last change (a writer may still be at work): such a folder is measured
    // anew until it changes last before its files or is a few seconds old. A file changed in place
    // without any change of its folder's entries (never done by the catalog) is noticed only when the
    // folder next changes.
    std::int64_t currentByteCount();

    // Makes the root and the folders above it if needed, then gives the root mode 0700.
    void ensureRootDirectory();

    // Where the component's file is, symbolic links resolved. Throws componentMissing for a path that
    // leads outside the root, through ".." or a link.
    std::filesystem::path componentURL(const RecoveryArtifactComponent& component) const;

    // The file name an input is stored under: letters, marks and numbers of any script, "-" and "." are
    // kept, every other character becomes "-"; an empty name, "." and ".." become "artifact.bin".
    static std::string sanitizedComponentFileName(std::string_view fileName);
    // The digest a manifest carries over its component list.
    static std::string manifestChecksum(std::span<const RecoveryArtifactComponent> components);

private:
    // A file an extension adds and the component it becomes.
    struct NewComponent {
        std::string fileName;
        RecoveryArtifactComponentKind kind;
        std::string_view bytes;
    };

    // Writes `bytes` as the new file `fileName` of the artifact, appends it as a component of `kind` and
    // rewrites the manifest; the caller has checked the manifest and sizes the file against the limits.
    RecoveryArtifactManifest extendArtifact(const RecoveryArtifactManifest& manifest,
                                            const std::string& fileName,
                                            RecoveryArtifactComponentKind componentKind,
                                            std::string_view bytes, RecoveryArtifactKind kind,
                                            RecoveryArtifactAvailability availability);
    // The same for several new files, appended in their order, with one rewrite of the manifest.
    RecoveryArtifactManifest extendArtifact(const RecoveryArtifactManifest& manifest,
                                            std::span<const NewComponent> added, RecoveryArtifactKind kind,
                                            RecoveryArtifactAvailability availability);
    // What shows that a folder or file is as it was: a folder's modification time moves with every
    // entry added, removed or renamed in it, and both times with any change of a file's content.
    struct StatusKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        std::int64_t size = 0;

        friend bool operator==(const StatusKey&, const StatusKey&) = default;
    };
    // A folder under the root as last measured: the bytes of its own regular files and the names of
    // the folders in it, each measured on its own.
    struct MeasuredFolder {
        StatusKey key;
        std::int64_t ownByteCount = 0;
        std::vector<std::string> folders;
    };
    // An artifact folder's manifest as last read: its expiry, none when it could not be read.
    struct ReadExpiry {
        StatusKey key;
        std::optional<Date> expiresAt;
    };

    std::int64_t storedByteCount() const;
    // Refuses one more component of `byteCount` bytes that is too large, or that the catalog has no room
    // for. With `mutex_` held.
    void requireRoomForComponent(std::int64_t byteCount) const;
    // The bytes of every regular file in `folder` and the folders below it, reusing the measure of each
    // folder that is unchanged since; the folders measured go to `measured`.
    // Nothing for a folder that cannot be opened: a root that cannot be read, or a folder removed since
    // it was listed. A measure is kept only for a folder whose files were all written before its last
    // change, or that changed last well before `measuringSince` (Unix seconds).
    std::optional<std::int64_t> folderByteCount(const std::filesystem::path& folder,
                                                const struct stat& status, bool isRoot,
                                                std::unordered_map<std::string, MeasuredFolder>& measured,
                                                double measuringSince) const;
    static StatusKey statusKey(const struct stat& status);
    // Adds the identifiers of the artifact folders of `removable` to the record of purged artifacts,
    // dropping the entries older than the record keeps; throws when the record cannot be written.
    void recordPurge(const std::vector<std::filesystem::path>& removable, Date now) const;
    void ensureRoot() const;
    void purgeExpiredArtifacts(Date now) const noexcept;

    std::filesystem::path rootURL_;
    double retentionInterval_;
    std::reference_wrapper<const Clock> clock_;
    // The actor lock: one call of this instance at a time. It is held across the call's file work on
    // purpose, since the purge, the size check and the writes of one creation must not interleave.
    mutable std::mutex mutex_;
    // Measures and expiries of earlier calls, by path, so that a call reads again only what changed
    // since; under the actor lock.
    mutable std::unordered_map<std::string, MeasuredFolder> measuredFolders_;
    mutable std::unordered_map<std::string, ReadExpiry> readExpiries_;
};

extern template struct JSONForm<RecoveryArtifactCatalog::Receipt>;

} // namespace vandrel

template <>
struct std::hash<vandrel::RecoveryArtifactCatalogError> {
    std::size_t operator()(const vandrel::RecoveryArtifactCatalogError& error) const noexcept {
        return std::hash<std::int64_t>{}(error.byteCount()) * 31 + static_cast<std::size_t>(error.kind());
    }
};
