#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelPlatform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace vandrel {

struct RepositorySnapshot;

// Where HEAD is, as the library shows it. Names and object IDs compare as exact text.
struct RepositoryLauncherHead {
    // On the local branch `name`, whose tip is `objectID`.
    struct Named {
        static constexpr std::string_view jsonCaseName = "named";
        std::string name;
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct Detached {
        static constexpr std::string_view jsonCaseName = "detached";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Detached&, const Detached&) = default;
    };
    // On the branch `name`, which has no commit yet.
    struct Unborn {
        static constexpr std::string_view jsonCaseName = "unborn";
        std::string name;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unborn&, const Unborn&) = default;
    };

    using Value = std::variant<Named, Detached, Unborn>;
    Value value;

    friend bool operator==(const RepositoryLauncherHead&, const RepositoryLauncherHead&) = default;
};

extern template struct JSONForm<RepositoryLauncherHead>;

// The Git operation in progress when a summary was taken.
struct RepositoryLauncherOperationSummary {
    RepositoryOperationKind kind;
    RepositoryOperationContextPhase phase;
    // Present only when the operation reports its progress.
    std::optional<std::int64_t> step;
    std::optional<std::int64_t> total;

    // A present negative step or total is stored as 0; absent stays absent.
    static RepositoryLauncherOperationSummary make(RepositoryOperationKind kind,
                                                   RepositoryOperationContextPhase phase,
                                                   std::optional<std::int64_t> step,
                                                   std::optional<std::int64_t> total);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryLauncherOperationSummary&,
                           const RepositoryLauncherOperationSummary&) = default;
};

extern template struct JSONForm<RepositoryLauncherOperationSummary>;

// The compact status of one repository that the library shows without opening it. Persistence stores it
// as JSON in the repository's record (dates as seconds since 2001), so the keys and their order are
// stored data. Decoding keeps what was stored, negative counts included; only `make` and
// `fromSnapshot` clamp.
struct RepositoryLauncherSummary {
    // Written into every summary this system makes. Stored summaries of version 1 read alike.
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version;
    RepositoryLauncherHead head;
    // The upstream branch name as status reports it.
    std::optional<std::string> upstream;
    std::int64_t aheadCount;
    std::int64_t behindCount;
    std::optional<UpstreamComparisonState> upstreamComparison;
    // Distinct changed paths.
    std::int64_t changedCount;
    std::int64_t stagedCount;
    // Untracked and ignored entries included.
    std::int64_t unstagedCount;
    std::int64_t untrackedCount;
    std::int64_t conflictCount;
    std::optional<RepositoryLauncherOperationSummary> operation;
    // When the status the summary describes was read. Two summaries of one status observed at
    // different moments differ, which is how the newer one wins in persistence.
    Date observedAt;

    // Every count below 0 is stored as 0; everything else, the operation included, as given.
    static RepositoryLauncherSummary
    make(std::int64_t version, RepositoryLauncherHead head, std::optional<std::string> upstream,
         std::int64_t aheadCount, std::int64_t behindCount,
         std::optional<UpstreamComparisonState> upstreamComparison, std::int64_t changedCount,
         std::int64_t stagedCount, std::int64_t unstagedCount, std::int64_t untrackedCount,
         std::int64_t conflictCount, std::optional<RepositoryLauncherOperationSummary> operation,
         Date observedAt);

    // The summary of what a snapshot shows. None when the status names no head, or a detached head
    // without an object ID: there is nothing to show the head as.
    static std::optional<RepositoryLauncherSummary> fromSnapshot(const RepositorySnapshot& snapshot);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryLauncherSummary&, const RepositoryLauncherSummary&) = default;
};

extern template struct JSONForm<RepositoryLauncherSummary>;

} // namespace vandrel
