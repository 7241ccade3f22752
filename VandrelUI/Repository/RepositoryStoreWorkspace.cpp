/*
 * Turns a failed operation into the store's error text and, for two kinds of failure, a matching
 * record: an offer to remove stale locks or a review-changed refusal. Those records count only
 * while their text equals the current error, so dismissing or replacing the error retires them
 * without clearing them. Accepting the offer runs the removal as a new operation, which ends in a
 * refresh or back in showFailure.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/ReviewChangedRefusal.hpp"
#include "RepositoryEngine/Session/StaleGitLocks.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

namespace vandrel {

void RepositoryStore::dismissErrorMessage() {
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
}

void RepositoryStore::showFailure(const std::exception_ptr& error) {
    std::string message = describeException(error, "");
    std::optional<StaleGitLockOffer> offer;
    std::optional<std::string> reviewChanged;
    // Rethrowing recovers the concrete type; any other exception leaves both records empty, which
    // clears those of an earlier failure.
    try {
        std::rethrow_exception(error);
    } catch (const StaleGitLockFailure& failure) {
        offer = StaleGitLockOffer{.message = message, .locks = failure.locks};
    } catch (const ReviewChangedRefusal& failure) {
        if (failure.message == RepositorySession::reviewedStateChangedMessage) {
            message = std::string(RepositoryStoreText::reviewChangedWithoutPreview);
        }
        // Copied after the replacement above, so it equals the final errorMessage_.
        reviewChanged = message;
    } catch (...) {
    }
    assign(staleGitLockOffer_, std::move(offer), Change::activity);
    assign(reviewChangedRefusal_, std::move(reviewChanged), Change::activity);
    assign(errorMessage_, std::optional(message), Change::activity);
}

bool RepositoryStore::isErrorReviewChange() const {
    // Two empty optionals compare equal, so without the first test having no error would count as
    // a review change.
    return errorMessage_ && errorMessage_ == reviewChangedRefusal_;
}

std::vector<StaleGitLock> RepositoryStore::offeredStaleGitLocks() const {
    if (!staleGitLockOffer_ || errorMessage_ != staleGitLockOffer_->message) {
        return {};
    }
    return staleGitLockOffer_->locks;
}

void RepositoryStore::removeOfferedStaleGitLocks() {
    // A copy, still usable after the offer is cleared below.
    std::vector<StaleGitLock> locks = offeredStaleGitLocks();
    if (isUIOwnerClosed_ || locks.empty()) {
        return;
    }
    assign(staleGitLockOffer_, std::optional<StaleGitLockOffer>(), Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    assign(isLoading_, true, Change::activity);
    const UUID operationID = beginOperation();
    launch(
        operation_.renew(),
        [session = session_, locks = std::move(locks)](std::stop_token stop) {
            session->removeStaleGitLocks(locks, TaskContext{}.withStop(std::move(stop)));
        },
        [operationID](RepositoryStore* store, std::exception_ptr error) {
            // A superseded operation leaves isLoading_ alone, as it now belongs to the newer one.
            if (store == nullptr || !store->isOperationCurrent(operationID)) {
                return;
            }
            store->assign(store->isLoading_, false, Change::activity);
            if (error && isCancellation(error)) {
                return;
            }
            if (error) {
                // Another StaleGitLockFailure here opens a new offer with its own locks.
                store->showFailure(error);
                return;
            }
            store->refresh();
        });
}

} // namespace vandrel
