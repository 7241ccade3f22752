#include "VandrelPlatform/Trash.hpp"

#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/OwnedDescriptor.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {

namespace {

constexpr std::string_view infoSuffix = ".trashinfo";

[[noreturn]] void failWith(int error, const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The path as a Trash info file holds it: bytes outside the unreserved set and "/"
// percent-encoded.
std::string encodedPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char character : path) {
        const auto byte = static_cast<unsigned char>(character);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            encoded += character;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::string localDateText(Date date) {
    const auto seconds = static_cast<std::time_t>(date.unixSeconds());
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void writeAll(int descriptor, const std::string& bytes, const std::filesystem::path& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            failWith(errno != 0 ? errno : EIO, "Could not write the Trash record", path);
        }
        written += static_cast<std::size_t>(count);
    }
}

// The item moved into the Trash folder `trash` (holding "files" and "info"), its record naming
// `recordedPath`: the rename is made relative to the descriptor of the folder the item is in.
TrashedItem moveIntoTrashFolder(const std::filesystem::path& trash, int parentDescriptor,
                                const std::string& name, const std::filesystem::path& originalPath,
                                const std::string& recordedPath, Date deletionDate) {
    ApplicationFolders::createPrivateFolder(trash / "files");
    ApplicationFolders::createPrivateFolder(trash / "info");
    const OwnedDescriptor files(::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (files.get() < 0) {
        failWith(errno, "Could not open the Trash", trash / "files");
    }

    for (int attempt = 1; attempt < 10'000; ++attempt) {
        const std::string trashName = attempt == 1 ? name : name + " " + std::to_string(attempt);
        const std::filesystem::path info = trash / "info" / (trashName + std::string(infoSuffix));
        const std::filesystem::path target = trash / "files" / trashName;
        // Creating the record first reserves the name against other programs using the same Trash.
        const int descriptor = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            failWith(errno, "Could not create the Trash record", info);
        }
        try {
            writeAll(descriptor,
                     "[Trash Info]\nPath=" + encodedPath(recordedPath) +
                         "\nDeletionDate=" + localDateText(deletionDate) + "\n",
                     info);
        } catch (...) {
            ::close(descriptor);
            ::unlink(info.c_str());
            throw;
        }
        ::close(descriptor);
        // One rename within the file system; an item elsewhere fails with EXDEV and is never copied.
        if (::renameat2(parentDescriptor, name.c_str(), files.get(), trashName.c_str(), RENAME_NOREPLACE) !=
            0) {
            const int error = errno;
            ::unlink(info.c_str());
            if (error == EEXIST) {
                continue;
            }
            failWith(error, "Could not move the item to the Trash", originalPath);
        }
        return TrashedItem{.trashedPath = target, .infoPath = info};
    }
    failWith(EEXIST, "The Trash holds too many items of this name", originalPath);
}

void requireSingleName(const std::string& name, const std::filesystem::path& originalPath) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        failWith(EINVAL, "Not a single name to move to the Trash", originalPath);
    }
}

// The absolute, normalised path without a trailing "/", so that its last component names the item.
std::filesystem::path itemPath(const std::filesystem::path& item) {
    std::filesystem::path original = std::filesystem::absolute(item).lexically_normal();
    if (!original.has_filename() && original.has_parent_path() && original != original.root_path()) {
        original = original.parent_path();
    }
    return original;
}

// The highest folder above `folder` (itself included) that is still on `device`: the top of its mount.
std::filesystem::path mountTopDirectory(const std::filesystem::path& folder, dev_t device) {
    std::filesystem::path current = folder;
    while (current != current.root_path()) {
        struct stat above {};
        if (::stat(current.parent_path().c_str(), &above) != 0 || above.st_dev != device) {
            break;
        }
        current = current.parent_path();
    }
    return current;
}

// A Trash folder of the user's own in a mount, made private to the user when it is missing. The folder
// above it is often writable by everyone (a mount's top folder, a shared ".Trash"), so one that is there
// already must be a real folder of the user's: a link or another user's folder would send the item
// where others can read it.
void requireOwnTrashFolder(const std::filesystem::path& trash) {
    if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
        failWith(errno, "Could not create the Trash", trash);
    }
    struct stat status {};
    if (::lstat(trash.c_str(), &status) != 0) {
        failWith(errno, "Could not read the Trash", trash);
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        failWith(EPERM, "The Trash of this file system is not the user's own", trash);
    }
}

// The Trash of a mount: "$topdir/.Trash/$uid" when "$topdir/.Trash" is a real folder with the sticky bit
// (an administrator's shared Trash), otherwise the user's own "$topdir/.Trash-$uid".
std::filesystem::path topDirectoryTrash(const std::filesystem::path& topDirectory) {
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const bool sharedTrashUsable = ::lstat((topDirectory / ".Trash").c_str(), &shared) == 0 &&
                                   S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0;
    const std::filesystem::path trash =
        sharedTrashUsable ? topDirectory / ".Trash" / uid : topDirectory / (".Trash-" + uid);
    requireOwnTrashFolder(trash);
    return trash;
}

// The real path of the folder open as `folderDescriptor`, found from the path it was opened by: links
// on the way resolved, so that the top of its mount is found by walking up real folders. Refused when
// that path no longer leads to the same folder.
std::filesystem::path realFolderPath(int folderDescriptor, const std::filesystem::path& openedPath) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(openedPath, error);
    struct stat opened {};
    struct stat found {};
    if (error || ::fstat(folderDescriptor, &opened) != 0 || ::stat(real.c_str(), &found) != 0 ||
        opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
        failWith(error ? error.value() : ESTALE, "The item's folder is no longer where it was", openedPath);
    }
    return real;
}

} // namespace

TrashedItem moveToTrash(const std::filesystem::path& item, Date deletionDate) {
    const std::filesystem::path original = itemPath(item);
    const std::filesystem::path parent = original.parent_path();
    const OwnedDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        failWith(errno, "Could not open the item's folder", parent);
    }
    const std::string name = original.filename().string();
    requireSingleName(name, original);
    return moveIntoTrashFolder(ApplicationFolders::dataHome() / "Trash", folder.get(), name, original,
                               original.string(), deletionDate);
}

TrashedItem moveToTrashOfItsFileSystem(const std::filesystem::path& item, Date deletionDate) {
    const std::filesystem::path original = itemPath(item);
    const std::filesystem::path parent = original.parent_path();
    const OwnedDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        failWith(errno, "Could not open the item's folder", parent);
    }
    return moveToTrashOfItsFileSystemAt(folder.get(), original.filename().string(), original, deletionDate);
}

TrashedItem moveToTrashOfItsFileSystemAt(int parentDescriptor, const std::string& name,
                                         const std::filesystem::path& originalPath, Date deletionDate) {
    requireSingleName(name, originalPath);
    struct stat itemStatus {};
    if (::fstatat(parentDescriptor, name.c_str(), &itemStatus, AT_SYMLINK_NOFOLLOW) != 0) {
        failWith(errno, "Could not read the item", originalPath);
    }
    const std::filesystem::path homeTrash = ApplicationFolders::dataHome() / "Trash";
    ApplicationFolders::createPrivateFolder(homeTrash);
    struct stat homeStatus {};
    if (::stat(homeTrash.c_str(), &homeStatus) != 0) {
        failWith(errno, "Could not read the Trash", homeTrash);
    }
    if (homeStatus.st_dev == itemStatus.st_dev) {
        return moveIntoTrashFolder(homeTrash, parentDescriptor, name, originalPath, originalPath.string(),
                                   deletionDate);
    }
    // A record in a mount's own Trash names the item relative to the top of that mount, so the record
    // still holds when the mount is attached elsewhere.
    const std::filesystem::path folder = realFolderPath(parentDescriptor, originalPath.parent_path());
    const std::filesystem::path topDirectory = mountTopDirectory(folder, itemStatus.st_dev);
    return moveIntoTrashFolder(topDirectoryTrash(topDirectory), parentDescriptor, name, originalPath,
                               (folder / name).lexically_relative(topDirectory).string(), deletionDate);
}

void putBackFromTrash(const std::filesystem::path& trashedPath, const std::filesystem::path& destination) {
    if (::renameat2(AT_FDCWD, trashedPath.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        failWith(errno, "Could not put the item back from the Trash", destination);
    }
    const std::filesystem::path info = trashedPath.parent_path().parent_path() / "info" /
                                       (trashedPath.filename().string() + std::string(infoSuffix));
    ::unlink(info.c_str());
}

} // namespace vandrel
