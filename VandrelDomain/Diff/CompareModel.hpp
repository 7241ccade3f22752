#pragma once

// A read-only comparison of two endpoints: the request, the result bound to the objects the endpoints
// resolved to, the paging of the commits unique to one side, and the Git reads a result is built from.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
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
#include <vector>

namespace vandrel {

// One side of a comparison as the user chose it. A reference and a commit with the same text differ.
struct CompareEndpoint {
    // A local branch, a remote-tracking branch or a tag, by its full name.
    struct Reference {
        static constexpr std::string_view jsonCaseName = "reference";
        GitReferenceName reference;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    // A commit by its full object ID.
    struct Commit {
        static constexpr std::string_view jsonCaseName = "commit";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Commit&, const Commit&) = default;
    };

    using Value = std::variant<Reference, Commit>;
    Value value;

    static CompareEndpoint reference(GitReferenceName name) { return {Reference{std::move(name)}}; }
    static CompareEndpoint commit(GitObjectID objectID) { return {Commit{std::move(objectID)}}; }

    // The full reference name, or the object ID exactly as requested.
    std::string_view text() const noexcept;

    friend bool operator==(const CompareEndpoint&, const CompareEndpoint&) = default;
};

extern template struct JSONForm<CompareEndpoint>;

// Where the diff of a comparison starts.
enum class CompareMode {
    // At endpoint A.
    endpoints,
    // At the common ancestor of A and B, so the diff shows only the work done on B's side.
    commonAncestor,
};

constexpr auto rawValueTable(CompareMode) {
    using enum CompareMode;
    return std::array{
        std::pair{endpoints, std::string_view("endpoints")},
        std::pair{commonAncestor, std::string_view("commonAncestor")},
    };
}

// Side `a` lists the commits reachable from A and not from B; side `b` the converse.
enum class CompareSide { a, b };

constexpr auto rawValueTable(CompareSide) {
    using enum CompareSide;
    return std::array{
        std::pair{a, std::string_view("a")},
        std::pair{b, std::string_view("b")},
    };
}

// Why a comparison against the common ancestor shows no diff.
enum class CompareUnsupportedReason {
    noCommonAncestor,
    // Two or more merge bases: there is no single common ancestor to diff from.
    multipleCommonAncestors,
};

constexpr auto rawValueTable(CompareUnsupportedReason) {
    using enum CompareUnsupportedReason;
    return std::array{
        std::pair{noCommonAncestor, std::string_view("noCommonAncestor")},
        std::pair{multipleCommonAncestors, std::string_view("multipleCommonAncestors")},
    };
}

inline constexpr std::string_view commonAncestorLabel = "Common ancestor of A and B";

struct CompareRequest {
    CompareEndpoint endpointA;
    CompareEndpoint endpointB;
    CompareMode mode = CompareMode::endpoints;

    // A and B exchanged, same mode. In `commonAncestor` mode this changes whose work the diff shows,
    // since the diff always ends at B.
    CompareRequest swapped() const { return {.endpointA = endpointB, .endpointB = endpointA, .mode = mode}; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareRequest&, const CompareRequest&) = default;
};

extern template struct JSONForm<CompareRequest>;

// An endpoint with the exact objects it stood for when the comparison was read.
struct CompareResolvedEndpoint {
    CompareEndpoint selection;
    // What the endpoint named: for an annotated tag the tag object itself.
    GitObjectID rawObjectID;
    // The commit `rawObjectID` leads to once tags are followed; every further read uses it.
    GitObjectID commitObjectID;

    std::string_view displayName() const noexcept { return selection.text(); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareResolvedEndpoint&, const CompareResolvedEndpoint&) = default;
};

extern template struct JSONForm<CompareResolvedEndpoint>;

// One commit unique to a side; identified by its object ID.
struct CompareCommit {
    GitObjectID objectID;
    std::string subject;

    const GitObjectID& id() const noexcept { return objectID; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareCommit&, const CompareCommit&) = default;
};

extern template struct JSONForm<CompareCommit>;

// The result of one comparison, exact for the objects of its resolved endpoints.
struct CompareSnapshot {
    CompareRequest request;
    CompareResolvedEndpoint endpointA;
    CompareResolvedEndpoint endpointB;
    // Every merge base of the two endpoint commits, in Git's order.
    std::vector<GitObjectID> mergeBaseObjectIDs;
    // Absent when the comparison cannot show a diff.
    std::optional<GitObjectID> diffBaseObjectID;
    // Always the commit of endpoint B.
    GitObjectID diffTargetObjectID;
    DiffOverview overview;
    std::optional<CompareUnsupportedReason> unsupportedReason;
    std::int64_t uniqueToACount = 0;
    std::int64_t uniqueToBCount = 0;
    // The first page (at most 20) of each side's unique commits, newest first in Git's date order.
    std::vector<CompareCommit> commitsUniqueToA;
    std::vector<CompareCommit> commitsUniqueToB;

    bool canCompare() const noexcept { return !unsupportedReason && diffBaseObjectID; }
    // The diff that shows the comparison's files: from the diff base to endpoint B's commit.
    std::optional<DiffComparison> comparison() const;
    const std::vector<DiffFileSummary>& files() const noexcept { return overview.files; }
    // The common-ancestor label in that mode, found or not; otherwise endpoint A's name.
    std::string fromLabel() const;
    std::string toLabel() const { return std::string(endpointB.displayName()); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareSnapshot&, const CompareSnapshot&) = default;
};

extern template struct JSONForm<CompareSnapshot>;

// A further page of the commits unique to one side.
struct CompareCommitPage {
    CompareSide side = CompareSide::a;
    std::vector<CompareCommit> commits;
    // Every commit unique to the side.
    std::int64_t totalCount = 0;
    // How many of those come before this page's first commit.
    std::int64_t skip = 0;

    // Where the page after this one starts; absent when this page is empty or the last, or when the
    // position would not fit in 64 bits (a decoded page may hold any numbers).
    std::optional<std::int64_t> nextSkip() const noexcept;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareCommitPage&, const CompareCommitPage&) = default;
};

extern template struct JSONForm<CompareCommitPage>;

// The two commits of a comparison as the Git reads take them.
struct CompareRangeRequest {
    GitObjectID objectIDA;
    GitObjectID objectIDB;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareRangeRequest&, const CompareRangeRequest&) = default;
};

extern template struct JSONForm<CompareRangeRequest>;

// One page of the commits unique to a side. Build it with `make`, which holds `skip` to 0 or more and
// `limit` to 1 to 100; a decoded request keeps its numbers, and the Git runner refuses them when out of
// range.
struct CompareCommitRequest {
    static constexpr std::int64_t firstPageLimit = 20;
    static constexpr std::int64_t largestLimit = 100;

    CompareRangeRequest range;
    CompareSide side = CompareSide::a;
    std::int64_t skip = 0;
    std::int64_t limit = firstPageLimit;

    static CompareCommitRequest make(CompareRangeRequest range, CompareSide side, std::int64_t skip,
                                     std::int64_t limit);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CompareCommitRequest&, const CompareCommitRequest&) = default;
};

extern template struct JSONForm<CompareCommitRequest>;

// One Git read of a comparison, sent to the Git runner.
struct CompareGitRead {
    // The object the endpoint names, verified to exist; answered with one object ID.
    struct ResolveEndpoint {
        static constexpr std::string_view jsonCaseName = "resolveEndpoint";
        CompareEndpoint endpoint;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const ResolveEndpoint&, const ResolveEndpoint&) = default;
    };
    // The commit the object leads to once annotated tags are followed; answered with one object ID.
    struct PeelCommit {
        static constexpr std::string_view jsonCaseName = "peelCommit";
        GitObjectID objectID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const PeelCommit&, const PeelCommit&) = default;
    };
    // Every merge base of the two commits; answered with a list of object IDs, empty when none.
    struct MergeBases {
        static constexpr std::string_view jsonCaseName = "mergeBases";
        CompareRangeRequest range;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const MergeBases&, const MergeBases&) = default;
    };
    // How many commits are unique to the side (side `a`: B..A, side `b`: A..B); answered with a count.
    struct UniqueCount {
        static constexpr std::string_view jsonCaseName = "uniqueCount";
        CompareRangeRequest range;
        CompareSide side = CompareSide::a;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const UniqueCount&, const UniqueCount&) = default;
    };
    // One page of those commits; answered with the commits.
    struct UniqueCommits {
        static constexpr std::string_view jsonCaseName = "uniqueCommits";
        CompareCommitRequest request;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const UniqueCommits&, const UniqueCommits&) = default;
    };
    // The changed files from commit `from` to commit `to`; answered with a diff overview.
    struct Overview {
        static constexpr std::string_view jsonCaseName = "overview";
        GitObjectID from;
        GitObjectID to;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Overview&, const Overview&) = default;
    };

    using Value = std::variant<ResolveEndpoint, PeelCommit, MergeBases, UniqueCount, UniqueCommits, Overview>;
    Value value;

    friend bool operator==(const CompareGitRead&, const CompareGitRead&) = default;
};

extern template struct JSONForm<CompareGitRead>;

} // namespace vandrel
