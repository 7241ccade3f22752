/*
 * Moves library repositories to the Trash as a batch and brings removed ones back.
 * moveRepositoriesToTrash fills a shared TrashBatch; continueTrashBatch works through it one
 * folder at a time, returning while a pause and a worker run and being called again when the
 * worker is done, until finishTrashBatch publishes the result. Folder moves happen on workers, and
 * their outcomes come back through the main event loop, where the catalog is updated. Each batch
 * or restore holds an ID in RepositoryOperationsInFlight from its start until its last step.
 */
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RepositoryRemovalService.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <exception>
#include <filesystem>
#include <stop_token>
#include <system_error>
#include <utility>

namespace vandrel {
namespace {

// Anything at all, a dangling link included.
bool somethingExistsAt(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the link itself; status would follow it and report a dangling link
    // as not found.
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// The pointer must not be null, since rethrowing a null one is undefined; callers test the failure
// first.
std::string messageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "The operation couldn\u2019t be completed.";
    }
}

// The folder a path names, as compared between windows: lexically standardised, without a trailing
// "/", in canonical composition.
QString comparablePath(const std::string& path) {
    // For example "/a/./b/../c/" becomes "/a/c/" and then "/a/c". The size check keeps the root
    // "/" from becoming empty. Links are not resolved.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    // An accented letter may be stored as one character or as a letter plus a combining mark;
    // composing makes both spellings compare equal.
    return QString::fromStdString(normal).normalized(QString::NormalizationForm_C);
}

// Runs `work` on a worker and hands its outcome back to the main thread.
template <class Result>
void runOnWorker(WorkerPool* pool, std::function<Result()> work,
                 std::function<void(std::optional<Result>, std::exception_ptr)> done) {
    // A null pool selects the shared one.
    WorkerPool& workers = pool != nullptr ? *pool : WorkerPool::shared();
    workers.submit([work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Result> value;
        std::exception_ptr failure;
        // An exception is caught here and carried across threads, so `done` gets either a value or
        // a failure, never both.
        try {
            value = work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued on the application object, so `done` runs later from that object's event loop and
        // not on the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), value = std::move(value), failure] { done(value, failure); },
            Qt::QueuedConnection);
    });
}

} // namespace

RepositoryLibraryRemovalClient
RepositoryLibraryRemovalClient::over(std::shared_ptr<RepositoryRemovalService> service) {
    // Both functions share ownership of the service, which therefore lives as long as any copy of
    // the client.
    return RepositoryLibraryRemovalClient{
        .moveToTrash = [service](const FileURL& folder) { return service->moveToTrash(folder); },
        .restore =
            [service](const FileURL& trashURL, const FileURL& destination) {
                service->restoreFromTrash(trashURL, destination);
            },
    };
}

// Returns true when no window showing the folder is left visible, which includes the case where
// none was open.
bool closeRepositoryWindows(const FileURL& url) {
    const QString target = comparablePath(url.path());
    // Collected first and held weakly, because closing a window can delete it or another one in
    // the list.
    std::vector<QPointer<QWidget>> showing;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QVariant represented = window->property(representedPathProperty);
        if (represented.isValid() && !represented.toString().isEmpty() &&
            comparablePath(represented.toString().toStdString()) == target) {
            showing.emplace_back(window);
        }
    }
    for (const QPointer<QWidget>& window : showing) {
        if (window) {
            window->close();
        }
    }
    // A window may refuse to close by ignoring the close event and then stays visible. All are
    // asked before this check, so one refusal does not spare the others.
    for (const QPointer<QWidget>& window : showing) {
        if (window && window->isVisible()) {
            return false;
        }
    }
    return true;
}

// One running batch. It keeps what it needs to finish without the store: a closed window does not stop
// folders that are halfway to the Trash from being recorded.
struct RepositoryLibraryStore::TrashBatch {
    // Becomes null when the store is destroyed; from then on only the progress and result reports
    // are skipped.
    QPointer<RepositoryLibraryStore> store;
    std::shared_ptr<RepositoryCatalog> catalog;
    RepositoryLibraryRemovalClient client;
    std::function<bool(const FileURL&)> isHeld;
    std::function<bool(const FileURL&)> closeWindows;
    RepositoryMutationCoordinator* coordinator = nullptr;
    RepositoryLibraryRefreshScheduling scheduling;
    WorkerPool* pool = nullptr;
    std::vector<RepositoryLibrarySnapshot::Repository> repositories;
    // Set when the batch was started to delete a group; the group goes only if no folder failed.
    std::optional<UUID> deletingGroup;
    UUID operation;
    // Index of the next folder to look at. It is raised before the folder is handled, so a failure
    // never repeats one.
    std::size_t next = 0;
    RepositoryLibraryBatchResult result;
    std::shared_ptr<ScheduledCall> pause;

    // Records the failure without stopping the batch. A single entry is enough to keep the group.
    void fail(const FileURL& url, std::string message) {
        result.failures.push_back({.url = url, .message = std::move(message)});
    }
};

void RepositoryLibraryStore::moveRepositoriesToTrash(const std::vector<UUID>& ids,
                                                     std::optional<UUID> deletingGroup) {
    if (!admission_.permitsAll) {
        setErrorMessage(std::string(RepositoryLibraryStoreText::trashUnavailableInIsolation));
        return;
    }
    // One batch at a time: a second call is ignored until finishTrashBatch clears the flag.
    if (isBatchWorking_) {
        return;
    }
    isBatchWorking_ = true;
    notify(Property::isBatchWorking);
    // The previous result is withdrawn so that it does not stand beside the new run.
    if (batchResult_) {
        batchResult_.reset();
        notify(Property::batchResult);
    }
    // Copied from the store now, because the batch may outlive it.
    auto batch = std::make_shared<TrashBatch>(TrashBatch{
        .store = this,
        .catalog = catalog_,
        .client = removalClient_,
        .isHeld = isHeldByLibraryOperation_,
        .closeWindows = closeRepositoryWindows_,
        .coordinator = mutationCoordinator_,
        .scheduling = scheduling_,
        .pool = pool_,
        .repositories = {},
        .deletingGroup = deletingGroup,
        .operation = UUID::random(),
        .next = 0,
        .result = {},
        .pause = nullptr,
    });
    // IDs the library no longer knows are skipped. An empty list still runs through to
    // finishTrashBatch, which clears the working flag.
    for (const UUID& id : ids) {
        if (auto found = repository(id)) {
            batch->repositories.push_back(std::move(*found));
        }
    }
    RepositoryOperationsInFlight::shared().insert(batch->operation);
    // Started from the event loop, so the call returns before the first folder is looked at.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [batch] { continueTrashBatch(batch); }, Qt::QueuedConnection);
}

// Folders that need no move are handled within the loop; a move leaves it and comes back through
// the worker's completion. With three folders of which the second is missing, the first call
// schedules folder 1, the second call counts folder 2 as missing and schedules folder 3, and the
// third finishes with moved 2 and alreadyMissing 1.
void RepositoryLibraryStore::continueTrashBatch(const std::shared_ptr<TrashBatch>& batch) {
    while (batch->next < batch->repositories.size()) {
        const auto& repository = batch->repositories[batch->next];
        ++batch->next;
        if (batch->store) {
            // next is already raised, so the first of three reads "Moving 1 of 3".
            const std::string progress = "Moving " + std::to_string(batch->next) + " of " +
                                         std::to_string(batch->repositories.size()) + " to Trash\u2026";
            if (batch->store->batchProgressText_ != progress) {
                batch->store->batchProgressText_ = progress;
                batch->store->notify(Property::batchProgressText);
            }
        }
        // With nothing on disk to move, only the library entry is removed. This counts as
        // alreadyMissing, not as a failure, so it does not keep the group.
        if (!somethingExistsAt(repository.url.path())) {
            try {
                batch->catalog->removeRepository(repository.id);
                ++batch->result.alreadyMissing;
            } catch (const std::exception& error) {
                batch->fail(repository.url, error.what());
            }
            continue;
        }
        // A quick action may be running Git in the folder; moving it away would break that run.
        if (batch->isHeld && batch->isHeld(repository.url)) {
            batch->fail(repository.url, std::string(RepositoryLibraryStoreText::libraryOperationRunning));
            continue;
        }
        // Windows are closed before the folder moves; if one stays open, the folder is left where
        // it is.
        if (!batch->closeWindows(repository.url)) {
            batch->fail(repository.url, std::string(RepositoryLibraryStoreText::couldNotCloseWindow));
            continue;
        }
        // The lambdas hold the batch and their own copy of the repository, which keeps both alive
        // after this call returns.
        batch->pause = batch->scheduling.timers->schedule(trashPause, [batch, repository] {
            batch->pause.reset();
            // Under the repository's lease, so an automatic fetch or another change running Git in
            // the folder ends before the folder goes.
            runOnWorker<FileURL>(
                batch->pool,
                [batch, url = repository.url] {
                    // A default stop_token can never be asked to stop, so nothing cancels the move
                    // through it.
                    return batch->coordinator->withRepositoryLease(
                        url, [&](const RepositoryLeaseOwner&) { return batch->client.moveToTrash(url); },
                        std::stop_token{});
                },
                [batch, repository](std::optional<FileURL> trashURL, std::exception_ptr failure) {
                    if (failure) {
                        batch->fail(repository.url, messageOf(failure));
                    } else {
                        // The folder is already in the Trash at this point. If recording it
                        // throws, it is listed as a failure and not counted as moved.
                        try {
                            // No security-scoped bookmarks on this platform: the Trash path is the grant.
                            (void)batch->catalog->recordRemovalToTrash(repository.id, *trashURL, std::nullopt,
                                                                       batch->scheduling.now());
                            ++batch->result.moved;
                        } catch (const std::exception& error) {
                            batch->fail(repository.url, error.what());
                        }
                    }
                    // Reached after success and failure alike; without it the batch would stop
                    // here with the working flag still set.
                    continueTrashBatch(batch);
                });
        });
        return;
    }
    finishTrashBatch(batch);
}

void RepositoryLibraryStore::finishTrashBatch(const std::shared_ptr<TrashBatch>& batch) {
    // With three folders of which one was held by a running action, the other two are gone but the
    // group stays.
    if (batch->deletingGroup && batch->result.failures.empty()) {
        try {
            batch->catalog->deleteGroup(*batch->deletingGroup);
        } catch (const std::exception&) {
            // The group stays; its repositories are gone either way.
        }
    }
    // Only the reporting needs the store; the catalog already has the removals.
    if (RepositoryLibraryStore* store = batch->store) {
        store->isBatchWorking_ = false;
        store->notify(Property::isBatchWorking);
        if (store->batchProgressText_) {
            store->batchProgressText_.reset();
            store->notify(Property::batchProgressText);
        }
        store->batchResult_ = batch->result;
        store->notify(Property::batchResult);
        store->reload();
    }
    RepositoryOperationsInFlight::shared().remove(batch->operation);
}

// Takes one of two routes: a receipt with a Trash location has its folder moved back on a worker,
// while one without can only register a folder that already stands at the target.
void RepositoryLibraryStore::restoreRemovedRepository(const UUID& receiptID,
                                                      std::optional<FileURL> destination) {
    if (!admission_.permitsAll) {
        setErrorMessage(std::string(RepositoryLibraryStoreText::restoreUnavailableInIsolation));
        return;
    }
    const std::optional<RemovedRepositoryReceipt> receipt = removedReceipt(receiptID);
    if (!receipt) {
        setErrorMessage(std::string(RepositoryLibraryStoreText::removalRecordUnavailable));
        return;
    }
    // The original place is used unless a destination is given, and is also the fallback when the
    // built path yields no URL.
    FileURL target = receipt->repositoryURL;
    if (destination) {
        // The trailing "/" has to go first, or filename() would be empty. A receipt for
        // "/old/proj/" with destination "/new" gives "/new/proj".
        const std::string name = comparablePath(receipt->repositoryURL.path()).toStdString();
        const std::string folder = std::filesystem::path(name).filename().string();
        std::string path = destination->path();
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        // No trailing "/": the path is what the user reads when the place is taken.
        target = FileURL::fromPath(path + folder).value_or(target);
    }
    const UUID operation = UUID::random();
    RepositoryOperationsInFlight::shared().insert(operation);
    if (!receipt->resultingTrashURL) {
        if (!somethingExistsAt(target.path())) {
            setErrorMessage(RepositoryRemovalServiceError::noLongerInTrash(receipt->repositoryURL).message());
        } else if (destination && !isGitRepositoryRoot(target)) {
            // Only a repository may join the library from whatever lies in the chosen folder.
            setErrorMessage(std::string(RepositoryLibraryStoreText::chooseRepositoryRoot));
        } else {
            registerRestoredRepository(*receipt, target);
        }
        RepositoryOperationsInFlight::shared().remove(operation);
        return;
    }
    // The result type is bool only because runOnWorker needs a value to carry; the completion
    // looks at the failure alone.
    runOnWorker<bool>(
        pool_,
        [client = removalClient_, trashURL = *receipt->resultingTrashURL, target] {
            client.restore(trashURL, target);
            return true;
        },
        [store = QPointer<RepositoryLibraryStore>(this), receipt = *receipt, target,
         operation](std::optional<bool>, std::exception_ptr failure) {
            if (store) {
                if (failure) {
                    store->setErrorMessage(messageOf(failure));
                } else {
                    store->registerRestoredRepository(receipt, target);
                }
            }
            // Removed whether the restore worked or not, and also when the store is gone.
            RepositoryOperationsInFlight::shared().remove(operation);
        });
}

// Last step of both restore routes, called once the folder is at the target. If the catalog
// refuses, the message is set and the library is not reloaded.
void RepositoryLibraryStore::registerRestoredRepository(const RemovedRepositoryReceipt& receipt,
                                                        const FileURL& target) {
    try {
        (void)catalog_->restoreRemovedRepository(receipt.id, target, std::nullopt);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    reload();
}

} // namespace vandrel
