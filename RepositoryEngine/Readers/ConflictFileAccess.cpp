/*
 * Reads a working-tree file as bytes plus a version, and replaces such a file only while that
 * version still holds. A path is first split into checked components, then its folders are walked
 * through open directory descriptors, and the last component is read, staged or renamed relative
 * to its open parent. A write reads the file, fills a private temporary file beside it, reads the
 * file again and then renames the temporary file into place. Failures share one exception kind, so
 * only their message tells them apart.
 */
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"

#include "RepositoryEngine/Readers/FileAccessError.hpp"

#include <cerrno>
#include <iterator>
#include <utility>

namespace vandrel {

namespace {

[[noreturn]] void failConflictFileAccess(std::string_view message) {
    throw FileAccessError(FileAccessError::Kind::write, std::string(message));
}

// Where a walk ended: the open parent folder and the name of the file in it. With isMissing set
// the other two fields keep their defaults, so callers test it before using them.
struct ReachedDirectory {
    WorkingFileDescriptor directory;
    std::string name;
    // The parent was missing and that was allowed.
    bool isMissing = false;
};

// Callers take front() or back() of the result without a test for emptiness, so they rely on an
// accepted path having at least one component.
std::vector<std::string> safeComponentsOf(const RepositoryPath& path) {
    std::optional<std::vector<std::string>> components = WorkingFileAccess::safeComponents(path.bytes);
    if (!components) {
        failConflictFileAccess(ConflictFileAccess::unsafePathMessage);
    }
    return std::move(*components);
}

// The parent of the last of `components`, walked from `root` (which it takes).
ReachedDirectory walkToParent(WorkingFileDescriptor root, std::vector<std::string> components,
                              bool allowsMissingParent) {
    // The full list goes in, file name included; the name is taken from its end only after the
    // walk.
    WorkingFileAccess::ParentWalk walk = WorkingFileAccess::walkParents(std::move(root), components);
    if (walk.failedComponent) {
        // Only ENOENT counts as a missing parent. Another error, such as EACCES, fails even when a
        // missing parent is allowed.
        if (walk.error == ENOENT && allowsMissingParent) {
            ReachedDirectory missing;
            missing.isMissing = true;
            return missing;
        }
        failConflictFileAccess(ConflictFileAccess::parentUnreadableMessage);
    }
    ReachedDirectory reached;
    reached.directory = std::move(walk.directory);
    reached.name = std::move(components.back());
    return reached;
}

ReachedDirectory reachParent(const FileURL& repositoryURL, const RepositoryPath& path,
                             bool allowsMissingParent) {
    // Splitting comes first, so an unsafe path is refused before the root is opened.
    std::vector<std::string> components = safeComponentsOf(path);
    WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL);
    if (!root.isOpen()) {
        failConflictFileAccess(ConflictFileAccess::rootUnreadableMessage);
    }
    return walkToParent(std::move(root), std::move(components), allowsMissingParent);
}

} // namespace

// `root` is borrowed and stays open for the caller. walkToParent takes over the descriptor it
// starts from, which is why the first folder is opened separately here.
ConflictFileAccess::Snapshot ConflictFileAccess::snapshotUnder(int root, const RepositoryPath& path,
                                                               bool allowsMissingParent) {
    std::vector<std::string> components = safeComponentsOf(path);
    if (components.size() == 1) {
        // A file directly in the root has no folder to walk to, so the root itself serves as its
        // parent.
        return readSnapshot(root, components.front());
    }
    // The first folder is opened from the shared root, the rest of the walk from there on.
    WorkingFileDescriptor first = WorkingFileAccess::openDirectoryAt(root, components.front());
    if (!first.isOpen()) {
        // errno still belongs to openDirectoryAt here; another system call placed in between could
        // overwrite it.
        if (errno == ENOENT && allowsMissingParent) {
            return Snapshot::missing();
        }
        failConflictFileAccess(parentUnreadableMessage);
    }
    // For a/b/c.txt the folder a is already open, so the walk gets b and c.txt. For a/c.txt it
    // gets only c.txt and ends in a itself.
    components.erase(components.begin());
    const ReachedDirectory reached =
        walkToParent(std::move(first), std::move(components), allowsMissingParent);
    if (reached.isMissing) {
        return Snapshot::missing();
    }
    return readSnapshot(reached.directory.get(), reached.name);
}

// After a/b/x, a request for a/b/y finds the folder components a, b equal to the kept ones and
// goes straight to reading y. A file in the root uses the root descriptor and leaves the kept
// folder as it is.
ConflictFileAccess::Snapshot ConflictFileAccess::FolderKeepingReader::snapshot(const RepositoryPath& path,
                                                                             bool allowsMissingParent) {
    std::vector<std::string> components = safeComponentsOf(path);
    if (components.size() == 1) {
        return readSnapshot(root_, components.front());
    }
    std::string name = std::move(components.back());
    components.pop_back();
    if (!open_.isOpen() || components != folder_) {
        // Whatever the walk ends in, the folder held before is no longer the one kept.
        open_ = WorkingFileDescriptor();
        folder_.clear();
        WorkingFileDescriptor first = WorkingFileAccess::openDirectoryAt(root_, components.front());
        if (!first.isOpen()) {
            if (errno == ENOENT && allowsMissingParent) {
                return Snapshot::missing();
            }
            failConflictFileAccess(parentUnreadableMessage);
        }
        // The walk treats the last element as the file name, so the name taken off above is put
        // back: folder a, b and name x give b, x. `components` stays whole because it becomes the
        // kept key.
        std::vector<std::string> rest(std::next(components.begin()), components.end());
        rest.push_back(name);
        ReachedDirectory reached = walkToParent(std::move(first), std::move(rest), allowsMissingParent);
        if (reached.isMissing) {
            return Snapshot::missing();
        }
        // Both fields are set only after a complete walk, so a missing or unreadable folder is not
        // remembered and is walked to again for its next file.
        open_ = std::move(reached.directory);
        folder_ = std::move(components);
    }
    return readSnapshot(open_.get(), name);
}

ConflictFileAccess::Snapshot ConflictFileAccess::snapshot(const FileURL& repositoryURL,
                                                          const RepositoryPath& path,
                                                          bool allowsMissingParent) {
    const ReachedDirectory reached = reachParent(repositoryURL, path, allowsMissingParent);
    if (reached.isMissing) {
        return Snapshot::missing();
    }
    return readSnapshot(reached.directory.get(), reached.name);
}

void ConflictFileAccess::writeResolution(const FileURL& repositoryURL, const RepositoryPath& path,
                                         const std::optional<ConflictFileVersion>& expectedVersion,
                                         std::span<const std::uint8_t> contents, std::uint16_t mode) {
    const ReachedDirectory reached = reachParent(repositoryURL, path, false);
    installResolution(reached.directory.get(), reached.name, expectedVersion, contents, mode);
}

// The high half of a byte comes first and zeros are kept: 0x3F gives "3f" and 0x0A gives "0a", so
// the text is exactly twice as long as the digest.
std::string ConflictFileAccess::hexDigest(std::span<const std::uint8_t> digest) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4U]);
        text.push_back(digits[byte & 0x0FU]);
    }
    return text;
}

// The file is examined before and after reading through the same descriptor, so both checks
// concern the file that was opened even if its name is given to another one meanwhile.
ConflictFileAccess::Snapshot ConflictFileAccess::readSnapshot(int directory, const std::string& name) {
    const WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory, name);
    if (!file.isOpen()) {
        // An unreadable file must not pass for a missing one, or a resolution could be made as if
        // nothing were there.
        if (errno == ENOENT) {
            return Snapshot::missing();
        }
        failConflictFileAccess(fileUnreadableMessage);
    }
    const std::optional<WorkingFileStatus> before = WorkingFileAccess::status(file.get());
    // The cast turns a negative size into a huge one, which the limit refuses before the size
    // reaches reserve. A file of exactly maximumFileBytes is still accepted.
    if (!before || !before->isRegularFile() || static_cast<std::uint64_t>(before->size) > maximumFileBytes) {
        failConflictFileAccess(unsupportedFileMessage);
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(before->size));
    // The size checked above can be outdated by now, so the limit applies again while reading. The
    // failing cases do not fall through, because failConflictFileAccess never returns.
    switch (WorkingFileAccess::readToEnd(file.get(), readChunkBytes, maximumFileBytes, bytes)) {
    case WorkingFileAccess::ReadResult::complete:
        break;
    case WorkingFileAccess::ReadResult::failed:
        failConflictFileAccess(incompleteReadMessage);
    case WorkingFileAccess::ReadResult::exceedsLimit:
        failConflictFileAccess(grewTooLargeMessage);
    }

    const std::optional<WorkingFileStatus> after = WorkingFileAccess::status(file.get());
    // The length is compared too: 100 bytes read from a file whose final size is 120 are refused
    // even if both status results agree.
    if (!after || !after->sameVersion(*before) || static_cast<std::int64_t>(bytes.size()) != after->size) {
        failConflictFileAccess(changedWhileReadingMessage);
    }
    ConflictFileVersion version = after->version(WorkingFileAccess::checksum(bytes));
    return {.bytes = std::move(bytes), .version = std::move(version)};
}

void ConflictFileAccess::installResolution(int directory, const std::string& name,
                                           const std::optional<ConflictFileVersion>& expectedVersion,
                                           std::span<const std::uint8_t> contents, std::uint16_t mode) {
    installStaged(stageResolution(directory, name, expectedVersion, contents, mode));
}

ConflictFileAccess::StagedResolution
ConflictFileAccess::stageResolution(int directory, const std::string& name,
                                    const std::optional<ConflictFileVersion>& expectedVersion,
                                    std::span<const std::uint8_t> contents, std::uint16_t mode) {
    // Two absent versions are equal, so a caller that saw no file passes while there is still
    // none. A version on one side only counts as a change.
    if (readSnapshot(directory, name).version != expectedVersion) {
        failConflictFileAccess(changedMessage);
    }
    std::optional<TemporaryWorkingFile> file = TemporaryWorkingFile::create(directory, temporaryPrefix);
    if (!file) {
        failConflictFileAccess(temporaryFileMessage);
    }
    // A failure from here on destroys `file`, which removes the private file; the target is still
    // untouched.
    if (!file->writeAll(contents)) {
        failConflictFileAccess(writeFailedMessage);
    }
    // The mask drops the file type and the setuid, setgid and sticky bits: 0100755 becomes 0755.
    if (!file->finish(static_cast<mode_t>(mode & 0777U))) {
        failConflictFileAccess(finishFailedMessage);
    }
    // The file may have been edited while the contents were being written, so it is read in full
    // once more just before the result is handed over.
    if (readSnapshot(directory, name).version != expectedVersion) {
        failConflictFileAccess(changedMessage);
    }
    return StagedResolution(std::move(*file), name, !expectedVersion.has_value());
}

// Taking `staged` by value ends its life here, so a failed install does not leave the private file
// behind.
void ConflictFileAccess::installStaged(StagedResolution staged) {
    // A file that appears after the second check must not be overwritten by a resolution made for a
    // missing file: only the no-replace rename closes that window.
    const bool installed = staged.expectsMissingFile_ ? staged.file_.installExclusively(staged.name_)
                                                      : staged.file_.installReplacing(staged.name_);
    if (!installed) {
        failConflictFileAccess(installFailedMessage);
    }
}

} // namespace vandrel
