#pragma once

// Stage, unstage, discard or move to Trash a batch of working-copy files after a review. The preview
// is its own token: the engine builds it again before acting and compares the two as whole values, so
// any change of a file, the index, HEAD or the operation in progress stops the batch.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

enum class WorkingCopyFileAction {
    // Adds the working-tree state of each file to the index.
    stage,
    // Takes each file's staged changes out of the index; needs a HEAD commit.
    unstage,
    // Restores the index version of tracked files after keeping their edits for recovery.
    discard,
    // Moves existing regular files to the Trash after saving each for recovery.
    moveToTrash,
};

constexpr auto rawValueTable(WorkingCopyFileAction) {
    using enum WorkingCopyFileAction;
    return std::array{
        std::pair{stage, std::string_view("stage")},
        std::pair{unstage, std::string_view("unstage")},
        std::pair{discard, std::string_view("discard")},
        std::pair{moveToTrash, std::string_view("moveToTrash")},
    };
}

// One selected file occurrence as it was when the preview was made.
struct WorkingCopyFileTarget {
    WorktreeChange change;
    // The path's index entries; empty when the path is not in the index.
    std::vector<ConflictIndexEntry> indexEntries;
    // Absent when the preview recorded no working-tree file.
    std::optional<ConflictFileVersion> worktreeVersion;

    const RepositoryPath& id() const noexcept { return change.path; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const WorkingCopyFileTarget&, const WorkingCopyFileTarget&) = default;
};

extern template struct JSONForm<WorkingCopyFileTarget>;

// The reviewed request.
struct WorkingCopyFilePreview {
    // The engine's refusal when the preview built again differs from the reviewed one.
    static constexpr std::string_view changedMessage =
        "The selected files, index or checkout changed. Review the selection again; nothing was changed.";
    // The engine's refusal of `discard` and `moveToTrash` while an operation is in progress.
    static constexpr std::string_view activeOperationMessage =
        "Finish or abort the active operation before discarding or moving these files to Trash.";
    // Shown when a preview does not answer the exact request it was asked for.
    static constexpr std::string_view mismatchedSelectionMessage =
        "The file review did not match the exact selected files. Select them again.";

    // The repository folder, symbolic links resolved.
    std::string canonicalRepositoryPath;
    WorkingCopyFileAction action = WorkingCopyFileAction::stage;
    // One per requested path, in the order of the request; distinct and never empty.
    std::vector<WorkingCopyFileTarget> targets;
    BranchState expectedHEAD;
    // Absent when no operation is in progress.
    std::optional<RepositoryOperationContext> expectedOperation;

    // Whether this preview answers exactly the request: the same action, and the targets' paths equal
    // to the requested paths in order.
    bool matchesRequest(WorkingCopyFileAction requestedAction,
                        std::span<const RepositoryPath> requestedPaths) const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const WorkingCopyFilePreview&, const WorkingCopyFilePreview&) = default;
};

extern template struct JSONForm<WorkingCopyFilePreview>;

// What happened to one file. Nothing is retried automatically after `failed` or `unknown`.
struct WorkingCopyFileOutcome {
    // Labels of the cases other than `completed`, whose label depends on the action.
    static constexpr std::string_view notAttemptedLabel = "Not attempted";
    static constexpr std::string_view failedLabel = "Not completed";
    static constexpr std::string_view unknownLabel = "Unconfirmed — inspect the file before continuing";

    static constexpr std::string_view stoppedBeforeFileMessage = "Stopped before this file was moved.";
    static constexpr std::string_view requestedStateNotReachedMessage =
        "The file did not reach the requested state.";
    static constexpr std::string_view resultNotVerifiedMessage =
        "The command result could not be verified. Refresh before trying again.";
    static constexpr std::string_view successNotConfirmedMessage =
        "The requested state is visible, but Git did not confirm success. Review before retrying.";
    static constexpr std::string_view moveNotConfirmedMessage =
        "The move or its receipt could not be confirmed. Inspect the original location, Trash, or private "
        "backup before retrying.";
    static constexpr std::string_view incompleteResultMessage =
        "The operation returned an incomplete result. Refresh and inspect this file before another action.";

    // The file reached the requested state and the step was confirmed.
    struct Completed {
        static constexpr std::string_view jsonCaseName = "completed";
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    // The file was not touched.
    struct NotAttempted {
        static constexpr std::string_view jsonCaseName = "notAttempted";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const NotAttempted&, const NotAttempted&) = default;
    };
    // The step was tried and the file is known not to be in the requested state.
    struct Failed {
        static constexpr std::string_view jsonCaseName = "failed";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // Whether the step took effect cannot be confirmed; the message says what to inspect.
    struct Unknown {
        static constexpr std::string_view jsonCaseName = "unknown";
        std::string message;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    using Value = std::variant<Completed, NotAttempted, Failed, Unknown>;
    Value value;

    static WorkingCopyFileOutcome completed() { return {Completed{}}; }
    static WorkingCopyFileOutcome notAttempted(std::string message) {
        return {NotAttempted{std::move(message)}};
    }
    static WorkingCopyFileOutcome failed(std::string message) { return {Failed{std::move(message)}}; }
    static WorkingCopyFileOutcome unknown(std::string message) { return {Unknown{std::move(message)}}; }

    // The label the review shows for this outcome of `action`.
    std::string_view label(WorkingCopyFileAction action) const;
    // The message of every case but `completed`.
    std::optional<std::string_view> message() const;

    friend bool operator==(const WorkingCopyFileOutcome&, const WorkingCopyFileOutcome&) = default;
};

extern template struct JSONForm<WorkingCopyFileOutcome>;

// The outcome of one file.
struct WorkingCopyFileResult {
    // The path of the target's change.
    RepositoryPath path;
    WorkingCopyFileOutcome outcome;
    // Where the file went in the Trash, when known; absent for the other actions.
    std::optional<FileURL> trashURL;

    const RepositoryPath& id() const noexcept { return path; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const WorkingCopyFileResult&, const WorkingCopyFileResult&) = default;
};

extern template struct JSONForm<WorkingCopyFileResult>;

// The answer to a performed preview.
struct WorkingCopyFilesResult {
    // One per target of the performed preview, in the order of its targets.
    std::vector<WorkingCopyFileResult> rows;

    // Whether the rows' paths are, in order, exactly the paths of the preview's targets.
    bool followsTargets(const WorkingCopyFilePreview& preview) const;
    // What to show instead of a result that does not follow the targets: every target `unknown`, with
    // the incomplete-result message, since nothing about any file can be trusted.
    static WorkingCopyFilesResult incomplete(const WorkingCopyFilePreview& preview);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const WorkingCopyFilesResult&, const WorkingCopyFilesResult&) = default;
};

extern template struct JSONForm<WorkingCopyFilesResult>;

} // namespace vandrel
