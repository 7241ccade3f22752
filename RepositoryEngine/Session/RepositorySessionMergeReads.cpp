// The reads a merge decides on: the merge state, the resolution of the merge source and the merge
// preview. Each reads Git afresh and writes no session state but the preview counter.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

// Work running beside the caller's own. Dropped before its result was taken (the caller is leaving
// with an error), it is stopped and awaited, so it never outlives the read that started it.
template <class T>
class ChildTask {
public:
    template <StoppableJob F>
    ChildTask(WorkerPool& pool, F&& job, std::stop_token parent)
        : task_(Task<T>::run(pool, std::forward<F>(job), std::move(parent))) {}
    ~ChildTask() {
        if (!taken_) {
            task_.cancel();
            task_.wait();
        }
    }
    ChildTask(const ChildTask&) = delete;
    ChildTask& operator=(const ChildTask&) = delete;

    T get(std::stop_token caller) {
        taken_ = true;
        return task_.get(std::move(caller));
    }

private:
    Task<T> task_;
    bool taken_ = false;
};

// A Git read of the session's executor. The executor is shared into the job, so the read keeps nothing
// of the session alive but what it runs with.
auto gitReadJob(std::shared_ptr<GitCommandExecuting> executor, FileURL repositoryURL,
                GitBackendDescriptor backend, GitRequest request) {
    return [executor = std::move(executor), repositoryURL = std::move(repositoryURL),
            backend = std::move(backend), request = std::move(request)](std::stop_token stop) {
        return executor->execute(request, repositoryURL, backend, stop);
    };
}

// A Git read of the session's executor as a child of `parent`.
ChildTask<GitResponse> startGitRead(WorkerPool& pool, std::shared_ptr<GitCommandExecuting> executor,
                                    FileURL repositoryURL, GitBackendDescriptor backend, GitRequest request,
                                    std::stop_token parent) {
    return ChildTask<GitResponse>(
        pool,
        gitReadJob(std::move(executor), std::move(repositoryURL), std::move(backend), std::move(request)),
        std::move(parent));
}

MergeCommitRequest mergeCommitsReadingAhead(const MergeCommitRequest& page) {
    return MergeCommitRequest{.range = page.range,
                              .limit = page.limit + RepositorySession::mergeCommitsReadAhead,
                              .skip = page.skip};
}

[[noreturn]] void refuseMerge(std::string_view message) {
    throw GitCommandFailure(GitRequest::operationContext(), std::nullopt, std::string(message));
}

bool hasAnyChange(const RepositoryStatus& status) {
    return !status.changes.empty();
}

// Whether the state lists `reference` itself as a branch, remote-tracking branch or tag that is not
// symbolic: a remote's HEAD alias only follows another branch, and merging it would merge whatever that
// branch becomes.
bool listsMergeableReference(const std::vector<GitReference>& references, const GitReferenceName& reference) {
    return std::any_of(references.begin(), references.end(), [&](const GitReference& listed) {
        const std::optional<GitReferenceName> name = GitReferenceName::make(listed.fullName);
        return name && *name == reference && !listed.symbolicTarget;
    });
}

} // namespace

GitResponse RepositorySession::readOperationContext(const TaskContext& context) {
    return executor_->executeWithin(GitRequest::operationContext(), repositoryURL_, backend_, context);
}

RepositorySession::MergeState RepositorySession::readMergeState(const TaskContext& context,
                                                                bool takesUnchangedStatus) {
    std::optional<RepositoryStatus> unchangedStatus;
    if (takesUnchangedStatus) {
        Lock lock(actor_);
        unchangedStatus = unchangedStatusLocked(TurnReads::sinceLastTurnBoundary);
    }
    // Declared in the order their answers are awaited, so that on the way out of an error the reads
    // still running are stopped and awaited before the error leaves.
    std::optional<ChildTask<GitResponse>> statusRead;
    if (!unchangedStatus) {
        statusRead.emplace(pool_, gitReadJob(executor_, repositoryURL_, backend_, GitRequest::status(false)),
                           context.stop);
    }
    ChildTask<GitResponse> referencesRead =
        startGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::references(), context.stop);
    ChildTask<GitResponse> operationRead(
        pool_,
        [this, &context](std::stop_token stop) { return readOperationContext(context.withStop(stop)); },
        context.stop);
    std::optional<GitResponse> status;
    if (statusRead) {
        status = statusRead->get(context.stop);
    }
    GitResponse references = referencesRead.get(context.stop);
    GitResponse operation = operationRead.get(context.stop);

    throwIfStopRequested(context.stop);
    {
        // The session may have closed while Git ran; its facts no longer matter to anybody.
        Lock lock(actor_);
        if (isClosed_) {
            throw CancellationError();
        }
    }
    auto* statusAnswer = status ? std::get_if<GitResponse::Status>(&status->value()) : nullptr;
    auto* referencesAnswer = std::get_if<GitResponse::References>(&references.value());
    auto* operationAnswer = std::get_if<GitResponse::OperationContext>(&operation.value());
    if ((!unchangedStatus && !statusAnswer) || !referencesAnswer || !operationAnswer) {
        refuseMerge(mergeStateUnverifiedMessage);
    }
    return MergeState{
        .status = unchangedStatus ? std::move(*unchangedStatus) : std::move(statusAnswer->status),
        .references = std::move(referencesAnswer->references),
        .operation = std::move(operationAnswer->context),
    };
}

MergeResolvedReference RepositorySession::resolveMergeReference(const GitReferenceName& reference,
                                                                const TaskContext& context) {
    GitResponse response = executor_->executeWithin(GitRequest::resolveMergeReference(reference),
                                                    repositoryURL_, backend_, context);
    auto* answer = std::get_if<GitResponse::MergeReference>(&response.value());
    // Only full object IDs name one object for good: an abbreviated one may name another object once
    // more objects exist, and a merge must act on exactly what was reviewed.
    if (!answer || answer->reference.reference != reference ||
        !answer->reference.referenceObjectID.isFullObjectID() ||
        !answer->reference.commitObjectID.isFullObjectID()) {
        refuseMerge(mergeReferenceUnresolvedMessage);
    }
    return std::move(answer->reference);
}

MergePreview RepositorySession::readMergePreview(const GitReferenceName& reference, std::int64_t limit,
                                                 std::int64_t skip, const TaskContext& context) {
    return readMergePreviewFrom(reference, nullptr, limit, skip, context);
}

MergePreview RepositorySession::readMergePreviewPage(const MergePreview& shown, std::int64_t limit,
                                                     std::int64_t skip, const TaskContext& context) {
    return readMergePreviewFrom(shown.target.incomingReference, &shown, limit, skip, context);
}

MergePreview RepositorySession::readMergePreviewFrom(const GitReferenceName& reference,
                                                     const MergePreview* shown, std::int64_t limit,
                                                     std::int64_t skip, const TaskContext& context) {
    Lock lock(actor_);
    if (isClosed_ || isMutationExecuting_) {
        throw CancellationError();
    }
    const std::uint64_t previewGeneration = ++mergePreviewGeneration_;
    const std::uint64_t generation = generation_;
    // The preview still running can no longer return: stop its Git reads now rather than let them run
    // to an answer that its next check would drop.
    if (runningMergePreview_) {
        runningMergePreview_->stop.request_stop();
    }
    std::stop_source previewStop;
    runningMergePreview_ = RunningMergePreview{.previewGeneration = previewGeneration, .stop = previewStop};
    // A further page depends on the shown preview's two commits only.
    const std::optional<MergeCommitRequest> shownPage =
        shown != nullptr ? std::optional(MergeCommitRequest::make(
                               MergeRangeRequest{.destinationObjectID = shown->target.expectedHEADObjectID,
                                                 .incomingObjectID = shown->target.incomingCommitObjectID},
                               limit, skip))
                         : std::nullopt;
    std::optional<std::vector<MergeCommit>> shownPageHeld =
        shownPage ? readAheadMergeCommits(*shownPage, generation) : std::nullopt;
    lock.unlock();

    struct ForgetPreview {
        RepositorySession& session;
        std::uint64_t previewGeneration;
        ~ForgetPreview() {
            Lock lock(session.actor_);
            if (session.runningMergePreview_ &&
                session.runningMergePreview_->previewGeneration == previewGeneration) {
                session.runningMergePreview_.reset();
            }
        }
    } const forget{*this, previewGeneration};
    const std::stop_callback forwardCallerStop(context.stop,
                                               [stop = previewStop]() mutable { stop.request_stop(); });
    const TaskContext previewContext = context.withStop(previewStop.get_token());

    ChildTask<MergeResolvedReference> resolution(
        pool_,
        [this, &reference, &previewContext](std::stop_token stop) {
            return resolveMergeReference(reference, previewContext.withStop(stop));
        },
        previewContext.stop);
    // A further page not read ahead is read while the checks run; it is returned only once they have
    // all found the shown target again. Its own stop lets a page of a moved target be dropped without
    // stopping the checks.
    std::stop_source shownPageStop;
    const std::stop_callback forwardPreviewStop(previewContext.stop,
                                                [stop = shownPageStop]() mutable { stop.request_stop(); });
    std::optional<ChildTask<GitResponse>> shownPageRead;
    if (shownPage && !shownPageHeld) {
        shownPageRead.emplace(
            pool_,
            gitReadJob(executor_, repositoryURL_, backend_,
                       GitRequest::mergeIncomingCommits(mergeCommitsReadingAhead(*shownPage))),
            shownPageStop.get_token());
    }
    // The status the watcher vouches for as unchanged since a refresh read it: on a large working tree
    // reading it again would cost the preview far more than its own reads.
    const MergeState state = readMergeState(previewContext, true);
    throwIfMergePreviewOvertaken(previewGeneration, generation, previewContext);

    const GitReferenceName receivingBranch = requireMergeReceivingBranch(state.status.branch);
    if (state.operation) {
        refuseMerge(mergeOperationInProgressMessage);
    }
    if (hasAnyChange(state.status)) {
        refuseMerge(mergeWorkingCopyNotCleanMessage);
    }
    if (reference == receivingBranch || !listsMergeableReference(state.references, reference)) {
        refuseMerge(mergeSourceNotMergeableMessage);
    }
    const MergeResolvedReference resolved = resolution.get(previewContext.stop);
    throwIfMergePreviewOvertaken(previewGeneration, generation, previewContext);

    const std::optional<GitObjectID>& head = state.status.branch.objectID;
    if (!head || !head->isFullObjectID()) {
        refuseMerge(mergeHEADIncompleteMessage);
    }
    const MergeRangeRequest range{.destinationObjectID = *head, .incomingObjectID = resolved.commitObjectID};
    const MergeCommitRequest page = MergeCommitRequest::make(range, limit, skip);
    const MergeTarget target{
        .destinationReference = receivingBranch,
        .expectedHEADObjectID = *head,
        .incomingReference = reference,
        .incomingReferenceObjectID = resolved.referenceObjectID,
        .incomingCommitObjectID = resolved.commitObjectID,
    };
    if (shownPage && target == shown->target) {
        // The same two commits: the same merge bases and count, and the page read ahead or beside is
        // this page.
        std::vector<MergeCommit> pageCommits;
        if (shownPageHeld) {
            pageCommits = std::move(*shownPageHeld);
        } else {
            GitResponse commits = shownPageRead->get(previewContext.stop);
            throwIfMergePreviewOvertaken(previewGeneration, generation, previewContext);
            auto* commitsAnswer = std::get_if<GitResponse::MergeCommits>(&commits.value());
            if (!commitsAnswer) {
                refuseMerge(MergePreview::incompleteMetadataMessage);
            }
            pageCommits = keepMergeCommitReadAhead(page, generation, std::move(commitsAnswer->commits));
        }
        return MergePreview::make(target, shown->mergeBaseObjectIDs, shown->disposition,
                                  shown->incomingCommitCount, std::move(pageCommits), page.skip);
    }
    // Another target: the page read beside is of commits no longer merged here.
    shownPageRead.reset();
    std::optional<std::vector<MergeCommit>> pageHeld;
    {
        Lock heldLock(actor_);
        pageHeld = readAheadMergeCommits(page, generation);
    }
    ChildTask<GitResponse> basesRead = startGitRead(pool_, executor_, repositoryURL_, backend_,
                                                    GitRequest::mergeBases(range), previewContext.stop);
    ChildTask<GitResponse> countRead =
        startGitRead(pool_, executor_, repositoryURL_, backend_, GitRequest::mergeIncomingCount(range),
                     previewContext.stop);
    std::optional<ChildTask<GitResponse>> commitsRead;
    if (!pageHeld) {
        commitsRead.emplace(pool_,
                            gitReadJob(executor_, repositoryURL_, backend_,
                                       GitRequest::mergeIncomingCommits(mergeCommitsReadingAhead(page))),
                            previewContext.stop);
    }
    GitResponse bases = basesRead.get(previewContext.stop);
    GitResponse count = countRead.get(previewContext.stop);
    std::optional<GitResponse> commits;
    if (commitsRead) {
        commits = commitsRead->get(previewContext.stop);
    }
    throwIfMergePreviewOvertaken(previewGeneration, generation, previewContext);

    auto* basesAnswer = std::get_if<GitResponse::ObjectIDs>(&bases.value());
    auto* countAnswer = std::get_if<GitResponse::Count>(&count.value());
    auto* commitsAnswer = commits ? std::get_if<GitResponse::MergeCommits>(&commits->value()) : nullptr;
    if (!basesAnswer || !countAnswer || (commits && !commitsAnswer) ||
        !std::all_of(basesAnswer->objectIDs.begin(), basesAnswer->objectIDs.end(),
                     [](const GitObjectID& base) { return base.isFullObjectID(); })) {
        refuseMerge(MergePreview::incompleteMetadataMessage);
    }
    std::vector<MergeCommit> pageCommits =
        pageHeld ? std::move(*pageHeld)
                 : keepMergeCommitReadAhead(page, generation, std::move(commitsAnswer->commits));
    const MergeDisposition disposition =
        mergeDisposition(basesAnswer->objectIDs, *head, resolved.commitObjectID);
    return MergePreview::make(target, std::move(basesAnswer->objectIDs), disposition, countAnswer->count,
                              std::move(pageCommits), page.skip);
}

// Called with the actor's lock held.
std::optional<std::vector<MergeCommit>>
RepositorySession::readAheadMergeCommits(const MergeCommitRequest& page, std::uint64_t generation) const {
    if (!mergeCommitReadAhead_) {
        return std::nullopt;
    }
    const MergeCommitReadAhead& held = *mergeCommitReadAhead_;
    const std::int64_t heldEnd = held.skip + static_cast<std::int64_t>(held.commits.size());
    if (held.range != page.range || held.generation != generation || page.skip < held.skip ||
        page.skip > heldEnd || (!held.reachesEnd && page.skip + page.limit > heldEnd)) {
        return std::nullopt;
    }
    const auto first = held.commits.begin() + (page.skip - held.skip);
    const auto last = held.commits.begin() + (std::min(heldEnd, page.skip + page.limit) - held.skip);
    return std::vector<MergeCommit>(first, last);
}

std::vector<MergeCommit> RepositorySession::keepMergeCommitReadAhead(const MergeCommitRequest& page,
                                                                     std::uint64_t generation,
                                                                     std::vector<MergeCommit> read) {
    const std::int64_t asked = mergeCommitsReadingAhead(page).limit;
    const bool reachesEnd = static_cast<std::int64_t>(read.size()) < asked;
    const auto pageEnd =
        read.begin() + std::min<std::int64_t>(page.limit, static_cast<std::int64_t>(read.size()));
    std::vector<MergeCommit> pageCommits(read.begin(), pageEnd);
    Lock lock(actor_);
    if (!isClosed_) {
        mergeCommitReadAhead_ = MergeCommitReadAhead{
            .range = page.range,
            .generation = generation,
            .skip = page.skip,
            .commits = std::move(read),
            .reachesEnd = reachesEnd,
        };
    }
    return pageCommits;
}

void RepositorySession::throwIfMergePreviewOvertaken(std::uint64_t previewGeneration,
                                                     std::uint64_t generation,
                                                     const TaskContext& context) const {
    Lock lock(actor_);
    if (context.isCancelled() || isClosed_ || mergePreviewGeneration_ != previewGeneration ||
        generation_ != generation) {
        throw CancellationError();
    }
}

void RepositorySession::closeMergeReadsLocked() {
    ++mergePreviewGeneration_;
    mergeCommitReadAhead_.reset();
    if (runningMergePreview_) {
        runningMergePreview_->stop.request_stop();
        runningMergePreview_.reset();
    }
}

void RepositorySession::inspectMergeReadsLocked(Inspection& inspection) const {
    inspection.mergePreviewGeneration = mergePreviewGeneration_;
}

} // namespace vandrel
