#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/MergeOperationMetadata.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// Which operation Git has stopped in the middle of.
enum class RepositoryOperationKind { merge, rebase, cherryPick, revert, bisectUnsupported };

constexpr auto rawValueTable(RepositoryOperationKind) {
    using enum RepositoryOperationKind;
    return std::array{
        std::pair{merge, std::string_view("merge")},
        std::pair{rebase, std::string_view("rebase")},
        std::pair{cherryPick, std::string_view("cherryPick")},
        std::pair{revert, std::string_view("revert")},
        std::pair{bisectUnsupported, std::string_view("bisectUnsupported")},
    };
}

enum class RepositoryOperationContextPhase { active, paused };

constexpr auto rawValueTable(RepositoryOperationContextPhase) {
    using enum RepositoryOperationContextPhase;
    return std::array{
        std::pair{active, std::string_view("active")},
        std::pair{paused, std::string_view("paused")},
    };
}

// Whether this system started the operation. A context read from the repository is always `external`
// until the engine stamps it with what it recorded itself.
enum class RepositoryOperationOrigin { vandrel, external };

constexpr auto rawValueTable(RepositoryOperationOrigin) {
    using enum RepositoryOperationOrigin;
    return std::array{
        std::pair{vandrel, std::string_view("vandrel")},
        std::pair{external, std::string_view("external")},
    };
}

// The short form of the operation in progress; `idle` when the repository has none.
struct RepositoryOperationState {
    struct Idle {
        static constexpr std::string_view jsonCaseName = "idle";
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Merging {
        static constexpr std::string_view jsonCaseName = "merging";
        friend bool operator==(const Merging&, const Merging&) = default;
    };
    struct Rebasing {
        static constexpr std::string_view jsonCaseName = "rebasing";
        std::optional<std::int64_t> step;
        std::optional<std::int64_t> total;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Rebasing&, const Rebasing&) = default;
    };
    struct CherryPicking {
        static constexpr std::string_view jsonCaseName = "cherryPicking";
        friend bool operator==(const CherryPicking&, const CherryPicking&) = default;
    };
    struct Reverting {
        static constexpr std::string_view jsonCaseName = "reverting";
        friend bool operator==(const Reverting&, const Reverting&) = default;
    };
    struct BisectingUnsupported {
        static constexpr std::string_view jsonCaseName = "bisectingUnsupported";
        friend bool operator==(const BisectingUnsupported&, const BisectingUnsupported&) = default;
    };

    using Value = std::variant<Idle, Merging, Rebasing, CherryPicking, Reverting, BisectingUnsupported>;
    Value value;

    friend bool operator==(const RepositoryOperationState&, const RepositoryOperationState&) = default;
};

extern template struct JSONForm<RepositoryOperationState>;

// The one merge, rebase, cherry-pick, revert or bisect in progress in a repository. Guard tokens compare
// the context seen at preview time with the one seen at execution time, so every field counts.
struct RepositoryOperationContext {
    RepositoryOperationKind kind;
    RepositoryOperationContextPhase phase;
    RepositoryOperationOrigin origin;
    // The branch the operation works on (for a rebase, the branch being rebased); absent when HEAD is
    // detached and Git recorded no branch.
    std::optional<GitReferenceName> branchReference;
    std::optional<GitObjectID> originalHEAD;
    // Never read from the repository: only the engine knows it, for operations it started.
    std::optional<GitReferenceName> targetReference;
    std::optional<GitObjectID> targetObjectID;
    std::optional<GitObjectID> currentCommitObjectID;
    std::optional<std::string> currentCommitSubject;
    // Rebase progress as Git records it.
    std::optional<std::int64_t> step;
    std::optional<std::int64_t> total;
    std::optional<MergeOperationMetadata> merge;

    RepositoryOperationState state() const;

    // The only way a token for a stopped merge is made. No token unless this is a merge that Git's files
    // describe as supported, with exactly one merge head, on a local branch, and HEAD (`currentHEAD`)
    // still at the commit it held before the merge began, compared as exact text; every object ID
    // involved must be a full one. Phase and origin do not matter.
    std::optional<MergeOperationToken> mergeToken(const std::optional<GitObjectID>& currentHEAD) const;

    // A copy with the given phase, origin and target reference; an absent argument keeps the current
    // value, so a target reference the engine recorded can never be lost by a later stamp.
    RepositoryOperationContext updated(std::optional<RepositoryOperationContextPhase> newPhase,
                                       std::optional<RepositoryOperationOrigin> newOrigin,
                                       std::optional<GitReferenceName> newTargetReference) const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryOperationContext&, const RepositoryOperationContext&) = default;
};

extern template struct JSONForm<RepositoryOperationContext>;

} // namespace vandrel
