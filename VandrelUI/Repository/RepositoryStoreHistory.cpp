// History navigation: scope loads, paging, Go to HEAD, commit stepping and the history table's requests.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <algorithm>
#include <memory>

namespace vandrel {

namespace {

std::string historyItem() {
    return std::string(RepositoryNavigatorItems::history);
}

} // namespace

// Answers only for the rows read so far. A commit that exists in the repository but lies on a page
// not yet loaded counts as absent.
bool RepositoryStore::isInLoadedHistory(const GitObjectID& commit) const {
    return loadedHistoryRow(commit).has_value();
}

// The row is a zero-based position in the current snapshot's history, so it holds only until
// another snapshot replaces this one.
std::optional<std::size_t> RepositoryStore::loadedHistoryRow(const GitObjectID& commit) const {
    return snapshot_.history.rowOf(commit);
}

void RepositoryStore::showHistorySection(const std::string& item) {
    // The flag is up only for the selectSection call, so code reached from there can tell this
    // change from a plain section switch. The navigator item is set last, so it wins over any
    // selection the section change leaves behind.
    isNavigatingReference_ = true;
    selectSection(RepositorySection::history);
    isNavigatingReference_ = false;
    subStores_.navigator->setSelectedItemID(item);
}

// Shows a scope by one of two routes: it reuses the rows already in the snapshot, or hands over to
// startHistoryScopeLoad. A commit passed without findingHEAD or selectsCommit only decides whether
// the loaded rows suffice; it is not selected.
void RepositoryStore::showHistory(const HistoryScope& scope, const std::string& item,
                                  const std::optional<GitObjectID>& commit,
                                  HistoryNavigationOptions options) {
    if (isUIOwnerClosed_) {
        return;
    }
    // A navigation that is not itself a restore drops the reference still waiting to be selected
    // from the earlier session state, so a late restore cannot override it.
    if (!options.restoring) {
        initialHistoryReferenceSelection_.reset();
    }
    if (nativePresentation_) {
        nativePresentation_->beginHistory();
    }
    // The rows are reused only when the same scope is shown, no scope load is running and the
    // wanted commit is among them. A commit beyond the loaded pages therefore takes the loading
    // route even though the scope matches.
    const bool quick = !options.force && snapshot_.historyScope == scope && !isHistoryScopeLoading_ &&
                       (!commit || isInLoadedHistory(*commit));
    if (!quick) {
        startHistoryScopeLoad(scope, item, commit, options);
        return;
    }
    showHistorySection(item);
    // An error or retry left by an earlier failed load no longer applies once a scope that is
    // already loaded is shown again.
    assign(historyScopeErrorMessage_, std::optional<std::string>(), Change::selection);
    historyScopeRetry_.reset();
    historyRetryTargetsHEAD_ = false;
    if ((options.findingHEAD || options.selectsCommit) && commit && isInLoadedHistory(*commit)) {
        selectCommit(commit);
        // The counter changes even when the same commit is selected again, so a repeated request
        // still counts as a new one.
        ++historyFocusRequest_;
        announce(Change::selection);
    }
    persistPresentationState();
    // No new snapshot arrives on this route, so the current one is handed over here to follow the
    // beginHistory call above.
    if (nativePresentation_) {
        nativePresentation_->acceptPublication(snapshot_, true);
    }
}

// Makes the new load the only one that counts, resets the state of the previous one, and shows the
// section before any rows have arrived. The read itself is left to runHistoryScopeRead.
void RepositoryStore::startHistoryScopeLoad(const HistoryScope& scope, const std::string& item,
                                            const std::optional<GitObjectID>& commit,
                                            HistoryNavigationOptions options) {
    // Completions compare their captured number with this one. If load 5 is followed by load 6,
    // the end of load 5 finds 6 here and returns without touching any state.
    const std::uint64_t generation = ++historyNavigationGeneration_;
    historyScopeTask_.cancel();
    historyTask_.cancel();
    historyPageGrowth_.startOver();
    if (historyReadRetry_) {
        historyReadRetry_->cancel();
        historyReadRetry_.reset();
    }
    // Cleared here because the cancelled page read sees a different generation when it ends and
    // returns before it would clear this flag itself.
    assign(isLoadingMoreHistory_, false, Change::activity);
    assign(isHistoryScopeLoading_, true, Change::activity);
    preservesPendingHistoryAnchor_ = options.restoring;
    assign(pendingHistoryScope_, std::optional(scope), Change::activity);
    assign(isFindingHEAD_, options.findingHEAD, Change::activity);
    assign(historyScopeErrorMessage_, std::optional<std::string>(), Change::selection);
    assign(historyScopeNotice_, std::optional<std::string>(), Change::selection);
    historyScopeRetry_.reset();
    historyRetryTargetsHEAD_ = false;
    // Comes after the flags, so whatever reacts to the section change already sees the load as
    // pending.
    showHistorySection(item);
    runHistoryScopeRead(generation, scope, item, commit, options);
}

// Performs one attempt at the read. Retries come back here with the same generation, so they
// remain part of the same load and the loading flags need not be set again.
void RepositoryStore::runHistoryScopeRead(std::uint64_t generation, const HistoryScope& scope,
                                          const std::string& item, const std::optional<GitObjectID>& commit,
                                          HistoryNavigationOptions options) {
    // Shared between the two callbacks: the work fills it and the completion empties it, whichever
    // of them is destroyed first.
    auto returned = std::make_shared<std::optional<RepositorySnapshot>>();
    const std::stop_token stop = historyScopeTask_.renew();
    launch(
        stop,
        [session = session_, scope, commit, force = options.force, returned](std::stop_token token) {
            *returned = session->selectHistoryScope(scope, commit, force,
                                                    TaskContext{.stop = token, .performance = {}});
        },
        [generation, scope, item, commit, options, returned, stop](RepositoryStore* store,
                                                                   std::exception_ptr error) {
            if (store == nullptr || store->historyNavigationGeneration_ != generation) {
                return;
            }
            // Tested before the error, because a load that was really stopped may also end with a
            // cancellation error and must not be mistaken for a refusal and asked again.
            if (stop.stop_requested()) {
                // Cancelled while it was still the window's load: the load simply ends.
                store->endHistoryScopeLoad();
                return;
            }
            if (error && isCancellation(error)) {
                // The session refuses history reads while it changes the repository: ask again shortly.
                store->historyReadRetry_ = store->scheduler_->schedule(
                    historyReadRetryDelay,
                    [store = QPointer<RepositoryStore>(store), generation, scope, item, commit, options] {
                        // Another navigation during the delay raises the generation, and this
                        // attempt is then dropped.
                        if (store && store->historyNavigationGeneration_ == generation &&
                            !store->isUIOwnerClosed_) {
                            store->historyReadRetry_.reset();
                            store->runHistoryScopeRead(generation, scope, item, commit, options);
                        }
                    });
                // Returns without endHistoryScopeLoad, so the window keeps showing the load as
                // running until a later attempt settles it.
                return;
            }
            store->historyScopeTask_.running = false;
            if (error) {
                store->endHistoryScopeLoad();
                // The snapshot still holds the previous scope, while the navigator already points
                // at the requested item. The selection goes back to the row of the scope that is
                // really shown, or to the general history row when that scope is not a reference.
                std::string shown = historyItem();
                if (const auto* reference =
                        std::get_if<HistoryScope::Reference>(&store->snapshot_.historyScope.value)) {
                    shown = "ref:" + reference->name.text();
                }
                store->subStores_.navigator->setSelectedItemID(shown);
                store->assign(store->historyScopeErrorMessage_, std::optional(describeException(error, "")),
                              Change::selection);
                // Only scope and item are kept. A failed search for HEAD sets the flag below
                // instead, so that the retry looks up HEAD afresh and does not reuse the old
                // commit.
                store->historyScopeRetry_ = std::pair{scope, item};
                store->historyRetryTargetsHEAD_ = options.findingHEAD;
                store->announce(Change::selection);
                return;
            }
            // Reached only when the read ended without an error, which means the work has filled
            // the optional.
            store->applyHistoryScopeRead(std::move(**returned), scope, item, commit, options);
        });
}

// Shared end of a load, whether it succeeded, failed or was cancelled. It must undo each activity
// flag that startHistoryScopeLoad raises, or the window would go on refusing pages and scroll
// anchors.
void RepositoryStore::endHistoryScopeLoad() {
    historyScopeTask_.running = false;
    assign(isHistoryScopeLoading_, false, Change::activity);
    assign(pendingHistoryScope_, std::optional<HistoryScope>(), Change::activity);
    preservesPendingHistoryAnchor_ = false;
    assign(isFindingHEAD_, false, Change::activity);
}

void RepositoryStore::applyHistoryScopeRead(RepositorySnapshot returned, const HistoryScope& scope,
                                            const std::string& item, const std::optional<GitObjectID>& commit,
                                            HistoryNavigationOptions options) {
    // Taken before the snapshot is moved into handle, because the comparison below still needs
    // them.
    const std::uint64_t readGeneration = returned.generation;
    const std::optional<std::uint64_t> readPublication = returned.publicationRevision;
    const HistoryScope readScope = returned.historyScope;
    handle(RepositoryEvent::snapshot(std::move(returned)));
    // Handling the event does not guarantee that this snapshot is the one in place afterwards. If
    // the read carried generation 8 and snapshot_ is at 9, the read counts as superseded.
    const bool isShown = snapshot_.generation == readGeneration &&
                         snapshot_.publicationRevision == readPublication &&
                         snapshot_.historyScope == readScope;
    endHistoryScopeLoad();
    if (nativePresentation_ && isShown) {
        nativePresentation_->acceptPublication(snapshot_, true);
    } else if (nativePresentation_ && nativePresentation_->history) {
        // A newer state took its place: what the load read is never drawn.
        nativePresentation_->history->finish(PerformanceOutcome::superseded);
    }
    // A new scope is assumed to go on. loadMoreHistory clears this when a short page arrives, and
    // asks for nothing while the history is smaller than one page.
    assign(hasMoreHistory_, true, Change::activity);

    if (options.findingHEAD) {
        // The commit was HEAD when the search began. If the branch has moved since, or the rows do
        // not contain the commit, a notice is shown and the outdated commit is not selected.
        if (snapshot_.status.branch.objectID != commit || !commit || !isInLoadedHistory(*commit)) {
            assign(historyScopeNotice_, std::optional(std::string(headChangedWhileLoadingNotice)),
                   Change::selection);
        } else {
            selectCommit(commit);
            ++historyFocusRequest_;
            announce(Change::selection);
        }
    } else if (options.selectsCommit && commit && isInLoadedHistory(*commit)) {
        selectCommit(commit);
        ++historyFocusRequest_;
        announce(Change::selection);
    } else if (selectedCommitID_ && !isInLoadedHistory(*selectedCommitID_)) {
        // The old selection has no row in the new scope, so it is dropped.
        selectCommit(std::nullopt);
    }

    // The scope in the snapshot may differ from the requested one, so the navigator follows what
    // is shown. The fallback notice appears only when that is neither the requested scope nor a
    // reference.
    const HistoryScope& shown = snapshot_.historyScope;
    if (shown == scope) {
        subStores_.navigator->setSelectedItemID(item);
    } else if (const auto* reference = std::get_if<HistoryScope::Reference>(&shown.value)) {
        subStores_.navigator->setSelectedItemID("ref:" + reference->name.text());
    } else {
        subStores_.navigator->setSelectedItemID(historyItem());
        assign(historyScopeNotice_, std::optional(std::string(RepositoryStoreText::historyFallbackNotice)),
               Change::selection);
    }
    restoreInitialSelection();
    persistPresentationState();
}

void RepositoryStore::retryHistoryScope() {
    if (historyRetryTargetsHEAD_) {
        goToHEAD();
        return;
    }
    if (!historyScopeRetry_ || isUIOwnerClosed_) {
        return;
    }
    initialHistoryReferenceSelection_.reset();
    // Copied out first, because startHistoryScopeLoad resets historyScopeRetry_ while it still
    // uses the scope and item it received by reference.
    const auto [scope, item] = *historyScopeRetry_;
    startHistoryScopeLoad(scope, item, std::nullopt, HistoryNavigationOptions{.force = true});
}

// False on a branch without a commit, where HEAD has no object ID, and while an earlier search is
// still running.
bool RepositoryStore::canGoToHEAD() const {
    return snapshot_.status.branch.objectID.has_value() && !isFindingHEAD_;
}

void RepositoryStore::goToHEAD() {
    if (isUIOwnerClosed_ || !canGoToHEAD()) {
        return;
    }
    // Focus mode is ended directly and the recorded geometry is discarded, without the extra focus
    // request that exitFocusReview would raise.
    focusPaneGeometry_.invalidate();
    reviewLayout_.endFocus();
    showHistory(HistoryScope::allHistory(), historyItem(), snapshot_.status.branch.objectID,
                HistoryNavigationOptions{.findingHEAD = true});
}

// The caller states how many rows it was showing when it asked. If the table asked at 200 rows and
// the snapshot already holds 400, the request is outdated and is ignored.
void RepositoryStore::loadMoreHistory(std::size_t shownRows) {
    if (isUIOwnerClosed_ || !hasMoreHistory_ || isLoadingMoreHistory_ || isHistoryScopeLoading_ ||
        snapshot_.history.size() != shownRows ||
        static_cast<std::int64_t>(snapshot_.history.size()) < historyPageSize) {
        return;
    }
    assign(isLoadingMoreHistory_, true, Change::activity);
    // Read but not raised: a page belongs to the current navigation, and the next scope load makes
    // it outdated.
    const std::uint64_t generation = historyNavigationGeneration_;
    const std::int64_t pageSize = historyPageGrowth_.nextPageSize(scheduler_->now());
    auto count = std::make_shared<std::int64_t>(0);
    auto published = std::make_shared<std::optional<RepositorySnapshot>>();
    const std::stop_token stop = historyTask_.renew();
    launch(
        stop,
        [session = session_, pageSize, count, published](std::stop_token token) {
            *count = session->loadMoreHistory(pageSize, TaskContext{.stop = token, .performance = {}});
            // The page reaches the window through the event stream too, but maybe only after this
            // task's end: the rows and the end of the load arrive together from here.
            *published = session->currentSnapshot();
        },
        [generation, pageSize, count, published, stop](RepositoryStore* store, std::exception_ptr error) {
            if (store == nullptr || store->historyNavigationGeneration_ != generation ||
                (!error && stop.stop_requested())) {
                return;
            }
            store->historyTask_.running = false;
            if (!error && *published) {
                store->handle(RepositoryEvent::snapshot(std::move(**published)));
                // Handling the snapshot can close the window or start another load. The loading
                // flags then no longer belong to this page.
                if (store->isUIOwnerClosed_ || store->historyNavigationGeneration_ != generation) {
                    return;
                }
            }
            store->assign(store->isLoadingMoreHistory_, false, Change::activity);
            if (error) {
                // A cancelled page ends without a message. hasMoreHistory_ stays true, so the
                // table can ask again.
                if (!isCancellation(error)) {
                    store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                                  Change::activity);
                }
                return;
            }
            store->historyPageGrowth_.notePageArrived(pageSize, store->scheduler_->now());
            // A page of 150 commits when 400 were asked for marks the end. A full 400 leaves the
            // question open, so a history that fits exactly ends with one further read that
            // returns nothing.
            if (*count < pageSize) {
                store->assign(store->hasMoreHistory_, false, Change::activity);
            }
        });
}

void RepositoryStore::selectAdjacentCommit(std::int64_t offset) {
    if (isUIOwnerClosed_ || !selectedCommitID_) {
        return;
    }
    const std::optional<std::size_t> found = loadedHistoryRow(*selectedCommitID_);
    if (!found) {
        return;
    }
    const auto index = static_cast<std::int64_t>(*found);
    const auto last = static_cast<std::int64_t>(snapshot_.history.size()) - 1;
    // Stops at both ends and does not wrap: with 50 rows, row 49 and offset 1 stay at 49, and row
    // 2 with offset -5 goes to row 0. A row was found, so last is at least 0 and the clamp range
    // is valid.
    const std::int64_t target = std::clamp(index + offset, std::int64_t{0}, last);
    if (target != index) {
        selectCommit(snapshot_.history.objectIDAt(static_cast<std::size_t>(target)));
    }
}

void RepositoryStore::toggleFocusReview() {
    if (isUIOwnerClosed_ || isHistoryScopeLoading_ || selectedSection_ != RepositorySection::history ||
        !selectedCommitID_) {
        return;
    }
    if (reviewLayout_.isFocused()) {
        exitFocusReview();
        return;
    }
    // Recording the widths reports them to this store, which may change what the checks below read.
    focusPaneGeometry_.beginFocus(*this);
    if (isUIOwnerClosed_ || selectedSection_ != RepositorySection::history || !selectedCommitID_) {
        return;
    }
    reviewLayout_.setFocused(true);
    ++reviewFileFocusRequest_;
    announce(Change::layout);
}

void RepositoryStore::exitFocusReview() {
    if (isUIOwnerClosed_ || !reviewLayout_.isFocused()) {
        return;
    }
    focusPaneGeometry_.endFocus(*this);
    // endFocus on the geometry reports back to this store, which may close the window or leave
    // focus mode, so both conditions are tested again.
    if (isUIOwnerClosed_ || !reviewLayout_.isFocused()) {
        return;
    }
    reviewLayout_.endFocus();
    ++historyFocusRequest_;
    announce(Change::selection);
}

void RepositoryStore::setHistoryRevealsGraph(bool reveals) {
    if (selectedSection_ != RepositorySection::history) {
        return;
    }
    historyRevealsGraph_ = reveals;
    // Raised even when the value is unchanged, so that asking twice for the same column counts as
    // two requests.
    ++historyColumnRevealRequest_;
    announce(Change::selection);
}

void RepositoryStore::setHistoryScrollAnchor(const std::optional<GitObjectID>& commit) {
    // During a scope load the rows are about to be replaced, so a position reported then would
    // overwrite the anchor with one from the old rows. An unchanged anchor returns early and
    // schedules no write.
    if (isUIOwnerClosed_ || isHistoryScopeLoading_ || commit == historyScrollAnchorID_) {
        return;
    }
    historyScrollAnchorID_ = commit;
    schedulePresentationPersistence();
}

void RepositoryStore::dismissHistoryScopeNotice() {
    assign(historyScopeNotice_, std::optional<std::string>(), Change::selection);
}

} // namespace vandrel
