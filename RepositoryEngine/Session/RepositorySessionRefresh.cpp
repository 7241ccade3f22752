// The refresh pipeline: turns one queued request into a new published snapshot. The steps themselves
// live in RefreshAssembly; this file holds the session's part: the counters, the waits and the checks
// after each wait.

#include "RepositoryEngine/Session/RefreshAssembly.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"

namespace vandrel {

RepositorySnapshot RepositorySession::performRefresh(const LocalRefreshRequest& queued,
                                                     const TaskContext& context) {
    using enum RepositoryRefreshComponent;
    Lock lock(actor_);
    // What the watcher vouches for is not read again for focus, visibility or wake.
    const LocalRefreshRequest request = withoutUnchangedReadsLocked(queued);
    if (request.impact.components.empty()) {
        return snapshot_;
    }
    const std::uint64_t capturedGeneration = ++generation_;
    // The ordered page an earlier refresh still waits for would be dropped at this one's generation: its
    // read goes on only if this refresh reads neither the history nor the references it decorates.
    std::shared_ptr<ExactHistoryPageRead> carriedExactHistoryRead = detachExactHistoryPageLocked();
    // A mutation, close() or the caller's cancellation overtakes the refresh at its next check.
    const auto isCurrent = [&] {
        return !context.isCancelled() && !isClosed_ && generation_ == capturedGeneration;
    };
    lock.unlock();
    invalidateReadCaches(request.impact);
    lock.lock();

    const HistoryScope capturedScope = historyScope_;
    const std::uint64_t capturedScopeGeneration = historyScopeGeneration_;
    const std::int64_t historyLimit = refreshHistoryLimit(snapshot_);
    const bool isLibrarySync = isLibrarySyncSession_;
    EffectiveRefreshImpact effectiveImpact{.components =
                                               refreshComponentsFor(request.impact.components, isLibrarySync),
                                           .worktreePaths = request.impact.worktreePaths,
                                           .indexChanged = request.impact.indexChanged,
                                           .headChanged = request.impact.headChanged};
    RefreshComponents readSet = refreshReadSet(effectiveImpact.components);
    // A provisional page whose ordered page this refresh cannot wait for is read again.
    const bool waitsForCarriedPage = carriedExactHistoryRead && snapshot_.isHistoryProvisional &&
                                     !isLibrarySync && !readSet.contains(history) &&
                                     !readSet.contains(references) && historyScope_ == snapshot_.historyScope;
    if (!waitsForCarriedPage) {
        carriedExactHistoryRead.reset();
    }
    if (snapshot_.isHistoryProvisional && !isLibrarySync && !waitsForCarriedPage) {
        effectiveImpact.components.insert(history);
        readSet.insert(history);
    }
    const std::chrono::milliseconds historyDeadline = provisionalHistoryDeadline_;
    // Neither a refresh nor a page or scope read brought any history yet.
    const bool showsNoHistoryYet = !lastSuccessfulRead_.contains(history) && snapshot_.history.empty();
    const std::map<RepositoryRefreshComponent, UnchangedRead> readsBegan = beginUnchangedReadsLocked();
    lock.unlock();

    // Set when the history read gave a provisional page; the ordered read goes on in it.
    std::shared_ptr<ExactHistoryPageRead> exactHistoryRead;
    std::vector<RefreshPart> parts = readRefreshPass(readSet, capturedScope, historyLimit, historyDeadline,
                                                     showsNoHistoryYet, exactHistoryRead, context.stop);
    lock.lock();
    if (!isCurrent()) {
        return snapshot_;
    }

    const RefreshFollowUp followUp = decideRefreshFollowUp(parts, snapshot_, readSet, isLibrarySync);
    if (followUp.headIdentityChanged) {
        effectiveImpact.worktreePaths.reset();
        effectiveImpact.indexChanged = true;
        effectiveImpact.headChanged = true;
    }
    if (!followUp.components.empty()) {
        lock.unlock();
        std::vector<RefreshPart> followUpParts =
            readRefreshPass(followUp.components, capturedScope, historyLimit, historyDeadline,
                            showsNoHistoryYet, exactHistoryRead, context.stop);
        lock.lock();
        std::move(followUpParts.begin(), followUpParts.end(), std::back_inserter(parts));
        readSet.insert(followUp.components.begin(), followUp.components.end());
        effectiveImpact.components.insert(followUp.components.begin(), followUp.components.end());
    }
    if (!isCurrent()) {
        return snapshot_;
    }
    if (followUp.headIdentityChanged) {
        // The caches answer for the old HEAD as a whole, not only for the paths the request named.
        lock.unlock();
        invalidateReadCaches(effectiveImpact.impact());
        lock.lock();
        if (!isCurrent()) {
            return snapshot_;
        }
    }

    RefreshWorkingCopy workingCopy = mergeRefreshParts(
        snapshot_, parts, capturedScope,
        historyScope_ == capturedScope && historyScopeGeneration_ == capturedScopeGeneration);
    if (workingCopy.successfulComponents.contains(history)) {
        workingCopy.snapshot.isHistoryProvisional = exactHistoryRead != nullptr;
    } else {
        exactHistoryRead.reset();
    }

    if (needsHistoryFallback(workingCopy, capturedScope,
                             historyScopeGeneration_ == capturedScopeGeneration)) {
        lock.unlock();
        HistoryFallbackResult fallback =
            readHistoryFallback(*executor_, repositoryURL_, backend_, historyLimit, context.stop);
        lock.lock();
        // A scope the user chose meanwhile wins over the fallback, and with it the whole refresh goes.
        if (!isCurrent() || historyScopeGeneration_ != capturedScopeGeneration) {
            return snapshot_;
        }
        exactHistoryRead.reset();
        if (applyHistoryFallback(workingCopy, std::move(fallback))) {
            workingCopy.snapshot.isHistoryProvisional = false;
            historyScope_ = HistoryScope::allHistory();
            ++historyScopeGeneration_;
        }
    }
    if (!isCurrent()) {
        return snapshot_;
    }

    if (!reconcileOperationContext(workingCopy, lock, context)) {
        return snapshot_;
    }

    const Date refreshedAt = clock_.now();
    if (workingCopy.successfulComponents.contains(status)) {
        stashConflictCorrelation(workingCopy.snapshot.status, workingCopy.snapshot.operationContext);
    }
    recordSuccessfulReads(lastSuccessfulRead_, workingCopy.successfulComponents, refreshedAt);
    finishUnchangedReadsLocked(readsBegan, readSet, workingCopy.successfulComponents);
    sortRefreshFailures(workingCopy.failures);
    const std::uint64_t revision = ++publicationRevision_;
    RepositorySnapshot next =
        buildRefreshedSnapshot(workingCopy, {.repositoryURL = repositoryURL_,
                                             .generation = capturedGeneration,
                                             .publicationRevision = revision,
                                             .refreshedAt = refreshedAt,
                                             .effectiveImpact = std::move(effectiveImpact),
                                             .reasons = request.reasons,
                                             .lastSuccessfulRead = lastSuccessfulRead_});
    snapshot_ = next;
    publishLocked(RepositoryEvent::snapshot(next), &context.performance);
    if (!exactHistoryRead && carriedExactHistoryRead && !readSet.contains(history) &&
        !readSet.contains(references)) {
        // The history and its references stayed as they were read: the ordered page still answers.
        exactHistoryRead = std::move(carriedExactHistoryRead);
    }
    if (next.isHistoryProvisional && exactHistoryRead && historyScope_ == next.historyScope) {
        awaitExactHistoryPageLocked(std::move(exactHistoryRead), capturedGeneration, next.historyScope,
                                    historyScopeGeneration_);
    }
    for (const RepositoryEvent& event :
         refreshFailureEvents(workingCopy.failures, request.automatic, capturedScope, revision)) {
        publishLocked(event, &context.performance);
    }
    return next;
}

bool RepositorySession::reconcileOperationContext(RefreshWorkingCopy& workingCopy, Lock& lock,
                                                  const TaskContext& context) {
    std::optional<RepositoryOperationContext>& operationContext = workingCopy.snapshot.operationContext;
    if (!operationContext) {
        if (operationReadClearsMergeActivity(workingCopy)) {
            vandrelOperationTargetReference_.reset();
            activeMergeActivity_.reset();
        }
        return true;
    }
    if (!activeMergeActivity_) {
        if (const std::optional<MergeOperationToken> token =
                operationContext->mergeToken(workingCopy.snapshot.status.branch.objectID)) {
            const std::uint64_t capturedGeneration = generation_;
            lock.unlock();
            std::optional<MergeActivityContext> activity = findMergeActivity(*token, context);
            lock.lock();
            if (context.isCancelled() || isClosed_ || generation_ != capturedGeneration) {
                return false;
            }
            if (activity) {
                vandrelOperationTargetReference_ = activity->incomingReference;
                activeMergeActivity_ = std::move(activity);
            }
        }
    }
    operationContext = stampOperationContext(*operationContext, vandrelOperationTargetReference_);
    return true;
}

} // namespace vandrel
