#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"

#include <algorithm>

namespace vandrel {

RepositoryFileOperationStore::RepositoryFileOperationStore(std::shared_ptr<RepositorySession> session,
                                                           WorkerPool* pool)
    : session_(std::move(session)), pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

void RepositoryFileOperationStore::close() {
    closed_ = true;
    ++generation_;
    request_.reset();
    presented_ = false;
    reporting_ = false;
    loading_ = false;
    executing_ = false;
    emit changed();
}

void RepositoryFileOperationStore::expireFileScope() {
    if (!request_ || executing_ || result_) {
        return;
    }
    fileScopeExpired_ = true;
    if (presented_) {
        ++generation_;
        loading_ = false;
        errorMessage_ = std::string(fileScopeExpiredMessage);
    }
    emit changed();
}

void RepositoryFileOperationStore::begin(RepositoryFileOperationRequest request, bool executeWhenLoaded) {
    if (closed_ || loading_ || executing_ || presented_ || request.paths.empty()) {
        return;
    }
    preview_.reset();
    result_.reset();
    errorMessage_.reset();
    fileScopeExpired_ = false;
    reporting_ = false;
    presented_ = request.presented;
    action_ = request.action;
    paths_ = request.paths;
    retainedUntrackedPaths_ = request.retainsUntracked
                                  ? std::optional<std::vector<RepositoryPath>>(request.retainedUntrackedPaths)
                                  : std::nullopt;
    executesWhenLoaded_ = executeWhenLoaded;
    request_ = std::move(request);
    loadPreview();
}

void RepositoryFileOperationStore::loadPreview() {
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    runOnPool<WorkingCopyFilePreview>(
        *pool_, this,
        [session = session_, paths = paths_, action = action_] {
            return session->previewWorkingCopyFileAction(paths, action);
        },
        [this, generation](std::optional<WorkingCopyFilePreview> preview, std::exception_ptr error) {
            if (generation != generation_) {
                return;
            }
            loading_ = false;
            if (error) {
                fail(describeException(error, ""));
                return;
            }
            preview_ = std::move(preview);
            emit changed();
            if (executesWhenLoaded_) {
                execute();
            }
        });
    emit changed();
}

void RepositoryFileOperationStore::loadPreviewIfNeeded() {
    if (closed_ || !presented_ || !request_ || loading_ || executing_ || result_ || preview_ ||
        fileScopeExpired_) {
        return;
    }
    errorMessage_.reset();
    loadPreview();
}

bool RepositoryFileOperationStore::canConfirm() const {
    return !closed_ && presented_ && request_ && !loading_ && !executing_ && !result_ && preview_ &&
           !errorMessage_;
}

void RepositoryFileOperationStore::confirm() {
    if (closed_ || !presented_ || loading_ || executing_ || !preview_ || result_) {
        return;
    }
    if (fileScopeExpired_) {
        errorMessage_ = std::string(fileScopeExpiredMessage);
        emit changed();
        return;
    }
    execute();
}

void RepositoryFileOperationStore::dismiss() {
    if (closed_ || executing_) {
        return;
    }
    if (reporting_) {
        reporting_ = false;
        presented_ = false;
        emit changed();
        return;
    }
    if (!request_) {
        return;
    }
    ++generation_;
    loading_ = false;
    finish(std::nullopt, std::nullopt, std::nullopt);
}

void RepositoryFileOperationStore::fail(const std::string& message) {
    errorMessage_ = message;
    // A review on screen shows the failure and can load its preview again; an action run at once
    // ends with it.
    if (presented_) {
        preview_.reset();
        emit changed();
        return;
    }
    finish(std::nullopt, std::nullopt, errorMessage_);
}

void RepositoryFileOperationStore::execute() {
    if (!request_ || !preview_) {
        return;
    }
    const std::uint64_t generation = generation_;
    executing_ = true;
    errorMessage_.reset();
    emit changed();
    if (request_->willExecute) {
        request_->willExecute();
    }
    struct Outcome {
        WorkingCopyFilesResult result;
        RepositorySnapshot snapshot;
    };
    runOnPool<Outcome>(
        *pool_, this,
        [session = session_, preview = *preview_, scope = request_->actionScope] {
            WorkingCopyFilesResult result = session->performWorkingCopyFileAction(preview, scope);
            return Outcome{.result = std::move(result), .snapshot = session->currentSnapshot()};
        },
        [this, generation](std::optional<Outcome> outcome, std::exception_ptr error) {
            if (generation != generation_) {
                return;
            }
            executing_ = false;
            if (error) {
                fail(describeException(error, ""));
                return;
            }
            result_ = outcome->result;
            finish(outcome->result, outcome->snapshot, std::nullopt);
        });
}

void RepositoryFileOperationStore::finish(const std::optional<WorkingCopyFilesResult>& result,
                                          const std::optional<RepositorySnapshot>& snapshot,
                                          const std::optional<std::string>& message) {
    std::optional<RepositoryFileOperationRequest> request = std::move(request_);
    request_.reset();
    // A reviewed action stays on its report until it is closed; one run at once shows its report only
    // when some file did not complete.
    const bool incomplete =
        result && std::any_of(result->rows.begin(), result->rows.end(), [](const WorkingCopyFileResult& row) {
            return !std::holds_alternative<WorkingCopyFileOutcome::Completed>(row.outcome.value);
        });
    reporting_ = result && (presented_ || incomplete);
    presented_ = reporting_;
    if (request && request->completion) {
        request->completion(result, snapshot, message);
    }
    emit changed();
}

} // namespace vandrel

#include "moc_RepositoryFileOperationStore.cpp"
