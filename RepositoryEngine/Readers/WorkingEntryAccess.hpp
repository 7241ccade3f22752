#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vandrel {

// One entry of the working tree as it stands, read and put back byte for byte: a file with its bytes and
// permission bits, a symbolic link with its target, nothing, or something else (a folder, a device).
struct WorkingEntry {
    enum class Kind { absent, file, link, other };

    Kind kind = Kind::absent;
    // A file's permission bits (the low twelve bits of its mode).
    std::uint16_t permissions = 0;
    // A file's bytes or a link's target.
    std::string bytes;

    friend bool operator==(const WorkingEntry&, const WorkingEntry&) = default;
};

// Reads and writes entries below a working-tree root open as a descriptor
// (WorkingFileAccess::openRoot), following no symbolic link below it.
struct WorkingEntryAccess {
    static constexpr std::size_t maximumFileBytes = 134'217'728;
    static constexpr std::string_view temporaryPrefix = ".vandrel-restore-";

    // The entry at `path`: absent where a parent is missing or is a file, `other` for a folder, a
    // device or a parent that is a link. Nothing for a path that cannot name an entry, a file above
    // maximumFileBytes or one that cannot be read whole.
    static std::optional<WorkingEntry> read(int root, const RepositoryPath& path);

    // Puts `entry` at `path`: a file or link replaces what is there in one rename, its missing parent
    // folders created first; absent removes a file or link there, and holds where a parent is missing or
    // is a file. A folder is never replaced or removed, and an `other` entry is never written. False,
    // with nothing replaced, when that cannot be done.
    static bool write(int root, const RepositoryPath& path, const WorkingEntry& entry);

    // Whether a file or a link stands exactly at `path`.
    static bool isFileOrLink(int root, const RepositoryPath& path);

    // What stands in the way of an entry written at `path` and goes with it: every file and link at any
    // depth below `path` where it is a folder, or the parent of `path` that is a file or a link. None
    // for a folder holding a repository (".git" at any depth), which cannot be kept (see
    // repositoriesInTheWay), nor for devices and sockets. In path order; nothing when a folder cannot be
    // listed.
    static std::optional<std::vector<RepositoryPath>> entriesInTheWay(int root, const RepositoryPath& path);

    // The folders holding a repository (a ".git" folder or file in them) in the folder at `path`, that
    // folder itself included, each named once without what lies inside it: Git removes them with the
    // folder where it writes a file. In path order; empty where no folder stands at `path`, nothing when
    // a folder cannot be listed.
    static std::optional<std::vector<RepositoryPath>> repositoriesInTheWay(int root,
                                                                           const RepositoryPath& path);

    // Removes the folder at `path` with everything in it, following no link, so that a file or link can
    // be written there. True when no folder is there; false, with nothing removed, for a folder holding
    // a repository, and false when a removal fails (what came before it is gone).
    static bool removeFolder(int root, const RepositoryPath& path);
};

} // namespace vandrel
