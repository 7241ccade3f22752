#include "VandrelDomain/Stash/StashApplyReview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

StashContents StashContents::make(GitObjectID objectID, GitObjectID baseObjectID, GitObjectID indexObjectID,
                                  std::optional<GitObjectID> untrackedObjectID,
                                  std::vector<DiffFileSummary> staged, std::vector<DiffFileSummary> unstaged,
                                  std::vector<DiffFileSummary> untracked) {
    GitObjectID worktreeObjectID = objectID;
    return StashContents{.objectID = std::move(objectID),
                         .baseObjectID = std::move(baseObjectID),
                         .indexObjectID = std::move(indexObjectID),
                         .worktreeObjectID = std::move(worktreeObjectID),
                         .untrackedObjectID = std::move(untrackedObjectID),
                         .staged = std::move(staged),
                         .unstaged = std::move(unstaged),
                         .untracked = std::move(untracked)};
}

std::vector<RepositoryPath> stashTouchedPaths(const StashContents& contents) {
    std::vector<RepositoryPath> paths;
    for (const auto* files : {&contents.staged, &contents.unstaged, &contents.untracked}) {
        for (const auto& file : *files) {
            if (file.oldPath) {
                paths.push_back(*file.oldPath);
            }
            if (file.newPath) {
                paths.push_back(*file.newPath);
            }
        }
    }
    return sortedUniquePaths(std::move(paths));
}

template struct JSONForm<StashContents>;
template struct JSONForm<StashApplyToken>;
template struct JSONForm<StashApplyPreview>;
template struct JSONForm<StashApplyOutcome>;

} // namespace vandrel
