#pragma once

#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Reads one working-tree file as a complete snapshot with its version, and replaces it only while it
// still has the version the caller saw. Every failure, reads included, is a FileAccessError of the
// write kind carrying one of the sentences below.
struct ConflictFileAccess {
    static constexpr std::size_t maximumFileBytes = 134'217'728;
    static constexpr std::size_t readChunkBytes = 65'536;
    static constexpr std::string_view temporaryPrefix = ".vandrel-resolution-";

    static constexpr std::string_view unsafePathMessage = "Refusing an unsafe conflict path.";
    static constexpr std::string_view rootUnreadableMessage =
        "Could not open the repository directory safely.";
    static constexpr std::string_view parentUnreadableMessage =
        "A conflict parent is missing, unreadable, or a symlink. The resolution was not written.";
    static constexpr std::string_view fileUnreadableMessage =
        "Could not read the working file safely. Symlinks and unreadable files cannot be resolved here.";
    static constexpr std::string_view unsupportedFileMessage =
        "The conflict is not a supported regular file or exceeds the safe size limit.";
    static constexpr std::string_view incompleteReadMessage = "Could not read the complete working file.";
    static constexpr std::string_view grewTooLargeMessage = "The working file exceeds the safe size limit.";
    static constexpr std::string_view changedWhileReadingMessage =
        "The working file changed while it was being read. Reload the conflict.";
    static constexpr std::string_view changedMessage =
        "The working file changed. Reload the conflict before saving a resolution.";
    static constexpr std::string_view temporaryFileMessage = "Could not prepare a private resolution file.";
    static constexpr std::string_view writeFailedMessage = "Could not write the conflict resolution.";
    static constexpr std::string_view finishFailedMessage =
        "Could not finish writing the conflict resolution.";
    static constexpr std::string_view installFailedMessage = "Could not install the conflict resolution.";

    // The state of one working file at one moment. Both fields are absent exactly when there is no file.
    struct Snapshot {
        std::optional<std::vector<std::uint8_t>> bytes;
        std::optional<ConflictFileVersion> version;

        static Snapshot missing() { return {}; }
        bool isMissing() const noexcept { return !version.has_value(); }

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // `path` is below the working-tree root `repositoryURL`. A parent that does not exist gives the
    // missing-file snapshot only when `allowsMissingParent` is set.
    static Snapshot snapshot(const FileURL& repositoryURL, const RepositoryPath& path,
                             bool allowsMissingParent);
    // As snapshot, below the working-tree root already open as `root` (WorkingFileAccess::openRoot),
    // for reading many files under one resolution of the root.
    static Snapshot snapshotUnder(int root, const RepositoryPath& path, bool allowsMissingParent);

    // Reads files below the working-tree root already open as `root`, one after the other, each as
    // snapshotUnder reads it, but keeps the folder of the last file open: the next file of that folder
    // is read from it without walking to it again, so a batch in path order walks to each folder once.
    // The root must stay open while the reader is used; one reader serves one thread.
    class FolderKeepingReader {
    public:
        explicit FolderKeepingReader(int root) noexcept : root_(root) {}
        Snapshot snapshot(const RepositoryPath& path, bool allowsMissingParent);

    private:
        int root_;
        // The components of the open folder, from the root.
        std::vector<std::string> folder_;
        WorkingFileDescriptor open_;
    };

    // Replaces the file with `contents` and the permission bits `mode & 0777`, only while its version is
    // still `expectedVersion` (absent: the caller saw no file, and none may appear before the install).
    // A missing parent is never accepted.
    static void writeResolution(const FileURL& repositoryURL, const RepositoryPath& path,
                                const std::optional<ConflictFileVersion>& expectedVersion,
                                std::span<const std::uint8_t> contents, std::uint16_t mode);

    // Each byte of a digest as two lower-case hexadecimal digits, no separators.
    static std::string hexDigest(std::span<const std::uint8_t> digest);

    // The two steps the operations above are made of, working inside an open directory on the last
    // path component.
    static Snapshot readSnapshot(int directory, const std::string& name);
    static void installResolution(int directory, const std::string& name,
                                  const std::optional<ConflictFileVersion>& expectedVersion,
                                  std::span<const std::uint8_t> contents, std::uint16_t mode);

    // A resolution written to its private file and checked against the expected version a second
    // time, not yet installed; dropping it removes the private file. installResolution is
    // stageResolution followed by installStaged. It works in the directory it was staged in, which must
    // stay open until it is installed or dropped.
    class [[nodiscard]] StagedResolution {
    public:
        StagedResolution(StagedResolution&&) noexcept = default;

    private:
        friend struct ConflictFileAccess;
        StagedResolution(TemporaryWorkingFile file, std::string name, bool expectsMissingFile)
            : file_(std::move(file)), name_(std::move(name)), expectsMissingFile_(expectsMissingFile) {}

        TemporaryWorkingFile file_;
        std::string name_;
        bool expectsMissingFile_;
    };
    static StagedResolution stageResolution(int directory, const std::string& name,
                                            const std::optional<ConflictFileVersion>& expectedVersion,
                                            std::span<const std::uint8_t> contents, std::uint16_t mode);
    static void installStaged(StagedResolution staged);
};

} // namespace vandrel
