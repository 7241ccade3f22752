// A refresh's first page of history. Unless the repository has a commit-graph file, Git lists a scope
// in date order only after it has walked the whole scope, which on a long history takes seconds (and
// even with one, when a branch or tag points far back in the history). The refresh waits a short while
// for that ordered page; when it has not come by then, a read of the same scope in the order of Git's
// walk, which Git lists at once, gives a provisional page to publish, and the ordered page follows in a
// snapshot of its own. While no history is shown yet, nothing is worth that wait: the walk-ordered page
// is read at once, beside the rest of the refresh, the ordered read starts after it (so that a long
// ordered walk does not slow the reads the first snapshot waits for), and the ordered page is taken
// instead only if it has come by the time the rest of the refresh is read. A session may hold that ordered
// read back further, while its window draws the first snapshot.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace vandrel {

// Named, not anonymous: RepositorySession::ExactHistoryPageRead has linkage, and so must the types of its
// members.
namespace history_first_page {

// Where the ordered read leaves its part for whoever waits for it. Only the channel is shared with the
// read's job: were the task handle shared too, the job would keep its own Git alive after everybody
// else had let go of it.
struct ExactPageChannel {
    std::mutex mutex;
    std::condition_variable_any ended;
    std::optional<RefreshPart> part;
    // Set when the page is waited for with nothing shown in its place: a deferral no longer holds it.
    std::atomic<bool> isNeeded = false;
};

} // namespace history_first_page

namespace {

using history_first_page::ExactPageChannel;

RefreshPart readWalkOrderedPage(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                const GitBackendDescriptor& backend, const HistoryScope& scope,
                                std::int64_t limit, std::stop_token stop) {
    using enum RepositoryRefreshComponent;
    try {
        HistoryRequest request = HistoryRequest::make(scope, limit, 0);
        request.order = HistoryOrder::walk;
        GitResponse response =
            executor.execute(GitRequest::history(std::move(request)), repositoryURL, backend, stop);
        if (response.responseCase() == GitResponse::Case::history) {
            return RefreshPart::success(history, std::move(response));
        }
        return RefreshPart::failure(history, unexpectedLocalResponseMessage(history));
    } catch (...) {
        return RefreshPart::failure(history, redactedDescription(std::current_exception()));
    }
}

// Starts the ordered read of the scope's first page, which leaves its part in `channel`. With a
// `deferral`, Git runs once the deferral ends, or at once when the page turns out to be needed.
Task<void> startOrderedPageRead(WorkerPool& pool, const std::shared_ptr<GitCommandExecuting>& executor,
                                const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                                const HistoryScope& scope, std::int64_t limit,
                                const std::shared_ptr<ExactPageChannel>& channel,
                                std::shared_ptr<FirstFrameReadDeferral> deferral = nullptr) {
    return startTask(pool, [executor, repositoryURL, backend, scope, limit, channel,
                            deferral = std::move(deferral)](std::stop_token readStop) {
        if (deferral) {
            deferral->waitForRelease(readStop, [&] { return channel->isNeeded.load(); });
        }
        RefreshPart part = readRefreshPart(*executor, repositoryURL, backend,
                                           RepositoryRefreshComponent::history, scope, limit, readStop);
        {
            const std::lock_guard lock(channel->mutex);
            channel->part = std::move(part);
        }
        channel->ended.notify_all();
    });
}

// Whether the part is a page of history as long as the limit, so that the scope may go on past it.
bool isFullPage(const RefreshPart& part, std::int64_t limit) {
    const auto* success = std::get_if<RefreshPart::Success>(&part.value);
    const auto* page = success ? std::get_if<GitResponse::History>(&success->response.value()) : nullptr;
    return page && static_cast<std::int64_t>(page->commits.size()) >= limit;
}

} // namespace

struct RepositorySession::ExactHistoryPageRead {
    std::shared_ptr<ExactPageChannel> channel;
    Task<void> task;
};

struct RepositorySession::FirstHistoryPage {
    RefreshPart part;
    std::shared_ptr<ExactHistoryPageRead> exactRead;
};

struct RepositorySession::FirstReadsAhead {
    FileURL repositoryURL;
    GitBackendDescriptor backend;
    HistoryScope scope;
    std::int64_t historyLimit = 0;
    // What `statusReads` and `others` read between them; the walk-ordered first page comes from `page`.
    RefreshComponents components;
    // What `statusReads` reads: the status and the operation, which a window may show before the rest.
    RefreshComponents statusComponents;
    std::chrono::system_clock::time_point began;
    Task<RefreshPart> page{};
    Task<std::vector<RefreshPart>> statusReads{};
    Task<std::vector<RefreshPart>> others{};
};

namespace {

// Whether reads begun with one Git run as they would with the other: a read's command line and
// environment are made of the Git's kind and executable alone, and the reads begun ahead are those that
// do not ask whether it runs Git LFS.
bool readsAlike(const GitBackendDescriptor& one, const GitBackendDescriptor& other) {
    return one.kind == other.kind && one.executableURL == other.executableURL;
}

// The reads a window's Working Copy is shown from, of those given.
RefreshComponents statusAheadComponents(const RefreshComponents& components) {
    RefreshComponents found;
    for (const RepositoryRefreshComponent component :
         {RepositoryRefreshComponent::status, RepositoryRefreshComponent::operation}) {
        if (components.contains(component)) {
            found.insert(component);
        }
    }
    return found;
}

void appendBegunParts(std::vector<RefreshPart>& read, Task<std::vector<RefreshPart>>& begun,
                      const RefreshComponents& begunComponents, std::stop_token stop) {
    try {
        std::vector<RefreshPart> parts = begun.get(stop);
        std::move(parts.begin(), parts.end(), std::back_inserter(read));
    } catch (...) {
        for (const RepositoryRefreshComponent component : begunComponents) {
            read.push_back(RefreshPart::failure(component, redactedDescription(std::current_exception())));
        }
    }
}

} // namespace

std::shared_ptr<RepositorySession::FirstReadsAhead>
RepositorySession::beginFirstReads(std::shared_ptr<GitCommandExecuting> executor,
                                   const FileURL& repositoryURL, GitBackendDescriptor backend,
                                   WorkerPool* pool) {
    using enum RepositoryRefreshComponent;
    // As a new session's first refresh reads: every component, its default scope, its first limit.
    RefreshComponents components =
        refreshReadSet(refreshComponentsFor(RepositoryRefreshImpact::full().components, false));
    for (const RepositoryRefreshComponent left : {history, configuration, lfs, submodules}) {
        components.erase(left);
    }
    RefreshComponents statusComponents = statusAheadComponents(components);
    auto ahead = std::make_shared<FirstReadsAhead>(FirstReadsAhead{
        .repositoryURL = standardizedRepositoryURL(repositoryURL),
        .backend = std::move(backend),
        .scope = HistoryScope(),
        .historyLimit = minimumRefreshHistoryLimit,
        .components = std::move(components),
        .statusComponents = std::move(statusComponents),
        // Before the first read: whatever changes from here on, the session's watch reports.
        .began = fileSystemNow(),
    });
    WorkerPool& workers = pool != nullptr ? *pool : WorkerPool::shared();
    try {
        const auto readAhead = [&](RefreshComponents read) {
            return startTask(workers, [executor, repositoryURL = ahead->repositoryURL,
                                       backend = ahead->backend, read = std::move(read), scope = ahead->scope,
                                       limit = ahead->historyLimit](std::stop_token stop) {
                return readRefreshParts(*executor, repositoryURL, backend, read, scope, limit, stop,
                                        ReferenceRead::listing);
            });
        };
        RefreshComponents others = ahead->components;
        std::erase_if(others, [&](RepositoryRefreshComponent component) {
            return ahead->statusComponents.contains(component);
        });
        ahead->statusReads = readAhead(ahead->statusComponents);
        ahead->others = readAhead(std::move(others));
        ahead->page =
            startTask(workers, [executor, repositoryURL = ahead->repositoryURL, backend = ahead->backend,
                                scope = ahead->scope, limit = ahead->historyLimit](std::stop_token stop) {
                return readWalkOrderedPage(*executor, repositoryURL, backend, scope, limit, stop);
            });
    } catch (...) {
        // The pool is closing: the first refresh reads for itself (a read begun ends with `ahead`).
        return nullptr;
    }
    return ahead;
}

void RepositorySession::adoptFirstReadsAhead(std::shared_ptr<FirstReadsAhead> ahead) {
    if (!ahead || ahead->repositoryURL != repositoryURL_ || !readsAlike(ahead->backend, backend_)) {
        return;
    }
    Lock lock(actor_);
    firstReadsBegan_ = ahead->began;
    firstReadsAhead_ = std::move(ahead);
}

std::shared_ptr<RepositorySession::FirstReadsAhead>
RepositorySession::takeFirstReadsAhead(const RefreshComponents& components, const HistoryScope& scope,
                                       std::int64_t historyLimit, bool readsWalkOrderAtOnce) {
    std::shared_ptr<FirstReadsAhead> ahead;
    {
        Lock lock(actor_);
        ahead = std::exchange(firstReadsAhead_, nullptr);
    }
    if (!ahead || !readsWalkOrderAtOnce || !components.contains(RepositoryRefreshComponent::history) ||
        ahead->scope != scope || ahead->historyLimit != historyLimit ||
        !std::ranges::all_of(ahead->components, [&](RepositoryRefreshComponent component) {
            return components.contains(component);
        })) {
        return nullptr;
    }
    return ahead;
}

void RepositorySession::setProvisionalHistoryDeadline(std::chrono::milliseconds deadline) {
    Lock lock(actor_);
    provisionalHistoryDeadline_ = std::max(deadline, std::chrono::milliseconds(0));
}

void RepositorySession::deferReadsBehindFirstFrame(std::chrono::milliseconds limit) {
    const std::lock_guard lock(firstFrameReadDeferral_->mutex);
    firstFrameReadDeferral_->until =
        std::chrono::steady_clock::now() + std::max(limit, std::chrono::milliseconds(0));
}

void RepositorySession::publishStatusAhead() {
    publishesStatusAhead_ = true;
}

void RepositorySession::releaseReadsBehindFirstFrame() {
    {
        const std::lock_guard lock(firstFrameReadDeferral_->mutex);
        firstFrameReadDeferral_->until.reset();
    }
    firstFrameReadDeferral_->changed.notify_all();
}

std::vector<RefreshPart> RepositorySession::readRefreshPass(
    const RefreshComponents& components, const HistoryScope& scope, std::int64_t historyLimit,
    std::chrono::milliseconds deadline, bool readsWalkOrderAtOnce,
    std::shared_ptr<ExactHistoryPageRead>& exactRead, const PerformanceBindings& performance,
    std::stop_token stop, const StatusReadAhead& statusRead, ReferenceRead referenceRead,
    bool* referencesListed) {
    using enum RepositoryRefreshComponent;
    const std::shared_ptr<GitCommandExecuting> executor = MeasuredGitExecutor::bind(executor_, performance);
    // The first pass takes what was begun before its session was made, when it reads all of that, and
    // reads only the rest; any other first pass drops it, so that no later one takes older parts.
    const std::shared_ptr<FirstReadsAhead> ahead =
        takeFirstReadsAhead(components, scope, historyLimit, readsWalkOrderAtOnce);
    if (referencesListed != nullptr) {
        *referencesListed =
            components.contains(references) &&
            (referenceRead == ReferenceRead::listing ||
             (ahead && components.contains(history) && ahead->components.contains(references)));
    }
    if (!components.contains(history)) {
        return readRefreshParts(*executor, repositoryURL_, backend_, components, scope, historyLimit, stop,
                                referenceRead);
    }
    RefreshComponents others = components;
    others.erase(history);
    // The status and the operation are read on their own when they may be shown before the rest.
    const bool readsStatusAhead = statusRead && readsWalkOrderAtOnce && others.contains(status);
    const RefreshComponents statusComponents =
        readsStatusAhead ? statusAheadComponents(others) : RefreshComponents{};
    const RefreshComponents begunStatus = ahead ? ahead->statusComponents : RefreshComponents{};

    std::vector<RefreshPart> parts;
    std::optional<RefreshPart> walkPage;
    RefreshComponents rest = others;
    std::erase_if(rest, [&](RepositoryRefreshComponent component) {
        return statusComponents.contains(component) || (ahead && ahead->components.contains(component));
    });
    const auto readOthers = [this, executor, ahead, rest, scope, historyLimit, readsStatusAhead,
                             referenceRead](std::stop_token token) {
        std::vector<RefreshPart> read = readRefreshParts(*executor, repositoryURL_, backend_, rest, scope,
                                                         historyLimit, token, referenceRead);
        if (ahead) {
            RefreshComponents begunOthers = ahead->components;
            std::erase_if(begunOthers, [&](RepositoryRefreshComponent component) {
                return ahead->statusComponents.contains(component);
            });
            appendBegunParts(read, ahead->others, begunOthers, token);
            if (!readsStatusAhead) {
                appendBegunParts(read, ahead->statusReads, ahead->statusComponents, token);
            }
        }
        return read;
    };
    // Every other read of the refresh, the references the page's decorations come from among them, when
    // they run beside the first page.
    std::optional<Task<std::vector<RefreshPart>>> besideFirstPage;
    if (readsWalkOrderAtOnce) {
        // The other reads start first and the page is read here beside them: the snapshot the window
        // shows first holds all of them, so it comes when the longest of them ends. Only the ordered
        // read, which may walk long, starts once the page is there.
        try {
            besideFirstPage.emplace(startTask(pool_, readOthers, stop));
        } catch (...) {
            // They are read on this thread once the page is there.
        }
        if (readsStatusAhead) {
            // The page is read beside the status rather than after it, and the status is handed on as
            // soon as it is there while anything else is still being read.
            std::optional<Task<RefreshPart>> pageRead;
            if (!ahead) {
                try {
                    pageRead.emplace(startTask(
                        pool_,
                        [this, executor, scope, historyLimit](std::stop_token token) {
                            return readWalkOrderedPage(*executor, repositoryURL_, backend_, scope,
                                                       historyLimit, token);
                        },
                        stop));
                } catch (...) {
                    // Read on this thread after the status.
                }
            }
            RefreshComponents statusRest = statusComponents;
            std::erase_if(statusRest, [&](RepositoryRefreshComponent component) {
                return begunStatus.contains(component);
            });
            std::vector<RefreshPart> statusParts =
                readRefreshParts(*executor, repositoryURL_, backend_, statusRest, scope, historyLimit, stop);
            if (ahead) {
                appendBegunParts(statusParts, ahead->statusReads, ahead->statusComponents, stop);
            }
            const bool othersPending = !besideFirstPage || !besideFirstPage->isDone() ||
                                       (ahead ? !ahead->page.isDone() : !pageRead || !pageRead->isDone());
            if (othersPending) {
                statusRead(statusParts);
            }
            std::move(statusParts.begin(), statusParts.end(), std::back_inserter(parts));
            if (pageRead) {
                try {
                    walkPage = pageRead->get(stop);
                } catch (...) {
                    walkPage = RefreshPart::failure(history, redactedDescription(std::current_exception()));
                }
            }
        }
        if (walkPage) {
            // Read beside the status above.
        } else if (ahead) {
            try {
                walkPage = ahead->page.get(stop);
            } catch (...) {
                walkPage = RefreshPart::failure(history, redactedDescription(std::current_exception()));
            }
        } else {
            walkPage = readWalkOrderedPage(*executor, repositoryURL_, backend_, scope, historyLimit, stop);
        }
    }

    std::optional<Task<FirstHistoryPage>> firstPage;
    try {
        firstPage.emplace(startTask(
            pool_,
            [executor, repositoryURL = repositoryURL_, backend = backend_, scope, historyLimit, deadline,
             walkPage = std::move(walkPage), &pool = pool_,
             deferral = firstFrameReadDeferral_](std::stop_token token) mutable {
                throwIfStopRequested(token);
                auto channel = std::make_shared<ExactPageChannel>();
                // The ordered read is nobody's child: it outlives this job when its page is provisional,
                // and ends when the last holder of `exact` lets go of it. Only the read behind a walk's
                // page, which may be shown meanwhile, may be deferred.
                auto exact = std::make_shared<ExactHistoryPageRead>();
                exact->channel = channel;
                exact->task = startOrderedPageRead(pool, executor, repositoryURL, backend, scope,
                                                   historyLimit, channel, walkPage ? deferral : nullptr);
                const auto need = [&] {
                    channel->isNeeded = true;
                    // Taken and let go, so that a read between its check of the need and its wait still
                    // hears of it.
                    { const std::lock_guard deferralLock(deferral->mutex); }
                    deferral->changed.notify_all();
                };
                const auto hasEnded = [&] { return channel->part.has_value(); };
                std::unique_lock lock(channel->mutex);
                if (!walkPage && channel->ended.wait_for(lock, token, deadline, hasEnded)) {
                    return FirstHistoryPage{.part = std::move(*channel->part), .exactRead = nullptr};
                }
                lock.unlock();
                throwIfStopRequested(token);

                RefreshPart provisional = walkPage ? std::move(*walkPage)
                                                   : readWalkOrderedPage(*executor, repositoryURL, backend,
                                                                         scope, historyLimit, token);
                lock.lock();
                // Without a provisional page the ordered one is all there is to wait for; a scope that
                // fits in one page is small enough for its ordered read to be about to answer.
                if (!channel->part && !isFullPage(provisional, historyLimit)) {
                    need();
                    channel->ended.wait(lock, token, hasEnded);
                    throwIfStopRequested(token);
                }
                if (channel->part) {
                    return FirstHistoryPage{.part = std::move(*channel->part), .exactRead = nullptr};
                }
                return FirstHistoryPage{.part = std::move(provisional), .exactRead = std::move(exact)};
            },
            stop));
    } catch (...) {
        parts.push_back(RefreshPart::failure(history, redactedDescription(std::current_exception())));
    }

    std::vector<RefreshPart> otherParts;
    if (besideFirstPage) {
        // The job reads the session's fields: it ends before anything else goes on.
        besideFirstPage->wait();
        try {
            otherParts = besideFirstPage->get();
        } catch (...) {
            for (const RepositoryRefreshComponent component : others) {
                if (component != configuration) {
                    otherParts.push_back(
                        RefreshPart::failure(component, redactedDescription(std::current_exception())));
                }
            }
        }
    } else {
        otherParts = readOthers(stop);
    }
    std::move(otherParts.begin(), otherParts.end(), std::back_inserter(parts));
    if (firstPage) {
        try {
            FirstHistoryPage page = firstPage->get(stop);
            // The ordered page may have come while the rest of the refresh was read.
            if (page.exactRead) {
                ExactPageChannel& channel = *page.exactRead->channel;
                const std::lock_guard lock(channel.mutex);
                if (channel.part) {
                    page.part = std::move(*channel.part);
                    channel.part.reset();
                    page.exactRead.reset();
                }
            }
            exactRead = std::move(page.exactRead);
            parts.push_back(std::move(page.part));
        } catch (...) {
            parts.push_back(RefreshPart::failure(history, redactedDescription(std::current_exception())));
        }
    }
    return parts;
}

std::optional<RepositorySession::ProvisionalScopePage> RepositorySession::readProvisionalScopePage(
    WorkerPool& pool, const std::shared_ptr<GitCommandExecuting>& executor, const FileURL& repositoryURL,
    const GitBackendDescriptor& backend, const HistoryScope& scope, const std::vector<GitObjectID>& scopeTips,
    const std::optional<GitObjectID>& revealCommit, std::int64_t limit, std::stop_token stop) {
    // With branches or tags far back in the history, Git's ordered read walks nearly the whole history
    // before it lists the first commit, even with a commit-graph file: before its first commit it counts
    // the children of every commit down to the oldest commit a reference of the scope points to. The
    // walk lists the same page at once.
    if (scopeTips.empty()) {
        return std::nullopt;
    }
    RefreshPart walk = readWalkOrderedPage(*executor, repositoryURL, backend, scope, limit, stop);
    throwIfStopRequested(stop);
    auto* success = std::get_if<RefreshPart::Success>(&walk.value);
    const auto* page = success ? std::get_if<GitResponse::History>(&success->response.value()) : nullptr;
    // A scope shorter than a page is small enough for its ordered read to answer at once. A page out of
    // the shown order is never shown, not even for a moment.
    if (page == nullptr || static_cast<std::int64_t>(page->commits.size()) < limit ||
        !keepsShownHistoryOrder(page->commits) ||
        (revealCommit && std::ranges::none_of(page->commits, [&](const CommitSummary& commit) {
             return commit.objectID == *revealCommit;
         }))) {
        return std::nullopt;
    }
    // With every tip on the page, the ordered read has next to nothing to count below it.
    std::unordered_set<GitObjectID> onPage;
    for (const CommitSummary& commit : page->commits) {
        onPage.insert(commit.objectID);
    }
    if (std::ranges::all_of(scopeTips, [&](const GitObjectID& tip) { return onPage.contains(tip); })) {
        return std::nullopt;
    }
    auto channel = std::make_shared<ExactPageChannel>();
    auto exact = std::make_shared<ExactHistoryPageRead>();
    exact->channel = channel;
    exact->task = startOrderedPageRead(pool, executor, repositoryURL, backend, scope, limit, channel);
    return ProvisionalScopePage{.commits = page->commits, .exactRead = std::move(exact)};
}

void RepositorySession::awaitExactHistoryPageLocked(std::shared_ptr<ExactHistoryPageRead> exactRead,
                                                    std::uint64_t generation, const HistoryScope& scope,
                                                    std::uint64_t scopeGeneration) {
    cancelExactHistoryPageLocked();
    const std::uint64_t waitID = ++exactHistoryPageWaitID_;
    awaitedExactHistoryRead_ = exactRead;
    exactHistoryPageWait_ = startTask(pool_, [weak = weak_from_this(), exactRead = std::move(exactRead),
                                              generation, scope, scopeGeneration,
                                              waitID](std::stop_token stop) {
        ExactPageChannel& channel = *exactRead->channel;
        std::optional<RefreshPart> part;
        {
            std::unique_lock lock(channel.mutex);
            if (!channel.ended.wait(lock, stop, [&] { return channel.part.has_value(); })) {
                return;
            }
            // Left in the channel: a wait that replaces this one before it publishes finds it there.
            part = channel.part;
        }
        if (const auto session = weak.lock()) {
            session->publishExactHistoryPage(std::move(*part), generation, scope, scopeGeneration, waitID);
        }
    });
}

void RepositorySession::publishExactHistoryPage(RefreshPart part, std::uint64_t generation,
                                                const HistoryScope& scope, std::uint64_t scopeGeneration,
                                                std::uint64_t waitID) {
    // Declared before the lock: the wait's own handle is dropped after the lock is given back.
    std::optional<Task<void>> finished;
    std::shared_ptr<ExactHistoryPageRead> read;
    Lock lock(actor_);
    if (!exactHistoryPageWait_ || exactHistoryPageWaitID_ != waitID) {
        return;
    }
    finished = std::move(exactHistoryPageWait_);
    exactHistoryPageWait_.reset();
    read = std::move(awaitedExactHistoryRead_);
    // The checks of the refresh that published the provisional page: nothing refreshed, changed or
    // switched the scope since, and its page is still the one shown.
    if (isClosed_ || generation_ != generation || historyScopeGeneration_ != scopeGeneration ||
        historyScope_ != scope || snapshot_.generation != generation || snapshot_.historyScope != scope ||
        !snapshot_.isHistoryProvisional) {
        return;
    }
    const auto* success = std::get_if<RefreshPart::Success>(&part.value);
    const auto* response = success ? std::get_if<GitResponse::History>(&success->response.value()) : nullptr;
    if (!response) {
        // The provisional page stays; the next refresh reads the history again.
        return;
    }
    publishHistoryLocked(scope, response->commits, TaskContext{});
}

void RepositorySession::cancelExactHistoryPageLocked() {
    if (exactHistoryPageWait_) {
        exactHistoryPageWait_->cancel();
        exactHistoryPageWait_.reset();
    }
    awaitedExactHistoryRead_.reset();
}

std::shared_ptr<RepositorySession::ExactHistoryPageRead> RepositorySession::detachExactHistoryPageLocked() {
    std::shared_ptr<ExactHistoryPageRead> read = std::move(awaitedExactHistoryRead_);
    cancelExactHistoryPageLocked();
    return read;
}

} // namespace vandrel
