/*
 * Loads the preview of an ignore rule and writes the rule through two injected functions that run
 * on a worker pool. Presenting a file or choosing another rule or destination leads to
 * refreshPreview, whose outcome fills either the preview or the error; save then works from that
 * preview. Both starts take a fresh stop token and a fresh generation number, and the queued
 * outcome is applied only while neither has been overtaken. Visible fields change through assign,
 * which skips equal values and otherwise marks the change notice. Once a result is set, choices
 * and saves are refused until the next file is presented.
 */
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"

namespace vandrel {

RepositoryIgnoreStore::RepositoryIgnoreStore(LoadPreview loadPreview, SaveRule saveRule, WorkerPool* pool)
    : loadPreview_(std::move(loadPreview)), saveRule_(std::move(saveRule)),
      pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

RepositoryIgnoreStore::~RepositoryIgnoreStore() {
    // Asks the work to stop and does not wait for it. The function on the pool holds its own
    // copies of the callback, the arguments and the token, so it needs no member of this object.
    if (task_) {
        task_->request_stop();
    }
}

std::shared_ptr<RepositoryIgnoreStore>
RepositoryIgnoreStore::forSession(std::shared_ptr<RepositorySession> session, WorkerPool* pool) {
    // Both lambdas hold the session by shared pointer, so it stays alive as long as the store, or
    // a job that copied one of them, still exists.
    return std::make_shared<RepositoryIgnoreStore>(
        [session](const RepositoryPath& path, const IgnoreRule& rule, IgnoreDestination destination,
                  std::stop_token stop) {
            return session->previewIgnoreRule(path, rule, destination,
                                              TaskContext{}.withStop(std::move(stop)));
        },
        [session](const IgnorePreview& preview, std::stop_token stop) {
            return session->applyIgnoreRule(preview, TaskContext{}.withStop(std::move(stop)));
        },
        pool);
}

template <class T>
void RepositoryIgnoreStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

void RepositoryIgnoreStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

std::stop_token RepositoryIgnoreStore::renewTask() {
    if (task_) {
        task_->request_stop();
    }
    // A stop source that was asked to stop cannot be reset, so a new one is built; its token would
    // otherwise already read as stopped when the next job starts.
    task_.emplace();
    return task_->get_token();
}

void RepositoryIgnoreStore::present(const RepositoryPath& path) {
    if (closed_ || saving_) {
        return;
    }
    assign(path_, std::optional(path));
    assign(rule_, IgnoreRule::file());
    assign(destination_, IgnoreDestination::shared);
    // The old result has to go, and presented_ has to be true, before refreshPreview is called: it
    // returns at once in either case.
    assign(result_, std::optional<IgnoreResult>());
    assign(presented_, true);
    refreshPreview();
}

void RepositoryIgnoreStore::selectRule(const IgnoreRule& rule) {
    if (!presented_ || saving_ || result_ || rule == rule_) {
        return;
    }
    assign(rule_, rule);
    refreshPreview();
}

void RepositoryIgnoreStore::selectDestination(IgnoreDestination destination) {
    if (!presented_ || saving_ || result_ || destination == destination_) {
        return;
    }
    assign(destination_, destination);
    refreshPreview();
}

void RepositoryIgnoreStore::refreshPreview() {
    if (!presented_ || closed_ || saving_ || result_ || !path_) {
        return;
    }
    std::stop_token stop = renewTask();
    // Suppose load 4 is running and a new choice starts load 5. The outcome of 4 then finds
    // generation_ at 5 and returns, leaving loading_ alone because it now belongs to load 5.
    const std::uint64_t generation = ++generation_;
    assign(preview_, std::optional<IgnorePreview>());
    assign(errorMessage_, std::optional<std::string>());
    assign(loading_, true);
    runOnPool<IgnorePreview>(
        *pool_, this,
        [load = loadPreview_, path = *path_, rule = rule_, destination = destination_, stop] {
            return load(path, rule, destination, stop);
        },
        [this, generation, stop](std::optional<IgnorePreview> preview, std::exception_ptr error) {
            if (stop.stop_requested() || !presented_ || closed_ || generation != generation_) {
                return;
            }
            task_.reset();
            if (error) {
                assign(errorMessage_, std::optional(describeException(error, "")));
            } else {
                assign(preview_, std::move(preview));
            }
            assign(loading_, false);
        });
}

bool RepositoryIgnoreStore::canSave() const {
    return presented_ && !closed_ && !loading_ && !saving_ && !result_ && !errorMessage_ && preview_;
}

void RepositoryIgnoreStore::save() {
    if (!canSave()) {
        return;
    }
    IgnorePreview preview = *preview_;
    std::stop_token stop = renewTask();
    const std::uint64_t generation = ++generation_;
    assign(saving_, true);
    runOnPool<IgnoreResult>(
        *pool_, this, [save = saveRule_, preview = std::move(preview), stop] { return save(preview, stop); },
        [this, generation, stop](std::optional<IgnoreResult> result, std::exception_ptr error) {
            if (stop.stop_requested() || !presented_ || closed_ || generation != generation_) {
                return;
            }
            task_.reset();
            assign(saving_, false);
            if (error) {
                // With the preview gone and an error set, canSave stays false. result_ is still
                // empty, so refreshPreview is allowed and a second attempt goes through a new
                // preview.
                assign(preview_, std::optional<IgnorePreview>());
                assign(errorMessage_, std::optional(describeException(error, "")));
                return;
            }
            // Read before the next line moves the result away.
            const bool confirmed = result->isIgnored == true && !result->warning;
            assign(result_, std::move(result));
            // A rule Git confirms closes the review; any doubt stays on screen with the result.
            if (confirmed) {
                // Needs saving_ to be false already, since dismiss refuses to run during a save.
                dismiss();
            }
        });
}

void RepositoryIgnoreStore::dismiss() {
    if (saving_) {
        return;
    }
    // Moving the number drops an outcome that is already queued, which a stop request alone could
    // not call back. The preview and result keep their values until present resets them.
    ++generation_;
    if (task_) {
        task_->request_stop();
        task_.reset();
    }
    assign(loading_, false);
    assign(presented_, false);
}

void RepositoryIgnoreStore::close() {
    closed_ = true;
    // Cleared ahead of dismiss, which would otherwise return without stopping the save. The late
    // outcome is dropped because closed_ is set.
    assign(saving_, false);
    dismiss();
}

std::vector<RepositoryPath> RepositoryIgnoreStore::folderCandidates() const {
    return path_ ? IgnoreRule::folderChoices(*path_) : std::vector<RepositoryPath>{};
}

std::optional<std::string> RepositoryIgnoreStore::candidateExtension() const {
    return path_ ? IgnoreRule::fileExtension(*path_) : std::nullopt;
}

} // namespace vandrel

#include "moc_RepositoryIgnoreStore.cpp"
