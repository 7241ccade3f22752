#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// How the branch to rebase relates to its target, judged from their merge base.
enum class RebaseDisposition { alreadyBased, fastForward, diverged, unrelatedHistories };

constexpr auto rawValueTable(RebaseDisposition) {
    using enum RebaseDisposition;
    return std::array{
        std::pair{alreadyBased, std::string_view("alreadyBased")},
        std::pair{fastForward, std::string_view("fastForward")},
        std::pair{diverged, std::string_view("diverged")},
        std::pair{unrelatedHistories, std::string_view("unrelatedHistories")},
    };
}

// Decides the disposition from the merge base of the source's and the target's commits. A merge base
// equal to the target's commit wins over one equal to the source's, so rebasing a branch onto the
// commit it already names replays nothing rather than "fast-forwarding" in place.
RebaseDisposition rebaseDisposition(const std::optional<GitObjectID>& mergeBaseObjectID,
                                    const GitObjectID& sourceObjectID, const GitObjectID& targetObjectID);

// What moves onto what. The rebase runs only while both references still name these commits.
struct RebaseTarget {
    GitReferenceName sourceReference;
    GitObjectID expectedSourceObjectID;
    GitReferenceName targetReference;
    GitObjectID targetObjectID;

    // "<source>@<source object ID>-><target>@<target object ID>", object IDs in full.
    std::string id() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RebaseTarget&, const RebaseTarget&) = default;
};

extern template struct JSONForm<RebaseTarget>;

// One commit the rebase would replay.
struct RebaseCommit {
    GitObjectID objectID;
    std::string subject;

    const GitObjectID& id() const noexcept { return objectID; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RebaseCommit&, const RebaseCommit&) = default;
};

extern template struct JSONForm<RebaseCommit>;

// One page of what a rebase of the checked-out branch would do.
struct RebasePreview {
    // The refusal for a preview without an executable action.
    static constexpr std::string_view noExecutableActionMessage =
        "This rebase preview has no executable action.";

    RebaseTarget target;
    // Absent when the histories are unrelated.
    std::optional<GitObjectID> mergeBaseObjectID;
    RebaseDisposition disposition;
    std::int64_t replayCount;
    // Merge commits in the range the rebase covers.
    std::int64_t mergeCommitCount;
    // This page of the commits to replay, in Git's order.
    std::vector<RebaseCommit> commits;
    // How many commits to replay come before this page.
    std::int64_t commitPageSkip;

    // Builds a preview with each count raised to at least 0.
    static RebasePreview make(RebaseTarget target, std::optional<GitObjectID> mergeBaseObjectID,
                              RebaseDisposition disposition, std::int64_t replayCount,
                              std::int64_t mergeCommitCount, std::vector<RebaseCommit> commits,
                              std::int64_t commitPageSkip);

    // Shared by every page of one target, so pages of the same preview line up.
    std::string id() const { return target.id(); }
    // Only a fast-forward or a diverged branch gives the rebase something to do.
    bool hasExecutableAction() const noexcept;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RebasePreview&, const RebasePreview&) = default;
};

extern template struct JSONForm<RebasePreview>;

} // namespace vandrel
