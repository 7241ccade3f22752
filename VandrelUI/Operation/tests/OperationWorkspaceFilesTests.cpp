/*
 * Checks how a RepositoryStatus is split into conflicts, files that need staging and staged files,
 * and which sentence sums them up. Both tests build changes by hand through one helper, so no Git
 * repository is involved, and compare plain path lists or an optional text.
 */
#include "VandrelUI/Operation/OperationWorkspaceFiles.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace operation_workspace_files_tests {

WorktreeChange change(const char* path, GitDeltaStatus index, GitDeltaStatus worktree, bool conflict = false) {
    return {.path = RepositoryPath::fromText(path), .indexStatus = index, .worktreeStatus = worktree,
            .isConflict = conflict};
}

std::vector<std::string> paths(const std::vector<WorktreeChange>& changes) {
    std::vector<std::string> names;
    for (const WorktreeChange& entry : changes) {
        names.push_back(entry.path.text());
    }
    return names;
}

TEST(OperationWorkspaceFiles, SortsEachChangeIntoItsListsInStatusOrder) {
    using enum GitDeltaStatus;
    RepositoryStatus status;
    // Each entry covers one rule. both.txt is changed on both sides, so it must land in two lists,
    // while conflict.txt has the same two statuses but its conflict flag keeps it out of both.
    // index-untracked.txt is untracked on the index side alone and still needs staging. clean.txt
    // must appear nowhere.
    status.changes = {change("both.txt", modified, modified), change("conflict.txt", modified, modified, true),
                      change("index-untracked.txt", untracked, unmodified), change("new.txt", untracked, untracked),
                      change("staged.txt", added, unmodified), change("clean.txt", unmodified, unmodified)};
    const OperationWorkspaceFiles files(status);
    EXPECT_EQ(paths(files.conflicts), (std::vector<std::string>{"conflict.txt"}));
    EXPECT_EQ(paths(files.needsStaging), (std::vector<std::string>{"both.txt", "index-untracked.txt", "new.txt"}));
    EXPECT_EQ(paths(files.staged), (std::vector<std::string>{"both.txt", "staged.txt"}));
}

TEST(OperationWorkspaceFiles, SummaryTellsConflictsFirstThenFilesToStage) {
    using enum GitDeltaStatus;
    struct Case {
        std::vector<WorktreeChange> changes;
        std::optional<std::string> summary;
    };
    // Conflicts hide the staging count: two conflicts plus one unstaged file gives only the
    // conflict sentence with 2. The wording switches between "file needs" and "files need" at one.
    // Staged files alone leave no summary, just as an empty status does.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{change("a", modified, modified, true), change("b", modified, modified, true), change("c", unmodified, modified)},
         "2 files need conflict resolution."},
        {{change("a", modified, modified, true)}, "1 file needs conflict resolution."},
        {{change("c", unmodified, modified), change("s", added, unmodified)}, "1 file needs staging or removal."},
        {{change("c", unmodified, deleted), change("d", untracked, untracked)}, "2 files need staging or removal."},
        {{change("s", added, unmodified)}, std::nullopt},
    };
    for (const Case& c : cases) {
        RepositoryStatus status;
        status.changes = c.changes;
        EXPECT_EQ(OperationWorkspaceFiles(status).summary(), c.summary);
    }
}

} // namespace operation_workspace_files_tests
} // namespace vandrel
