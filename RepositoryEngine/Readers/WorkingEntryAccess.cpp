/*
 * Reads, writes, lists and removes working-tree entries relative to an open root descriptor.
 * Public calls split the path into components and reach the entry's folder through descriptors,
 * starting from a duplicate of the root. Reading reports a missing entry as a value and keeps
 * nullopt for what cannot be established. Writing builds the new entry under a temporary name
 * beside its target and renames it into place. Where a folder occupies the path, the listing calls
 * show what it holds and removeFolder clears it, after which a file or link can be written there.
 */
#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"

#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vandrel {

namespace {

constexpr std::size_t readChunkBytes = 65'536;

// walkParents takes over the descriptor it is given and closes it on moving down, so callers pass
// a duplicate and keep their root open. A failed duplication gives a closed descriptor.
WorkingFileDescriptor duplicate(int descriptor) {
    return WorkingFileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

// The target of the link `name` in `directory`, read whole.
std::optional<std::string> linkTarget(int directory, const std::string& name, std::size_t size) {
    // readlinkat cuts a long target without an error, so a result that fills the buffer may be
    // incomplete. The extra byte lets a target of the expected size pass at once: with size 5 the
    // buffer holds 6 and a length of 5 is accepted. If the link now has 9 bytes, the length comes
    // back as 6, the buffer doubles to 12 and the next call returns all 9.
    std::string target(size + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        if (target.size() > 65'536) {
            return std::nullopt;
        }
        target.resize(target.size() * 2);
    }
}

// Opens each parent of the last component below `root`, creating the missing ones; nothing when one
// exists as anything but a folder, or cannot be made.
WorkingFileDescriptor openOrCreateParents(int root, const std::vector<std::string>& components) {
    WorkingFileDescriptor directory = duplicate(root);
    // The last component is left out: for "a/b/c.txt" only "a" and "b" are opened or created. A
    // step that fails leaves `directory` closed, which ends the loop and is what the caller sees.
    for (std::size_t index = 0; directory.isOpen() && index + 1 < components.size(); ++index) {
        WorkingFileDescriptor next = WorkingFileAccess::openDirectoryAt(directory.get(), components[index]);
        if (!next.isOpen() && errno == ENOENT) {
            // EEXIST means that the entry appeared since the failed open; opening it again decides
            // whether it is a usable folder. The mode 0777 is reduced by the process's umask.
            if (::mkdirat(directory.get(), components[index].c_str(), 0777) != 0 && errno != EEXIST) {
                return {};
            }
            next = WorkingFileAccess::openDirectoryAt(directory.get(), components[index]);
        }
        directory = std::move(next);
    }
    return directory;
}

// A link to a folder does not count, since statusAt reports the link itself. A status that cannot
// be read also gives false.
bool isFolder(int directory, const std::string& name) {
    const std::optional<WorkingFileStatus> status = WorkingFileAccess::statusAt(directory, name);
    return status && S_ISDIR(status->mode);
}

constexpr std::string_view repositoryFolderName = ".git";

// A path's components and the walk to the folder of its last one.
struct EntryWalk {
    std::vector<std::string> components;
    WorkingFileAccess::ParentWalk walk;

    const std::string& name() const { return components.back(); }
};

// Nothing for a path that cannot name an entry.
std::optional<EntryWalk> walkTo(int root, const RepositoryPath& path) {
    std::optional<std::vector<std::string>> components = WorkingFileAccess::safeComponents(path.bytes);
    if (!components || components->empty()) {
        return std::nullopt;
    }
    // `components` is moved only after the walk has used it. `failedComponent` is an index, so it
    // still fits the moved vector.
    WorkingFileAccess::ParentWalk walk = WorkingFileAccess::walkParents(duplicate(root), *components);
    return EntryWalk{.components = std::move(*components), .walk = std::move(walk)};
}

// Appends the files and links at any depth below `folder`, named below `prefix`, to `paths`, and the
// folders met on the way that hold a repository (`prefix` itself for `folder`) to `repositories`,
// whose entries are not listed; false when a folder cannot be listed.
bool appendFolderEntries(int folder, const std::string& prefix, std::vector<RepositoryPath>& paths,
                         std::vector<RepositoryPath>& repositories) {
    // `prefix` has to end in "/", because names are appended to it directly and its last character
    // is cut off for a repository. What was appended before a false return stays in both vectors.
    const std::optional<std::vector<std::string>> names = WorkingFileAccess::entryNames(folder);
    if (!names) {
        return false;
    }
    // Checked before this folder's entries are visited, and by name alone, so a ".git" file counts
    // like a ".git" folder. With the prefix "lib/sub/" the repository is recorded as "lib/sub".
    if (std::find(names->begin(), names->end(), repositoryFolderName) != names->end()) {
        repositories.push_back(RepositoryPath::fromBytes(prefix.substr(0, prefix.size() - 1)));
        return true;
    }
    for (const std::string& name : *names) {
        const std::optional<WorkingFileStatus> status = WorkingFileAccess::statusAt(folder, name);
        if (!status) {
            return false;
        }
        if (S_ISDIR(status->mode)) {
            WorkingFileDescriptor inner = WorkingFileAccess::openDirectoryAt(folder, name);
            if (!inner.isOpen() ||
                !appendFolderEntries(inner.get(), prefix + name + "/", paths, repositories)) {
                return false;
            }
        } else if (S_ISREG(status->mode) || S_ISLNK(status->mode)) {
            paths.push_back(RepositoryPath::fromBytes(prefix + name));
        }
    }
    return true;
}

// Removes everything in `folder`; false at the first removal that fails.
bool removeFolderEntries(int folder) {
    // The names are gathered in full before the first removal, so the listing is not being read
    // while these removals change the folder.
    const std::optional<std::vector<std::string>> names = WorkingFileAccess::entryNames(folder);
    if (!names) {
        return false;
    }
    for (const std::string& name : *names) {
        if (isFolder(folder, name)) {
            WorkingFileDescriptor inner = WorkingFileAccess::openDirectoryAt(folder, name);
            if (!inner.isOpen() || !removeFolderEntries(inner.get()) ||
                ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
                return false;
            }
        } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            return false;
        }
    }
    return true;
}

} // namespace

// Takes the status before opening, after opening and after reading, and returns a file's bytes
// only if all three are the same version. A default WorkingEntry stands for an absent one, while
// nullopt means that the state could not be established.
std::optional<WorkingEntry> WorkingEntryAccess::read(int root, const RepositoryPath& path) {
    const std::optional<std::vector<std::string>> components = WorkingFileAccess::safeComponents(path.bytes);
    if (!components || components->empty()) {
        return std::nullopt;
    }
    WorkingFileAccess::ParentWalk walk = WorkingFileAccess::walkParents(duplicate(root), *components);
    if (walk.failedComponent) {
        // A parent that is missing or a file leaves no entry at the path; one that is a link leads
        // somewhere else, which is not the path's entry.
        const std::optional<WorkingFileStatus> parent =
            WorkingFileAccess::statusAt(walk.directory.get(), (*components)[*walk.failedComponent]);
        if (!parent) {
            return errno == ENOENT ? std::optional(WorkingEntry{}) : std::nullopt;
        }
        if (S_ISLNK(parent->mode)) {
            return WorkingEntry{.kind = WorkingEntry::Kind::other, .permissions = 0, .bytes = {}};
        }
        // A parent that is a folder here is one that could not be opened, so nothing is known
        // about the entry below it.
        return S_ISREG(parent->mode) ? std::optional(WorkingEntry{}) : std::nullopt;
    }
    const std::string& name = components->back();
    const std::optional<WorkingFileStatus> status = WorkingFileAccess::statusAt(walk.directory.get(), name);
    if (!status) {
        return errno == ENOENT || errno == ENOTDIR ? std::optional(WorkingEntry{}) : std::nullopt;
    }
    if (S_ISLNK(status->mode)) {
        std::optional<std::string> target =
            linkTarget(walk.directory.get(), name, static_cast<std::size_t>(status->size));
        if (!target) {
            return std::nullopt;
        }
        return WorkingEntry{.kind = WorkingEntry::Kind::link, .permissions = 0, .bytes = std::move(*target)};
    }
    if (!S_ISREG(status->mode)) {
        return WorkingEntry{.kind = WorkingEntry::Kind::other, .permissions = 0, .bytes = {}};
    }
    if (status->size > static_cast<std::int64_t>(maximumFileBytes)) {
        return std::nullopt;
    }
    WorkingFileDescriptor file = WorkingFileAccess::openFileAt(walk.directory.get(), name);
    const std::optional<WorkingFileStatus> opened =
        file.isOpen() ? WorkingFileAccess::status(file.get()) : std::nullopt;
    if (!opened || !opened->sameVersion(*status)) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status->size));
    if (WorkingFileAccess::readToEnd(file.get(), readChunkBytes, maximumFileBytes, bytes) !=
        WorkingFileAccess::ReadResult::complete) {
        return std::nullopt;
    }
    const std::optional<WorkingFileStatus> after = WorkingFileAccess::status(file.get());
    if (!after || !after->sameVersion(*status)) {
        return std::nullopt;
    }
    // The mask drops the file type: mode 0100755 becomes 0755.
    return WorkingEntry{.kind = WorkingEntry::Kind::file,
                        .permissions = static_cast<std::uint16_t>(status->mode & 07777),
                        .bytes = std::move(bytes)};
}

// Removal, links and files are handled separately. Missing parents are created only for a link or
// a file, and folders created here remain if a later step fails.
bool WorkingEntryAccess::write(int root, const RepositoryPath& path, const WorkingEntry& entry) {
    const std::optional<std::vector<std::string>> components = WorkingFileAccess::safeComponents(path.bytes);
    if (!components || components->empty() || entry.kind == WorkingEntry::Kind::other) {
        return false;
    }
    const std::string& name = components->back();
    if (entry.kind == WorkingEntry::Kind::absent) {
        WorkingFileAccess::ParentWalk walk = WorkingFileAccess::walkParents(duplicate(root), *components);
        if (walk.failedComponent) {
            // A parent that is a file leaves no entry at the path, as one that is missing does.
            if (walk.error == ENOENT) {
                return true;
            }
            const std::optional<WorkingFileStatus> parent =
                WorkingFileAccess::statusAt(walk.directory.get(), (*components)[*walk.failedComponent]);
            return parent && S_ISREG(parent->mode);
        }
        if (isFolder(walk.directory.get(), name)) {
            return false;
        }
        return ::unlinkat(walk.directory.get(), name.c_str(), 0) == 0 || errno == ENOENT;
    }
    WorkingFileDescriptor directory = openOrCreateParents(root, *components);
    if (!directory.isOpen() || isFolder(directory.get(), name)) {
        return false;
    }
    if (entry.kind == WorkingEntry::Kind::link) {
        // symlinkat refuses a name that is taken, so the link is made under a temporary name and
        // renamed over the old entry, which stays in place until that rename succeeds.
        const std::string temporary = std::string(temporaryPrefix) + UUID::random().text();
        if (::symlinkat(entry.bytes.c_str(), directory.get(), temporary.c_str()) != 0) {
            return false;
        }
        if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
            (void)::unlinkat(directory.get(), temporary.c_str(), 0);
            return false;
        }
        return true;
    }
    // `file` keeps only the number of `directory` and uses it in its destructor, so `directory`
    // must be declared first in order to be destroyed last.
    std::optional<TemporaryWorkingFile> file = TemporaryWorkingFile::create(directory.get(), temporaryPrefix);
    if (!file) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.bytes.data());
    // The order matters: content, then mode and flush, then the rename. When a step fails the
    // later ones are skipped, and the destructor of `file` removes the temporary name.
    return file->writeAll({bytes, entry.bytes.size()}) && file->finish(entry.permissions & 07777) &&
           file->installReplacing(name);
}

bool WorkingEntryAccess::isFileOrLink(int root, const RepositoryPath& path) {
    const std::optional<EntryWalk> entry = walkTo(root, path);
    if (!entry || entry->walk.failedComponent) {
        return false;
    }
    const std::optional<WorkingFileStatus> status =
        WorkingFileAccess::statusAt(entry->walk.directory.get(), entry->name());
    return status && (S_ISREG(status->mode) || S_ISLNK(status->mode));
}

std::optional<std::vector<RepositoryPath>> WorkingEntryAccess::entriesInTheWay(int root,
                                                                               const RepositoryPath& path) {
    const std::optional<EntryWalk> entry = walkTo(root, path);
    if (!entry) {
        return std::nullopt;
    }
    const WorkingFileAccess::ParentWalk& walk = entry->walk;
    if (walk.failedComponent) {
        const std::optional<WorkingFileStatus> parent =
            WorkingFileAccess::statusAt(walk.directory.get(), entry->components[*walk.failedComponent]);
        if (!parent || !(S_ISREG(parent->mode) || S_ISLNK(parent->mode))) {
            return std::vector<RepositoryPath>{};
        }
        std::string parentPath;
        // Joins the components up to and including the blocking one: for "a/b/c" with
        // failedComponent 1 this gives "a/b".
        for (std::size_t index = 0; index <= *walk.failedComponent; ++index) {
            parentPath += (index == 0 ? "" : "/") + entry->components[index];
        }
        return std::vector{RepositoryPath::fromBytes(parentPath)};
    }
    if (!isFolder(walk.directory.get(), entry->name())) {
        return std::vector<RepositoryPath>{};
    }
    WorkingFileDescriptor folder = WorkingFileAccess::openDirectoryAt(walk.directory.get(), entry->name());
    std::vector<RepositoryPath> paths;
    std::vector<RepositoryPath> repositories;
    if (!folder.isOpen() || !appendFolderEntries(folder.get(), path.bytes + "/", paths, repositories)) {
        return std::nullopt;
    }
    // One repository at any depth empties the whole answer, even when files beside it were
    // collected.
    if (!repositories.empty()) {
        return std::vector<RepositoryPath>{};
    }
    // Folder listings come in no fixed order, so the paths are sorted by bytes. "a-b" comes before
    // "a/b", because "-" is 0x2D and "/" is 0x2F.
    std::sort(paths.begin(), paths.end(), [](const RepositoryPath& left, const RepositoryPath& right) {
        return left.bytes < right.bytes;
    });
    return paths;
}

std::optional<std::vector<RepositoryPath>>
WorkingEntryAccess::repositoriesInTheWay(int root, const RepositoryPath& path) {
    const std::optional<EntryWalk> entry = walkTo(root, path);
    if (!entry) {
        return std::nullopt;
    }
    // A parent that cannot be entered, or anything other than a folder at the path, gives an empty
    // list and not a failure.
    if (entry->walk.failedComponent || !isFolder(entry->walk.directory.get(), entry->name())) {
        return std::vector<RepositoryPath>{};
    }
    WorkingFileDescriptor folder =
        WorkingFileAccess::openDirectoryAt(entry->walk.directory.get(), entry->name());
    std::vector<RepositoryPath> ignored;
    std::vector<RepositoryPath> repositories;
    if (!folder.isOpen() || !appendFolderEntries(folder.get(), path.bytes + "/", ignored, repositories)) {
        return std::nullopt;
    }
    std::sort(
        repositories.begin(), repositories.end(),
        [](const RepositoryPath& left, const RepositoryPath& right) { return left.bytes < right.bytes; });
    return repositories;
}

bool WorkingEntryAccess::removeFolder(int root, const RepositoryPath& path) {
    const std::optional<EntryWalk> entry = walkTo(root, path);
    if (!entry) {
        return false;
    }
    const WorkingFileAccess::ParentWalk& walk = entry->walk;
    const std::string& name = entry->name();
    if (walk.failedComponent || !isFolder(walk.directory.get(), name)) {
        return true;
    }
    WorkingFileDescriptor folder = WorkingFileAccess::openDirectoryAt(walk.directory.get(), name);
    std::vector<RepositoryPath> ignored;
    std::vector<RepositoryPath> repositories;
    // The whole tree is listed before anything is deleted, so a repository deep inside or a folder
    // that cannot be listed stops the call while the tree is still complete.
    if (!folder.isOpen() || !appendFolderEntries(folder.get(), path.bytes + "/", ignored, repositories) ||
        !repositories.empty()) {
        return false;
    }
    return removeFolderEntries(folder.get()) &&
           ::unlinkat(walk.directory.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace vandrel
