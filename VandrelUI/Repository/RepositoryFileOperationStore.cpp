#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace vandrel {
namespace {

// Runs `work` on the pool and `done` with its outcome on the main thread, unless the store is gone.
template <class Result>
void runOnPool(WorkerPool& pool, QObject* owner, std::function<Result()> work,
               std::function<void(std::optional<Result>, std::exception_ptr)> done) {
    pool.submit([owner = QPointer<QObject>(owner), work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Result> result;
        std::exception_ptr error;
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [owner, done = std::move(done), result = std::move(result), error]() mutable {
                if (owner) {
                    done(std::move(result), error);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace

RepositoryFileOperationStore::RepositoryFileOperationStore(std::shared_ptr<RepositorySession> session,
                                                           WorkerPool* pool)
    : session_(std::move(session)), pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

void RepositoryFileOperationStore::close() {
    closed_ = true;
    ++generation_;
    request_.reset();
    presented_ = false;
    loading_ = false;
    executing_ = false;
}

void RepositoryFileOperationStore::begin(RepositoryFileOperationRequest request, bool executeWhenLoaded) {
    if (closed_ || loading_ || executing_ || presented_ || request.paths.empty()) {
        return;
    }
    const std::uint64_t generation = ++generation_;
    preview_.reset();
    result_.reset();
    errorMessage_.reset();
    fileScopeExpired_ = false;
    presented_ = request.presented;
    loading_ = true;
    const std::vector<RepositoryPath> paths = request.paths;
    const WorkingCopyFileAction action = request.action;
    request_ = std::move(request);
    runOnPool<WorkingCopyFilePreview>(
        *pool_, this,
        [session = session_, paths, action] { return session->previewWorkingCopyFileAction(paths, action); },
        [this, generation, executeWhenLoaded](std::optional<WorkingCopyFilePreview> preview,
                                              std::exception_ptr error) {
            if (generation != generation_) {
                return;
            }
            loading_ = false;
            if (error) {
                errorMessage_ = describeException(error, "");
                finish(std::nullopt, std::nullopt, errorMessage_);
                return;
            }
            preview_ = std::move(preview);
            if (executeWhenLoaded) {
                execute();
            }
        });
}

void RepositoryFileOperationStore::confirm() {
    if (closed_ || !presented_ || loading_ || executing_ || !preview_) {
        return;
    }
    if (fileScopeExpired_) {
        errorMessage_ = std::string(fileScopeExpiredMessage);
        return;
    }
    execute();
}

void RepositoryFileOperationStore::dismiss() {
    if (closed_ || executing_ || !request_) {
        return;
    }
    ++generation_;
    loading_ = false;
    finish(std::nullopt, std::nullopt, std::nullopt);
}

void RepositoryFileOperationStore::execute() {
    if (!request_ || !preview_) {
        return;
    }
    const std::uint64_t generation = generation_;
    executing_ = true;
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
                errorMessage_ = describeException(error, "");
                finish(std::nullopt, std::nullopt, errorMessage_);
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
    presented_ = false;
    if (request && request->completion) {
        request->completion(result, snapshot, message);
    }
}

} // namespace vandrel
