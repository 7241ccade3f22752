/*
 * Takes repositories out of the library and brings them back. A removal that can be undone copies
 * the record's state into a receipt record, then swaps the two in the shared context_ with one
 * save. Restoring goes the other way: it decodes that state, builds a fresh record and drops the
 * receipt. A removed receipt, whether purged, deleted or used up by a restore, can no longer be
 * restored from. Edits to context_ are followed by saveChanges() in the same method, so new code
 * that edits the context must do likewise.
 */
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"

#include <utility>

namespace vandrel {

// Scans the fetched receipts one by one and hands back the shared object itself, so that a caller
// can pass it to context_.remove(). Null means that no receipt has this id.
RepositoryCatalog::ReceiptHandle RepositoryCatalog::receipt(const UUID& receiptID) {
    for (auto& receipt : context_.fetchAll<RemovedRepositoryReceiptRecord>()) {
        if (receipt->id == receiptID) {
            return receipt;
        }
    }
    return nullptr;
}

// Leaves no receipt behind, so restoreRemovedRepository() cannot undo this removal.
void RepositoryCatalog::removeRepository(const UUID& repositoryID) {
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    context_.remove(target);
    saveChanges();
}

// Changes the catalog alone: the folder is not moved here, and trashURL is taken as given. The
// lifetime of the receipt is fixed here, whereas removeFromLibrary() takes the expiry from its
// request.
RemovedRepositoryReceipt RepositoryCatalog::recordRemovalToTrash(const UUID& repositoryID,
                                                                 const FileURL& trashURL,
                                                                 std::optional<ByteBuffer> trashBookmark,
                                                                 Date removedAt) {
    const RecordHandle target = record(repositoryID);
    if (!target) {
        throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
    }
    // Taken while the record is still in the context; this copy is what a later restore rebuilds
    // the record from.
    const RemovedRepositoryState state = RemovedRepositoryState::of(*target);
    std::optional<RepositoryLauncherOperationSummary> operation;
    // Stays empty when the record has no launcher summary or one that launcherSummary() cannot
    // read.
    if (auto summary = target->launcherSummary()) {
        operation = summary->operation;
    }
    RemovedRepositoryReceipt receipt{.id = UUID::random(),
                                     .repositoryID = target->repositoryID,
                                     .repositoryURL = target->repositoryURL(),
                                     .resultingTrashURL = trashURL,
                                     .displayName = target->displayName,
                                     .alias = target->alias,
                                     .groupID = target->groupID,
                                     .order = target->libraryOrder,
                                     .removedAt = removedAt,
                                     .expiresAt =
                                         Date{removedAt.secondsSince2001 + removalReceiptLifetimeSeconds},
                                     .operation = operation};
    // Encoded before the context is touched: an exception here leaves the repository in the
    // library with nothing half done.
    const ByteBuffer stateData = jsonBytes(encodeJSONText(state));
    std::optional<ByteBuffer> operationData;
    // The operation is optional detail. If it cannot be encoded, the removal goes on and the
    // stored receipt lacks it, while the returned receipt still carries it.
    if (operation) {
        try {
            operationData = jsonBytes(encodeJSONText(*operation));
        } catch (const std::exception&) {
            operationData = std::nullopt;
        }
    }
    // The stored receipt holds standardized paths, while the returned one keeps trashURL as the
    // caller passed it.
    auto receiptRecord = std::make_shared<RemovedRepositoryReceiptRecord>(
        receipt.id, receipt.repositoryID, target->path, standardizedPath(trashURL), std::move(trashBookmark),
        receipt.displayName, receipt.alias, receipt.groupID, receipt.order, receipt.removedAt,
        receipt.expiresAt, stateData, std::move(operationData));
    // Insert and remove share one save, so the receipt and the removal are written together.
    context_.insert(receiptRecord);
    context_.remove(target);
    saveChanges();
    return receipt;
}

// Like recordRemovalToTrash(), but without a trash location, bookmark or operation, and an unknown
// repository is an outcome here instead of an exception.
RepositoryRemovalOutcome RepositoryCatalog::removeFromLibrary(const RepositoryRemovalRequest& request) {
    const RecordHandle target = record(request.repositoryID);
    if (!target) {
        return RepositoryRemovalOutcome{RepositoryRemovalOutcome::NotFound{}};
    }
    const RemovedRepositoryState state = RemovedRepositoryState::of(*target);
    RemovedRepositoryReceipt receipt{.id = UUID::random(),
                                     .repositoryID = target->repositoryID,
                                     .repositoryURL = target->repositoryURL(),
                                     .resultingTrashURL = std::nullopt,
                                     .displayName = target->displayName,
                                     .alias = target->alias,
                                     .groupID = target->groupID,
                                     .order = target->libraryOrder,
                                     .removedAt = request.requestedAt,
                                     .expiresAt = request.receiptExpiresAt,
                                     .operation = std::nullopt};
    const ByteBuffer stateData = jsonBytes(encodeJSONText(state));
    auto receiptRecord = std::make_shared<RemovedRepositoryReceiptRecord>(
        receipt.id, receipt.repositoryID, target->path, std::nullopt, std::nullopt, receipt.displayName,
        receipt.alias, receipt.groupID, receipt.order, receipt.removedAt, receipt.expiresAt, stateData,
        std::nullopt);
    context_.insert(receiptRecord);
    context_.remove(target);
    saveChanges();
    return RepositoryRemovalOutcome{RepositoryRemovalOutcome::Removed{std::move(receipt)}};
}

// Makes its checks before it changes anything: a missing or unreadable receipt, or a repository
// that is already present, leaves both the library and the receipt as they were.
RepositoryRemovalOutcome
RepositoryCatalog::restoreRemovedRepository(const UUID& receiptID, const std::optional<FileURL>& location,
                                            std::optional<ByteBuffer> securityScopedBookmark) {
    const ReceiptHandle stored = receipt(receiptID);
    if (!stored) {
        return RepositoryRemovalOutcome{RepositoryRemovalOutcome::NotFound{}};
    }
    RemovedRepositoryState state;
    try {
        state = stored->repositoryState();
    } catch (const DecodingError&) {
        throw RepositoryCatalogError(RepositoryCatalogError::CorruptedRemovalReceipt{receiptID});
    }
    // The id alone is not enough, because a folder added again gets a new random id. If repository
    // A at /work/app is removed and the folder is added again as B, the id finds nothing, the path
    // finds B, and the outcome is AlreadyPresent with B's id.
    RecordHandle present = record(state.repositoryID);
    if (!present) {
        present = recordAtPath(state.path);
    }
    // The store keeps one record per folder: a restore into a folder that another record holds would
    // replace that record, so it is reported as present like the receipt's own folder.
    const std::optional<std::string> newPath =
        location ? std::optional(standardizedPath(*location)) : std::nullopt;
    if (!present && newPath) {
        present = recordAtPath(*newPath);
    }
    if (present) {
        return RepositoryRemovalOutcome{RepositoryRemovalOutcome::AlreadyPresent{present->repositoryID}};
    }
    const RecordHandle restored = state.makeRecord();
    // newPath has a value exactly when location has one. The display name follows the new folder,
    // while the id stays, so references by repositoryID still match.
    if (location) {
        restored->path = *newPath;
        restored->displayName = lastPathComponent(*location);
    }
    // Without a new bookmark the record keeps whatever makeRecord() gave it.
    if (securityScopedBookmark) {
        restored->securityScopedBookmark = std::move(securityScopedBookmark);
    }
    // The group is looked up just for the exception that a missing one raises; its value is
    // dropped.
    if (restored->groupID) {
        try {
            (void)group(*restored->groupID);
        } catch (const std::exception&) {
            // The group was deleted since the removal (or could not be read): restore ungrouped.
            restored->groupID.reset();
        }
    }
    context_.insert(restored);
    context_.remove(stored);
    saveChanges();
    return RepositoryRemovalOutcome{RepositoryRemovalOutcome::Restored{restored->repositoryID}};
}

void RepositoryCatalog::purgeExpiredReceipts(Date now) {
    bool deleted = false;
    for (const auto& receipt : context_.fetchAll<RemovedRepositoryReceiptRecord>()) {
        // The expiry moment itself counts as expired: with now at 500, a receipt expiring at 500
        // goes and one expiring at 501 stays.
        if (receipt->expiresAt <= now) {
            context_.remove(receipt);
            deleted = true;
        }
    }
    if (deleted) {
        saveChanges();
    }
}

// An unknown id is ignored without a save, so deleting the same receipt twice does no harm.
void RepositoryCatalog::deleteReceipt(const UUID& receiptID) {
    const ReceiptHandle target = receipt(receiptID);
    if (!target) {
        return;
    }
    context_.remove(target);
    saveChanges();
}

} // namespace vandrel
