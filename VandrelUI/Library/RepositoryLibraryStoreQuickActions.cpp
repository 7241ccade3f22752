/*
 * Runs one library action at a time on a repository and keeps it in quickAction_ until it is
 * dismissed, closed or followed into the repository. beginQuickAction first checks the request
 * against the snapshot, the catalog, the known availability and the live summaries, then hands a
 * LibraryQuickActionStore the callbacks that open the session, check the target again and publish
 * the result. The callbacks that touch the store go through a QPointer, so they do nothing once it
 * is gone.
 */
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <QPointer>

namespace vandrel {

namespace {

// Whether the live summary still shows the head and upstream the request was made from.
bool summaryMatches(const RepositoryLauncherSummary& summary, const LibraryQuickActionRequest& request) {
    // A request without an expected head never matches.
    return request.expectedHead && summary.head == *request.expectedHead &&
           summary.upstream == request.expectedUpstream;
}

} // namespace

void RepositoryLibraryStore::beginQuickAction(const LibraryQuickActionRequest& request) {
    const std::optional<RepositoryLibrarySnapshot::Repository> entry = repository(request.repositoryID);
    // The ID alone is not enough, since the entry may by now name another folder. Only the stored
    // side is standardised here, so request.url has to arrive in standardised form.
    if (!entry || standardizedFileURL(entry->url) != request.url) {
        return;
    }
    const RepositoryCatalog::RecordHandle record = catalog_->recordIfPresent(request.repositoryID);
    if (!record || standardizedFileURL(record->repositoryURL()) != request.url) {
        return;
    }
    // A repository with no entry, or with an unknown one, passes; only a known state other than
    // available stops the request.
    if (const auto known = availability_.find(request.repositoryID);
        known != availability_.end() && known->second != RepositoryAvailability::unknown &&
        known->second != RepositoryAvailability::available) {
        return;
    }
    if (libraryQuickActionUnavailableReason(&*entry, request.action)) {
        return;
    }
    // A pull or push made for head A is refused once the live summary shows head B. Other actions
    // skip this check, and so does a repository that has no live summary.
    if (request.action == LibraryQuickAction::pullMerge || request.action == LibraryQuickAction::pullRebase ||
        request.action == LibraryQuickAction::push) {
        if (const auto live = liveSummaries_.find(request.repositoryID);
            live != liveSummaries_.end() && !summaryMatches(live->second, request)) {
            setErrorMessage(std::string(RepositoryLibraryStoreText::quickActionStale));
            return;
        }
    }
    try {
        admission_.admit(request.url);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    // Handled before the quickAction_ check, so a refresh can start while another action is still
    // held.
    if (request.action == LibraryQuickAction::refresh) {
        startProbe(request.repositoryID, true, false);
        return;
    }
    // A finished action counts too until it is dismissed or closed; the new request is dropped
    // without a message.
    if (quickAction_) {
        return;
    }
    const std::optional<ProbeInput> input = probeInput(request.repositoryID);
    if (!input) {
        return;
    }
    const QPointer<RepositoryLibraryStore> library(this);
    LibraryQuickActionStore::Configuration configuration{
        .request = request,
        .makeSession =
            [admission = admission_, input = *input, request, dependencies = dependencies_](std::stop_token stop) {
                // A stop requested before this point ends the run before any session is made.
                if (stop.stop_requested()) {
                    throw CancellationError();
                }
                // Checks input.url, the folder the session will use, which may be spelled
                // differently from the request.url admitted earlier.
                admission.admit(input.url);
                // No bookmarks on this platform: the recorded folder is the session's.
                const FileURL sessionURL = input.url;
                if (standardizedFileURL(sessionURL) != request.url) {
                    throw std::runtime_error(std::string(RepositoryLibraryStoreText::folderAccessRequired));
                }
                admission.admit(sessionURL);
                if (!dependencies.makeSession) {
                    throw std::runtime_error("Repository sessions are unavailable in this build.");
                }
                return dependencies.makeSession(sessionURL, false, input.backendOverride, stop);
            },
        .coordinator = dependencies_.automaticFetchCoordinator,
        .validateTarget =
            [library, request, input = *input] {
                if (!library) {
                    return false;
                }
                const RepositoryCatalog::RecordHandle current =
                    library->catalog_->recordIfPresent(request.repositoryID);
                // The backend override is compared as well, because the session was opened with
                // the one captured in input.
                return current && standardizedFileURL(current->repositoryURL()) == request.url &&
                       current->backendOverride() == input.backendOverride;
            },
        .publish =
            [library, request](const RepositorySnapshot& snapshot) {
                if (!library) {
                    return;
                }
                const std::optional<RepositoryLauncherSummary> summary =
                    RepositoryLauncherSummary::fromSnapshot(snapshot);
                // Without a summary, or with one the store does not accept, the previous live
                // summary stays in place.
                if (!summary || !library->acceptProbeSummary(*summary, request.repositoryID, request.url)) {
                    return;
                }
                // This is the summary the next pull or push is compared with.
                library->liveSummaries_[request.repositoryID] = *summary;
                library->notify(Property::liveSummaries);
                library->refreshVisibleRepositories();
            },
        .pool = pool_,
    };
    // Assigned and announced before start, so listeners already find the action in quickAction_
    // when it begins to run.
    quickAction_ = std::make_shared<LibraryQuickActionStore>(std::move(configuration));
    notify(Property::quickAction);
    quickAction_->start();
}

void RepositoryLibraryStore::dismissQuickAction() {
    // A running action is left alone here; closeQuickAction is the one that ends it in any phase.
    if (!quickAction_ || quickAction_->phase() == LibraryQuickActionStore::Phase::running) {
        return;
    }
    // The local pointer keeps the action alive through close, while the member is already empty
    // for any code that close calls back into.
    const std::shared_ptr<LibraryQuickActionStore> closing = std::move(quickAction_);
    quickAction_.reset();
    closing->close();
    notify(Property::quickAction);
}

void RepositoryLibraryStore::closeQuickAction() {
    if (!quickAction_) {
        return;
    }
    const std::shared_ptr<LibraryQuickActionStore> closing = std::move(quickAction_);
    quickAction_.reset();
    closing->close();
    notify(Property::quickAction);
}

void RepositoryLibraryStore::openQuickActionRepository() {
    if (!quickAction_ || quickAction_->phase() == LibraryQuickActionStore::Phase::running) {
        return;
    }
    // Copied, because dismissQuickAction below empties quickAction_ and the request is still
    // needed afterwards.
    const LibraryQuickActionRequest request = quickAction_->request();
    const RepositoryCatalog::RecordHandle record = catalog_->recordIfPresent(request.repositoryID);
    if (!record || standardizedFileURL(record->repositoryURL()) != request.url) {
        return;
    }
    try {
        admission_.admit(request.url);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    // Dismissed only after the checks, so a refused open leaves the finished action in place.
    dismissQuickAction();
    try {
        (void)catalog_->addRepository(request.url);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
    if (openRepository_) {
        openRepository_(request.url);
    }
    reload();
}

} // namespace vandrel
