#pragma once

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// One file Git left conflicted in a stopped rebase, as it stood in the working tree.
struct RebaseStopFile {
    RepositoryPath path;
    // SHA-256 of the working file's bytes; absent when there is no file. A file that cannot be read
    // safely (a symbolic link, say) holds the reason instead, so that it still compares as itself.
    std::optional<std::string> content;

    friend bool operator==(const RebaseStopFile&, const RebaseStopFile&) = default;
};

// What the skip or abort confirmation of a stopped rebase showed, read from Git at one moment: the
// skip or abort runs only while the repository still shows exactly this. An abort is bound to the
// rebase and HEAD; a skip, which resets the conflicted files, to their content as well.
struct RebaseStopReview {
    std::optional<GitReferenceName> branchReference;
    std::optional<GitObjectID> originalHEAD;
    std::optional<GitObjectID> headObjectID;
    // The commit Git stopped at.
    std::optional<GitObjectID> stoppedCommitObjectID;
    // In path order.
    std::vector<RebaseStopFile> conflictedFiles;

    // Whether `current` still shows what an abort was confirmed on.
    bool holdsForAbort(const RebaseStopReview& current) const {
        return branchReference == current.branchReference && originalHEAD == current.originalHEAD &&
               headObjectID == current.headObjectID && stoppedCommitObjectID == current.stoppedCommitObjectID;
    }
    // Whether `current` still shows what a skip was confirmed on.
    bool holdsForSkip(const RebaseStopReview& current) const { return *this == current; }

    friend bool operator==(const RebaseStopReview&, const RebaseStopReview&) = default;
};

} // namespace vandrel
