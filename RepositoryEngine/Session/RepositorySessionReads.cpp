// Diff and file-review reads, and the caches that keep their answers.

#include "RepositoryEngine/Readers/FilePreviewReader.hpp"
#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "RepositoryEngine/Session/RepositoryReadInvalidated.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace vandrel {

namespace {

constexpr std::string_view unexpectedDiffMessage = "Git returned an unexpected diff response.";
constexpr std::string_view unexpectedOverviewMessage = "Git returned an unexpected diff overview response.";

// A comparison of commits named by full object IDs: its answer cannot change while no change is made.
bool isFixedComparison(const DiffComparison& comparison) {
    // Any other kind of comparison gives null and counts as changeable.
    const auto* commit = std::get_if<DiffComparison::Commit>(&comparison.value);
    // A commit without a parent qualifies as long as its own ID is full. A parent given as a
    // branch name does not, because the name can come to mean another commit.
    return commit != nullptr && commit->commit.isFullObjectID() &&
           (!commit->parent || commit->parent->isFullObjectID());
}

// The counters are filled in braces, where an implicit conversion from an unsigned size to a
// signed number would be rejected as narrowing.
std::int64_t count(std::size_t value) {
    return static_cast<std::int64_t>(value);
}

} // namespace

// Call with actor_ held. Suppose generation_ went from 4 to 5 during a read while
// mutationReadGeneration_ stayed at 2: a fixed comparison is still current, any other is stale.
// Had the second number moved as well, both would be stale.
bool RepositorySession::isReadCurrentLocked(const DiffComparison& comparison, std::uint64_t generation,
                                            std::uint64_t mutationReadGeneration) const {
    return generation_ == generation ||
           (isFixedComparison(comparison) && mutationReadGeneration_ == mutationReadGeneration);
}

// Answers from the cache or runs Git with the lock released, then checks that the session did not
// move on before it stores and returns the result.
DiffDocument RepositorySession::readDiff(const DiffRequest& request, const TaskContext& context) {
    throwIfStopRequested(context.stop);
    Lock lock(actor_);
    if (isClosed_) {
        throw CancellationError();
    }
    // Both numbers are taken under the same lock as the cache lookup, so a change made once the
    // lock is released shows as a difference afterwards.
    const std::uint64_t generation = generation_;
    const std::uint64_t mutationReadGeneration = mutationReadGeneration_;

    const auto span = PerformanceMeasurement::beginStage(context.performance, PerformanceStage::cacheLookup,
                                                         PerformanceCounters{});
    if (std::optional<DiffDocument> cached = readCache_.lookupDiff(request)) {
        if (span->isEnabled()) {
            span->finish(PerformanceOutcome::succeeded,
                         PerformanceCounters({.bytes = count(cached->rawText().size()),
                                              .items = count(cached->files.size()),
                                              .cacheEntries = count(readCache_.diffCount()),
                                              .cacheBytes = count(readCache_.diffBytes()),
                                              .cacheHits = 1,
                                              .cacheMisses = 0}),
                         context.stop);
        }
        return std::move(*cached);
    }
    // The stage is finished before Git starts, so its time covers the lookup alone. A miss is
    // still a successful lookup.
    if (span->isEnabled()) {
        span->finish(PerformanceOutcome::succeeded,
                     PerformanceCounters({.bytes = 0,
                                          .items = 0,
                                          .cacheEntries = count(readCache_.diffCount()),
                                          .cacheBytes = count(readCache_.diffBytes()),
                                          .cacheHits = 0,
                                          .cacheMisses = 1}),
                     context.stop);
    }

    // Git may run long, and other calls need actor_ meanwhile. Two equal requests can therefore
    // both miss and both run Git.
    lock.unlock();
    const GitResponse response =
        executor_->executeWithin(GitRequest::diff(request), repositoryURL_, backend_, context);
    lock.lock();

    throwIfStopRequested(context.stop);
    // Everything checked before the unlock may have changed, so it is checked again. Closing is
    // tested ahead of staleness: a closed session reports a cancellation, an outdated read reports
    // RepositoryReadInvalidated.
    if (isClosed_) {
        throw CancellationError();
    }
    if (!isReadCurrentLocked(request.comparison, generation, mutationReadGeneration)) {
        throw RepositoryReadInvalidated();
    }
    const auto* diff = std::get_if<GitResponse::Diff>(&response.value());
    if (diff == nullptr) {
        throw GitCommandFailure(GitRequest::diff(request), std::nullopt, std::string(unexpectedDiffMessage));
    }
    // Stored only after the checks above; an outdated answer would otherwise be served to later
    // requests.
    readCache_.cacheDiff(diff->document, request);
    return diff->document;
}

// Follows the same steps as readDiff with its own part of the cache. The difference for callers is
// that an outdated overview ends as a CancellationError, not as RepositoryReadInvalidated.
DiffOverview RepositorySession::readDiffOverview(const DiffOverviewRequest& request,
                                                 const TaskContext& context) {
    throwIfStopRequested(context.stop);
    Lock lock(actor_);
    if (isClosed_) {
        throw CancellationError();
    }
    const std::uint64_t generation = generation_;
    const std::uint64_t mutationReadGeneration = mutationReadGeneration_;

    const auto span = PerformanceMeasurement::beginStage(context.performance, PerformanceStage::cacheLookup,
                                                         PerformanceCounters{});
    if (std::optional<DiffOverview> cached = readCache_.lookupOverview(request)) {
        if (span->isEnabled()) {
            span->finish(PerformanceOutcome::succeeded,
                         PerformanceCounters({.bytes = 0,
                                              .items = count(cached->files.size()),
                                              .cacheEntries = count(readCache_.overviewCount()),
                                              .cacheBytes = 0,
                                              .cacheHits = 1,
                                              .cacheMisses = 0}),
                         context.stop);
        }
        return std::move(*cached);
    }
    if (span->isEnabled()) {
        span->finish(PerformanceOutcome::succeeded,
                     PerformanceCounters({.bytes = 0,
                                          .items = 0,
                                          .cacheEntries = count(readCache_.overviewCount()),
                                          .cacheBytes = 0,
                                          .cacheHits = 0,
                                          .cacheMisses = 1}),
                     context.stop);
    }

    lock.unlock();
    const GitResponse response =
        executor_->executeWithin(GitRequest::diffOverview(request), repositoryURL_, backend_, context);
    lock.lock();

    throwIfStopRequested(context.stop);
    // Has to stay ahead of the store below, for the same reason as in readDiff.
    if (isClosed_ || !isReadCurrentLocked(request.comparison, generation, mutationReadGeneration)) {
        throw CancellationError();
    }
    const auto* overview = std::get_if<GitResponse::DiffOverview>(&response.value());
    if (overview == nullptr) {
        throw GitCommandFailure(GitRequest::diffOverview(request), std::nullopt,
                                std::string(unexpectedOverviewMessage));
    }
    readCache_.cacheOverview(overview->overview, request);
    return overview->overview;
}

FilePreviewSnapshot RepositorySession::readFilePreview(const FilePreviewRequest& request,
                                                       const TaskContext& context) {
    // Without a diff request the reader is asked for the preview alone, and the rest of the
    // snapshot is dropped.
    return loadFileReview(request, std::nullopt, context).preview;
}

FileReviewSnapshot RepositorySession::readFileReview(const DiffRequest& request, const TaskContext& context) {
    // The path is dereferenced below, so a diff request over the whole comparison is turned away
    // first.
    if (!request.path) {
        throw FileReadError(std::string(chooseOneFileToPreviewMessage));
    }
    return loadFileReview(FilePreviewRequest{.comparison = request.comparison, .path = *request.path},
                          request, context);
}

// Runs the reader as a pool task that the session can cancel, and waits for it without the lock.
// Results are not cached here.
FileReviewSnapshot RepositorySession::loadFileReview(const FilePreviewRequest& request,
                                                     const std::optional<DiffRequest>& diff,
                                                     const TaskContext& context) {
    throwIfStopRequested(context.stop);
    Lock lock(actor_);
    const std::uint64_t generation = generation_;
    const std::uint64_t mutationReadGeneration = mutationReadGeneration_;
    // A running mutation refuses the read at the start and again at the end; the diff reads above
    // have no such check.
    if (isClosed_ || isMutationExecuting_) {
        throw CancellationError();
    }

    // The reader's task holds nothing of the session: close() reaches it through the registry only.
    const FilePreviewReader reader(repositoryURL_, backend_, executor_);
    const UUID id = UUID::random();
    // The lambda copies the reader and both requests, so the task does not depend on the caller's
    // references.
    auto task = std::make_shared<Task<FileReviewSnapshot>>(startTask(
        pool_, [reader, request, diff](std::stop_token stop) { return reader.read(request, diff, stop); }));
    // Registered under the same lock that saw the session open. If the lock were released in
    // between, a close could miss this task and leave it running.
    filePreviewTasks_.emplace(id, task);

    lock.unlock();
    std::optional<FileReviewSnapshot> review;
    std::exception_ptr error;
    try {
        // A stop of the caller is forwarded to the reader's task.
        review.emplace(task->get(context.stop));
    } catch (...) {
        // Held back instead of thrown at once, because the registry entry has to be removed under
        // the lock first.
        error = std::current_exception();
    }
    lock.lock();

    // Comes before the rethrow, or a failed read would stay listed and be counted by
    // inspectReadsLocked. If closeReadsLocked has already emptied the registry, this does nothing.
    filePreviewTasks_.erase(id);
    if (error) {
        std::rethrow_exception(error);
    }
    throwIfStopRequested(context.stop);
    // The file may have been read while the repository was changing, so a finished review is
    // discarded if the session closed, a mutation is running or the comparison is no longer
    // current.
    if (isClosed_ || isMutationExecuting_ ||
        !isReadCurrentLocked(request.comparison, generation, mutationReadGeneration)) {
        throw CancellationError();
    }
    return std::move(*review);
}

void RepositorySession::invalidateReadCaches(const RepositoryRefreshImpact& impact) {
    Lock lock(actor_);
    readCache_.invalidateReadCaches(impact);
}

void RepositorySession::clearReadCaches() {
    Lock lock(actor_);
    clearReadCachesLocked();
}

// For callers that already hold actor_; clearReadCaches is the entry that takes the lock itself.
void RepositorySession::clearReadCachesLocked() {
    readCache_.clearReadCaches();
}

// Requires actor_. It asks the tasks to stop but does not wait for them. Clearing the registry is
// fine while a loadFileReview still waits, because that call shares ownership of its task.
void RepositorySession::closeReadsLocked() {
    for (auto& [id, task] : filePreviewTasks_) {
        task->cancel();
    }
    filePreviewTasks_.clear();
}

// Requires actor_, so that the four numbers belong to the same moment. The task count covers
// reviews whose caller has not yet taken the lock back, even if the reader is done.
void RepositorySession::inspectReadsLocked(Inspection& inspection) const {
    inspection.cachedDiffCount = readCache_.diffCount();
    inspection.cachedOverviewCount = readCache_.overviewCount();
    inspection.cachedDiffBytes = readCache_.diffBytes();
    inspection.filePreviewTaskCount = filePreviewTasks_.size();
}

} // namespace vandrel
