/*
 * Keeps maps of callbacks, keyed by owner, that tell whether unsaved or running work exists, and
 * combines their answers for quit and for the updater. Registering only stores a callback; the
 * state behind it is read at the moment of asking. At most one termination guard stands beside the
 * maps. While it is set, mayProceedWithQuit weighs the work against the relaunch and may cancel
 * it, and quitKept cancels it too.
 */
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"

#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"

#include <algorithm>

namespace vandrel {

namespace {

// An entry with an empty function counts as false, and the first true ends the pass. An entry
// removed during the pass is still called from the copy, so a check must cope by itself with its
// owner being gone.
template <class Map>
bool anyAnswersTrue(const Map& checks) {
    // A check may close a window or a view and so change the map: ask over a copy.
    const Map asked = checks;
    return std::any_of(asked.begin(), asked.end(),
                       [](const auto& entry) { return entry.second && entry.second(); });
}

class DelegateWorkGate final : public RepositoryWorkGate {
public:
    bool hasUnsavedDrafts() override { return ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts(); }
    void registerUpdateTerminationGuard(UpdateTerminationGuard guard) override {
        ConflictDraftApplicationDelegate::shared().registerUpdateTerminationGuard(
            guard.owner, std::move(guard.isReady), std::move(guard.cancelled));
    }
    void removeUpdateTerminationGuard(const UUID& owner) override {
        ConflictDraftApplicationDelegate::shared().removeUpdateTerminationGuard(owner);
    }
};

} // namespace

ConflictDraftApplicationDelegate& ConflictDraftApplicationDelegate::shared() {
    static ConflictDraftApplicationDelegate delegate;
    return delegate;
}

std::shared_ptr<RepositoryWorkGate> ConflictDraftApplicationDelegate::workGate() {
    return std::make_shared<DelegateWorkGate>();
}

bool ConflictDraftApplicationDelegate::hasConflictDrafts() const {
    return anyAnswersTrue(conflictDraftChecks_);
}

bool ConflictDraftApplicationDelegate::anyPresentedDraft() const {
    return anyAnswersTrue(presentedDraftChecks_);
}

bool ConflictDraftApplicationDelegate::anyUpdateWork() const {
    return anyAnswersTrue(updateWorkChecks_);
}

bool ConflictDraftApplicationDelegate::hasUnsavedDrafts() const {
    return hasConflictDrafts() || anyPresentedDraft() || !RepositoryOperationsInFlight::shared().isEmpty() ||
           anyUpdateWork();
}

void ConflictDraftApplicationDelegate::registerUpdateTerminationGuard(const UUID& owner,
                                                                      std::function<bool()> isReady,
                                                                      std::function<void()> cancelled) {
    // An older guard is dropped without its `cancelled` being called.
    guard_ = UpdateTerminationGuard{.owner = owner, .isReady = std::move(isReady), .cancelled = std::move(cancelled)};
}

void ConflictDraftApplicationDelegate::removeUpdateTerminationGuard(const UUID& owner) {
    // An owner whose guard was replaced may still remove itself later; the newer guard must
    // survive that.
    if (guard_ && guard_->owner == owner) {
        guard_.reset();
    }
}

bool ConflictDraftApplicationDelegate::mayProceedWithQuit() {
    if (!guard_) {
        return true;
    }
    // Copied: `cancelled` gives the relaunch up, which removes the guard.
    const UpdateTerminationGuard guard = *guard_;
    // An empty isReady counts as ready. A refusal here leaves the guard in place and does not call
    // `cancelled`, so a later quit can ask again.
    if (guard.isReady && !guard.isReady()) {
        return false;
    }
    // hasConflictDrafts is not part of this test: unsaved conflict drafts alone still let the quit
    // through to its questions.
    if (anyPresentedDraft() || !RepositoryOperationsInFlight::shared().isEmpty() || anyUpdateWork()) {
        if (guard.cancelled) {
            guard.cancelled();
        }
        return false;
    }
    return true;
}

void ConflictDraftApplicationDelegate::quitKept() {
    if (guard_) {
        // Copied as in mayProceedWithQuit: the call may reset guard_ while its function is still
        // running.
        const UpdateTerminationGuard guard = *guard_;
        if (guard.cancelled) {
            guard.cancelled();
        }
    }
}

void ConflictDraftApplicationDelegate::setWindowChecks(const void* owner, Check conflictDrafts,
                                                       Check updateWork) {
    // Both maps use the same owner key and change together; hasWindowChecks looks only at the
    // first.
    conflictDraftChecks_[owner] = std::move(conflictDrafts);
    updateWorkChecks_[owner] = std::move(updateWork);
}

void ConflictDraftApplicationDelegate::removeWindowChecks(const void* owner) {
    conflictDraftChecks_.erase(owner);
    updateWorkChecks_.erase(owner);
}

void ConflictDraftApplicationDelegate::setPresentedDraftCheck(const UUID& owner, Check isPresented) {
    presentedDraftChecks_[owner] = std::move(isPresented);
}

void ConflictDraftApplicationDelegate::removePresentedDraftCheck(const UUID& owner) {
    presentedDraftChecks_.erase(owner);
}

} // namespace vandrel
