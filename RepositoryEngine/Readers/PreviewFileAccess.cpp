/*
 * Builds the preview snapshot of one image path. The parents are opened one below the other from
 * the repository root, and the last name is inspected before it is opened and read through a
 * descriptor. Missing entries and entries that are not read come back as ordinary snapshots, while
 * faults and changes during the load are thrown through `fail`. The status is taken by name, again
 * after opening, and both ways after reading, and these must agree before bytes are returned.
 */
#include "RepositoryEngine/Readers/PreviewFileAccess.hpp"

#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view unsafePathMessage = "The image path is not a safe repository-relative path.";
constexpr std::string_view rootUnreadableMessage = "The repository directory could not be read.";
constexpr std::string_view parentUnreadableMessage = "An image parent directory could not be read safely.";
constexpr std::string_view notInspectableMessage = "The working image could not be inspected.";
constexpr std::string_view notOpenableMessage = "The working image could not be opened safely.";
constexpr std::string_view changedMessage =
    "The working image changed while loading. Refresh to review its current contents.";
constexpr std::string_view incompleteMessage = "The complete working image could not be read.";
constexpr std::string_view linkedParentMessage =
    "The image path contains a symbolic link or non-directory component.";
constexpr std::string_view notRegularMessage =
    "Only regular files can be previewed. Symbolic links are not followed.";
constexpr std::string_view tooLargeMessage = "The image exceeds the 20 MiB preview limit.";

// A stop request is noticed between reads, so this size bounds how much is read before the next
// check.
constexpr std::size_t previewChunkBytes = 65'536;
constexpr auto maximumBytes = static_cast<std::size_t>(FilePreviewSnapshot::maximumImageBytes);

[[noreturn]] void fail(std::string_view message) {
    throw FileReadError(std::string(message));
}

PreviewFileAccess::Snapshot absentSnapshot() {
    return {.content = {FilePreviewContent::Absent{}}, .identity = "absent", .mode = std::nullopt};
}

// The identity comes from the entry's status, so later snapshots of an untouched entry compare
// equal although its bytes were never read.
PreviewFileAccess::Snapshot unavailableSnapshot(std::string_view reason, std::string identity,
                                                std::optional<std::string> mode) {
    return {.content = {FilePreviewContent::Unavailable{std::string(reason)}},
            .identity = std::move(identity),
            .mode = std::move(mode)};
}

} // namespace

PreviewFileAccess::Snapshot PreviewFileAccess::snapshot(const FileURL& repositoryURL,
                                                        const RepositoryPath& path, std::stop_token stop) {
    throwIfStopRequested(stop);
    const std::optional<std::vector<std::string>> pieces = WorkingFileAccess::safeComponents(path.bytes);
    if (!pieces) {
        fail(unsafePathMessage);
    }
    WorkingFileDescriptor root = WorkingFileAccess::openRoot(repositoryURL);
    if (!root.isOpen()) {
        fail(rootUnreadableMessage);
    }

    const WorkingFileAccess::ParentWalk walk = WorkingFileAccess::walkParents(std::move(root), *pieces);
    // Borrowed from `walk`, which has to stay alive for every use of this number below.
    const int directory = walk.directory.get();
    if (walk.failedComponent) {
        // `walk.error` is the errno kept from the failed open, because later calls may overwrite
        // errno itself.
        if (walk.error == ENOENT) {
            return absentSnapshot();
        }
        const std::optional<WorkingFileStatus> entry =
            WorkingFileAccess::statusAt(directory, (*pieces)[*walk.failedComponent]);
        // A parent that is a folder but could not be opened is a fault, for instance one without
        // read permission. A link or a file in its place is an answer about the path and becomes
        // an unavailable snapshot.
        if (!entry || S_ISDIR(entry->mode)) {
            fail(parentUnreadableMessage);
        }
        return unavailableSnapshot(linkedParentMessage, "parent:" + entry->identityText(), std::nullopt);
    }

    const std::string& name = pieces->back();
    const std::optional<WorkingFileStatus> inspected = WorkingFileAccess::statusAt(directory, name);
    if (!inspected) {
        if (errno == ENOENT) {
            return absentSnapshot();
        }
        fail(notInspectableMessage);
    }
    if (!inspected->isRegularFile()) {
        // Nothing is opened, so a FIFO or a device is never read.
        return unavailableSnapshot(notRegularMessage, inspected->identityText(), inspected->gitModeText());
    }
    // A file of exactly `maximumBytes` still passes.
    if (static_cast<std::uint64_t>(inspected->size) > maximumBytes) {
        return unavailableSnapshot(tooLargeMessage, inspected->identityText(), inspected->gitModeText());
    }

    const WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory, name);
    if (!file.isOpen()) {
        fail(notOpenableMessage);
    }
    const std::optional<WorkingFileStatus> opened = WorkingFileAccess::status(file.get());
    // Another file may have taken the name between the inspection and the open, so the open file
    // must match what was inspected.
    if (!opened || !opened->sameVersion(*inspected)) {
        fail(changedMessage);
    }

    std::vector<std::uint8_t> bytes;
    // readToEnd fills the capacity reserved here, so a file that keeps its size is read without
    // the vector growing.
    bytes.reserve(static_cast<std::size_t>(opened->size));
    switch (WorkingFileAccess::readToEnd(file.get(), previewChunkBytes, maximumBytes, bytes,
                                         [&stop] { throwIfStopRequested(stop); })) {
    case WorkingFileAccess::ReadResult::complete:
        break;
    case WorkingFileAccess::ReadResult::failed:
        fail(incompleteMessage);
    case WorkingFileAccess::ReadResult::exceedsLimit:
        // The file was within the limit when it was opened, so passing the limit now means that it
        // grew.
        fail(changedMessage);
    }

    // The bytes belong to one version only when neither the name nor the open file moved meanwhile.
    const std::optional<WorkingFileStatus> named = WorkingFileAccess::statusAt(directory, name);
    const std::optional<WorkingFileStatus> finished = WorkingFileAccess::status(file.get());
    // `named` catches a replacement under the same name, `finished` a change to the open file; the
    // byte count must also equal the final size.
    if (!named || !finished || !finished->sameVersion(*opened) || !finished->sameVersion(*named) ||
        static_cast<std::int64_t>(bytes.size()) != finished->size) {
        fail(changedMessage);
    }

    std::string identity = finished->identityText() + ":" + WorkingFileAccess::checksum(bytes);
    return {.content = {FilePreviewContent::Data{ByteBuffer{std::move(bytes)}}},
            .identity = std::move(identity),
            .mode = finished->gitModeText()};
}

} // namespace vandrel
