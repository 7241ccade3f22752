#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// "Push after merge", fixed before the merge: the reviewed merge, the one exact push destination the
// engine resolved for the branch, and a digest of the branch's push settings, so that a push after the
// merge goes only where the user reviewed and only while the settings are unchanged.
struct MergePushPlan {
    // Refusals while the plan is made, before anything is merged.
    static constexpr std::string_view noPushDestinationMessage =
        "This branch has no available push destination. Merge locally, then configure its upstream or use "
        "Publish explicitly.";
    static constexpr std::string_view pushOfAnotherBranchMessage =
        "The push must belong to the branch receiving this merge.";
    static constexpr std::string_view missingRemoteBranchMessage =
        "The remote branch does not exist. Merge locally, then use Publish explicitly.";
    static constexpr std::string_view settingsChangedWhilePlanningMessage =
        "The branch or push settings changed. Review Push after merge again.";

    MergeTarget mergeTarget;
    // Its `localReference` is the merge's destination branch.
    PushTarget pushTarget;
    // The remote and the one push URL resolved for the branch.
    TagPushDestination destination;
    // The repository folder with symbolic links resolved, when the plan was made.
    std::string canonicalRepositoryPath;
    // SHA-256 (lower-case hex) of the push settings read when `destination` was resolved.
    std::string configurationToken;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    // Whether a plan may be made for pushing `pushTarget` after merging `preview`: the preview has a merge
    // to perform and the push is of the branch receiving it (exact reference text).
    static bool canPlan(const MergePreview& preview, const PushTarget& pushTarget);

    // Whether a later resolution of the push destination gives the same remote, URL and settings token,
    // all compared as exact text.
    bool hasSameDestination(const TagPushDestination& resolvedDestination,
                            std::string_view resolvedConfigurationToken) const;

    friend bool operator==(const MergePushPlan&, const MergePushPlan&) = default;
};

extern template struct JSONForm<MergePushPlan>;

// The plan paired with the receipt of the merge it was made for; the push acts on this pair. Retrying
// sends the same pair again and never merges again.
struct MergedCommitPushTarget {
    // Refusals before anything is sent; the merge stays in the local branch.
    static constexpr std::string_view inconsistentMessage =
        "The successful merge does not match this reviewed push destination. Nothing was sent.";
    static constexpr std::string_view destinationChangedMessage =
        "The push destination or settings changed. The merge is retained locally; review Push separately.";
    static constexpr std::string_view remoteBranchGoneMessage =
        "The remote branch no longer exists. The merge is retained locally; use Publish explicitly.";

    MergePushPlan plan;
    MergeReceipt receipt;

    // Whether the receipt is the successful merge the plan was reviewed for, in the same repository
    // folder (both paths with symbolic links resolved). Every comparison is exact text, letter case
    // included; nothing is pushed for a pair that is not consistent.
    bool isConsistent(std::string_view currentCanonicalRepositoryPath) const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const MergedCommitPushTarget&, const MergedCommitPushTarget&) = default;
};

extern template struct JSONForm<MergedCommitPushTarget>;

// How pushing a merged commit ended. It never leaves the process, so it has no JSON form; the field
// table of `Unconfirmed` only feeds the hash.
struct MergePushResult {
    // The remote branch points at the merged commit: it already did, or the push was sent without a
    // failure and read back.
    struct Published {
        static constexpr std::string_view jsonCaseName = "published";
        friend bool operator==(const Published&, const Published&) = default;
    };
    // The merge stays local and the system could not confirm the remote received it; nothing retries.
    struct Unconfirmed {
        static constexpr std::string_view jsonCaseName = "unconfirmed";
        // A full sentence for the user.
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unconfirmed&, const Unconfirmed&) = default;
    };

    // When the push could not be confirmed at all.
    static constexpr std::string_view notConfirmedMessage =
        "Merge succeeded locally. Push could not be confirmed. Check & Retry Push verifies the remote first; "
        "it never repeats the merge.";
    // Begins the message when the remote holds the merged commit although Git reported a failure; Git's
    // redacted failure text follows directly, after the closing space.
    static constexpr std::string_view failureReportedPrefix =
        "Merge succeeded locally. The remote contains the merged commit, but Git reported a push failure. "
        "Check & Retry Push verifies again; nothing retries automatically. ";
    // The failure when the remote branch, read back after the push, does not hold the merged commit.
    static constexpr std::string_view commitNotOnRemoteMessage =
        "Merge succeeded locally, but its commit was not confirmed on the remote. Nothing will be retried "
        "automatically.";

    using Value = std::variant<Published, Unconfirmed>;
    Value value;

    static MergePushResult published() { return {Published{}}; }
    static MergePushResult unconfirmed(std::string message) { return {Unconfirmed{std::move(message)}}; }
    // `unconfirmed` for a remote that holds the merged commit while Git reported `gitFailure`; the
    // failure text appears with its credentials removed.
    static MergePushResult remoteHoldsCommitDespiteFailure(std::string_view gitFailure);
    // The failure text when the remote does not hold the merged commit after the push, followed by a space
    // and Git's redacted failure text when Git reported one.
    static std::string commitNotOnRemoteFailure(const std::optional<std::string>& gitFailure);

    bool isPublished() const noexcept { return std::holds_alternative<Published>(value); }

    friend bool operator==(const MergePushResult&, const MergePushResult&) = default;
};

extern template std::size_t JSONForm<MergePushResult>::hash(const MergePushResult&);

} // namespace vandrel
