#pragma once

#include "VandrelPlatform/UUID.hpp"
#include "VandrelShell/DirectUpdater.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vandrel {

// The process-wide answers to "would anything be lost now?": every repository window registers what
// it holds while it is open, views that present a draft elsewhere register theirs while they are on
// screen, and the running repository operations are read from RepositoryOperationsInFlight. Quit and
// the updater ask here without knowing the windows. A check whose window or view is gone answers false.
//
// Main thread only; the checks are called on the main thread only.
class ConflictDraftApplicationDelegate {
public:
    using Check = std::function<bool()>;

    static ConflictDraftApplicationDelegate& shared();

    // Unsaved conflict drafts, presented drafts, running repository operations, then the work of a
    // window that an update relaunch would interrupt: asked in that order, up to the first true.
    bool hasUnsavedDrafts() const;
    // Only the windows' unsaved conflict drafts: what an ordinary quit asks about.
    bool hasConflictDrafts() const;

    // A newer guard replaces an older one.
    void registerUpdateTerminationGuard(const UUID& owner, std::function<bool()> isReady,
                                        std::function<void()> cancelled);
    // Leaves a guard of another owner in place.
    void removeUpdateTerminationGuard(const UUID& owner);
    const std::optional<UpdateTerminationGuard>& currentUpdateTerminationGuard() const noexcept {
        return guard_;
    }

    // Whether a quit may go on to its questions. With an update waiting to relaunch, a quit is refused
    // without a word while the relaunch is not ready, and, with the guard told, while a presented view
    // holds a draft, a repository operation runs or a window holds work a relaunch would interrupt.
    bool mayProceedWithQuit();
    // The user kept their drafts: a relaunch waiting for the quit is given up.
    void quitKept();

    void setWindowChecks(const void* owner, Check conflictDrafts, Check updateWork);
    void removeWindowChecks(const void* owner);
    void setPresentedDraftCheck(const UUID& owner, Check isPresented);
    void removePresentedDraftCheck(const UUID& owner);
    bool hasWindowChecks(const void* owner) const { return conflictDraftChecks_.contains(owner); }

    // The gate the updater asks, backed by this delegate.
    static std::shared_ptr<RepositoryWorkGate> workGate();

private:
    bool anyPresentedDraft() const;
    bool anyUpdateWork() const;

    std::map<const void*, Check> conflictDraftChecks_;
    std::map<const void*, Check> updateWorkChecks_;
    std::map<UUID, Check> presentedDraftChecks_;
    std::optional<UpdateTerminationGuard> guard_;
};

} // namespace vandrel
