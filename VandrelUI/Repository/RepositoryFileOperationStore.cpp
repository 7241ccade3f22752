/*
 * Takes one file action from request to report. begin stores the request and calls loadPreview,
 * whose preview either waits for execute or goes straight to performReviewedAction; that runs the
 * action and ends in finish, which calls the request's completion. Work on the pool uses copies of
 * the functions and arguments and touches no member, while its outcome passes isCurrent before it
 * changes the state. The flags for presented, loading and executing decide which calls are
 * accepted, so the order in which they are set matters.
 */
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"

#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vandrel {
namespace {

// A result without rows counts as completed, since all_of is true for an empty range.
bool allCompleted(const WorkingCopyFilesResult& result) {
    return std::all_of(result.rows.begin(), result.rows.end(), [](const WorkingCopyFileResult& row) {
        return std::holds_alternative<WorkingCopyFileOutcome::Completed>(row.outcome.value);
    });
}

// Error texts may quote Git's output, remote addresses included.
std::string shownDescription(const std::exception_ptr& error) {
    return SensitiveDataRedactor::redact(describeException(error));
}

} // namespace

RepositoryFileOperationStore::RepositoryFileOperationStore(LoadPreview load, ExecutePreview execute,
                                                           ReadSnapshot snapshot, WorkerPool* pool)
    : load_(std::move(load)), executePreview_(std::move(execute)), snapshot_(std::move(snapshot)),
      pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

// The value's type is kept out of deduction, so Value comes from the field alone and callers can
// pass std::nullopt or a plain string to an optional field.
template <class Value>
void RepositoryFileOperationStore::assign(Value& field, std::type_identity_t<Value> value) {
    // An equal value raises no notice, so calls that merely confirm a state, such as the second
    // setting of executing_ after execute, stay silent.
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

void RepositoryFileOperationStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

bool RepositoryFileOperationStore::isCurrent(std::int64_t generation, const std::stop_token& stop) const {
    return !closed_ && !stop.stop_requested() && generation == generation_;
}

std::stop_token RepositoryFileOperationStore::renewTask() {
    // Replacing the source does not stop the earlier one. loadPreview therefore cancels first, and
    // execute gets here only when no load is running.
    task_.emplace();
    return task_->get_token();
}

void RepositoryFileOperationStore::cancelTask() {
    if (task_) {
        // The stop must be requested before the source is dropped: tokens already handed out share
        // its state and still see the request afterwards.
        task_->request_stop();
        task_.reset();
    }
}

void RepositoryFileOperationStore::clearHooks() {
    completion_ = nullptr;
    willExecute_ = nullptr;
    actionScope_.reset();
}

void RepositoryFileOperationStore::begin(RepositoryFileOperationRequest request) {
    // A review that still shows its result counts as presented, so it has to be dismissed before
    // the next request is taken.
    if (closed_ || loading_ || executing_ || presented_ || request.paths.empty()) {
        return;
    }
    assign(action_, request.action);
    assign(paths_, std::move(request.paths));
    completion_ = std::move(request.completion);
    // Keeps two cases apart: nullopt when the request retains nothing by rule, and a list,
    // possibly empty, when it does.
    std::optional<std::vector<RepositoryPath>> retained;
    if (request.retainsUntracked) {
        retained = std::move(request.retainedUntrackedPaths);
    }
    assign(retainedUntrackedPaths_, std::move(retained));
    willExecute_ = std::move(request.willExecute);
    actionScope_ = std::move(request.actionScope);
    assign(result_, std::nullopt);
    assign(preview_, std::nullopt);
    assign(errorMessage_, std::nullopt);
    assign(fileScopeExpired_, false);
    assign(presented_, request.presented);
    loadPreview(!presented_);
}

void RepositoryFileOperationStore::loadPreview(bool executeAfterLoad) {
    // Outdates any earlier load: one started at generation 3 finds 4 here when it returns, and its
    // preview is dropped.
    const std::int64_t generation = ++generation_;
    std::vector<RepositoryPath> paths = paths_;
    const WorkingCopyFileAction action = action_;
    cancelTask();
    assign(preview_, std::nullopt);
    assign(errorMessage_, std::nullopt);
    assign(loading_, true);
    const std::stop_token stop = renewTask();
    runOnPool<WorkingCopyFilePreview>(
        *pool_, this, [load = load_, paths, action, stop] { return load(paths, action, stop); },
        [this, generation, stop, paths, action,
         executeAfterLoad](std::optional<WorkingCopyFilePreview> preview, std::exception_ptr error) {
            if (!isCurrent(generation, stop)) {
                return;
            }
            // Only a preview of exactly these files, in this order, may be run on them.
            if (!error && !preview->matchesRequest(action, paths)) {
                // A mismatch joins the failure path below, so the wrong preview never reaches
                // preview_ and cannot be confirmed.
                error = std::make_exception_ptr(FileReviewError(FileReviewError::Kind::targetChanged));
            }
            if (error) {
                assign(loading_, false);
                assign(errorMessage_, shownDescription(error));
                // Only a run without a review reports a failed load to the window. An open sheet
                // shows the message itself and keeps its hooks for another load.
                if (executeAfterLoad) {
                    // A copy: the window's completion may start the next action and clear the field.
                    finish(std::nullopt, std::nullopt, std::optional<std::string>(errorMessage_));
                }
                return;
            }
            assign(preview_, *preview);
            assign(loading_, false);
            if (executeAfterLoad) {
                performReviewedAction(*preview, generation, stop);
            }
        });
}

void RepositoryFileOperationStore::loadPreviewIfNeeded() {
    if (!presented_ || loading_ || executing_ || fileScopeExpired_ || result_) {
        // An error does not block a reload, which is how the sheet recovers from a failed load or
        // run.
        return;
    }
    loadPreview(false);
}

bool RepositoryFileOperationStore::canConfirm() const {
    // An expired file scope is covered indirectly: expiry of an idle review removes the preview
    // and sets an error.
    return presented_ && !loading_ && !executing_ && !result_ && preview_ && !errorMessage_;
}

void RepositoryFileOperationStore::execute() {
    if (!canConfirm() || !preview_) {
        return;
    }
    // A confirmation is no new request: the generation stays, so that nothing already started is lost.
    const std::int64_t generation = generation_;
    // Set before the call is queued, so a second confirmation in the same turn fails canConfirm
    // and the action runs once.
    assign(executing_, true);
    const std::stop_token stop = renewTask();
    QMetaObject::invokeMethod(
        this,
        [this, preview = *preview_, generation, stop] { performReviewedAction(preview, generation, stop); },
        Qt::QueuedConnection);
}

void RepositoryFileOperationStore::performReviewedAction(const WorkingCopyFilePreview& preview,
                                                         std::int64_t generation,
                                                         const std::stop_token& stop) {
    if (!isCurrent(generation, stop)) {
        return;
    }
    assign(executing_, true);
    // executing_ is already set here, so a begin or dismiss from inside the hook is refused. The
    // hook may still outdate this run, hence the second check before any work starts.
    if (willExecute_) {
        willExecute_();
        if (!isCurrent(generation, stop)) {
            return;
        }
    }
    // Carries a failure as data instead of throwing it, so that the snapshot read afterwards can
    // travel with it.
    struct Outcome {
        std::optional<WorkingCopyFilesResult> result;
        std::exception_ptr error;
        std::optional<RepositorySnapshot> snapshot;
    };
    runOnPool<Outcome>(
        *pool_, this,
        [execute = executePreview_, snapshot = snapshot_, preview, scope = actionScope_, stop] {
            Outcome outcome;
            try {
                outcome.result = execute(preview, scope, stop);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            // The window needs the repository after the run whether or not it succeeded; a snapshot
            // that cannot be read leaves the window on its own.
            try {
                outcome.snapshot = snapshot();
            } catch (...) {
                outcome.snapshot.reset();
            }
            return outcome;
        },
        [this, generation, stop, preview](std::optional<Outcome> outcome, std::exception_ptr) {
            if (!outcome || !isCurrent(generation, stop)) {
                return;
            }
            if (outcome->error) {
                assign(executing_, false);
                // Without its preview a failed run cannot be confirmed again until a fresh one has
                // loaded.
                assign(preview_, std::nullopt);
                assign(errorMessage_, shownDescription(outcome->error));
                // The open sheet shows the error itself; a run without one leaves it to the window.
                finish(std::nullopt, outcome->snapshot,
                       presented_ ? std::nullopt : std::optional<std::string>(errorMessage_));
                return;
            }
            // Rows that do not answer the reviewed files one to one say nothing trustworthy about any.
            WorkingCopyFilesResult result = outcome->result->followsTargets(preview)
                                                ? std::move(*outcome->result)
                                                : WorkingCopyFilesResult::incomplete(preview);
            assign(result_, result);
            assign(executing_, false);
            // Opens the review even for a request that started hidden, so that rows left
            // incomplete are seen.
            if (!allCompleted(result)) {
                assign(presented_, true);
            }
            finish(result, outcome->snapshot, std::nullopt);
        });
}

void RepositoryFileOperationStore::finish(const std::optional<WorkingCopyFilesResult>& result,
                                          const std::optional<RepositorySnapshot>& snapshot,
                                          const std::optional<std::string>& message) {
    // Detects a request started inside the completion. If finish began at generation 4 and a new
    // begin raised it to 5, the hooks now belong to that request and must not be cleared below.
    const std::int64_t generation = generation_;
    if (completion_) {
        // A copy: the window may start the next action from inside its completion.
        const RepositoryFileOperationRequest::Completion completion = completion_;
        completion(result, snapshot, message);
    }
    if (generation != generation_ || closed_) {
        return;
    }
    // A failure in the open sheet keeps the hooks, so that a preview loaded again from it runs and
    // reports through them.
    if (!result && presented_) {
        return;
    }
    clearHooks();
}

void RepositoryFileOperationStore::expireFileScope() {
    if (!presented_ || result_ || !actionScope_) {
        return;
    }
    assign(fileScopeExpired_, true);
    // A run under way keeps its generation and token, so its outcome still applies; only the flag
    // records the expiry.
    if (executing_) {
        return;
    }
    // Drops a load in progress. The review stays open with the message, and the hooks stay until
    // it is dismissed.
    ++generation_;
    cancelTask();
    assign(preview_, std::nullopt);
    assign(loading_, false);
    assign(errorMessage_, std::string(fileScopeExpiredMessage));
}

void RepositoryFileOperationStore::dismiss() {
    if (executing_) {
        return;
    }
    // Outdates a running load without calling the completion. The result and error text stay until
    // the next begin resets them.
    ++generation_;
    cancelTask();
    assign(presented_, false);
    assign(loading_, false);
    assign(preview_, std::nullopt);
    clearHooks();
}

void RepositoryFileOperationStore::close() {
    // Never reset, so from here on begin is refused and isCurrent is false for every task. Unlike
    // dismiss, this also works during a run, which is asked to stop through its token.
    closed_ = true;
    ++generation_;
    cancelTask();
    assign(loading_, false);
    assign(executing_, false);
    assign(presented_, false);
    clearHooks();
}

} // namespace vandrel

#include "moc_RepositoryFileOperationStore.cpp"
