#pragma once

// Checking out a commit of the history after a review. The checkout never stashes, resets or discards
// anything, so it is allowed only on a working copy without changes.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

struct CommitCheckoutTarget {
    GitObjectID objectID;
    // Where HEAD pointed when the preview was made; the checkout is refused once HEAD has moved.
    GitObjectID expectedCurrentHEAD;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CommitCheckoutTarget&, const CommitCheckoutTarget&) = default;
};

extern template struct JSONForm<CommitCheckoutTarget>;

// Where HEAD ends up after the checkout.
struct CommitCheckoutDestination {
    // An existing local branch (full name) that already points at the commit.
    struct LocalBranch {
        static constexpr std::string_view jsonCaseName = "localBranch";
        GitReferenceName reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const LocalBranch&, const LocalBranch&) = default;
    };
    // A new local branch at the commit, without upstream.
    struct CreateBranch {
        static constexpr std::string_view jsonCaseName = "createBranch";
        GitBranchName name;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
    };
    // A new local branch at the commit whose upstream becomes `source`. Only the local remote-tracking
    // branch is used: nothing is fetched or pushed.
    struct CreateTrackingBranch {
        static constexpr std::string_view jsonCaseName = "createTrackingBranch";
        GitBranchName name;
        RemoteBranchTarget source;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const CreateTrackingBranch&, const CreateTrackingBranch&) = default;
    };
    struct Detached {
        static constexpr std::string_view jsonCaseName = "detached";
        friend bool operator==(const Detached&, const Detached&) = default;
    };

    using Value = std::variant<LocalBranch, CreateBranch, CreateTrackingBranch, Detached>;
    Value value;

    static CommitCheckoutDestination localBranch(GitReferenceName reference) {
        return {LocalBranch{std::move(reference)}};
    }
    static CommitCheckoutDestination createBranch(GitBranchName name) {
        return {CreateBranch{std::move(name)}};
    }
    static CommitCheckoutDestination createTrackingBranch(GitBranchName name, RemoteBranchTarget source) {
        return {CreateTrackingBranch{std::move(name), std::move(source)}};
    }
    static CommitCheckoutDestination detached() { return {Detached{}}; }

    friend bool operator==(const CommitCheckoutDestination&, const CommitCheckoutDestination&) = default;
};

extern template struct JSONForm<CommitCheckoutDestination>;

// What a checkout of one commit would meet, taken from one snapshot of the repository.
struct CommitCheckoutPreview {
    CommitCheckoutTarget target;
    // Present only when the loaded history holds the commit.
    std::optional<std::string> targetSubject;
    // Absent when HEAD is detached or its branch is not known by a valid name.
    std::optional<GitReferenceName> currentBranch;
    // Local branches whose tip is the commit.
    std::vector<GitReferenceName> matchingLocalBranches;
    // Remote-tracking branches whose tip is the commit.
    std::vector<RemoteBranchTarget> matchingRemoteBranches;
    // Every local branch, against which a new branch name is checked before it is offered.
    std::vector<GitReferenceName> existingLocalBranches;
    // Distinct changed paths of any kind, each counted once.
    std::int64_t changedPathCount = 0;
    std::int64_t conflictCount = 0;
    std::optional<RepositoryOperationKind> activeOperation;

    // Whether the destination may be confirmed for this preview. A new branch name is not checked
    // against the existing branches here.
    bool allowsDestination(const CommitCheckoutDestination& destination) const;
    bool targetsCurrentHEAD() const { return target.objectID == target.expectedCurrentHEAD; }
    bool hasCleanWorkingCopy() const noexcept { return changedPathCount == 0 && conflictCount == 0; }
    bool isReadyForCheckout() const noexcept { return hasCleanWorkingCopy() && !activeOperation.has_value(); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CommitCheckoutPreview&, const CommitCheckoutPreview&) = default;
};

extern template struct JSONForm<CommitCheckoutPreview>;

} // namespace vandrel
