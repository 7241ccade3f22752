#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelPlatform/Date.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vandrel {

// What a reference is, judged by its full name.
enum class GitReferenceKind {
    localBranch,
    remoteBranch,
    tag,
    stash,
    other,
};

constexpr auto rawValueTable(GitReferenceKind) {
    return std::array{
        std::pair{GitReferenceKind::localBranch, std::string_view("localBranch")},
        std::pair{GitReferenceKind::remoteBranch, std::string_view("remoteBranch")},
        std::pair{GitReferenceKind::tag, std::string_view("tag")},
        std::pair{GitReferenceKind::stash, std::string_view("stash")},
        std::pair{GitReferenceKind::other, std::string_view("other")},
    };
}

// The kind of the reference with this full name: refs/heads/..., refs/remotes/..., refs/tags/...,
// exactly refs/stash, or anything else.
GitReferenceKind gitReferenceKindOf(std::string_view fullName) noexcept;

// How a branch stands against its upstream.
struct BranchUpstreamState {
    struct None {
        static constexpr std::string_view jsonCaseName = "none";
        friend bool operator==(const None&, const None&) = default;
    };
    // The upstream exists; its full reference name, such as refs/remotes/origin/main.
    struct Tracked {
        static constexpr std::string_view jsonCaseName = "tracked";
        GitReferenceName upstream;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Tracked&, const Tracked&) = default;
    };
    // An upstream is configured but Git reports it gone; named only when its name is a valid
    // reference name.
    struct Gone {
        static constexpr std::string_view jsonCaseName = "gone";
        std::optional<GitReferenceName> upstream;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Gone&, const Gone&) = default;
    };

    using Value = std::variant<None, Tracked, Gone>;
    Value value;

    static BranchUpstreamState none() { return {None{}}; }
    static BranchUpstreamState tracked(GitReferenceName upstream) { return {Tracked{std::move(upstream)}}; }
    static BranchUpstreamState gone(std::optional<GitReferenceName> upstream = std::nullopt) {
        return {Gone{std::move(upstream)}};
    }

    friend bool operator==(const BranchUpstreamState&, const BranchUpstreamState&) = default;
};

extern template struct JSONForm<BranchUpstreamState>;

// How a branch reference stands against its upstream and what its tip is.
struct BranchSyncMetadata {
    BranchUpstreamState upstreamState;
    // The local reference that stands for the push destination, such as refs/remotes/origin/main.
    std::optional<GitReferenceName> pushReference;
    // Never negative when built through `make`; a decoded value keeps what was stored.
    std::int64_t aheadCount = 0;
    std::int64_t behindCount = 0;
    // Absent when Git reports an empty subject.
    std::optional<std::string> tipSubject;
    std::optional<Date> tipDate;

    // Built from its fields: a negative count is stored as 0; everything else is kept unchanged.
    static BranchSyncMetadata make(BranchUpstreamState upstreamState,
                                   std::optional<GitReferenceName> pushReference, std::int64_t aheadCount,
                                   std::int64_t behindCount, std::optional<std::string> tipSubject,
                                   std::optional<Date> tipDate);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchSyncMetadata&, const BranchSyncMetadata&) = default;
};

extern template struct JSONForm<BranchSyncMetadata>;

// One reference of a repository as last read from Git.
struct GitReference {
    // The complete reference name, such as refs/heads/main; the identifier.
    std::string fullName;
    // The short form Git shows, such as main or origin/main.
    std::string shortName;
    GitObjectID objectID;
    // The short name of the branch's upstream, as plain unvalidated text.
    std::optional<std::string> upstream;
    // For a symbolic reference, the full name of its target, as plain unvalidated text.
    std::optional<std::string> symbolicTarget;
    GitReferenceKind kind = GitReferenceKind::other;
    BranchSyncMetadata sync;

    const std::string& id() const noexcept { return fullName; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const GitReference&, const GitReference&) = default;
};

extern template struct JSONForm<GitReference>;

} // namespace vandrel
