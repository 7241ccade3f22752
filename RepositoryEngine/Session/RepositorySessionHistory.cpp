// History paging and the choice of history scope.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/MemoryAllocator.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace vandrel {

namespace {

// The page size of a scope switch; a page this full may have more after it.
constexpr std::int64_t scopeReadPageSize = 200;

// A page from which on the memory its read used is handed back once it is stored.
constexpr std::int64_t largeHistoryPage = 10'000;

// The loop copies its stop token for every page, and g++ 12 takes each copy after the last one gave
// its share back for a use after free: it cannot see that the caller's token keeps a share.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
// The read of a scope switch, on a worker of its own: the scope's first page, or with a commit to
// reveal, pages from the end of `seed` on until the commit is among them, the scope has no more, or a
// page brings nothing new.
std::vector<CommitSummary> readHistoryScope(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                            const GitBackendDescriptor& backend, const HistoryScope& scope,
                                            const std::optional<GitObjectID>& revealCommit,
                                            std::vector<CommitSummary> seed, std::stop_token stop) {
    std::vector<CommitSummary> accumulated;
    if (revealCommit) {
        accumulated = std::move(seed);
    }
    std::unordered_set<GitObjectID> seen;
    seen.reserve(accumulated.size());
    for (const CommitSummary& commit : accumulated) {
        seen.insert(commit.objectID);
    }
    const std::unique_ptr<HistoryCursor> cursor = executor.openHistoryCursor(
        scope, static_cast<std::int64_t>(accumulated.size()), repositoryURL, backend);
    while (true) {
        throwIfStopRequested(stop);
        std::vector<CommitSummary> page;
        try {
            page = cursor->next(scopeReadPageSize, stop);
        } catch (...) {
            throwIfStopRequested(stop);
            throw;
        }
        bool broughtNew = false;
        for (CommitSummary& commit : page) {
            if (seen.insert(commit.objectID).second) {
                accumulated.push_back(std::move(commit));
                broughtNew = true;
            }
        }
        if (!revealCommit || seen.contains(*revealCommit) ||
            static_cast<std::int64_t>(page.size()) < scopeReadPageSize || !broughtNew) {
            return accumulated;
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

std::int64_t RepositorySession::loadMoreHistory(std::int64_t limit, const TaskContext& context) {
    if (limit < 1) {
        return 0;
    }
    // Declared before the lock, so that a cursor still held on the way out ends after the lock is
    // released: ending it may wait for its Git to go.
    std::unique_ptr<HistoryCursor> cursor;
    std::unique_ptr<HistoryCursor> stale;
    Lock lock(actor_);
    // A provisional page is in the order of Git's walk; an ordered next page could leave gaps after it.
    if (isClosed_ || isMutationExecuting_ || isLoadingHistoryPage_ ||
        snapshot_.historyScope != historyScope_ || snapshot_.isHistoryProvisional) {
        throw CancellationError();
    }
    isLoadingHistoryPage_ = true;
    const std::uint64_t generation = generation_;
    const std::uint64_t scopeGeneration = historyScopeGeneration_;
    const HistoryScope scope = historyScope_;
    const auto skip = static_cast<std::int64_t>(snapshot_.history.size());
    std::optional<GitObjectID> standsAfter;
    if (!snapshot_.history.empty()) {
        standsAfter = snapshot_.history.objectIDAt(snapshot_.history.size() - 1);
    }
    if (historyPageCursor_) {
        if (historyPageCursor_->scope == scope && historyPageCursor_->cursor->position() == skip &&
            historyPageCursor_->standsAfter == standsAfter) {
            cursor = std::move(historyPageCursor_->cursor);
        } else {
            stale = std::move(historyPageCursor_->cursor);
        }
        historyPageCursor_.reset();
    }
    lock.unlock();
    stale.reset();

    std::vector<CommitSummary> page;
    try {
        if (!cursor) {
            cursor = executor_->openHistoryCursor(scope, skip, repositoryURL_, backend_);
        }
        page = cursor->next(limit, context.stop);
    } catch (...) {
        lock.lock();
        isLoadingHistoryPage_ = false;
        // A failed page leaves the cursor where it stood.
        if (cursor && !isClosed_) {
            historyPageCursor_ =
                HistoryPageCursor{.cursor = std::move(cursor), .scope = scope, .standsAfter = standsAfter};
        }
        throw;
    }

    lock.lock();
    isLoadingHistoryPage_ = false;
    if (!isClosed_) {
        historyPageCursor_ = HistoryPageCursor{
            .cursor = std::move(cursor),
            .scope = scope,
            .standsAfter = page.empty() ? standsAfter : std::optional(page.back().objectID)};
    }
    if (context.isCancelled() || generation_ != generation || historyScopeGeneration_ != scopeGeneration ||
        historyScope_ != scope || isClosed_) {
        throw CancellationError();
    }
    // Filtered in place: a page of a long history holds tens of thousands of rows.
    std::erase_if(page, [this](const CommitSummary& commit) {
        return isPublishedHistoryCommitLocked(commit.objectID);
    });
    const auto count = static_cast<std::int64_t>(page.size());
    if (!page.empty()) {
        publishAppendedHistoryLocked(std::move(page), context);
    }
    lock.unlock();
    // The page's rows are kept compactly now; the buffers they were read into are free but resident.
    if (count >= largeHistoryPage) {
        releaseFreedMemory();
    }
    return count;
}

RepositorySnapshot RepositorySession::selectHistoryScope(const HistoryScope& scope,
                                                         const std::optional<GitObjectID>& revealCommit,
                                                         bool force, const TaskContext& context) {
    std::shared_ptr<Task<std::vector<CommitSummary>>> read;
    Lock lock(actor_);
    if (isClosed_ || isMutationExecuting_) {
        throw CancellationError();
    }
    if (!force && snapshot_.historyScope == scope && historyScope_ == scope &&
        (!revealCommit || isPublishedHistoryCommitLocked(*revealCommit))) {
        return snapshot_;
    }
    const HistoryScope shownScope = snapshot_.historyScope;
    historyScope_ = scope;
    const std::uint64_t scopeGeneration = ++historyScopeGeneration_;
    const std::uint64_t generation = generation_;
    cancelHistoryScopeReadLocked();
    // The seed only matters to a read that reveals a commit; any other read starts at the top.
    std::vector<CommitSummary> seed;
    if (!force && revealCommit && snapshot_.historyScope == scope && !snapshot_.isHistoryProvisional) {
        seed = snapshot_.history.toVector();
    }
    // What All History starts from, as the last refresh read the references (none before it): a page of
    // Git's walk is shown first only where some of them lie far down the history.
    std::vector<GitObjectID> scopeTips;
    if (std::holds_alternative<HistoryScope::AllHistory>(scope.value) && snapshot_.generation != 0) {
        for (const GitReference& reference : snapshot_.references) {
            if (reference.kind != GitReferenceKind::stash) {
                scopeTips.push_back(reference.objectID);
            }
        }
    }
    // Set by the read when it gives a provisional page: the ordered read of that page, still running.
    auto exactRead = std::make_shared<std::shared_ptr<ExactHistoryPageRead>>();
    read = std::make_shared<Task<std::vector<CommitSummary>>>(
        startTask(pool_, [executor = executor_, repositoryURL = repositoryURL_, backend = backend_, scope,
                          revealCommit, seed = std::move(seed), scopeTips = std::move(scopeTips), exactRead,
                          &pool = pool_](std::stop_token stop) mutable {
            if (seed.empty()) {
                if (std::optional<ProvisionalScopePage> page =
                        readProvisionalScopePage(pool, executor, repositoryURL, backend, scope, scopeTips,
                                                 revealCommit, scopeReadPageSize, stop)) {
                    *exactRead = std::move(page->exactRead);
                    return std::move(page->commits);
                }
            }
            return readHistoryScope(*executor, repositoryURL, backend, scope, revealCommit, std::move(seed),
                                    std::move(stop));
        }));
    historyScopeReadTask_ = read;
    lock.unlock();

    std::vector<CommitSummary> history;
    try {
        history = read->get(context.stop);
        lock.lock();
        if (context.isCancelled() || generation_ != generation ||
            historyScopeGeneration_ != scopeGeneration || historyScope_ != scope || isClosed_) {
            throw CancellationError();
        }
    } catch (...) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        // Only the newest switch rolls back; an older one leaves the newer one's scope alone.
        if (historyScopeGeneration_ == scopeGeneration && historyScope_ == scope) {
            historyScopeReadTask_.reset();
            historyScope_ = snapshot_.historyScope == scope ? scope : shownScope;
            ++historyScopeGeneration_;
        }
        throw;
    }
    publishHistoryLocked(scope, std::move(history), context, *exactRead != nullptr);
    if (historyScopeGeneration_ == scopeGeneration) {
        historyScopeReadTask_.reset();
    }
    if (*exactRead) {
        awaitExactHistoryPageLocked(std::move(*exactRead), generation_, scope, historyScopeGeneration_);
    }
    return snapshot_;
}

void RepositorySession::publishHistoryLocked(const HistoryScope& scope, std::vector<CommitSummary> history,
                                             const TaskContext& context, bool isProvisional) {
    snapshot_.historyScope = scope;
    snapshot_.history = std::move(history);
    snapshot_.isHistoryProvisional = isProvisional;
    finishHistoryPublicationLocked(context);
}

void RepositorySession::publishAppendedHistoryLocked(std::vector<CommitSummary> appended,
                                                     const TaskContext& context) {
    // A new page of the shared list: the snapshot published for it shares every earlier page.
    snapshot_.history.append(std::move(appended));
    finishHistoryPublicationLocked(context);
}

// The published snapshot is changed in place; the value subscribers receive shares its history pages
// with it, so a page costs what it reads, not a copy of the history loaded before it.
void RepositorySession::finishHistoryPublicationLocked(const TaskContext& context) {
    snapshot_.publicationRevision = ++publicationRevision_;
    snapshot_.refreshedAt = clock_.now();
    if (!snapshot_.hasLoadedStatus) {
        snapshot_.hasLoadedStatus = snapshot_.generation != 0;
    }
    // The event is a copy of the whole snapshot; with nobody to receive it and nothing measuring it,
    // nobody could tell it was not made.
    if (!eventContinuations_.empty() || context.performance.probe.isEnabled()) {
        publishLocked(RepositoryEvent::snapshot(snapshot_), &context.performance);
    }
}

bool RepositorySession::isPublishedHistoryCommitLocked(const GitObjectID& id) const {
    return snapshot_.history.rowOf(id).has_value();
}

void RepositorySession::cancelHistoryScopeReadLocked() {
    cancelExactHistoryPageLocked();
    if (historyScopeReadTask_) {
        historyScopeReadTask_->cancel();
        historyScopeReadTask_.reset();
    }
}

void RepositorySession::discardHistoryCursorLocked(std::unique_ptr<HistoryCursor> cursor) {
    if (!cursor) {
        return;
    }
    try {
        pool_.submit([ended = std::shared_ptr<HistoryCursor>(std::move(cursor))] {});
    } catch (const std::exception&) {
        // The pool is shutting down with the program; the cursor ended here as the job was dropped.
    }
}

void RepositorySession::closeHistoryLocked() {
    cancelHistoryScopeReadLocked();
    if (historyPageCursor_) {
        discardHistoryCursorLocked(std::move(historyPageCursor_->cursor));
        historyPageCursor_.reset();
    }
}

} // namespace vandrel
