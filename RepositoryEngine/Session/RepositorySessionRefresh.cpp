// The refresh pipeline: turns one queued request into a new published snapshot. The steps themselves
// live in RefreshAssembly; this file holds the session's part: the counters, the waits and the checks
// after each wait.

#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RefreshAssembly.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <mutex>

namespace vandrel {

namespace {

// The listing has no tracking counts; the checked-out branch's are the status's, read in the same pass.
void takeCheckedOutBranchCounts(RepositorySnapshot& snapshot) {
    const BranchState& branch = snapshot.status.branch;
    if (!branch.headName || !branch.upstreamName) {
        return;
    }
    for (std::size_t index = 0; index < snapshot.references.size(); ++index) {
        const GitReference& listed = snapshot.references[index];
        if (listed.kind == GitReferenceKind::localBranch && listed.shortName == *branch.headName &&
            std::holds_alternative<BranchUpstreamState::Tracked>(listed.sync.upstreamState.value)) {
            GitReference& reference = snapshot.references.edit()[index];
            reference.sync.aheadCount = std::max<std::int64_t>(branch.aheadCount, 0);
            reference.sync.behindCount = std::max<std::int64_t>(branch.behindCount, 0);
        }
    }
}

// Whether `details` are the same references as `listed`, in the same order, pointing at the same objects.
bool listsTheSame(const std::vector<GitReference>& listed, const std::vector<GitReference>& details) {
    return std::ranges::equal(listed, details, [](const GitReference& one, const GitReference& other) {
        return one.fullName == other.fullName && one.objectID == other.objectID &&
               one.symbolicTarget == other.symbolicTarget && one.upstream == other.upstream;
    });
}

} // namespace

void RepositorySession::readReferenceDetailsLocked(std::uint64_t generation) {
    referenceDetailsRead_ = startTask(pool_, [weak = weak_from_this(), executor = executor_,
                                              repositoryURL = repositoryURL_, backend = backend_,
                                              generation](std::stop_token stop) {
        std::optional<std::vector<GitReference>> details;
        try {
            GitResponse response = executor->execute(GitRequest::references(), repositoryURL, backend, stop);
            if (auto* read = std::get_if<GitResponse::References>(&response.value())) {
                details = std::move(read->references);
            }
        } catch (...) {
            // The next refresh reads the references whole.
        }
        throwIfStopRequested(stop);
        if (const auto session = weak.lock()) {
            session->publishReferenceDetails(std::move(details), generation);
        }
    });
}

void RepositorySession::publishReferenceDetails(std::optional<std::vector<GitReference>> details,
                                                std::uint64_t generation) {
    Lock lock(actor_);
    // A refresh since that left the references alone does not drop their details: they are the details
    // of the same references at the same objects, whatever else it read.
    if (isClosed_ || !snapshot_.referencesAwaitDetails || snapshot_.generation < generation) {
        return;
    }
    if (!details || !listsTheSame(snapshot_.references, *details)) {
        // The references moved since they were listed, or could not be read: a refresh reads them again
        // with what depends on them.
        lock.unlock();
        RepositoryRefreshImpact impact;
        impact.components = {RepositoryRefreshComponent::references, RepositoryRefreshComponent::history};
        (void)requestLocalRefresh(
            LocalRefreshRequest{.impact = std::move(impact), .reasons = {}, .automatic = true});
        return;
    }
    RepositorySnapshot next = snapshot_;
    next.references = std::move(*details);
    next.referencesAwaitDetails = false;
    next.publicationRevision = ++publicationRevision_;
    snapshot_ = next;
    publishLocked(RepositoryEvent::snapshot(next));
}

// Whoever comes second takes the part: the refresh, when the read ended before it publishes; otherwise
// the read, which the refresh then hands over to and which publishes its part itself.
struct RepositorySession::SubmoduleReadApart {
    std::mutex mutex;
    std::optional<RefreshPart> part;
    bool isHandedOver = false;
    // Set with the hand-over. What the watcher said when the refresh began, which vouches for the
    // submodules from the hand-over on and still does once they are read, but not after a failure; and
    // whether a failure is still to be announced as the refresh would have announced it.
    std::optional<UnchangedRead> began;
    bool automatic = false;
    bool announcesFailure = false;
    // Dropping the read (with the last holder of this) ends its Git.
    Task<void> task;
};

void RepositorySession::publishAheadOfSubmodules() {
    publishesAheadOfSubmodules_ = true;
}

std::shared_ptr<RepositorySession::SubmoduleReadApart> RepositorySession::startSubmoduleReadApart() {
    if (!hasWorktreeGitmodules(repositoryURL_)) {
        return nullptr;
    }
    auto read = std::make_shared<SubmoduleReadApart>();
    try {
        // The job holds the read weakly: a refresh that drops it before the hand-over stops its Git.
        read->task =
            startTask(pool_, [weak = weak_from_this(), apart = std::weak_ptr(read), executor = executor_,
                              repositoryURL = repositoryURL_, backend = backend_,
                              deferral = firstFrameReadDeferral_](std::stop_token stop) {
                // Its processes would run beside the first frame, which does not wait for them.
                deferral->waitForRelease(stop, [] { return false; });
                RefreshPart part =
                    readRefreshPart(*executor, repositoryURL, backend, RepositoryRefreshComponent::submodules,
                                    HistoryScope(), 0, stop);
                const std::shared_ptr<SubmoduleReadApart> held = apart.lock();
                if (!held) {
                    return;
                }
                {
                    const std::lock_guard lock(held->mutex);
                    if (!held->isHandedOver) {
                        held->part = std::move(part);
                        return;
                    }
                }
                if (const auto session = weak.lock()) {
                    session->publishSubmodulesReadApart(std::move(part), *held);
                }
            });
    } catch (...) {
        // The pool is closing: the refresh reads the submodules itself.
        return nullptr;
    }
    return read;
}

void RepositorySession::publishSubmodulesReadApart(RefreshPart part, const SubmoduleReadApart& read) {
    Lock lock(actor_);
    // A refresh since that read the submodules itself replaced the read; one that left them alone
    // published a state whose submodules this read still answers for.
    if (isClosed_ || submoduleReadApart_.get() != &read || !snapshot_.awaitsSubmodules) {
        return;
    }
    const std::shared_ptr<SubmoduleReadApart> ended = std::move(submoduleReadApart_);
    RefreshWorkingCopy workingCopy{.snapshot = snapshot_, .successfulComponents = {}, .failures = {}};
    mergeLateRefreshPart(workingCopy, part);
    recordSuccessfulReads(lastSuccessfulRead_, workingCopy.successfulComponents, clock_.now());
    std::map<RepositoryRefreshComponent, UnchangedRead> began;
    if (read.began) {
        began.emplace(RepositoryRefreshComponent::submodules, *read.began);
    }
    finishUnchangedReadsLocked(began, {RepositoryRefreshComponent::submodules},
                               workingCopy.successfulComponents);
    RepositorySnapshot next = std::move(workingCopy.snapshot);
    next.awaitsSubmodules = false;
    const std::uint64_t revision = ++publicationRevision_;
    next.publicationRevision = revision;
    if (next.refreshMetadata) {
        RepositoryRefreshMetadata& metadata = *next.refreshMetadata;
        metadata.successfulComponents.insert(workingCopy.successfulComponents.begin(),
                                             workingCopy.successfulComponents.end());
        metadata.failures.insert(metadata.failures.end(), workingCopy.failures.begin(),
                                 workingCopy.failures.end());
        sortRefreshFailures(metadata.failures);
        metadata.lastSuccessfulRead = lastSuccessfulRead_;
    }
    snapshot_ = next;
    publishLocked(RepositoryEvent::snapshot(next));
    if (read.announcesFailure) {
        for (const RepositoryEvent& event :
             refreshFailureEvents(workingCopy.failures, read.automatic, next.historyScope, revision)) {
            publishLocked(event);
        }
    }
}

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
    // Read from here on, the diff answers for this refresh's state as a readDiff begun now would.
    std::optional<ConcurrentGitRead> diffRead;
    if (request.diffRead) {
        diffRead.emplace(pool_, MeasuredGitExecutor::bind(executor_, context.performance), repositoryURL_,
                         backend_, GitRequest::diff(*request.diffRead), context.stop);
    }
    // A return that drops the read stops and awaits it only once the actor lock is released: its worker
    // may be waiting behind reads that wait for the lock.
    struct UnlockBeforeDroppingRead {
        Lock& lock;
        ~UnlockBeforeDroppingRead() {
            if (lock.owns_lock()) {
                lock.unlock();
            }
        }
    } const unlockBeforeDroppingRead{lock};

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
    if (snapshot_.referencesAwaitDetails && !isLibrarySync &&
        (!referenceDetailsRead_ || referenceDetailsRead_->isDone())) {
        // Listed references whose details no read brings any more are read whole.
        effectiveImpact.components.insert(references);
        readSet.insert(references);
    }
    if (snapshot_.awaitsFirstReads) {
        // Only the status of the first state is shown yet: whatever this refresh was asked for, it reads
        // everything the first refresh had left to read.
        const RefreshComponents everything =
            refreshComponentsFor(RepositoryRefreshImpact::full().components, isLibrarySync);
        effectiveImpact.components.insert(everything.begin(), everything.end());
        const RefreshComponents everythingRead = refreshReadSet(everything);
        readSet.insert(everythingRead.begin(), everythingRead.end());
    }
    const std::chrono::milliseconds historyDeadline = provisionalHistoryDeadline_;
    // Neither a refresh nor a page or scope read brought any history yet.
    const bool showsNoHistoryYet = !lastSuccessfulRead_.contains(history) && snapshot_.history.empty();
    const std::map<RepositoryRefreshComponent, UnchangedRead> readsBegan = beginUnchangedReadsLocked();
    // A first refresh may show the status before the rest is read. What the rest of the refresh compares
    // with and merges into is the state from before that: the state shown first holds nothing else.
    const bool mayPublishStatusAhead =
        publishesStatusAhead_ && !isLibrarySync && !snapshot_.isStatusLoaded() && showsNoHistoryYet;
    // So may it show the rest before the submodules.
    const bool mayReadSubmodulesApart = publishesAheadOfSubmodules_ && !isLibrarySync &&
                                        !snapshot_.isStatusLoaded() && readSet.contains(submodules);
    lock.unlock();
    std::shared_ptr<SubmoduleReadApart> submodulesApart =
        mayReadSubmodulesApart ? startSubmoduleReadApart() : nullptr;
    RefreshComponents passReads = readSet;
    if (submodulesApart) {
        passReads.erase(submodules);
    }

    std::optional<RepositorySnapshot> beforeStatusAhead;
    std::optional<std::uint64_t> statusAheadRevision;
    const auto publishStatusAhead = [&](const std::vector<RefreshPart>& statusParts) {
        const Lock publicationLock(actor_);
        if (!isCurrent()) {
            return;
        }
        RefreshWorkingCopy shown = mergeRefreshParts(snapshot_, statusParts, capturedScope, false);
        // An operation in progress is shown with everything that belongs to it, in the whole snapshot.
        if (!shown.successfulComponents.contains(status) || shown.snapshot.operationContext ||
            (readSet.contains(operation) && !shown.successfulComponents.contains(operation))) {
            return;
        }
        sortRefreshFailures(shown.failures);
        std::map<RepositoryRefreshComponent, Date> successfulReads = lastSuccessfulRead_;
        const Date shownAt = clock_.now();
        recordSuccessfulReads(successfulReads, shown.successfulComponents, shownAt);
        const std::uint64_t revision = ++publicationRevision_;
        RepositorySnapshot first =
            buildRefreshedSnapshot(shown, {.repositoryURL = repositoryURL_,
                                           .generation = capturedGeneration,
                                           .publicationRevision = revision,
                                           .refreshedAt = shownAt,
                                           .effectiveImpact = effectiveImpact,
                                           .reasons = request.reasons,
                                           .lastSuccessfulRead = std::move(successfulReads)});
        first.awaitsFirstReads = true;
        beforeStatusAhead = std::exchange(snapshot_, first);
        statusAheadRevision = revision;
        publishLocked(RepositoryEvent::snapshot(first), &context.performance);
    };

    // Set when the history read gave a provisional page; the ordered read goes on in it.
    std::shared_ptr<ExactHistoryPageRead> exactHistoryRead;
    // A first refresh shown from its status lists the references alone; their details follow it.
    bool referencesListed = false;
    std::vector<RefreshPart> parts = readRefreshPass(
        passReads, capturedScope, historyLimit, historyDeadline, showsNoHistoryYet, exactHistoryRead,
        context.performance, context.stop,
        mayPublishStatusAhead ? StatusReadAhead(publishStatusAhead) : StatusReadAhead(),
        mayPublishStatusAhead ? ReferenceRead::listing : ReferenceRead::whole, &referencesListed);
    lock.lock();
    if (!isCurrent()) {
        return snapshot_;
    }
    // Nothing replaced the state shown from the status since: the refresh goes on from the one before.
    const RepositorySnapshot& current =
        beforeStatusAhead && snapshot_.publicationRevision == statusAheadRevision ? *beforeStatusAhead
                                                                                  : snapshot_;

    const RefreshFollowUp followUp = decideRefreshFollowUp(parts, current, readSet, isLibrarySync);
    if (followUp.headIdentityChanged) {
        effectiveImpact.worktreePaths.reset();
        effectiveImpact.indexChanged = true;
        effectiveImpact.headChanged = true;
    }
    if (!followUp.components.empty()) {
        lock.unlock();
        std::vector<RefreshPart> followUpParts =
            readRefreshPass(followUp.components, capturedScope, historyLimit, historyDeadline,
                            showsNoHistoryYet, exactHistoryRead, context.performance, context.stop);
        lock.lock();
        std::move(followUpParts.begin(), followUpParts.end(), std::back_inserter(parts));
        // Read whole a second time, after the listing.
        referencesListed = referencesListed && !followUp.components.contains(references);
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
        current, parts, capturedScope,
        historyScope_ == capturedScope && historyScopeGeneration_ == capturedScopeGeneration);
    workingCopy.snapshot.awaitsFirstReads = false;
    if (workingCopy.successfulComponents.contains(references)) {
        workingCopy.snapshot.referencesAwaitDetails = referencesListed;
        if (referencesListed) {
            takeCheckedOutBranchCounts(workingCopy.snapshot);
        }
    }
    if (workingCopy.successfulComponents.contains(history)) {
        workingCopy.snapshot.isHistoryProvisional = exactHistoryRead != nullptr;
    } else {
        exactHistoryRead.reset();
    }

    if (needsHistoryFallback(workingCopy, capturedScope,
                             historyScopeGeneration_ == capturedScopeGeneration)) {
        lock.unlock();
        HistoryFallbackResult fallback =
            readHistoryFallback(*MeasuredGitExecutor::bind(executor_, context.performance), repositoryURL_,
                                backend_, historyLimit, context.stop);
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

    // From here to the publication the lock stays held: a read handed over publishes only after it.
    bool handsOverSubmodules = false;
    if (submodulesApart) {
        const std::lock_guard apartLock(submodulesApart->mutex);
        if (submodulesApart->part) {
            mergeLateRefreshPart(workingCopy, *submodulesApart->part);
        } else {
            handsOverSubmodules = true;
            submodulesApart->isHandedOver = true;
            if (const auto began = readsBegan.find(submodules); began != readsBegan.end()) {
                submodulesApart->began = began->second;
            }
            submodulesApart->automatic = request.automatic;
            // A refresh the user asked for announces one failure but the history's.
            submodulesApart->announcesFailure =
                request.automatic ||
                std::ranges::all_of(workingCopy.failures, [](const RepositoryRefreshFailure& failure) {
                    return failure.component == history;
                });
        }
    }
    // A refresh that leaves the submodules alone keeps the wait for them, which the read awaited still
    // answers; one that read them replaces it.
    if (readSet.contains(submodules)) {
        workingCopy.snapshot.awaitsSubmodules = handsOverSubmodules;
        submoduleReadApart_ = handsOverSubmodules ? std::move(submodulesApart) : nullptr;
    }

    const Date refreshedAt = clock_.now();
    if (workingCopy.successfulComponents.contains(status)) {
        stashConflictCorrelation(workingCopy.snapshot.status, workingCopy.snapshot.operationContext);
    }
    recordSuccessfulReads(lastSuccessfulRead_, workingCopy.successfulComponents, refreshedAt);
    RefreshComponents vouchedReads = workingCopy.successfulComponents;
    if (handsOverSubmodules) {
        // Read on since this refresh began: a refresh for window activity alone meanwhile waits for that
        // read rather than running another, unless the watcher reports a change to the submodules.
        vouchedReads.insert(submodules);
    }
    finishUnchangedReadsLocked(readsBegan, readSet, vouchedReads);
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
    // Details read for the references still listed answer a refresh that left them alone as well; only
    // references listed anew, or listed ones no read answers any more, are read in detail again.
    if (next.referencesAwaitDetails &&
        (referencesListed || !referenceDetailsRead_ || referenceDetailsRead_->isDone())) {
        readReferenceDetailsLocked(capturedGeneration);
    }
    if (next.isHistoryProvisional && exactHistoryRead && historyScope_ == next.historyScope) {
        awaitExactHistoryPageLocked(std::move(exactHistoryRead), capturedGeneration, next.historyScope,
                                    historyScopeGeneration_);
    }
    for (const RepositoryEvent& event :
         refreshFailureEvents(workingCopy.failures, request.automatic, capturedScope, revision)) {
        publishLocked(event, &context.performance);
    }
    if (diffRead) {
        lock.unlock();
        keepDiffRead(*diffRead, *request.diffRead, capturedGeneration, context.stop);
    }
    return next;
}

void RepositorySession::keepDiffRead(ConcurrentGitRead& read, const DiffRequest& request,
                                     std::uint64_t generation, std::stop_token stop) {
    try {
        const GitResponse response = read.get(std::move(stop));
        const auto* diff = std::get_if<GitResponse::Diff>(&response.value());
        const Lock lock(actor_);
        if (diff != nullptr && !isClosed_ && generation_ == generation) {
            readCache_.cacheDiff(diff->document, request);
        }
    } catch (...) {
        // Nothing is kept; the caller's own read of the diff meets and reports whatever failed here.
    }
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
