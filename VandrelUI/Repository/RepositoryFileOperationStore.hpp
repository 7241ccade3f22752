#pragma once

#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vandrel {

class RepositorySession;
class WorkerPool;

// The window's file actions on its session: reads the preview of the requested action, then runs it
// at once (stage, unstage) or once the review is confirmed (discard, Move to Trash), and hands the
// result and the repository after it to the request's completion. Main thread only; the session's
// work runs on the worker pool and its answers come back as queued calls.
class RepositoryFileOperationStore final : public QObject, public RepositoryFileOperationStoreInterface {
    Q_OBJECT

public:
    // The pool must outlive the store's work; the shared pool when null.
    explicit RepositoryFileOperationStore(std::shared_ptr<RepositorySession> session,
                                          WorkerPool* pool = nullptr);

    void close() override;
    bool isClosed() const override { return closed_; }
    bool isPresented() const override { return presented_; }
    bool isLoading() const override { return loading_; }
    bool isExecuting() const override { return executing_; }
    void expireFileScope() override;
    void begin(RepositoryFileOperationRequest request, bool executeWhenLoaded) override;

    // The review sheet's confirmation: runs the previewed action unless its file scope expired.
    void confirm();
    // The review sheet's dismissal: the action ends without a result, or the shown report closes.
    void dismiss();
    // Reads the preview of the same files and action again, after a failure left the review without one.
    void loadPreviewIfNeeded();
    // The review can be confirmed: presented, idle, previewed, without a result or an error.
    bool canConfirm() const;

    // The action, files and kept untracked files of the review or report on screen.
    WorkingCopyFileAction action() const noexcept { return action_; }
    const std::vector<RepositoryPath>& paths() const noexcept { return paths_; }
    const std::optional<std::vector<RepositoryPath>>& retainedUntrackedPaths() const noexcept {
        return retainedUntrackedPaths_;
    }

    const std::optional<WorkingCopyFilePreview>& preview() const noexcept { return preview_; }
    const std::optional<WorkingCopyFilesResult>& result() const noexcept { return result_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    bool isFileScopeExpired() const noexcept { return fileScopeExpired_; }

    static constexpr std::string_view fileScopeExpiredMessage =
        "The file filter or working copy changed. Review the files and try again.";

signals:
    // Any value the sheet shows changed.
    void changed();

private:
    void loadPreview();
    void fail(const std::string& message);
    void execute();
    void finish(const std::optional<WorkingCopyFilesResult>& result,
                const std::optional<RepositorySnapshot>& snapshot, const std::optional<std::string>& message);

    std::shared_ptr<RepositorySession> session_;
    WorkerPool* pool_ = nullptr;
    std::optional<RepositoryFileOperationRequest> request_;
    std::optional<WorkingCopyFilePreview> preview_;
    std::optional<WorkingCopyFilesResult> result_;
    std::optional<std::string> errorMessage_;
    // Moves with every request, so that an answer for an earlier one is dropped.
    std::uint64_t generation_ = 0;
    bool closed_ = false;
    bool presented_ = false;
    bool loading_ = false;
    bool executing_ = false;
    bool fileScopeExpired_ = false;
    WorkingCopyFileAction action_ = WorkingCopyFileAction::stage;
    std::vector<RepositoryPath> paths_;
    std::optional<std::vector<RepositoryPath>> retainedUntrackedPaths_;
    // The sheet stays on the report of an applied action until it is closed.
    bool reporting_ = false;
    bool executesWhenLoaded_ = false;
};

} // namespace vandrel
