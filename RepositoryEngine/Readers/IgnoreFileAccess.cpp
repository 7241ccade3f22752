/*
 * Reaches an ignore file through open directory descriptors, reads it into a snapshot, and adds a
 * rule by building the whole new content and swapping it in from a temporary file. The caller
 * takes a snapshot first and hands its bytes and version back to appendRule, which builds on those
 * bytes instead of reading fresh ones. The version ties the two calls together: writeRule compares
 * it with the file on disk before preparing the replacement and again just before installing it.
 * Nothing is kept between calls, and a failed step leaves by exception.
 */
#include "RepositoryEngine/Readers/IgnoreFileAccess.hpp"

#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vandrel {

namespace {

// Never returns, so callers need no return or break after it, as in the switch of readSnapshot.
[[noreturn]] void failIgnoreFileAccess(std::string_view message) {
    throw FileAccessError(FileAccessError::Kind::write, std::string(message));
}

constexpr std::string_view sharedFileName = ".gitignore";
constexpr std::string_view excludeDirectoryName = "info";
constexpr std::string_view excludeFileName = "exclude";
constexpr mode_t excludeDirectoryPermissions = 0755;
constexpr mode_t newFilePermissions = 0644;

// The directory that holds the ignore file, and the file's name in it.
struct IgnoreFileDirectory {
    // Both descriptors are owned here, so the number from directory() is good only while this
    // object lives.
    WorkingFileDescriptor top;
    // "info" for `local`; closed for `shared`.
    WorkingFileDescriptor exclude;
    std::string name;
    // `local` has no "info" yet, which a read takes as no file.
    bool isMissing = false;

    // Check isMissing first: with "info" absent, exclude is closed and this would give the top
    // directory instead.
    int directory() const noexcept { return exclude.isOpen() ? exclude.get() : top.get(); }
};

// Only a write may create "info"; a read leaves the disk as it found it.
IgnoreFileDirectory openDestination(const FileURL& directoryURL, IgnoreDestination destination,
                                    bool forWriting) {
    IgnoreFileDirectory opened;
    opened.top = WorkingFileAccess::openDirectory(directoryURL.path());
    if (!opened.top.isOpen()) {
        failIgnoreFileAccess(IgnoreFileAccess::directoryUnreadableMessage);
    }
    if (destination == IgnoreDestination::shared) {
        opened.name = sharedFileName;
        return opened;
    }
    opened.name = excludeFileName;
    const std::string info(excludeDirectoryName);
    bool created = false;
    if (forWriting) {
        // EEXIST is accepted because "info" usually exists already; if that name is not a
        // directory that can be opened, the open below reports it.
        if (::mkdirat(opened.top.get(), info.c_str(), excludeDirectoryPermissions) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            failIgnoreFileAccess(IgnoreFileAccess::excludeDirectoryNotCreatedMessage);
        }
    }
    opened.exclude = WorkingFileAccess::openDirectoryAt(opened.top.get(), info);
    if (!opened.exclude.isOpen()) {
        // errno still belongs to the failed open, so no other call may come between. When writing,
        // ENOENT is an error, since "info" was just made or found.
        if (!forWriting && errno == ENOENT) {
            opened.isMissing = true;
            return opened;
        }
        failIgnoreFileAccess(IgnoreFileAccess::excludeDirectoryUnreadableMessage);
    }
    // The process's umask narrowed what mkdirat was given.
    if (created && ::fchmod(opened.exclude.get(), excludeDirectoryPermissions) != 0) {
        failIgnoreFileAccess(IgnoreFileAccess::excludeDirectoryNotCreatedMessage);
    }
    return opened;
}

// NUL is valid UTF-8, so it needs its own test.
bool isText(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find('\0') == std::string_view::npos && isValidUTF8(text);
}

} // namespace

IgnoreFileAccess::Snapshot IgnoreFileAccess::snapshot(const FileURL& directoryURL,
                                                      IgnoreDestination destination) {
    const IgnoreFileDirectory opened = openDestination(directoryURL, destination, false);
    // A missing "info" gives the same empty snapshot as a missing file, so an append can follow
    // either one.
    if (opened.isMissing) {
        return {};
    }
    return readSnapshot(opened.directory(), opened.name);
}

bool IgnoreFileAccess::containsRule(std::string_view pattern, std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (true) {
        // The piece after the last line feed counts as a line too: "a\r\nb\n" gives "a", "b" and
        // "". An empty pattern therefore matches empty content.
        const std::size_t feed = text.find('\n', start);
        std::string_view line =
            text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line == pattern) {
            return true;
        }
        if (feed == std::string_view::npos) {
            return false;
        }
        start = feed + 1;
    }
}

std::vector<std::uint8_t> IgnoreFileAccess::appendingRule(std::string_view pattern,
                                                          std::span<const std::uint8_t> bytes) {
    // Both bounds are tested before looking one byte back, which covers content with no line feed
    // and content that starts with one.
    const auto firstFeed = std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
    const bool usesCarriageReturn =
        firstFeed != bytes.end() && firstFeed != bytes.begin() && *(firstFeed - 1) == '\r';
    const std::string_view newline = usesCarriageReturn ? "\r\n" : "\n";

    std::vector<std::uint8_t> content(bytes.begin(), bytes.end());
    // Ends an unfinished last line first, or the rule would merge with it: "build" plus "*.o"
    // becomes "build\n*.o\n", not "build*.o\n".
    if (!content.empty() && content.back() != '\n') {
        content.insert(content.end(), newline.begin(), newline.end());
    }
    content.insert(content.end(), pattern.begin(), pattern.end());
    content.insert(content.end(), newline.begin(), newline.end());
    return content;
}

void IgnoreFileAccess::appendRule(const FileURL& directoryURL, IgnoreDestination destination,
                                  std::string_view pattern, std::span<const std::uint8_t> bytes,
                                  const std::optional<ConflictFileVersion>& expectedVersion) {
    const std::vector<std::uint8_t> content = appendingRule(pattern, bytes);
    // Measured on the full result and before the directory is opened, so an oversized append does
    // not create "info". Exactly 1,048,576 bytes still passes.
    if (content.size() > maximumFileBytes) {
        failIgnoreFileAccess(tooLargeMessage);
    }
    const IgnoreFileDirectory opened = openDestination(directoryURL, destination, true);
    writeRule(opened.directory(), opened.name, content, expectedVersion);
}

IgnoreFileAccess::Snapshot IgnoreFileAccess::readSnapshot(int directory, const std::string& name) {
    const WorkingFileDescriptor file = WorkingFileAccess::openFileAt(directory, name);
    if (!file.isOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        failIgnoreFileAccess(fileUnreadableMessage);
    }
    // A second link would keep the old rules under another name after the replacement.
    const std::optional<WorkingFileStatus> before = WorkingFileAccess::status(file.get());
    // The order matters: the status must exist before its fields are read. A negative size would
    // turn into a huge unsigned number and be refused.
    if (!before || !before->isRegularFile() || before->linkCount != 1 ||
        static_cast<std::uint64_t>(before->size) > maximumFileBytes) {
        failIgnoreFileAccess(unsupportedFileMessage);
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(before->size));
    // The limit is applied again because the file can grow after its size was taken.
    switch (WorkingFileAccess::readToEnd(file.get(), readChunkBytes, maximumFileBytes, bytes)) {
    case WorkingFileAccess::ReadResult::complete:
        break;
    case WorkingFileAccess::ReadResult::failed:
        failIgnoreFileAccess(incompleteReadMessage);
    case WorkingFileAccess::ReadResult::exceedsLimit:
        failIgnoreFileAccess(tooLargeMessage);
    }

    const std::optional<WorkingFileStatus> after = WorkingFileAccess::status(file.get());
    // Equal statuses are not enough; the byte count must agree as well. With a size of 120 before
    // and after but 100 bytes read, the read is refused.
    if (!after || *after != *before || static_cast<std::int64_t>(bytes.size()) != after->size) {
        failIgnoreFileAccess(changedMessage);
    }
    if (!isText(bytes)) {
        failIgnoreFileAccess(notTextMessage);
    }
    // Computed before the bytes are moved into the result, since the checksum needs them.
    ConflictFileVersion version = after->version(WorkingFileAccess::checksum(bytes));
    return {.bytes = std::move(bytes), .version = std::move(version)};
}

void IgnoreFileAccess::writeRule(int directory, const std::string& name,
                                 std::span<const std::uint8_t> content,
                                 const std::optional<ConflictFileVersion>& expectedVersion) {
    // Two absent versions compare equal, which is how a new file gets through: none expected, none
    // found.
    if (readSnapshot(directory, name).version != expectedVersion) {
        failIgnoreFileAccess(changedMessage);
    }
    // Created in the destination's own directory, so installing it is a rename within one
    // directory.
    std::optional<TemporaryWorkingFile> file = TemporaryWorkingFile::create(directory, temporaryPrefix);
    if (!file) {
        failIgnoreFileAccess(temporaryFileMessage);
    }
    if (!file->writeAll(content)) {
        failIgnoreFileAccess(writeFailedMessage);
    }
    if (expectedVersion) {
        // The file can vanish after the check above, and that counts as a change.
        const WorkingFileDescriptor existing = WorkingFileAccess::openFileAt(directory, name);
        if (!existing.isOpen()) {
            failIgnoreFileAccess(changedMessage);
        }
        if (!WorkingFileAccess::copyMetadata(existing.get(), file->descriptor())) {
            failIgnoreFileAccess(metadataMessage);
        }
    }
    // After the owner is carried over: changing the owner clears the set-group-ID bit.
    const mode_t permissions =
        expectedVersion ? static_cast<mode_t>(expectedVersion->mode & 07777U) : newFilePermissions;
    // The mask 07777 drops the file type and keeps the permission and special bits, so a mode of
    // 0100644 gives 0644.
    if (!file->finish(permissions)) {
        failIgnoreFileAccess(finishFailedMessage);
    }
    // Writing and copying metadata took time, so an edit made meanwhile is caught here, while the
    // old file is still in place.
    if (readSnapshot(directory, name).version != expectedVersion) {
        failIgnoreFileAccess(changedMessage);
    }
    // The exclusive install fails if the name has been taken since the check, so a file that just
    // appeared is not overwritten.
    const bool installed = expectedVersion ? file->installReplacing(name) : file->installExclusively(name);
    if (!installed) {
        failIgnoreFileAccess(installFailedMessage);
    }
    // The rename is durable once the directory is; a failure here leaves a correct file behind.
    (void)::fsync(directory);
}

} // namespace vandrel
