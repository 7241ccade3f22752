#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/AtomicFile.hpp"
#include "VandrelPlatform/OwnedDescriptor.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RecoveryArtifactCatalog::Receipt::jsonFields() {
    return std::tuple{jsonField("path", &Receipt::path), jsonField("trashURL", &Receipt::trashURL)};
}

namespace fs = std::filesystem;

RecoveryArtifactCatalogError RecoveryArtifactCatalogError::componentTooLarge(std::int64_t byteCount) {
    return RecoveryArtifactCatalogError(Kind::componentTooLarge, byteCount,
                                        "The recovery component is too large (" + std::to_string(byteCount) +
                                            " bytes). The Git operation was cancelled.");
}

RecoveryArtifactCatalogError RecoveryArtifactCatalogError::catalogFull() {
    return RecoveryArtifactCatalogError(Kind::catalogFull, 0, std::string(catalogFullMessage));
}

RecoveryArtifactCatalogError RecoveryArtifactCatalogError::componentMissing() {
    return RecoveryArtifactCatalogError(Kind::componentMissing, 0, std::string(componentMissingMessage));
}

RecoveryArtifactCatalogError RecoveryArtifactCatalogError::checksumMismatch() {
    return RecoveryArtifactCatalogError(Kind::checksumMismatch, 0, std::string(checksumMismatchMessage));
}

namespace {

constexpr double secondsPerDay = 24 * 60 * 60;
// What the catalog saves came from the user's working copy: only the owner may read it.
constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

[[noreturn]] void failWith(int error, const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Dot and double-dot components resolved, and no trailing separator, so that names appended to the root
// and the root's own text compare as expected.
fs::path standardized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// A new artifact's folder; true when this call made it. An existing folder is accepted, never a link or
// a file in its place: the mode change and the writes must not land anywhere else.
bool makeArtifactFolder(const fs::path& folder) {
    bool made = true;
    if (::mkdir(folder.c_str(), privateFolderMode) != 0) {
        const int error = errno;
        struct stat status {};
        if (error != EEXIST || ::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            failWith(error == EEXIST ? ENOTDIR : error, "Could not create the recovery artifact folder",
                     folder);
        }
        made = false;
    }
    fs::permissions(folder, static_cast<fs::perms>(privateFolderMode), fs::perm_options::replace);
    return made;
}

// The whole content of a regular file, or nothing when there is none to read. Opened without waiting,
// so that a pipe put in place of a manifest cannot stall the catalog.
// `opened` receives the status of what was opened, when there was something to open.
std::optional<std::string> readRegularFile(const fs::path& path, std::int64_t sizeLimit,
                                           std::optional<struct stat>* opened = nullptr) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::optional<std::string> content;
    struct stat status {};
    const bool measured = ::fstat(descriptor, &status) == 0;
    if (measured && opened != nullptr) {
        *opened = status;
    }
    if (measured && S_ISREG(status.st_mode) && status.st_size <= sizeLimit) {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 || static_cast<std::int64_t>(bytes.size()) + count > sizeLimit) {
                break;
            }
            if (count == 0) {
                content = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(descriptor);
    return content;
}

std::optional<RecoveryArtifactManifest> readableManifest(const fs::path& artifactFolder,
                                                         std::optional<struct stat>* opened = nullptr) {
    const std::optional<std::string> text =
        readRegularFile(artifactFolder / RecoveryArtifactManifest::fileName,
                        RecoveryArtifactCatalog::maximumComponentBytes, opened);
    if (!text) {
        return std::nullopt;
    }
    try {
        return RecoveryArtifactManifest::fromStoredText(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// True for a name the catalog gives an artifact folder: an identifier's upper-case text.
bool isArtifactFolderName(const std::string& name) {
    const std::optional<UUID> id = UUID::parse(name);
    return id && id->text() == name;
}

// How long the record of purged artifacts remembers one: a repository opened within that time releases
// the artifact's hidden references, one opened later keeps them, which loses nothing.
constexpr double purgedRecordSeconds = 365 * secondsPerDay;
constexpr std::int64_t maximumPurgedRecordBytes = 16'777'216;

// The record's entries, one a line: an identifier and the moment of its purge (seconds since 2001).
// Lines that cannot be read are left out; none without a readable record.
std::vector<std::pair<UUID, double>> readPurgedRecord(const fs::path& root) {
    std::vector<std::pair<UUID, double>> entries;
    const std::optional<std::string> text = readRegularFile(
        root / std::string(RecoveryArtifactCatalog::purgedRecordFileName), maximumPurgedRecordBytes);
    if (!text) {
        return entries;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            continue;
        }
        const std::optional<UUID> id = UUID::parse(line.substr(0, space));
        double purgedAt = 0;
        const std::string_view moment = line.substr(space + 1);
        const auto [last, error] = std::from_chars(moment.data(), moment.data() + moment.size(), purgedAt);
        if (id && error == std::errc{} && last == moment.data() + moment.size()) {
            entries.emplace_back(*id, purgedAt);
        }
    }
    return entries;
}

// Modification times in order, to the nanosecond.
bool isBefore(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// How long after a folder's last change its measure is trusted even while a file in it was written
// after that change: a writer that creates a file and fills it (the catalog's own writers do) is
// certain to have written something within this time, and then commits by renaming a manifest into the
// folder, which moves the folder's time.
constexpr double settledSeconds = 2;

Date modificationDate(const struct stat& status) {
    return Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) +
                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

// When anything in an unfinished artifact folder last changed: the folder itself or any entry directly
// in it (a component still being written changes only its own file). Nothing for what is not a real
// folder or cannot be read completely, so that it is left alone.
std::optional<Date> lastChangeOfFolder(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    Date latest = modificationDate(status);
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (::lstat(entry->path().c_str(), &status) != 0) {
            return std::nullopt;
        }
        latest = std::max(latest, modificationDate(status));
    }
    if (error) {
        return std::nullopt;
    }
    return latest;
}

// A component file's size and digest, read to its end. Nothing when it cannot be opened or read.
struct MeasuredFile {
    std::int64_t byteCount = 0;
    std::string checksum;
};

std::optional<MeasuredFile> measureFile(const fs::path& path) {
    const OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    Sha256 digest;
    MeasuredFile measured;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        digest.update(std::string_view(buffer, static_cast<std::size_t>(count)));
        measured.byteCount += count;
    }
    measured.checksum = digest.finishHex();
    return measured;
}

// The whole file; a failure is the system's error, an absent file included.
std::string readWholeFile(const fs::path& path) {
    const OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        failWith(errno, "Could not read the recovery component", path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        failWith(errno, "Could not read the recovery component", path);
    }
    if (S_ISDIR(status.st_mode)) {
        failWith(EISDIR, "Could not read the recovery component", path);
    }
    std::string bytes;
    if (S_ISREG(status.st_mode)) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failWith(errno, "Could not read the recovery component", path);
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// Creates each file of `files` in the artifact folder with its bytes, never replacing a file that is
// there (two catalogs extending one artifact with the same number: the second fails) and never writing
// through a link in place of the folder or a file. The files and the folder's entries for them are
// synced before it returns: the manifest written next names them, and must never reach the disk first.
// The syncs are gathered, so that many files cost about as much as one.
// The artifact folder opened as a descriptor the caller closes, never through a link.
int openArtifactFolder(const fs::path& folder) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) {
        failWith(errno, "Could not open the recovery artifact folder", folder);
    }
    return directory;
}

// Creates `file` in the open artifact folder `directory` (at `folder`) with its bytes, never replacing
// a file that is there and never through a link; `descriptor` holds it open, its data handed to the
// disk but not synced.
void createFileOnce(int directory, const fs::path& folder, const FileToWrite& file,
                    OwnedDescriptor& descriptor) {
    const fs::path path = folder / file.name;
    descriptor.reset(::openat(directory, file.name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateFileMode));
    if (descriptor.get() < 0) {
        failWith(errno, "Could not create the recovery file", path);
    }
    std::string_view rest = file.bytes;
    while (!rest.empty()) {
        const ssize_t count = ::write(descriptor.get(), rest.data(), rest.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            failWith(count < 0 ? errno : EIO, "Could not write the recovery file", path);
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    // The umask may have narrowed the mode given at creation.
    if (::fchmod(descriptor.get(), privateFileMode) != 0) {
        failWith(errno, "Could not protect the recovery file", path);
    }
    startWriteback(descriptor.get());
}

// Some file systems cannot sync a folder at all (EINVAL); there the entries are as durable as they get.
void syncArtifactFolder(int directory, const fs::path& folder) {
    if (::fsync(directory) != 0 && errno != EINVAL) {
        failWith(errno, "Could not sync the recovery artifact folder", folder);
    }
}

void createFilesOnce(const fs::path& folder, std::span<const FileToWrite> files) {
    const OwnedDescriptor directory(openArtifactFolder(folder));
    const auto create = [&](const FileToWrite& file, OwnedDescriptor& descriptor) {
        createFileOnce(directory.get(), folder, file, descriptor);
    };
    if (files.size() >= filesSyncedTogether) {
        // Many files (a stash's untracked files, its Trash receipts): closed as they are written and made
        // durable by one sync of the file system, folder entries included.
        for (const FileToWrite& file : files) {
            OwnedDescriptor descriptor(-1);
            create(file, descriptor);
            if (::close(descriptor.release()) != 0) {
                failWith(errno, "Could not write the recovery file", folder / file.name);
            }
        }
        syncFileSystem(directory.get(), folder);
        return;
    }
    // A group at a time, so that the descriptors held open stay few.
    constexpr std::size_t groupSize = 256;
    for (std::size_t first = 0; first < files.size(); first += groupSize) {
        const std::span<const FileToWrite> group =
            files.subspan(first, std::min(groupSize, files.size() - first));
        std::deque<OwnedDescriptor> written;
        for (const FileToWrite& file : group) {
            create(file, written.emplace_back(-1));
        }
        std::vector<int> descriptors;
        std::vector<fs::path> paths;
        for (std::size_t index = 0; index < group.size(); ++index) {
            descriptors.push_back(written[index].get());
            paths.push_back(folder / group[index].name);
        }
        syncFiles(descriptors, paths);
    }
    syncArtifactFolder(directory.get(), folder);
}

bool hasCurrentDigest(const RecoveryArtifactManifest& manifest) {
    return manifest.checksum &&
           *manifest.checksum == RecoveryArtifactManifest::componentsChecksum(manifest.components);
}

// Every component a plain file in the folder named after the manifest's identifier, which is where an
// extension writes and what the manifest writer accepts.
bool staysInOwnFolder(const RecoveryArtifactManifest& manifest) {
    const std::string prefix = manifest.id.text() + "/";
    return std::all_of(manifest.components.begin(), manifest.components.end(),
                       [&](const RecoveryArtifactComponent& component) {
                           return component.relativePath.starts_with(prefix);
                       }) &&
           manifest.isConfined();
}

// The folder of an untracked-file artifact as its first component names it: the first non-empty
// component of its relative path, which must read as an identifier, shared by every component. It must
// also be the folder of the manifest's own identifier, the only one its manifest can be written into.
bool trashArtifactFolderHolds(const RecoveryArtifactManifest& manifest) {
    const std::string_view first = manifest.components.front().relativePath;
    const std::size_t start = first.find_first_not_of('/');
    if (start == std::string_view::npos) {
        return false;
    }
    const std::string_view folder = first.substr(start, first.find('/', start) - start);
    if (!UUID::parse(folder)) {
        return false;
    }
    const std::string prefix = std::string(folder) + "/";
    return std::all_of(manifest.components.begin(), manifest.components.end(),
                       [&](const RecoveryArtifactComponent& component) {
                           return component.relativePath.starts_with(prefix);
                       }) &&
           staysInOwnFolder(manifest);
}

std::int64_t countOf(const RecoveryArtifactManifest& manifest, auto&& predicate) {
    return static_cast<std::int64_t>(
        std::count_if(manifest.components.begin(), manifest.components.end(), predicate));
}

} // namespace

RecoveryArtifactCatalog::RecoveryArtifactCatalog(fs::path rootURL, int retentionDays, const Clock& clock)
    : rootURL_(standardized(rootURL)), retentionInterval_(std::max(1, retentionDays) * secondsPerDay),
      clock_(clock) {}

fs::path RecoveryArtifactCatalog::defaultRootURL() {
    return ApplicationFolders::dataFolder() / "Recovery";
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::createArtifact(UUID id, RecoveryArtifactKind kind,
                                        std::span<const RecoveryArtifactInput> inputs) {
    return createArtifact(id, kind, inputs, clock_.get().now());
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::createArtifact(UUID id, RecoveryArtifactKind kind,
                                        std::span<const RecoveryArtifactInput> inputs, Date now) {
    const std::lock_guard lock(mutex_);
    std::int64_t newByteCount = 0;
    for (const RecoveryArtifactInput& input : inputs) {
        const auto size = static_cast<std::int64_t>(input.bytes.size());
        if (size > maximumComponentBytes) {
            throw RecoveryArtifactCatalogError::componentTooLarge(size);
        }
        newByteCount += size;
    }
    ensureRoot();
    purgeExpiredArtifacts(now);
    if (storedByteCount() + newByteCount > maximumStorageBytes) {
        throw RecoveryArtifactCatalogError::catalogFull();
    }

    const std::string folderName = id.text();
    const fs::path folder = rootURL_ / folderName;
    const bool madeFolder = makeArtifactFolder(folder);
    // The new folder's own entry in the root, so that its files and manifest are not lost with it.
    syncFolder(rootURL_);
    std::vector<FileToWrite> files;
    std::vector<RecoveryArtifactComponent> components;
    files.reserve(inputs.size());
    components.reserve(inputs.size());
    for (const RecoveryArtifactInput& input : inputs) {
        const FileToWrite& file = files.emplace_back(
            FileToWrite{.name = sanitizedComponentFileName(input.fileName), .bytes = input.bytes});
        components.push_back(RecoveryArtifactComponent::make(
            UUID::random(), input.kind, folderName + "/" + file.name, sha256Hex(input.bytes),
            static_cast<std::int64_t>(input.bytes.size())));
    }
    // Until the manifest is written the folder is an unfinished creation that nothing reads, so the
    // components of a folder made just now are created in place, each once; the files and the folder's
    // entries for them are synced before the manifest. A folder that was there already (the same
    // identifier given again) may hold files of these names, which are replaced atomically instead.
    if (madeFolder) {
        createFilesOnce(folder, files);
    } else {
        writeFilesAtomically(folder, files, privateFileMode);
    }
    std::string checksum = manifestChecksum(components);
    RecoveryArtifactManifest manifest = RecoveryArtifactManifest::make(
        id, RecoveryArtifactManifest::currentVersion, kind, std::move(components), std::move(checksum),
        newByteCount, now, Date{now.secondsSince2001 + retentionInterval_},
        RecoveryArtifactAvailability::available);
    // Last, so that a folder with a manifest always holds every component it lists.
    writeRecoveryArtifactManifest(folder, manifest);
    return manifest;
}

RecoveryArtifactCatalog::Creation RecoveryArtifactCatalog::beginArtifact(UUID id, RecoveryArtifactKind kind,
                                                                         Date now) {
    const std::lock_guard lock(mutex_);
    ensureRoot();
    purgeExpiredArtifacts(now);
    const fs::path folder = rootURL_ / id.text();
    if (!makeArtifactFolder(folder)) {
        failWith(EEXIST, "Could not create the recovery artifact folder", folder);
    }
    syncFolder(rootURL_);
    // Measured once: each component the creation adds counts on top, so that many of them cost no more
    // than their own writes.
    return Creation(*this, id, kind, now, storedByteCount());
}

bool RecoveryArtifactCatalog::holdsArtifact(const UUID& id) const {
    const std::lock_guard lock(mutex_);
    struct stat status {};
    return ::lstat((rootURL_ / id.text()).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

RecoveryArtifactCatalog::Creation::Creation(RecoveryArtifactCatalog& catalog, UUID id,
                                            RecoveryArtifactKind kind, Date now,
                                            std::int64_t storedBeforeByteCount)
    : catalog_(&catalog), id_(id), kind_(kind), now_(now), storedBeforeByteCount_(storedBeforeByteCount) {}

RecoveryArtifactCatalog::Creation::Creation(Creation&& other) noexcept
    : catalog_(other.catalog_), id_(other.id_), kind_(other.kind_), now_(other.now_),
      components_(std::move(other.components_)), storedBeforeByteCount_(other.storedBeforeByteCount_),
      byteCount_(other.byteCount_), ended_(other.ended_) {
    other.ended_ = true;
}

RecoveryArtifactCatalog::Creation::~Creation() {
    if (ended_) {
        return;
    }
    const std::lock_guard lock(catalog_->mutex_);
    std::error_code ignored;
    fs::remove_all(catalog_->rootURL_ / id_.text(), ignored);
}

void RecoveryArtifactCatalog::Creation::add(RecoveryArtifactComponentKind kind, std::string_view fileName,
                                            std::string_view bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > maximumComponentBytes) {
        throw RecoveryArtifactCatalogError::componentTooLarge(size);
    }
    if (storedBeforeByteCount_ + byteCount_ + size > maximumStorageBytes) {
        throw RecoveryArtifactCatalogError::catalogFull();
    }
    const std::lock_guard lock(catalog_->mutex_);
    const std::string folderName = id_.text();
    const fs::path folder = catalog_->rootURL_ / folderName;
    const FileToWrite file{.name = sanitizedComponentFileName(fileName), .bytes = bytes};
    const OwnedDescriptor directory(openArtifactFolder(folder));
    OwnedDescriptor descriptor(-1);
    createFileOnce(directory.get(), folder, file, descriptor);
    if (::close(descriptor.release()) != 0) {
        failWith(errno, "Could not write the recovery file", folder / file.name);
    }
    components_.push_back(RecoveryArtifactComponent::make(UUID::random(), kind, folderName + "/" + file.name,
                                                          sha256Hex(bytes), size));
    byteCount_ += size;
}

RecoveryArtifactManifest RecoveryArtifactCatalog::Creation::finish() {
    const std::lock_guard lock(catalog_->mutex_);
    const fs::path folder = catalog_->rootURL_ / id_.text();
    // The files were closed as they were written; one sync of their file system makes many durable at
    // once, a sync each a few.
    const OwnedDescriptor directory(openArtifactFolder(folder));
    if (components_.size() >= filesSyncedTogether) {
        syncFileSystem(directory.get(), folder);
    } else {
        std::deque<OwnedDescriptor> files;
        std::vector<int> descriptors;
        std::vector<fs::path> paths;
        for (const RecoveryArtifactComponent& component : components_) {
            const std::string name = fs::path(component.relativePath).filename().string();
            paths.push_back(folder / name);
            files.emplace_back(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (files.back().get() < 0) {
                failWith(errno, "Could not open the recovery file", paths.back());
            }
            descriptors.push_back(files.back().get());
        }
        syncFiles(descriptors, paths);
        syncArtifactFolder(directory.get(), folder);
    }
    std::string checksum = manifestChecksum(components_);
    RecoveryArtifactManifest manifest = RecoveryArtifactManifest::make(
        id_, RecoveryArtifactManifest::currentVersion, kind_, components_, std::move(checksum), byteCount_,
        now_, Date{now_.secondsSince2001 + catalog_->retentionInterval_},
        RecoveryArtifactAvailability::available);
    // Last, so that a folder with a manifest always holds every component it lists.
    writeRecoveryArtifactManifest(folder, manifest);
    ended_ = true;
    return manifest;
}

void RecoveryArtifactCatalog::purgeExpired(Date now) noexcept {
    const std::lock_guard lock(mutex_);
    purgeExpiredArtifacts(now);
}

void RecoveryArtifactCatalog::purgeExpiredArtifacts(Date now) const noexcept {
    try {
        std::error_code error;
        std::vector<fs::path> removable;
        std::unordered_map<std::string, ReadExpiry> read;
        for (fs::directory_iterator entry(rootURL_, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.starts_with('.')) {
                continue;
            }
            // A manifest whose status is unchanged is the one read before, whose expiry is known.
            std::optional<Date> expiresAt;
            std::string manifestPath = (entry->path() / RecoveryArtifactManifest::fileName).string();
            struct stat manifestStatus {};
            if (::stat(manifestPath.c_str(), &manifestStatus) == 0) {
                const StatusKey key = statusKey(manifestStatus);
                const auto known = readExpiries_.find(manifestPath);
                if (known != readExpiries_.end() && known->second.key == key) {
                    expiresAt = known->second.expiresAt;
                    read.insert(*known);
                } else {
                    std::optional<struct stat> opened;
                    if (const auto manifest = readableManifest(entry->path(), &opened)) {
                        expiresAt = manifest->expiresAt;
                    }
                    if (opened) {
                        read.insert_or_assign(std::move(manifestPath),
                                              ReadExpiry{.key = statusKey(*opened), .expiresAt = expiresAt});
                    }
                }
            }
            if (expiresAt) {
                if (*expiresAt < now) {
                    removable.push_back(entry->path());
                }
                continue;
            }
            // A creation that stopped before its manifest was written would otherwise stay, and count
            // toward the size limit, for good. One still being written was changed moments ago.
            if (!isArtifactFolderName(name)) {
                continue;
            }
            const std::optional<Date> lastChange = lastChangeOfFolder(entry->path());
            if (lastChange && lastChange->secondsSince2001 + retentionInterval_ < now.secondsSince2001) {
                removable.push_back(entry->path());
            }
        }
        recordPurge(removable, now);
        for (const fs::path& path : removable) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
            read.erase((path / RecoveryArtifactManifest::fileName).string());
        }
        readExpiries_ = std::move(read);
    } catch (...) {
        // Purging is housekeeping: what cannot be removed now is tried again by the next creation.
    }
}

void RecoveryArtifactCatalog::recordPurge(const std::vector<fs::path>& removable, Date now) const {
    std::vector<UUID> purged;
    for (const fs::path& path : removable) {
        if (const std::optional<UUID> id = UUID::parse(path.filename().string())) {
            purged.push_back(*id);
        }
    }
    if (purged.empty()) {
        return;
    }
    std::string text;
    for (const auto& [id, purgedAt] : readPurgedRecord(rootURL_)) {
        if (purgedAt + purgedRecordSeconds >= now.secondsSince2001 &&
            std::find(purged.begin(), purged.end(), id) == purged.end()) {
            text += id.text() + " " + std::to_string(static_cast<std::int64_t>(purgedAt)) + "\n";
        }
    }
    for (const UUID& id : purged) {
        text += id.text() + " " + std::to_string(static_cast<std::int64_t>(now.secondsSince2001)) + "\n";
    }
    writeFileAtomically(rootURL_ / std::string(purgedRecordFileName), text, privateFileMode);
}

std::unordered_set<UUID> RecoveryArtifactCatalog::purgedArtifacts() const noexcept {
    const std::lock_guard lock(mutex_);
    std::unordered_set<UUID> purged;
    try {
        for (const auto& [id, purgedAt] : readPurgedRecord(rootURL_)) {
            purged.insert(id);
        }
    } catch (...) {
        purged.clear();
    }
    return purged;
}

std::int64_t RecoveryArtifactCatalog::currentByteCount() {
    const std::lock_guard lock(mutex_);
    return storedByteCount();
}

RecoveryArtifactCatalog::StatusKey RecoveryArtifactCatalog::statusKey(const struct stat& status) {
    return StatusKey{.device = static_cast<std::uint64_t>(status.st_dev),
                     .inode = static_cast<std::uint64_t>(status.st_ino),
                     .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec),
                     .changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec),
                     .changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec),
                     .size = static_cast<std::int64_t>(status.st_size)};
}

void RecoveryArtifactCatalog::requireRoomForComponent(std::int64_t byteCount) const {
    if (byteCount > maximumComponentBytes) {
        throw RecoveryArtifactCatalogError::componentTooLarge(byteCount);
    }
    if (storedByteCount() + byteCount > maximumStorageBytes) {
        throw RecoveryArtifactCatalogError::catalogFull();
    }
}

std::int64_t RecoveryArtifactCatalog::storedByteCount() const {
    // The root may be reached through a link; nothing below it is followed.
    struct stat status {};
    if (::stat(rootURL_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        measuredFolders_.clear();
        return 0;
    }
    struct timespec moment {};
    ::clock_gettime(CLOCK_REALTIME, &moment);
    const double measuringSince =
        static_cast<double>(moment.tv_sec) + static_cast<double>(moment.tv_nsec) / 1e9;
    std::unordered_map<std::string, MeasuredFolder> measured;
    const std::optional<std::int64_t> total =
        folderByteCount(rootURL_, status, true, measured, measuringSince);
    measuredFolders_ = std::move(measured);
    return total.value_or(0);
}

std::optional<std::int64_t>
RecoveryArtifactCatalog::folderByteCount(const fs::path& folder, const struct stat& status, bool isRoot,
                                         std::unordered_map<std::string, MeasuredFolder>& measured,
                                         double measuringSince) const {
    const StatusKey key = statusKey(status);
    std::string pathText = folder.string();
    MeasuredFolder current;
    const auto known = measuredFolders_.find(pathText);
    // A folder whose status is unchanged holds the same entries; the sizes of its files are the ones
    // measured, since a file written after its folder's last change was never trusted (below).
    if (known != measuredFolders_.end() && known->second.key == key) {
        current = known->second;
    } else {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
        const int descriptor = ::open(folder.c_str(), flags);
        if (descriptor < 0) {
            // A root that cannot be read counts nothing; a folder removed since it was listed neither.
            if (isRoot || errno == ENOENT) {
                return std::nullopt;
            }
            failWith(errno, "Could not measure the recovery storage", folder);
        }
        DIR* const listing = ::fdopendir(descriptor);
        if (listing == nullptr) {
            const int error = errno;
            ::close(descriptor);
            failWith(error, "Could not measure the recovery storage", folder);
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closing(listing, &::closedir);
        current.key = key;
        struct timespec latestWrite {};
        // Hidden files count like any other: a leftover temporary file or a dot-named component takes
        // space all the same, and skipping it would let the catalog grow past its limit.
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (entry == nullptr) {
                if (errno != 0) {
                    failWith(errno, "Could not measure the recovery storage", folder);
                }
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat entryStatus {};
            if (::fstatat(descriptor, entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) != 0) {
                // Another instance's temporary file may be renamed away between listing and measuring.
                if (errno == ENOENT) {
                    continue;
                }
                failWith(errno, "Could not measure the recovery storage", folder / entry->d_name);
            }
            if (S_ISREG(entryStatus.st_mode)) {
                current.ownByteCount += static_cast<std::int64_t>(entryStatus.st_size);
                if (isBefore(latestWrite, entryStatus.st_mtim)) {
                    latestWrite = entryStatus.st_mtim;
                }
            } else if (S_ISDIR(entryStatus.st_mode)) {
                current.folders.emplace_back(name);
            }
        }
        // A file written after the folder last changed may still be being written, by another
        // instance, without changing the folder again until that writer commits: such a folder is
        // measured anew each time until it is settled.
        const bool settled = isBefore(latestWrite, status.st_mtim) ||
                             static_cast<double>(status.st_mtim.tv_sec) + settledSeconds < measuringSince;
        if (!settled) {
            current.key = StatusKey{};
        }
    }
    std::int64_t total = current.ownByteCount;
    for (const std::string& name : current.folders) {
        const fs::path inner = folder / name;
        struct stat innerStatus {};
        if (::lstat(inner.c_str(), &innerStatus) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            failWith(errno, "Could not measure the recovery storage", inner);
        }
        if (S_ISDIR(innerStatus.st_mode)) {
            total += folderByteCount(inner, innerStatus, false, measured, measuringSince).value_or(0);
        } else if (S_ISREG(innerStatus.st_mode)) {
            // Put in place of the folder since the listing.
            total += static_cast<std::int64_t>(innerStatus.st_size);
        }
    }
    if (current.key != StatusKey{}) {
        measured.emplace(std::move(pathText), std::move(current));
    }
    return total;
}

void RecoveryArtifactCatalog::ensureRootDirectory() {
    const std::lock_guard lock(mutex_);
    ensureRoot();
}

void RecoveryArtifactCatalog::ensureRoot() const {
    ApplicationFolders::createPrivateFolder(rootURL_);
    fs::permissions(rootURL_, static_cast<fs::perms>(privateFolderMode), fs::perm_options::replace);
}

fs::path RecoveryArtifactCatalog::componentURL(const RecoveryArtifactComponent& component) const {
    const std::string& relativePath = component.relativePath;
    if (relativePath.find('\0') != std::string::npos) {
        throw RecoveryArtifactCatalogError::componentMissing();
    }
    try {
        std::string rootReference = fs::weakly_canonical(rootURL_).string();
        if (!rootReference.ends_with('/')) {
            rootReference += '/';
        }
        // Appended as text: an absolute relative path still names something under the root.
        fs::path candidate = fs::weakly_canonical(fs::path(rootURL_.string() + "/" + relativePath));
        if (candidate.string().starts_with(rootReference)) {
            return candidate;
        }
    } catch (const fs::filesystem_error&) {
        // What cannot be resolved cannot be shown to lie inside the root.
    }
    throw RecoveryArtifactCatalogError::componentMissing();
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::evaluateAvailability(const RecoveryArtifactManifest& manifest, Date moment) const {
    const std::lock_guard lock(mutex_);
    RecoveryArtifactManifest evaluated = manifest;
    evaluated.availability = [&] {
        if (manifest.expiresAt < moment) {
            return RecoveryArtifactAvailability::expired;
        }
        if (manifest.checksum &&
            *manifest.checksum != RecoveryArtifactManifest::componentsChecksum(manifest.components)) {
            return RecoveryArtifactAvailability::corrupt;
        }
        for (const RecoveryArtifactComponent& component : manifest.components) {
            std::optional<MeasuredFile> measured;
            try {
                measured = measureFile(componentURL(component));
            } catch (const RecoveryArtifactCatalogError&) {
                return RecoveryArtifactAvailability::missing;
            }
            if (!measured) {
                return RecoveryArtifactAvailability::missing;
            }
            if (component.byteCount != measured->byteCount || component.checksum != measured->checksum) {
                return RecoveryArtifactAvailability::corrupt;
            }
        }
        return RecoveryArtifactAvailability::available;
    }();
    return evaluated;
}

std::string RecoveryArtifactCatalog::readComponent(const RecoveryArtifactComponent& component) const {
    const std::lock_guard lock(mutex_);
    std::string bytes = readWholeFile(componentURL(component));
    if (component.byteCount != static_cast<std::int64_t>(bytes.size()) ||
        (component.checksum && *component.checksum != sha256Hex(bytes))) {
        throw RecoveryArtifactCatalogError::checksumMismatch();
    }
    return bytes;
}

fs::path RecoveryArtifactCatalog::requireFile(const RecoveryArtifactComponent& component) const {
    const std::lock_guard lock(mutex_);
    fs::path url = componentURL(component);
    struct stat status {};
    if (::stat(url.c_str(), &status) != 0) {
        throw RecoveryArtifactCatalogError::componentMissing();
    }
    return url;
}

bool RecoveryArtifactCatalog::componentMatches(std::string_view bytes,
                                               const RecoveryArtifactComponent& component) {
    return component.byteCount == static_cast<std::int64_t>(bytes.size()) && component.checksum &&
           *component.checksum == sha256Hex(bytes);
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::appendStashCheckpoint(const StashRecoveryCheckpoint& checkpoint,
                                               const RecoveryArtifactManifest& manifest) {
    const std::lock_guard lock(mutex_);
    if ((manifest.kind != RecoveryArtifactKind::stashCreation &&
         manifest.kind != RecoveryArtifactKind::stashApply) ||
        !hasCurrentDigest(manifest) || !staysInOwnFolder(manifest) ||
        !checkpoint.sourceObjectID.isFullObjectID() || !checkpoint.receivingHEAD.isFullObjectID()) {
        throw RecoveryArtifactCatalogError::checksumMismatch();
    }
    // Checkpoints saved when the artifact was created count too.
    const std::int64_t number = countOf(manifest, [](const RecoveryArtifactComponent& component) {
        return component.relativePath.find("stash-checkpoint-") != std::string::npos;
    });
    const std::string bytes = encodeJSONText(checkpoint);
    requireRoomForComponent(static_cast<std::int64_t>(bytes.size()));
    return extendArtifact(manifest, "stash-checkpoint-" + std::to_string(number) + ".json",
                          RecoveryArtifactComponentKind::manifest, bytes, manifest.kind,
                          manifest.availability);
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::recordTrashReceipt(const FileURL& trashURL,
                                            const RecoveryArtifactManifest& manifest) {
    const std::lock_guard lock(mutex_);
    const bool holdsReceipt = countOf(manifest, [](const RecoveryArtifactComponent& component) {
                                  return component.kind == RecoveryArtifactComponentKind::trashItem;
                              }) > 0;
    // An artifact keeps the receipt of its one file: a second one is refused like a foreign manifest.
    if (manifest.kind != RecoveryArtifactKind::untrackedTrash || manifest.components.empty() ||
        holdsReceipt || !trashArtifactFolderHolds(manifest) || !hasCurrentDigest(manifest)) {
        throw RecoveryArtifactCatalogError::checksumMismatch();
    }
    const std::string bytes = jsonText(JSON(trashURL.text()));
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > maximumReceiptBytes || storedByteCount() + size > maximumStorageBytes) {
        throw RecoveryArtifactCatalogError::catalogFull();
    }
    return extendArtifact(manifest, "trash-receipt.json", RecoveryArtifactComponentKind::trashItem, bytes,
                          RecoveryArtifactKind::untrackedTrash, RecoveryArtifactAvailability::available);
}

RecoveryArtifactManifest RecoveryArtifactCatalog::appendRecord(std::string_view fileName,
                                                               std::string_view bytes,
                                                               const RecoveryArtifactManifest& manifest) {
    const std::lock_guard lock(mutex_);
    if (manifest.kind != RecoveryArtifactKind::trackedDiscard || !hasCurrentDigest(manifest) ||
        !staysInOwnFolder(manifest)) {
        throw RecoveryArtifactCatalogError::checksumMismatch();
    }
    requireRoomForComponent(static_cast<std::int64_t>(bytes.size()));
    return extendArtifact(manifest, sanitizedComponentFileName(fileName),
                          RecoveryArtifactComponentKind::manifest, bytes, manifest.kind,
                          manifest.availability);
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::recordStashTrashReceipt(const RepositoryPath& path, const FileURL& trashURL,
                                                 const RecoveryArtifactManifest& manifest) {
    const std::vector<Receipt> receipts{Receipt{.path = path, .trashURL = trashURL}};
    return recordStashTrashReceipts(receipts, manifest);
}

RecoveryArtifactManifest
RecoveryArtifactCatalog::recordStashTrashReceipts(std::span<const Receipt> receipts,
                                                  const RecoveryArtifactManifest& manifest) {
    const std::lock_guard lock(mutex_);
    if (manifest.kind != RecoveryArtifactKind::stashCreation || !hasCurrentDigest(manifest) ||
        !staysInOwnFolder(manifest)) {
        throw RecoveryArtifactCatalogError::checksumMismatch();
    }
    if (receipts.empty()) {
        return manifest;
    }
    std::int64_t number = countOf(manifest, [](const RecoveryArtifactComponent& component) {
        return component.kind == RecoveryArtifactComponentKind::trashItem;
    });
    std::vector<std::string> contents;
    std::vector<NewComponent> added;
    contents.reserve(receipts.size());
    added.reserve(receipts.size());
    std::int64_t total = 0;
    for (const Receipt& receipt : receipts) {
        const std::string& bytes = contents.emplace_back(encodeJSONText(receipt));
        const auto size = static_cast<std::int64_t>(bytes.size());
        if (size > maximumReceiptBytes) {
            throw RecoveryArtifactCatalogError::catalogFull();
        }
        total += size;
        added.push_back(NewComponent{.fileName = "stash-trash-receipt-" + std::to_string(number++) + ".json",
                                     .kind = RecoveryArtifactComponentKind::trashItem,
                                     .bytes = bytes});
    }
    if (storedByteCount() + total > maximumStorageBytes) {
        throw RecoveryArtifactCatalogError::catalogFull();
    }
    return extendArtifact(manifest, added, RecoveryArtifactKind::stashCreation,
                          RecoveryArtifactAvailability::available);
}

RecoveryArtifactManifest RecoveryArtifactCatalog::extendArtifact(const RecoveryArtifactManifest& manifest,
                                                                 const std::string& fileName,
                                                                 RecoveryArtifactComponentKind componentKind,
                                                                 std::string_view bytes,
                                                                 RecoveryArtifactKind kind,
                                                                 RecoveryArtifactAvailability availability) {
    const std::vector<NewComponent> added{
        NewComponent{.fileName = fileName, .kind = componentKind, .bytes = bytes}};
    return extendArtifact(manifest, added, kind, availability);
}

RecoveryArtifactManifest RecoveryArtifactCatalog::extendArtifact(const RecoveryArtifactManifest& manifest,
                                                                 std::span<const NewComponent> added,
                                                                 RecoveryArtifactKind kind,
                                                                 RecoveryArtifactAvailability availability) {
    const std::string folderName = manifest.id.text();
    const fs::path folder = rootURL_ / folderName;
    std::vector<FileToWrite> files;
    files.reserve(added.size());
    for (const NewComponent& component : added) {
        files.push_back(FileToWrite{.name = component.fileName, .bytes = component.bytes});
    }
    createFilesOnce(folder, files);
    std::vector<RecoveryArtifactComponent> components = manifest.components;
    std::int64_t byteCount = manifest.byteCount;
    for (const NewComponent& component : added) {
        const auto size = static_cast<std::int64_t>(component.bytes.size());
        components.push_back(RecoveryArtifactComponent::make(UUID::random(), component.kind,
                                                             folderName + "/" + component.fileName,
                                                             sha256Hex(component.bytes), size));
        byteCount += size;
    }
    std::string checksum = manifestChecksum(components);
    // The retention is counted from the artifact's creation, however often it is extended.
    RecoveryArtifactManifest extended = RecoveryArtifactManifest::make(
        manifest.id, RecoveryArtifactManifest::currentVersion, kind, std::move(components),
        std::move(checksum), byteCount, manifest.createdAt, manifest.expiresAt, availability);
    writeRecoveryArtifactManifest(folder, extended);
    return extended;
}

std::string RecoveryArtifactCatalog::sanitizedComponentFileName(std::string_view fileName) {
    std::string sanitized;
    for (const char32_t scalar : unicodeScalars(fileName)) {
        if (scalar == U'-' || scalar == U'.' || isLetterMarkOrNumber(scalar)) {
            appendUTF8(sanitized, scalar);
        } else {
            sanitized += '-';
        }
    }
    if (sanitized.empty() || sanitized == "." || sanitized == "..") {
        return "artifact.bin";
    }
    return sanitized;
}

std::string RecoveryArtifactCatalog::manifestChecksum(std::span<const RecoveryArtifactComponent> components) {
    return RecoveryArtifactManifest::componentsChecksum(components);
}

template struct JSONForm<RecoveryArtifactCatalog::Receipt>;

} // namespace vandrel
