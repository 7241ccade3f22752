#pragma once

#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <string>
#include <vector>

namespace vandrel {

// Everything a branch deletion review rests on, read afresh for every step: the shared Git directory,
// the references, the whole configuration, what each worktree holds, and HEAD. A deletion runs only
// while these are still what the review saw.
struct BranchDeletionState {
    std::string commonDirectory;
    // Ordered by full name, byte by byte.
    std::vector<GitReference> references;
    // In Git's order: a reordering is a change.
    std::vector<GitConfigurationEntry> configuration;
    // One per worktree, the main one included, ordered by path.
    std::vector<RepositoryGitLayout::Reservations> reservations;
    BranchState head;

    // The review token: SHA-256, as 64 lower-case hexadecimal digits, of the record's JSON text with
    // sorted keys. Equal records give equal tokens.
    std::string fingerprint() const;

    // The facts once `branch` is deleted: its reference and its "branch.<name>." configuration gone,
    // everything else as it is, in the same order.
    BranchDeletionState afterLocalDeletion(const GitReferenceName& branch) const;

    // Whether `current`, read right after the remote branch of `candidate` was deleted, differs from
    // `expected` only as that deletion explains: its remote-tracking reference gone, the branches that
    // tracked it showing the upstream as gone, and HEAD's upstream counts changed.
    static bool matchesAfterRemoteDeletion(const BranchDeletionState& current,
                                           const BranchRemoteDeletionCandidate& candidate,
                                           const BranchDeletionState& expected);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchDeletionState&, const BranchDeletionState&) = default;
};

extern template struct JSONForm<BranchDeletionState>;

// Whether `current` is `expected` after the remote-tracking reference `tracking` disappeared: equal, or
// a branch that tracked it now showing its upstream as gone, with other counts and possibly no push
// reference.
bool matchesAfterUpstreamRemoval(const GitReference& expected, const GitReference& current,
                                 const GitReferenceName& tracking);

} // namespace vandrel
