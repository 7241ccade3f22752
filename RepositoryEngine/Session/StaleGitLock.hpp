#pragma once

#include <cstdint>
#include <string>

namespace vandrel {

// One lock file as it was found, with what tells it apart from a file made again under its name.
struct StaleGitLock {
    // In the common directory of a linked worktree rather than in the worktree's own Git directory.
    // Outside a linked worktree both are one directory and every lock counts as in the Git directory.
    bool inCommonDirectory = false;
    // Relative to its directory, "/"-separated: "index.lock", "refs/heads/topic.lock".
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    // The user the file belongs to: the user of the Git that made it.
    std::uint32_t ownerID = 0;

    friend bool operator==(const StaleGitLock&, const StaleGitLock&) = default;
};

} // namespace vandrel
