#pragma once

#include "VandrelDomain/Backend/GitIdentity.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace vandrel {

// The sentences a commit composer shows for why it cannot commit now, and its titles.
namespace CommitActionText {
inline constexpr std::string_view commitTitle = "Commit";
inline constexpr std::string_view commitAndPushTitle = "Commit & Push";
inline constexpr std::string_view windowClosed = "This repository window is closed.";
inline constexpr std::string_view confirmPushDestination =
    "Confirm or cancel the submitted commit's push destination first.";
inline constexpr std::string_view submissionRunning =
    "The submitted commit is still running. You can prepare the next draft.";
inline constexpr std::string_view completeMergeFirst =
    "Complete this merge from Merge in Progress after reviewing its files and Result drafts.";
inline constexpr std::string_view unsavedResultDrafts =
    "Review, save or discard unsaved Result drafts before committing.";
inline constexpr std::string_view identityUpdating = "Wait for the commit identity to finish updating.";
inline constexpr std::string_view operationRunning = "Wait for the current repository operation to finish.";
inline constexpr std::string_view repositoryActionOpen = "Finish or cancel the open repository action first.";
inline constexpr std::string_view statusLoading = "Wait for the working-copy status to load.";
inline constexpr std::string_view nothingStaged = "Stage changes to include them in the commit.";
inline constexpr std::string_view messageMissing = "Enter a commit message.";
inline constexpr std::string_view identityMissing = "Configure a name and email for this commit.";
inline constexpr std::string_view localBranchNeeded = "Check out a local branch before Commit & Push.";
inline constexpr std::string_view detachedHead = "Detached HEAD";
inline constexpr std::string_view unknownBranch = "Current branch";
} // namespace CommitActionText

// What the commit composer, the main menu and the command palette show about committing now. Computed
// afresh on every read, never stored.
struct CommitActionState {
    std::string primaryTitle{};
    // Absent when a commit may be submitted now.
    std::optional<std::string> disabledReason{};
    std::int64_t stagedCount = 0;
    std::string receivingBranch{};
    bool isSubmitting = false;
    std::optional<std::string> submittedSummary{};

    bool isEnabled() const noexcept { return !disabledReason; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CommitActionState&, const CommitActionState&) = default;
};

extern template struct JSONForm<CommitActionState>;

// One commit the user submitted, frozen at the moment of submission, with the push that may follow.
struct PendingCommitSubmission {
    UUID id{};
    UUID uiOwnerID{};
    // The composer's draft revision at submission: a successful commit empties only an unedited draft.
    std::uint64_t draftRevision = 0;
    RepositoryCommand commitCommand{};
    std::optional<RepositoryCommand> pushCommand{};
    // Trimmed of white space and line breaks at both ends.
    std::string message{};
    bool amend = false;
    GitIdentity identity{};
    bool pushAfterCommit = false;
    std::string receivingBranch{};

    // The composer's status line while the submission runs.
    std::string summary() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const PendingCommitSubmission&, const PendingCommitSubmission&) = default;
};

extern template struct JSONForm<PendingCommitSubmission>;

} // namespace vandrel
