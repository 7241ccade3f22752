#pragma once

#include "VandrelPlatform/Date.hpp"

#include <filesystem>
#include <string>

namespace vandrel {

// An item moved into a freedesktop.org Trash: the one of the user's data home, or that of another mount.
struct TrashedItem {
    // The item's new place: <Trash>/files/<name>, such as $XDG_DATA_HOME/Trash/files/<name>.
    std::filesystem::path trashedPath;
    // Its record: <Trash>/info/<name>.trashinfo.
    std::filesystem::path infoPath;
};

// Moves the item (file or folder, a link not followed) into the home Trash with a ".trashinfo" record
// of its original path and the deletion date. The move is one rename on the same file system: an item
// on another device is refused (std::filesystem::filesystem_error with EXDEV), never copied, so a
// failure leaves it where it was. A name already in the Trash gets " 2", " 3", … appended.
TrashedItem moveToTrash(const std::filesystem::path& item, Date deletionDate);

// Moves an item (a repository folder, a working-tree file) into the Trash of the file system it lies on,
// never copying it: the home Trash when the item shares its device, otherwise the Trash at the top of the
// item's mount ("$topdir/.Trash/$uid" when "$topdir/.Trash" is a sticky folder that is no link,
// otherwise "$topdir/.Trash-$uid", made private to the user; either must be a folder of the user's own),
// whose record names the item relative to that top folder. Fails (std::filesystem::filesystem_error) as
// moveToTrash does, and leaves the item in place on failure.
TrashedItem moveToTrashOfItsFileSystem(const std::filesystem::path& item, Date deletionDate);

// The same for the entry `name` of the folder open as `parentDescriptor`: the rename is made relative to
// that descriptor, so the item moved is the one in the folder the caller opened and checked, whatever
// became of the folder's path since. `originalPath` is what the record names as the original place; in
// another mount's Trash its folder must still lead to the folder opened, or the move is refused. `name`
// must be a single path component.
TrashedItem moveToTrashOfItsFileSystemAt(int parentDescriptor, const std::string& name,
                                         const std::filesystem::path& originalPath, Date deletionDate);

// Moves a trashed item back to `destination`, which must not exist, and removes its ".trashinfo"
// record. Throws std::filesystem::filesystem_error; the item stays in the Trash on failure.
void putBackFromTrash(const std::filesystem::path& trashedPath, const std::filesystem::path& destination);

} // namespace vandrel
