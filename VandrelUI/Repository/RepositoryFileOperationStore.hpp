#pragma once

#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vandrel {

class WorkerPool;

// A preview that answers another request than the one it was asked for.
class FileReviewError final : public std::exception {
public:
    enum class Kind { targetChanged };

    static constexpr std::string_view targetChangedMessage =
        WorkingCopyFilePreview::mismatchedSelectionMessage;

    explicit FileReviewError(Kind kind) : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return targetChangedMessage.data(); }

private:
    Kind kind_;
};

// The window's file actions (stage, unstage, discard, Move to Trash) on an exact, ordered list of files:
// reads the preview of the requested action, runs it at once (stage, unstage) or once the user confirms
// it in the review sheet (discard, Move to Trash), checks that the result covers exactly the reviewed
// files, and hands the result and the repository after it to the request's completion.
//
// The store never holds the session: it works through three functions that the window binds to its
// session. They run on the worker pool, one task at a time; each task carries the generation it started
// in and its own stop token, and its outcome is applied on the main thread only while the store lives,
// is open, was not stopped and is still on that generation. Main thread only.
class RepositoryFileOperationStore final : public QObject, public RepositoryFileOperationStoreInterface {
    Q_OBJECT

public:
    // The preview of the action on the paths; throws a refusal whose description the user reads.
    using LoadPreview = std::function<WorkingCopyFilePreview(const std::vector<RepositoryPath>&,
                                                             WorkingCopyFileAction, std::stop_token)>;
    // Runs a reviewed preview within the window's scope; throws when nothing was done.
    using ExecutePreview = std::function<WorkingCopyFilesResult(
        const WorkingCopyFilePreview&, const std::optional<WorkingCopyActionScope>&, std::stop_token)>;
    // The repository as it is after a run.
    using ReadSnapshot = std::function<std::optional<RepositorySnapshot>()>;

    static constexpr std::string_view fileScopeExpiredMessage =
        "The file filter or working copy changed. Close this review and select the files again.";

    // The pool must outlive the store's work; the shared pool when null.
    RepositoryFileOperationStore(LoadPreview load, ExecutePreview execute, ReadSnapshot snapshot,
                                 WorkerPool* pool = nullptr);

    // ---- what the window asks ----
    // Takes over the request (action, paths, hooks and scope), drops whatever an earlier action left, shows
    // the review when the request asks for it, and loads the preview; a request not shown runs as soon as
    // its preview matches. Refused while closed, loading, executing or presented, and for no paths.
    void begin(RepositoryFileOperationRequest request) override;
    // The user's file selection or filter no longer holds: an open review without a result stops (a run
    // under way still finishes and reports).
    void expireFileScope() override;
    // Final: drops every late outcome and never calls the completion again.
    void close() override;
    bool isClosed() const override { return closed_; }
    bool isPresented() const override { return presented_; }
    bool isLoading() const override { return loading_; }
    bool isExecuting() const override { return executing_; }
    bool isWorking() const override { return isBusy(); }
    bool isBusy() const noexcept { return loading_ || executing_; }

    // ---- what the review sheet asks ----
    // Loads a fresh preview of the action and paths, and runs it once it matches when asked to.
    void loadPreview(bool executeAfterLoad);
    // "Refresh Preview": loads again (also over a preview on screen) while the review is open and idle,
    // without a result and with its file scope intact.
    void loadPreviewIfNeeded();
    // Presented, idle, previewed, without a result or an error.
    bool canConfirm() const;
    // The user's confirmation: runs the preview on screen.
    void execute();
    // Closes the review and forgets the window's hooks; refused while the action runs.
    void dismiss();

    WorkingCopyFileAction action() const noexcept { return action_; }
    const std::vector<RepositoryPath>& paths() const noexcept { return paths_; }
    const std::optional<std::vector<RepositoryPath>>& retainedUntrackedPaths() const noexcept {
        return retainedUntrackedPaths_;
    }
    const std::optional<WorkingCopyFilePreview>& preview() const noexcept { return preview_; }
    const std::optional<WorkingCopyFilesResult>& result() const noexcept { return result_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    bool isFileScopeExpired() const noexcept { return fileScopeExpired_; }

signals:
    // Some shown value changed; sent at most once per turn of the event loop.
    void changed();

private:
    void performReviewedAction(const WorkingCopyFilePreview& preview, std::int64_t generation,
                               const std::stop_token& stop);
    void finish(const std::optional<WorkingCopyFilesResult>& result,
                const std::optional<RepositorySnapshot>& snapshot, const std::optional<std::string>& message);
    // Whether a task of `generation` stopped by `stop` may still apply its outcome.
    bool isCurrent(std::int64_t generation, const std::stop_token& stop) const;
    std::stop_token renewTask();
    void cancelTask();
    void clearHooks();
    template <class Value>
    void assign(Value& field, std::type_identity_t<Value> value);
    void announce();

    LoadPreview load_;
    ExecutePreview executePreview_;
    ReadSnapshot snapshot_;
    WorkerPool* pool_ = nullptr;

    bool presented_ = false;
    bool loading_ = false;
    bool executing_ = false;
    std::optional<WorkingCopyFilePreview> preview_;
    std::optional<WorkingCopyFilesResult> result_;
    WorkingCopyFileAction action_ = WorkingCopyFileAction::discard;
    std::vector<RepositoryPath> paths_;
    std::optional<std::vector<RepositoryPath>> retainedUntrackedPaths_;
    std::optional<std::string> errorMessage_;
    bool fileScopeExpired_ = false;

    RepositoryFileOperationRequest::Completion completion_;
    std::optional<WorkingCopyActionScope> actionScope_;
    RepositoryFileOperationRequest::WillExecute willExecute_;
    // The current load or run; stopping it stops the session's work too.
    std::optional<std::stop_source> task_;
    // Moves with every load, expiry, dismissal and close, so that an outcome of an earlier task is dropped.
    std::int64_t generation_ = 0;
    bool closed_ = false;
    TurnChangeNotice changeNotice_;
};

} // namespace vandrel
